#pragma once

#include "TaskCancellationToken.h"
#include "WorkbenchTaskObservation.h"
#include "WorkbenchTaskSupervisor.h"

#include "core/async/TimerSource.h"
#include "core/result/AppFailure.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace mz {

namespace taskObserverMessages {
inline const QString cancelled = QStringLiteral("Workbench task polling cancelled.");
inline const QString unavailable = QStringLiteral("Workbench task supervisor is unavailable.");
inline const QString stoppedPrefix = QStringLiteral("Workbench task observation stopped: ");
} // namespace taskObserverMessages

// How a step waits for a server task it submitted: the supervisor's observation as a future outcome, cancelled by a
// token, with the stops a caller cannot continue from thrown. Holds the supervisor current when it was made.
class WorkbenchTaskObserver {
public:
    WorkbenchTaskObserver(std::shared_ptr<WorkbenchTaskSupervisor> supervisor, TimerSource* timers);

    // The terminal snapshot, or stopped detached or unsupportedRemoteStatus. Throws CancelledFailure "Workbench task
    // polling cancelled." when the token is cancelled before the call or by the time the outcome arrives (this
    // observer then leaves; others go on), UnavailableFailure "Workbench task supervisor is unavailable." without a
    // supervisor, and UnavailableFailure "Workbench task observation stopped: <reason>." for timedOut,
    // ownershipMismatch and supervisorUnavailable; request errors are passed on.
    QCoro::Task<TaskObservationOutcome> observeTask(TaskCancellationToken cancellation, WorkbenchTaskOwner owner,
                                                    qint64 taskId, WorkbenchRecoverableTaskType type,
                                                    TaskProgressCallback onProgress = {}) const;
    // The same with the whole request (an observation that keeps its task reference past success, say).
    QCoro::Task<TaskObservationOutcome> observeTask(TaskCancellationToken cancellation,
                                                    WorkbenchTaskObservationRequest request, qint64 taskId) const;

    const std::shared_ptr<WorkbenchTaskSupervisor>& supervisor() const { return m_supervisor; }

private:
    std::shared_ptr<WorkbenchTaskSupervisor> m_supervisor;
    TimerSource* m_timers = nullptr;
};

// The stop a failure thrown by observeTask names, read back from its text (so it survives the failure's travel as
// a plain AppFailure), or none for any other failure.
std::optional<WorkbenchTaskObservationStopReason> observationStopOf(const AppFailure& failure);

} // namespace mz
