#pragma once

#include "core/scope/Scope.h"
#include "features/workbench/core/api/WorkbenchStepMembers.h"
#include "features/workbench/storyboard/data/ShotVideoAction.h"

#include <memory>

namespace mz {

class StoryboardController;
class StoryboardListLoader;
class StoryboardProjectionUpdater;

// The storyboard step's changes to the projection (aspect ratio, selected style), committed as command updates by
// the controller's one `StoryboardProjectionUpdater`.
class PageStoryboardProjection final : public WorkbenchStoryboardProjectionMember {
public:
    explicit PageStoryboardProjection(WorkbenchController& controller);

    WorkbenchCommandResult<> selectAspectRatio(const WorkbenchOperation& operation, const QString& ratio) override;
    WorkbenchCommandResult<> applySelectedStyle(const WorkbenchOperation& operation,
                                                const SelectedStyle& style) override;

    const std::shared_ptr<StoryboardProjectionUpdater>& updater() const { return m_updater; }

private:
    std::shared_ptr<StoryboardProjectionUpdater> m_updater;
};

// The storyboard member of one controller: its list loader and its `StoryboardController`, made once with it.
// Deletion and cancelling are not built yet and answer blocked (validation, "该功能暂不可用").
class PageStoryboardMember final : public WorkbenchStoryboardMember {
public:
    PageStoryboardMember(WorkbenchController& controller, Scope& scope);
    ~PageStoryboardMember() override;

    bool cancelQueuedRegeneration(const QString& storyboardKey) override;
    QCoro::Task<WorkbenchCommandResult<>> deleteStoryboard(WorkbenchV2Storyboard storyboard) override;

    const std::shared_ptr<StoryboardListLoader>& loader() const { return m_loader; }
    const std::shared_ptr<StoryboardController>& controller() const { return m_controller; }

private:
    std::shared_ptr<StoryboardListLoader> m_loader;
    std::shared_ptr<StoryboardController> m_controller;
};

// The page's storyboard member of the controller (built on first use); null when another factory made it.
std::shared_ptr<PageStoryboardMember> pageStoryboardMember(WorkbenchController& controller);

// What a "生视频" press of the controller's project runs: its `StoryboardController.generateShotVideo`
// (cancelled once the controller is gone).
ShotVideoAction::GenerateCallback pageShotVideoGenerate(WorkbenchController* controller);

// `projectStoryboardDataProvider` as the app runs it: a saved project's value starts loading, runs the list loader
// of the project's controller for its current copy (joining the read of the list that an open or a step switch has
// in flight) and then stops loading, failed when its own load failed.
Override pageStoryboardDataOverride();

// `workbenchQuoteSourcesProvider` as the app runs it: the project's and the copy's reads of the operations layer, a
// shot's versions from its storyboard detail, and the export's quote families.
Override pageQuoteSourcesOverride();

} // namespace mz
