/*
 * Translates between supervised task snapshots and the outcome of an observation. A snapshot
 * becomes either an observed task, when its status is terminal, or a stop with a reason read from
 * its stage text. The remaining functions put reasons and outcomes into words and build the
 * snapshot that stands for a stop.
 */
#include "WorkbenchTaskObservation.h"

namespace mz {

QString WorkbenchTaskObservationRequest::toString() const {
    return QStringLiteral("WorkbenchTaskObservationRequest(owner: %1, type: %2)")
        .arg(owner.toString(), mz::toString(type));
}

QString stopReasonName(WorkbenchTaskObservationStopReason reason) {
    switch (reason) {
    case WorkbenchTaskObservationStopReason::detached:
        return QStringLiteral("detached");
    case WorkbenchTaskObservationStopReason::ownershipMismatch:
        return QStringLiteral("ownershipMismatch");
    case WorkbenchTaskObservationStopReason::supervisorUnavailable:
        return QStringLiteral("supervisorUnavailable");
    case WorkbenchTaskObservationStopReason::timedOut:
        return QStringLiteral("timedOut");
    case WorkbenchTaskObservationStopReason::unsupportedRemoteStatus:
        return QStringLiteral("unsupportedRemoteStatus");
    }
    // The switch has no default, so a compiler can warn when a new reason lacks a case; a value
    // outside the enum gives an empty string.
    return {};
}

QString toString(WorkbenchTaskObservationStopReason reason) {
    return QStringLiteral("WorkbenchTaskObservationStopReason.") + stopReasonName(reason);
}

std::optional<UserFacingFailure> userFacingStop(WorkbenchTaskObservationStopReason reason) {
    // A timeout is the one stop with a message for the user; for the other reasons the caller gets
    // nothing to show.
    if (reason == WorkbenchTaskObservationStopReason::timedOut)
        return UserFacingFailure{taskStillRunningNotice, AppErrorRecovery::none};
    return std::nullopt;
}

// The pointer refers into this outcome and must not outlive it; it is null for a stop.
const SupervisedTask* TaskObservationOutcome::task() const {
    const auto* observed = std::get_if<TaskObserved>(&m_value);
    return observed ? &observed->task : nullptr;
}

std::optional<WorkbenchTaskObservationStopReason> TaskObservationOutcome::stopReason() const {
    if (const auto* stopped = std::get_if<TaskObservationStopped>(&m_value))
        return stopped->reason;
    return std::nullopt;
}

QString TaskObservationOutcome::toString() const {
    if (const auto* observed = task())
        return QStringLiteral("TaskObserved(%1)").arg(observed->toString());
    return QStringLiteral("TaskObservationStopped(%1)").arg(mz::toString(*stopReason()));
}

TaskObservationOutcome supervisedStopReason(const SupervisedTask& snapshot) {
    using Reason = WorkbenchTaskObservationStopReason;
    // Status is tested before stage, so a finished task counts as observed even if its stage is
    // one of the stop texts.
    if (isTerminal(snapshot.status))
        return TaskObserved{snapshot};
    namespace s = taskStopStages;
    const QString& stage = snapshot.stage;
    if (stage == s::timeout || stage == s::recoveryTimeout)
        return TaskObservationOutcome::stopped(Reason::timedOut);
    if (stage == s::ownershipMismatch)
        return TaskObservationOutcome::stopped(Reason::ownershipMismatch);
    if (stage == s::localPollingStopped)
        return TaskObservationOutcome::stopped(Reason::detached);
    if (stage == s::supervisorUnavailable || stage == s::recoveryUnavailable)
        return TaskObservationOutcome::stopped(Reason::supervisorUnavailable);
    if (stage == s::unsupportedRemoteStatus)
        return TaskObservationOutcome::stopped(Reason::unsupportedRemoteStatus);
    // No stop stage matched, so the status decides: unknown counts as an unsupported remote
    // status, while a task still running under an ordinary stage counts as detached.
    return TaskObservationOutcome::stopped(
        snapshot.status == SupervisedTaskStatus::unknown ? Reason::unsupportedRemoteStatus : Reason::detached);
}

// The stage passed in carries the reason: supervisedStopReason reads it back from there, provided
// the status is not terminal.
SupervisedTask stopSnapshot(qint64 taskId, const QString& stage, SupervisedTaskStatus status) {
    SupervisedTask snapshot;
    snapshot.taskId = taskId;
    snapshot.status = status;
    snapshot.progress = 0;
    snapshot.stage = stage;
    return snapshot;
}

} // namespace mz
