/*
 * Waits for one server task through the supervisor and hands its end back as a coroutine result.
 * Both observeTask overloads lead to one local observe, which checks the token and the supervisor,
 * starts the observation, awaits the outcome and throws for the stops in thrownStops.
 * observationStopOf goes the other way: it rebuilds the thrown text for each listed reason and
 * compares, so both sides must keep the same prefix, reason name and final dot.
 */
#include "WorkbenchTaskObserver.h"

namespace mz {

namespace {

// Used both for throwing and for reading back. The stops left out, detached and
// unsupportedRemoteStatus, come back to the caller as ordinary outcomes.
const WorkbenchTaskObservationStopReason thrownStops[] = {
    WorkbenchTaskObservationStopReason::timedOut,
    WorkbenchTaskObservationStopReason::ownershipMismatch,
    WorkbenchTaskObservationStopReason::supervisorUnavailable,
};

bool isThrownStop(WorkbenchTaskObservationStopReason reason) {
    return std::find(std::begin(thrownStops), std::end(thrownStops), reason) != std::end(thrownStops);
}

QCoro::Task<TaskObservationOutcome> observe(std::shared_ptr<WorkbenchTaskSupervisor> supervisor, TimerSource* timers,
                                            TaskCancellationToken cancellation, WorkbenchTaskObservationRequest request,
                                            qint64 taskId, TaskProgressCallback onProgress) {
    if (cancellation.isCancelled())
        throw CancelledFailure(taskObserverMessages::cancelled);
    if (!supervisor || !timers)
        throw UnavailableFailure(taskObserverMessages::unavailable);
    TaskObservationHandle handle =
        supervisor->observe(request, plainTimerDelay(*timers), taskId, std::nullopt, std::move(onProgress));
    std::function<void()> leave = handle.cancel;
    const ListenerHandle onCancel = cancellation.onCancel([leave]() {
        if (leave)
            leave();
    });
    const SharedFuture<TaskObservationOutcome> pending = handle.outcome;
    TaskObservationOutcome outcome = co_await pending;
    // Checked again before the outcome is looked at: a cancel during the wait wins even over a
    // terminal snapshot that arrived with it.
    if (cancellation.isCancelled())
        throw CancelledFailure(taskObserverMessages::cancelled);
    if (const auto reason = outcome.stopReason(); reason && isThrownStop(*reason))
        throw UnavailableFailure(taskObserverMessages::stoppedPrefix + stopReasonName(*reason) + QLatin1Char('.'));
    co_return outcome;
}

} // namespace

WorkbenchTaskObserver::WorkbenchTaskObserver(std::shared_ptr<WorkbenchTaskSupervisor> supervisor, TimerSource* timers)
    : m_supervisor(std::move(supervisor)), m_timers(timers) {}

QCoro::Task<TaskObservationOutcome> WorkbenchTaskObserver::observeTask(TaskCancellationToken cancellation,
                                                                       WorkbenchTaskOwner owner, qint64 taskId,
                                                                       WorkbenchRecoverableTaskType type,
                                                                       TaskProgressCallback onProgress) const {
    WorkbenchTaskObservationRequest request;
    request.owner = owner;
    request.type = type;
    return observe(m_supervisor, m_timers, std::move(cancellation), request, taskId, std::move(onProgress));
}

QCoro::Task<TaskObservationOutcome> WorkbenchTaskObserver::observeTask(TaskCancellationToken cancellation,
                                                                       WorkbenchTaskObservationRequest request,
                                                                       qint64 taskId) const {
    return observe(m_supervisor, m_timers, std::move(cancellation), std::move(request), taskId, {});
}

// For timedOut the text compared is "Workbench task observation stopped: timedOut."; an
// unavailable failure with another text, such as that of a missing supervisor, gives none.
std::optional<WorkbenchTaskObservationStopReason> observationStopOf(const AppFailure& failure) {
    if (failure.kind() != AppFailureKind::unavailable)
        return std::nullopt;
    for (const WorkbenchTaskObservationStopReason reason : thrownStops) {
        if (failure.message() == taskObserverMessages::stoppedPrefix + stopReasonName(reason) + QLatin1Char('.'))
            return reason;
    }
    return std::nullopt;
}

} // namespace mz
