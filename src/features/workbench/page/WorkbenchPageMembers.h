#pragma once

#include "core/scope/Scope.h"
#include "features/workbench/core/api/WorkbenchStepMembers.h"

#include <memory>
#include <vector>

namespace mz {

// What a step that is not built yet answers to every command.
inline const QString workbenchStepUnavailableMessage = QStringLiteral("该功能暂不可用");

// The step members of every workbench controller, composed over the step libraries: the quote runner, the script
// step, its regeneration, its file import, the style controller's deletion and the step ports (copy reads and
// prefetches); the rest of the assets, storyboard, preview and export steps is not built yet, so those commands
// answer blocked (validation, "该功能暂不可用") and change nothing. The storyboard projection's two changes (aspect
// ratio, selected style) are plain state changes and work.
class PageStepMemberFactory final : public WorkbenchStepMemberFactory {
public:
    std::shared_ptr<WorkbenchQuoteRunner> makeQuoteRunner(WorkbenchController& controller, Scope& scope) override;
    std::shared_ptr<WorkbenchScriptStepMember> makeScriptStep(WorkbenchController& controller, Scope& scope) override;
    std::shared_ptr<WorkbenchScriptRegenerationMember> makeRegeneration(WorkbenchController& controller,
                                                                        Scope& scope) override;
    std::shared_ptr<WorkbenchScriptFileMember> makeScriptFile(WorkbenchController& controller, Scope& scope) override;
    std::shared_ptr<WorkbenchExportMember> makeExport(WorkbenchController& controller, Scope& scope) override;
    std::shared_ptr<WorkbenchStoryboardMember> makeStoryboard(WorkbenchController& controller, Scope& scope) override;
    std::shared_ptr<WorkbenchPreviewCommandsMember> makePreviewCommands(WorkbenchController& controller,
                                                                        Scope& scope) override;
    std::shared_ptr<WorkbenchStoryboardProjectionMember> makeStoryboardProjection(WorkbenchController& controller,
                                                                                  Scope& scope) override;
    std::shared_ptr<WorkbenchAssetWorkspaceMember> makeAssetWorkspace(WorkbenchController& controller,
                                                                      Scope& scope) override;
    std::shared_ptr<WorkbenchStyleMember> makeStyle(WorkbenchController& controller, Scope& scope) override;
    std::shared_ptr<WorkbenchStepPorts> makeStepPorts(WorkbenchController& controller, Scope& scope) override;
};

struct WorkbenchPageServices;

// The page's seams served by the steps: the script step's save, the picked files waiting for their project and
// the script file import, each through the controller the page shows.
WorkbenchPageServices workbenchPageServices(Scope& scope);

// The overrides the app's root scope installs for the workbench page (the step member factory and the page's side
// of task recovery).
std::vector<Override> workbenchPageOverrides();

} // namespace mz
