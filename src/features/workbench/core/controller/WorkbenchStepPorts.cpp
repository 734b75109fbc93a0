#include "WorkbenchStepPorts.h"

#include "core/result/AppFailure.h"

namespace mz {

QCoro::Task<std::optional<WorkbenchStoryboardLoad>> IdleWorkbenchStepPorts::listStoryboards(qint64, qint64) {
    co_return std::nullopt;
}

QCoro::Task<WorkbenchScriptCopyRead> IdleWorkbenchStepPorts::readScriptCopy(qint64, qint64) {
    // The co_return below is not reached, yet it makes this body a coroutine, so the failure
    // arrives when the task is awaited.
    throw UnavailableFailure(QStringLiteral("Script copy reader is unavailable"));
    co_return {};
}

QCoro::Task<WorkbenchPreviewState> IdleWorkbenchStepPorts::refreshPreview(std::optional<qint64>, qint64, qint64,
                                                                          QList<WorkbenchV2Storyboard>) {
    throw UnavailableFailure(QStringLiteral("Preview controller is unavailable"));
    co_return {};
}

QCoro::Task<> IdleWorkbenchStepPorts::reloadScriptCopy(WorkbenchOperation) {
    co_return;
}

QCoro::Task<> IdleWorkbenchStepPorts::reloadCopyAssets(WorkbenchOperation) {
    co_return;
}

QCoro::Task<> IdleWorkbenchStepPorts::loadStoryboards(qint64, WorkbenchOperation) {
    co_return;
}

QCoro::Task<> IdleWorkbenchStepPorts::enterStep(qint64, WorkbenchStep) {
    co_return;
}

} // namespace mz
