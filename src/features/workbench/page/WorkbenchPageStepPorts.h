#pragma once

#include "core/scope/Scope.h"
#include "features/workbench/core/controller/KeyedLoadGenerations.h"
#include "features/workbench/core/controller/WorkbenchStepPorts.h"

#include <QPointer>

namespace mz {

class WorkbenchController;
class WorkbenchPreviewController;

// The preview controller behind the controller's preview commands (made on first call); null when another factory
// made them.
std::shared_ptr<WorkbenchPreviewController> pagePreviewControllerOf(WorkbenchController& controller);

// What hydration and the step switch reach of the steps for one controller: the script copy reader and the copy
// prefetches over the runtime scope's detail cache, the script step's last saved text and the preview context
// hand-off, and the storyboard list of a copy (for the hydration and the step switch, and the reload, both through
// the controller's list loader), and the preview controller's refresh and teardown. The two copy reloads are
// latest-wins keyed loads ("script", "assets:<copyId>"): of two loads of one key only the newer may apply.
class PageStepPorts final : public WorkbenchStepPorts {
public:
    PageStepPorts(WorkbenchController* controller, Scope& scope);

    QCoro::Task<std::optional<WorkbenchStoryboardLoad>> listStoryboards(qint64 projectId, qint64 scriptCopyId) override;
    QCoro::Task<WorkbenchScriptCopyRead> readScriptCopy(qint64 projectId, qint64 scriptCopyId) override;
    void handOverPreviewContext(const WorkbenchPreviewContextSeed& seed) override;
    QCoro::Task<WorkbenchPreviewState> refreshPreview(std::optional<qint64> projectVersion, qint64 projectId,
                                                      qint64 scriptCopyId,
                                                      QList<WorkbenchV2Storyboard> storyboards) override;
    QCoro::Task<> reloadScriptCopy(WorkbenchOperation operation) override;
    QCoro::Task<> reloadCopyAssets(WorkbenchOperation operation) override;
    // The state's current copy read again and applied as the script step's text (recorded as the last saved
    // one); rejected without a project or copy, or while the page holds unsaved script changes.
    QCoro::Task<KeyedLoadOutcome> loadScriptCopy(std::optional<WorkbenchOperation> operation = std::nullopt);
    // The assets of the copy (the state's current one when none is given) read again and applied while the state
    // still shows that project and copy; rejected without a project or a copy id of at least 1.
    QCoro::Task<KeyedLoadOutcome> loadCopyAssets(std::optional<qint64> scriptCopyId = std::nullopt,
                                                 std::optional<WorkbenchOperation> operation = std::nullopt);
    QCoro::Task<> loadStoryboards(qint64 projectId, WorkbenchOperation operation) override;
    void setLastSavedScriptText(const QString& text) override;
    QCoro::Task<> enterStep(qint64 projectId, WorkbenchStep step) override;
    // The controller's own teardown stops its regeneration member.
    void stopScriptRegeneration() override {}
    void cancelPreviewLoad() override;

private:
    QPointer<WorkbenchController> m_controller;
    // The root scope, which outlives every controller it holds.
    Scope* m_scope;
    std::shared_ptr<KeyedLoadGenerations> m_generations = std::make_shared<KeyedLoadGenerations>();
};

} // namespace mz
