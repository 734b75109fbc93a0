#include "WorkbenchPageRecovery.h"

#include "WorkbenchCopyLoads.h"
#include "WorkbenchPageStoryboard.h"

#include "features/workbench/core/controller/WorkbenchController.h"
#include "features/workbench/storyboard/controller/StoryboardProjectionUpdater.h"

namespace mz {

// Through the controller's keyed list load, like every other storyboard reload: a list read before a newer one
// never lays itself over it, and none applies once the project or its copy changed.
QCoro::Task<> reloadShownStoryboards(std::shared_ptr<PageTaskRecoveryTarget> target, qint64 projectId,
                                     qint64 scriptCopyId) {
    const std::shared_ptr<WorkbenchController> controller = target->requireLiveController();
    if (!showsCopy(*controller, projectId, scriptCopyId))
        co_return;
    const std::shared_ptr<PageStoryboardMember> member = pageStoryboardMember(*controller);
    if (!member)
        co_return;
    // The controller stays held until the load is over: the loader refers to it.
    const std::shared_ptr<StoryboardListLoader> loader = member->loader();
    QCoro::Task<KeyedLoadOutcome> loading = loader->loadStoryboards(projectId, scriptCopyId);
    co_await std::move(loading);
}

} // namespace mz
