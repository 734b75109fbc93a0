#pragma once

#include "features/workbench/core/session/WorkbenchSessionController.h"

#include <memory>
#include <optional>

namespace mz {

// One running change of a user's session: what it found at its start (for the rollback), what it last committed,
// and whether it touched the draft workspace. Lives from its request's start to its outcome.
struct WorkbenchSessionTransition {
    QString userId;
    std::optional<WorkbenchActiveSession> previousStored;
    std::optional<QString> previousActiveUserId;
    std::optional<WorkbenchActiveSession> previousActiveSession;
    std::optional<WorkbenchActiveSession> written;
    bool draftTouched = false;
    bool rolledBack = false;
};

// The procedures through which the session controller changes the active session: each commit writes the stored
// record and the writer under the session lock before the session becomes active in memory; a transition whose
// request is overtaken puts back what it wrote, the stored record only where it still holds what it wrote. They run
// over the controller's state, which their coroutines keep.
class WorkbenchSessionTransitions {
public:
    using StatePtr = std::shared_ptr<WorkbenchSessionController::State>;
    using TransitionPtr = std::shared_ptr<WorkbenchSessionTransition>;

    static TransitionPtr transition(const StatePtr& d, const QString& userId,
                                    std::optional<WorkbenchActiveSession> previousStored);

    static QCoro::Task<bool> commit(StatePtr d, TransitionPtr t, WorkbenchActiveSession session, WorkbenchOpenRequest r,
                                    bool persist);
    static QCoro::Task<WorkbenchOpenOutcome> finish(StatePtr d, TransitionPtr t, WorkbenchActiveSession session,
                                                    WorkbenchOpenRequest r, WorkbenchOpenOutcome outcome);
    static QCoro::Task<WorkbenchOpenOutcome> rollbackLocked(StatePtr d, TransitionPtr t);
    // At most once per transition; the caller holds the session lock or accepts the race.
    static QCoro::Task<> rollback(StatePtr d, TransitionPtr t);

    static QCoro::Task<WorkbenchOpenOutcome> startDraft(StatePtr d, TransitionPtr t, WorkbenchOpenRequest r,
                                                        std::optional<AppFailure> fallbackFailure = std::nullopt);
    static QCoro::Task<WorkbenchOpenOutcome> fallbackToNewDraft(StatePtr d, TransitionPtr t, AppFailure failure,
                                                                WorkbenchOpenRequest r);
    static QCoro::Task<WorkbenchOpenOutcome> handleLoadFailure(StatePtr d, TransitionPtr t, AppFailure failure,
                                                               WorkbenchOpenRequest r);
    static QCoro::Task<WorkbenchOpenOutcome> applyOpenedProject(StatePtr d, TransitionPtr t, qint64 projectId,
                                                                WorkbenchOpenedProject detail, WorkbenchOpenRequest r);
    static QCoro::Task<WorkbenchOpenOutcome> restoreSession(StatePtr d, TransitionPtr t, WorkbenchActiveSession session,
                                                            WorkbenchOpenRequest r);

    static QCoro::Task<WorkbenchOpenOutcome> openFromEntry(StatePtr d, QString userId, qint64 projectId, int step,
                                                           QString fallbackTitle);
    static QCoro::Task<WorkbenchOpenOutcome> takeOver(StatePtr d, QString userId, qint64 projectId);
    static QCoro::Task<WorkbenchOpenOutcome> resumeForUser(StatePtr d, QString userId);
    static QCoro::Task<WorkbenchOpenOutcome> startNewDraft(StatePtr d, QString userId);
    static QCoro::Task<WorkbenchOpenOutcome> recoverInvalidProject(StatePtr d, QString userId, AppFailure failure,
                                                                   qint64 projectId);
    static QCoro::Task<WorkbenchOpenOutcome> promoteDraft(StatePtr d, QString userId, qint64 projectId,
                                                          qint64 contentVersion);
    static QCoro::Task<WorkbenchOpenOutcome> openProject(StatePtr d, QString userId, qint64 contentVersion,
                                                         qint64 projectId);
};

} // namespace mz
