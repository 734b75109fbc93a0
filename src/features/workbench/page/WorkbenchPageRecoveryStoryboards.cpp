#include "WorkbenchPageRecovery.h"

#include "WorkbenchCopyLoads.h"

#include "features/workbench/core/controller/WorkbenchController.h"
#include "features/workbench/core/controller/WorkbenchStepData.h"
#include "features/workbench/core/controller/WorkbenchStepResourceLoader.h"

namespace mz {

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
