#pragma once

#include "features/workbench/core/model/WorkbenchV2AiTask.h"
#include "features/workbench/operations/model/WorkbenchTaskOwner.h"

#include "core/async/SharedFuture.h"
#include "core/result/AppFailure.h"

#include <QString>

#include <functional>
#include <optional>
#include <variant>

namespace mz {

// Who asks about a task and what kind of work it is.
struct WorkbenchTaskObservationRequest {
    WorkbenchTaskOwner owner = WorkbenchTaskOwner::user();
    WorkbenchRecoverableTaskType type = WorkbenchRecoverableTaskType::scriptGeneration;
    // A successful task keeps its reference until the caller releases it (`releaseReference`) once the work that
    // follows the task (loading what it produced) succeeded, so that a failed follow-up is tried again by recovery.
    // Only the caller that starts the observation decides.
    bool keepReferenceOnSuccess = false;

    bool operator==(const WorkbenchTaskObservationRequest&) const = default;
    QString toString() const;
};

// Why an observation ended without a terminal snapshot.
enum class WorkbenchTaskObservationStopReason {
    detached,
    ownershipMismatch,
    supervisorUnavailable,
    timedOut,
    unsupportedRemoteStatus,
};
QString toString(WorkbenchTaskObservationStopReason reason);
// The value name alone ("timedOut").
QString stopReasonName(WorkbenchTaskObservationStopReason reason);

// What the user is told of a task the service may still run after the client stopped watching it (it outlived the
// polls, or a reply could not be read): it is followed on, never reported as failed.
inline const QString taskStillRunningNotice = QStringLiteral("任务仍在处理中，请稍后在项目中查看");

// What the user is told when an observation stops for this reason, where the stop has a text of its own. A task
// that outlived its polls is still running on the service: it is neither a failure nor a connection problem, and
// offering a retry would start (and charge) it a second time.
std::optional<UserFacingFailure> userFacingStop(WorkbenchTaskObservationStopReason reason);

namespace taskStopStages {
inline const QString timeout = QStringLiteral("timeout");
inline const QString localPollingStopped = QStringLiteral("local_polling_stopped");
inline const QString cancelled = QStringLiteral("cancelled");
inline const QString unsupportedRemoteStatus = QStringLiteral("unsupported_remote_status");
inline const QString ownershipMismatch = QStringLiteral("ownership_mismatch");
inline const QString recoveryTimeout = QStringLiteral("recovery_timeout");
inline const QString supervisorUnavailable = QStringLiteral("supervisor_unavailable");
inline const QString recoveryUnavailable = QStringLiteral("recovery_unavailable");
} // namespace taskStopStages

// The task reached a terminal status.
struct TaskObserved {
    SupervisedTask task;
    bool operator==(const TaskObserved&) const = default;
};

// The observation ended without one.
struct TaskObservationStopped {
    WorkbenchTaskObservationStopReason reason = WorkbenchTaskObservationStopReason::detached;
    bool operator==(const TaskObservationStopped&) const = default;
};

// What an observer receives: the terminal snapshot or the reason the observation stopped.
class TaskObservationOutcome {
public:
    TaskObservationOutcome(TaskObserved observed) : m_value(std::move(observed)) {}
    TaskObservationOutcome(TaskObservationStopped stopped) : m_value(stopped) {}
    static TaskObservationOutcome stopped(WorkbenchTaskObservationStopReason reason) {
        return TaskObservationStopped{reason};
    }

    bool isObserved() const { return std::holds_alternative<TaskObserved>(m_value); }
    // The terminal snapshot, or null for a stop.
    const SupervisedTask* task() const;
    std::optional<WorkbenchTaskObservationStopReason> stopReason() const;

    bool operator==(const TaskObservationOutcome&) const = default;
    QString toString() const;

private:
    std::variant<TaskObserved, TaskObservationStopped> m_value;
};

// What observe returns: the outcome, and a cancel that lets this one observer go (it then receives stopped
// detached; the others are not affected).
struct TaskObservationHandle {
    SharedFuture<TaskObservationOutcome> outcome;
    std::function<void()> cancel;
};

// A snapshot with a terminal status is observed; any other stops, with the reason its stage names.
TaskObservationOutcome supervisedStopReason(const SupervisedTask& snapshot);

// The snapshots the supervisor makes itself: the task id, status unknown (cancelled for a cancellation), progress 0
// and the stop stage.
SupervisedTask stopSnapshot(qint64 taskId, const QString& stage,
                            SupervisedTaskStatus status = SupervisedTaskStatus::unknown);

} // namespace mz
