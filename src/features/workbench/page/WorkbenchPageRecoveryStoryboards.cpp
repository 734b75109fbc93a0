#include "WorkbenchPageRecovery.h"

#include "features/workbench/core/controller/WorkbenchController.h"
#include "features/workbench/core/controller/WorkbenchStepData.h"
#include "features/workbench/core/controller/WorkbenchStepResourceLoader.h"

namespace mz {

namespace {

bool showsCopy(const WorkbenchController& controller, qint64 projectId, qint64 scriptCopyId) {
    return controller.stateProjectId() == std::optional<qint64>(projectId) &&
           controller.stateScriptCopyId() == std::optional<qint64>(scriptCopyId);
}

} // namespace

QCoro::Task<> reloadShownStoryboards(std::shared_ptr<PageTaskRecoveryTarget> target, qint64 projectId,
                                     qint64 scriptCopyId) {
    std::shared_ptr<WorkbenchController> controller = target->requireLiveController();
    if (!showsCopy(*controller, projectId, scriptCopyId))
        co_return;
    const WorkbenchStepResourceLoader loader =
        makeWorkbenchStepResourceLoader(controller.get(), controller->stepPorts());
    controller.reset();
    QCoro::Task<WorkbenchStoryboardLoad> loading = loader.storyboards(projectId, scriptCopyId);
    const WorkbenchStoryboardLoad load = co_await std::move(loading);
    controller = target->requireLiveController();
    if (!showsCopy(*controller, projectId, scriptCopyId))
        co_return;
    WorkbenchStoryboardStepData data;
    data.load = load;
    controller->publish(applyStepData(controller->state(), WorkbenchStepData(std::move(data))));
}

} // namespace mz
