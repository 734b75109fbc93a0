/*
 * Turns one supervised image task into an awaitable result. The provider's closure fetches the
 * supervisor and timers at call time, then the coroutine observes the task, passes converted
 * snapshots to the caller's callback and returns the state it ended in. The same status conversion
 * serves progress reports and the final result. A wait that yields no task comes back as status
 * unknown, with the reason in the stage.
 */
#include "PersonalAssetTaskWaiter.h"

#include "WorkbenchTaskSupervisor.h"

#include "core/scope/PlatformProviders.h"

namespace mz {

PersonalAssetTaskProgress personalAssetTaskProgressOf(const SupervisedTask& task) {
    PersonalAssetTaskProgress progress;
    switch (task.status) {
    case SupervisedTaskStatus::pending:
        progress.status = PersonalAssetTaskStatus::queued;
        break;
    case SupervisedTaskStatus::running:
        progress.status = PersonalAssetTaskStatus::running;
        break;
    case SupervisedTaskStatus::success:
        progress.status = PersonalAssetTaskStatus::success;
        break;
    case SupervisedTaskStatus::failure:
        progress.status = PersonalAssetTaskStatus::failed;
        break;
    case SupervisedTaskStatus::cancelled:
        progress.status = PersonalAssetTaskStatus::cancelled;
        break;
    case SupervisedTaskStatus::unknown:
        progress.status = PersonalAssetTaskStatus::unknown;
        break;
    }
    progress.stage = task.stage;
    progress.message = task.message;
    return progress;
}

namespace {

PersonalAssetTaskProgress unknownAt(QString stage) {
    PersonalAssetTaskProgress progress;
    progress.status = PersonalAssetTaskStatus::unknown;
    progress.stage = std::move(stage);
    return progress;
}

// Parameters are taken by value because the coroutine outlives the call that started it. The
// shared pointer keeps the supervisor alive during the wait; the timers are a plain pointer and
// must outlive it.
QCoro::Task<PersonalAssetTaskProgress> waitForPersonalAssetTask(std::shared_ptr<WorkbenchTaskSupervisor> supervisor,
                                                                TimerSource* timers, qint64 taskId,
                                                                PersonalAssetTaskProgressCallback onProgress) {
    if (!supervisor || !timers)
        co_return unknownAt(QStringLiteral("task_supervisor_unavailable"));
    WorkbenchTaskObservationRequest request;
    request.owner = WorkbenchTaskOwner::user();
    request.type = WorkbenchRecoverableTaskType::assetImageGeneration;
    TaskProgressCallback convert = [onProgress](const SupervisedTask& snapshot) {
        if (onProgress)
            onProgress(personalAssetTaskProgressOf(snapshot));
    };
    // The handle is a local of the coroutine, so it lives until the wait is over.
    TaskObservationHandle handle =
        supervisor->observe(request, plainTimerDelay(*timers), taskId, std::nullopt, std::move(convert));
    const SharedFuture<TaskObservationOutcome> pending = handle.outcome;
    const TaskObservationOutcome outcome = co_await pending;
    if (const SupervisedTask* task = outcome.task())
        co_return personalAssetTaskProgressOf(*task);
    // Reached only without a task. The stop reason is then dereferenced unchecked, so an outcome
    // has to carry one or the other.
    co_return unknownAt(QStringLiteral("observation_") + stopReasonName(*outcome.stopReason()));
}

} // namespace

const Provider<PersonalAssetTaskWaiter>
    personalAssetTaskWaiterProvider("personalAssetTaskWaiterProvider", [](Ref& ref) -> PersonalAssetTaskWaiter {
        Ref self = ref;
        return [self](qint64 taskId, PersonalAssetTaskProgressCallback onProgress) mutable {
            std::shared_ptr<WorkbenchTaskSupervisor> supervisor;
            TimerSource* timers = nullptr;
            // A waiter may be called after its scope has gone. Both pointers then stay null and
            // the wait ends at once with task_supervisor_unavailable.
            if (self.isAlive()) {
                supervisor = self.read(workbenchTaskSupervisorProvider);
                timers = self.read(timerSourceProvider);
            }
            return waitForPersonalAssetTask(std::move(supervisor), timers, taskId, std::move(onProgress));
        };
    });

} // namespace mz
