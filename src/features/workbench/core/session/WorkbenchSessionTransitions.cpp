/*
 * Runs the operations that change the active session, as coroutines over the controller's state.
 * An operation with work to do begins a request, or joins a running open of the same key, then
 * reads the stored record and snapshots what was active. The new session goes to the store and the
 * writer first, then the draft workspace or the hydration is prepared, and memory changes last.
 * Except in a promotion, the lock is released between commit and finish, so the request is checked
 * again after waits. When it went stale or a step threw, rollback puts back what was replaced.
 */
#include "features/workbench/core/session/WorkbenchSessionTransitions.h"

#include "core/async/SharedFuture.h"
#include "features/workbench/core/session/WorkbenchSessionControllerState.h"

namespace mz {

namespace {

using WorkbenchSessionTransitionsStatePtr = WorkbenchSessionTransitions::StatePtr;
using TransitionPtr = WorkbenchSessionTransitions::TransitionPtr;
using Body = std::function<QCoro::Task<WorkbenchOpenOutcome>(WorkbenchOpenRequest request)>;
using T = WorkbenchSessionTransitions;

// Wraps an outcome that is already known in a task, so that runIfCurrent can return one type from
// both of its branches without being a coroutine.
QCoro::Task<WorkbenchOpenOutcome> ready(WorkbenchOpenOutcome outcome) {
    co_return outcome;
}

// The co_return that is not reached makes this a coroutine, so the error is stored in the task and
// surfaces where the task is awaited, inside the guards that roll back, instead of at the call.
QCoro::Task<> workbenchSessionTransitionsNotComposed() {
    throw StateError(QStringLiteral("Workbench draft session actions are not composed."));
    co_return;
}

// A plain function that returns the task of the action, so the reference to the state is needed
// for the call alone. An action that was not set gives a task that fails.
QCoro::Task<> resetDraft(const WorkbenchSessionTransitionsStatePtr& d) {
    const auto& reset = d->with.draftActions.resetDraftSession;
    return reset ? reset() : workbenchSessionTransitionsNotComposed();
}

QCoro::Task<> seedDraft(const WorkbenchSessionTransitionsStatePtr& d, const WorkbenchLocalDraft& draft) {
    const auto& seed = d->with.draftActions.applyLocalDraft;
    return seed ? seed(draft) : workbenchSessionTransitionsNotComposed();
}

// Currency is checked once, before the body starts. The body receives the request and has to
// repeat the check after its own waits.
QCoro::Task<WorkbenchOpenOutcome> runIfCurrent(const WorkbenchSessionTransitionsStatePtr& d,
                                               const WorkbenchOpenRequest& r, const Body& body) {
    if (!d->isCurrent(r))
        return ready(WorkbenchOpenOutcome::superseded());
    return body(r);
}

// Joins a running open of the same key while its request is current; otherwise begins a request and starts one.
template <class Key>
SharedFuture<WorkbenchOpenOutcome> joinOrStart(const WorkbenchSessionTransitionsStatePtr& d,
                                               WorkbenchOpenJoins<Key>& joins, const Key& key, const QString& userId,
                                               const Body& body) {
    const std::function<bool(const WorkbenchOpenRequest&)> isCurrent = [d](const WorkbenchOpenRequest& request) {
        return d->isCurrent(request);
    };
    // An equal key is not enough to join: an open that a newer request or a reset made stale would
    // answer superseded, so the caller gets a fresh open instead.
    if (auto running = joins.joinable(key, isCurrent))
        return *running;
    // Beginning the request makes the user's other running opens stale, also those with a
    // different key. Joining above begins none, so the open that is joined stays current.
    const WorkbenchOpenRequest r = d->beginOpenRequest(userId);
    const auto future = SharedFuture<WorkbenchOpenOutcome>::fromTask(runIfCurrent(d, r, body));
    joins.add(key, r, future);
    return future;
}

// Runs `steps` (the caller holds the session lock); when they throw, rolls back and throws again.
template <class V>
QCoro::Task<V> undoneOnError(WorkbenchSessionTransitionsStatePtr d, TransitionPtr t, QCoro::Task<V> steps) {
    // The error is carried out of the handler because C++ does not allow co_await inside a catch
    // block, and the rollback has to be awaited.
    std::exception_ptr error;
    try {
        co_return co_await std::move(steps);
    } catch (...) {
        error = std::current_exception();
    }
    auto undo = T::rollback(d, t);
    co_await std::move(undo);
    // Thrown again only after the rollback finished, so whoever handles the error finds the
    // earlier session back in place.
    std::rethrow_exception(error);
}

// The same for steps that run outside the lock: the rollback takes it.
template <class V>
QCoro::Task<V> undoneLockedOnError(WorkbenchSessionTransitionsStatePtr d, TransitionPtr t, QCoro::Task<V> steps) {
    std::exception_ptr error;
    try {
        co_return co_await std::move(steps);
    } catch (...) {
        error = std::current_exception();
    }
    // Taken on the failure path alone: the steps run without the lock, but the rollback writes to
    // the store and the writer and must not interleave with another commit.
    auto guard = co_await d->sessionLock.acquire();
    auto undo = T::rollback(d, t);
    co_await std::move(undo);
    std::rethrow_exception(error);
}

// A coroutine although it awaits nothing: an exception thrown by the callback is stored in the
// task and comes out at the await inside undoneLockedOnError, which then rolls back. Called
// directly, it would leave the committed record behind.
QCoro::Task<> handOff(WorkbenchSessionTransitionsStatePtr d, WorkbenchOpenedProject detail,
                      WorkbenchActiveSession session) {
    if (d->with.handOffForHydration)
        d->with.handOffForHydration(detail, session);
    co_return;
}

// Writes the store first, when asked to, and then binds the writer, checking the request after
// each wait. It rolls back by itself before it answers false, so a caller that gets false has
// nothing left to undo. An exception is left to the surrounding undoneOnError.
QCoro::Task<bool> commitSteps(WorkbenchSessionTransitionsStatePtr d, TransitionPtr t, WorkbenchActiveSession session,
                              WorkbenchOpenRequest r, bool persist) {
    const auto store = d->with.store;
    const auto writer = d->with.writer;
    if (persist) {
        auto write = store->write(t->userId, session);
        co_await std::move(write);
        // Recorded once the write succeeded: rollback compares the stored record with this value
        // and leaves the store alone while it is unset.
        t->written = session;
        if (!d->isCurrent(r)) {
            auto undo = T::rollback(d, t);
            co_await std::move(undo);
            co_return false;
        }
    }
    auto replace = writer->replace(session, t->userId);
    co_await std::move(replace);
    // Also set when the store write was skipped, so a later rollback compares the record with this
    // session in that case too.
    t->written = session;
    if (d->isCurrent(r))
        co_return true;
    auto undo = T::rollback(d, t);
    co_await std::move(undo);
    co_return false;
}

// Empties the draft workspace and seeds the new draft into it; false once the request is no longer current.
QCoro::Task<bool> seedNewDraft(WorkbenchSessionTransitionsStatePtr d, WorkbenchOpenRequest r,
                               WorkbenchLocalDraft draft) {
    // Emptied before it is seeded, so nothing of the previous draft remains under the new one.
    auto reset = resetDraft(d);
    co_await std::move(reset);
    // A newer request may already be filling the same workspace, and seeding now would overwrite
    // its draft.
    if (!d->isCurrent(r))
        co_return false;
    auto seed = seedDraft(d, draft);
    co_await std::move(seed);
    co_return true;
}

// Does not check the request; the finish that follows does so and rolls back when it is stale.
QCoro::Task<bool> seedKnownDraft(WorkbenchSessionTransitionsStatePtr d, WorkbenchLocalDraft draft) {
    auto seed = seedDraft(d, draft);
    co_await std::move(seed);
    co_return true;
}

// Every reference travels on, those of other projects too: a task of a project left behind still runs on the
// service, and its reference is what finds it again when that project is shown (or the app restarted).
std::vector<WorkbenchTaskRef> taskRefsFor(const std::optional<WorkbenchActiveSession>& stored, qint64 projectId) {
    Q_UNUSED(projectId);
    return stored ? stored->taskRefs() : std::vector<WorkbenchTaskRef>();
}

// A number that matches no step falls back to the script step instead of failing the open.
WorkbenchStep stepNumbered(int number) {
    return workbenchStepFromNumber(number).value_or(WorkbenchStep::script);
}

QCoro::Task<std::optional<WorkbenchActiveSession>> readStored(const WorkbenchSessionTransitionsStatePtr& d,
                                                              const QString& userId) {
    return d->with.store->read(userId);
}

// Opens a project for an entry point: reads the record, loads the project, then applies it or
// handles the failure. Nothing is written before applyOpenedProject or the fallback draft commits,
// so the early superseded answers need no rollback.
QCoro::Task<WorkbenchOpenOutcome> entryBody(WorkbenchSessionTransitionsStatePtr d, WorkbenchOpenRequest r,
                                            qint64 projectId, QString fallbackTitle) {
    auto read = readStored(d, r.userId);
    const std::optional<WorkbenchActiveSession> stored = co_await std::move(read);
    if (!d->isCurrent(r))
        co_return WorkbenchOpenOutcome::superseded();
    // Taken before the load, so that it holds the session that was active when the open began
    // along with the record just read.
    const TransitionPtr t = T::transition(d, r.userId, stored);
    auto load = d->with.loadOpenedProject(projectId, fallbackTitle);
    Result<WorkbenchOpenedProject> result = co_await std::move(load);
    if (!d->isCurrent(r))
        co_return WorkbenchOpenOutcome::superseded();
    if (result.isFailure()) {
        auto fallback = T::handleLoadFailure(d, t, result.failure(), r);
        co_return co_await std::move(fallback);
    }
    auto apply = T::applyOpenedProject(d, t, projectId, std::move(result).value(), r);
    co_return co_await std::move(apply);
}

// Differs from the entry open in one case: a stored record that is already of this project is
// restored, which keeps its session id. Otherwise the project is loaded and gets a new session.
QCoro::Task<WorkbenchOpenOutcome> takeoverBody(WorkbenchSessionTransitionsStatePtr d, WorkbenchOpenRequest r,
                                               qint64 projectId) {
    auto read = readStored(d, r.userId);
    const std::optional<WorkbenchActiveSession> stored = co_await std::move(read);
    if (!d->isCurrent(r))
        co_return WorkbenchOpenOutcome::superseded();
    const TransitionPtr t = T::transition(d, r.userId, stored);
    if (stored && stored->projectId() == projectId) {
        auto restore = T::restoreSession(d, t, *stored, r);
        co_return co_await std::move(restore);
    }
    // The page gives no title of its own, so none is passed as fallback.
    auto load = d->with.loadOpenedProject(projectId, std::nullopt);
    Result<WorkbenchOpenedProject> result = co_await std::move(load);
    if (!d->isCurrent(r))
        co_return WorkbenchOpenOutcome::superseded();
    if (result.isFailure()) {
        auto fallback = T::handleLoadFailure(d, t, result.failure(), r);
        co_return co_await std::move(fallback);
    }
    auto apply = T::applyOpenedProject(d, t, projectId, std::move(result).value(), r);
    co_return co_await std::move(apply);
}

// The in-memory draft, or its stored record unless that is older: the page writes a draft's edits to the record
// only, so once the draft's workspace was dropped (the route left) the record alone holds what was typed (written
// at the same instant on a clock that did not move meanwhile).
WorkbenchActiveSession newestDraft(const WorkbenchActiveSession& active,
                                   const std::optional<WorkbenchActiveSession>& stored) {
    // With the draft in memory updated at 10:00, a record of 10:00 or later wins and one of 09:59
    // loses. A record with another session id is a different draft and is ignored whatever its
    // time.
    if (stored && stored->isDraft() && stored->sessionId() == active.sessionId() &&
        stored->updatedAt() >= active.updatedAt())
        return *stored;
    return active;
}

// Tries memory first, then the stored record, then a new draft. An active draft still goes through
// restoreSession, because its workspace has to be seeded again, while an active project is
// answered at once without a load.
QCoro::Task<WorkbenchOpenOutcome> resumeBody(WorkbenchSessionTransitionsStatePtr d, WorkbenchOpenRequest r) {
    std::optional<WorkbenchActiveSession> active = d->activeSessionOf(r.userId);
    if (active && active->isDraft()) {
        auto readDraft = readStored(d, r.userId);
        const std::optional<WorkbenchActiveSession> storedDraft = co_await std::move(readDraft);
        if (!d->isCurrent(r))
            co_return WorkbenchOpenOutcome::superseded();
        // Read again after the wait, since the session may have changed meanwhile. If it is a
        // project by now, the code below answers with it; if it is gone, the stored record is
        // tried.
        active = d->activeSessionOf(r.userId);
        if (active && active->isDraft()) {
            const WorkbenchActiveSession draft = newestDraft(*active, storedDraft);
            auto restore = T::restoreSession(d, T::transition(d, r.userId, active), draft, r);
            co_return co_await std::move(restore);
        }
    }
    if (active)
        co_return WorkbenchOpenOutcome::opened(active->projectId());
    auto read = readStored(d, r.userId);
    const std::optional<WorkbenchActiveSession> stored = co_await std::move(read);
    if (!d->isCurrent(r))
        co_return WorkbenchOpenOutcome::superseded();
    const TransitionPtr t = T::transition(d, r.userId, stored);
    // The record may be a draft or a project; restoreSession tells them apart.
    if (stored) {
        auto restore = T::restoreSession(d, t, *stored, r);
        co_return co_await std::move(restore);
    }
    auto start = T::startDraft(d, t, r);
    co_return co_await std::move(start);
}

// The record is not opened here. It is read for the snapshot, which serves a rollback and supplies
// the task references that the new draft carries on.
QCoro::Task<WorkbenchOpenOutcome> newDraftBody(WorkbenchSessionTransitionsStatePtr d, WorkbenchOpenRequest r) {
    auto read = readStored(d, r.userId);
    const std::optional<WorkbenchActiveSession> stored = co_await std::move(read);
    if (!d->isCurrent(r))
        co_return WorkbenchOpenOutcome::superseded();
    auto start = T::startDraft(d, T::transition(d, r.userId, stored), r);
    co_return co_await std::move(start);
}

QCoro::Task<WorkbenchOpenOutcome> recoverBody(WorkbenchSessionTransitionsStatePtr d, WorkbenchOpenRequest r,
                                              AppFailure failure, qint64 projectId) {
    auto read = readStored(d, r.userId);
    const std::optional<WorkbenchActiveSession> stored = co_await std::move(read);
    // When project 7 failed but the record is already of project 9, or of a draft, the user has
    // moved on and must not be thrown into a new draft. A missing record does not stop the
    // recovery.
    if (!d->isCurrent(r) || (stored && stored->projectId() != projectId))
        co_return WorkbenchOpenOutcome::superseded();
    auto fallback = T::handleLoadFailure(d, T::transition(d, r.userId, stored), failure, r);
    co_return co_await std::move(fallback);
}

const QString sessionChanged = QStringLiteral("The active workbench session changed.");

// Compares the whole session, not just its id. The promoted session is a copy of the draft taken
// earlier, so a change made to the active one since then would be lost if it were let through.
bool isActiveDraft(const WorkbenchSessionTransitionsStatePtr& d, const QString& userId,
                   const WorkbenchActiveSession& draft) {
    return d->activeUserId == userId && d->activeSession == draft;
}

// Writes the promoted session to the store and the writer; false once the request is no longer current.
QCoro::Task<bool> promoteSteps(WorkbenchSessionTransitionsStatePtr d, TransitionPtr t, WorkbenchOpenRequest r,
                               WorkbenchActiveSession promoted) {
    // The store comes first, as in commitSteps, and the written session is noted for the rollback.
    // Unlike there, answering false undoes nothing; promoteBody does it.
    auto write = d->with.store->write(t->userId, promoted);
    co_await std::move(write);
    t->written = promoted;
    if (!d->isCurrent(r))
        co_return false;
    // Thrown after the store write, so it is undoneOnError around these steps that restores the
    // earlier record.
    if (!promoted.projectId() || promoted.localDraft())
        throw ArgumentError(QStringLiteral("A promoted session must be a persisted project."));
    auto replace = d->with.writer->replace(promoted, t->userId);
    co_await std::move(replace);
    co_return d->isCurrent(r);
}

// Turns the draft into its project under one hold of the session lock, from the second check
// through the writes to the change in memory. A stale request ends as superseded, whereas a
// changed draft under a request that is still current is an error.
QCoro::Task<WorkbenchOpenOutcome> promoteBody(WorkbenchSessionTransitionsStatePtr d, WorkbenchOpenRequest r,
                                              WorkbenchActiveSession draft, qint64 projectId, qint64 contentVersion) {
    auto read = readStored(d, r.userId);
    const std::optional<WorkbenchActiveSession> stored = co_await std::move(read);
    if (!d->isCurrent(r))
        co_return WorkbenchOpenOutcome::superseded();
    const TransitionPtr t = T::transition(d, r.userId, stored);
    if (!isActiveDraft(d, r.userId, draft))
        throw StateError(sessionChanged);
    WorkbenchActiveSessionChanges changes;
    changes.projectId = projectId;
    changes.contentVersion = contentVersion;
    // A session with a project must not carry a local draft; promoteSteps refuses one that does.
    changes.clearLocalDraft = true;
    // The references of projects left before the draft began still point at tasks the service runs.
    changes.taskRefs = taskRefsFor(stored, projectId);
    changes.updatedAt = d->now();
    // A copy of the draft keeps its session id, and setActiveSession recognises the promotion by
    // exactly that and spares the workspace.
    const WorkbenchActiveSession promoted = draft.copyWith(changes);

    auto guard = co_await d->sessionLock.acquire();
    if (!d->isCurrent(r))
        co_return WorkbenchOpenOutcome::superseded();
    // Both checks are repeated because waiting for the lock lets other operations run, and one of
    // them may have replaced the draft.
    if (!isActiveDraft(d, r.userId, draft))
        throw StateError(sessionChanged);
    auto steps = promoteSteps(d, t, r, promoted);
    auto guarded = undoneOnError(d, t, std::move(steps));
    const bool current = co_await std::move(guarded);
    // The writes have waited as well, so memory is compared a last time before it is replaced.
    // Steps that threw do not get here: they were rolled back and the error went on to the caller.
    if (current && isActiveDraft(d, r.userId, draft)) {
        d->setActiveSession(r.userId, promoted);
        co_return WorkbenchOpenOutcome::opened(projectId);
    }
    // Reached when the request went stale or the draft changed during the writes. The lock is
    // still held, so rollback is called directly and not through rollbackLocked.
    auto undo = T::rollback(d, t);
    co_await std::move(undo);
    if (current)
        throw StateError(sessionChanged);
    co_return WorkbenchOpenOutcome::superseded();
}

// Builds the session from the ids alone, without loading the project: the title stays empty, the
// step is script and the session id is new.
QCoro::Task<WorkbenchOpenOutcome> projectBody(WorkbenchSessionTransitionsStatePtr d, WorkbenchOpenRequest r,
                                              std::optional<qint64> contentVersion, qint64 projectId) {
    auto read = readStored(d, r.userId);
    const std::optional<WorkbenchActiveSession> stored = co_await std::move(read);
    if (!d->isCurrent(r))
        co_return WorkbenchOpenOutcome::superseded();
    const TransitionPtr t = T::transition(d, r.userId, stored);
    const WorkbenchActiveSession session(d->newSessionId(), projectId, QString(), WorkbenchStep::script, contentVersion,
                                         d->now(), std::nullopt, taskRefsFor(stored, projectId));
    auto commit = T::commit(d, t, session, r, true);
    const bool commitAnswer = co_await std::move(commit);
    // Commit has already put everything back when it answers false.
    if (!commitAnswer)
        co_return WorkbenchOpenOutcome::superseded();
    // Nothing goes to the hydration: the project's controller loads its snapshot itself.
    auto finish = T::finish(d, t, session, r, WorkbenchOpenOutcome::opened(projectId));
    co_return co_await std::move(finish);
}

} // namespace

// Snapshots the stored record together with the user and session in memory. It has to be made
// before the first write, as rollback knows no other source for the earlier state. The pointer is
// shared because several coroutines set and read its progress marks.
TransitionPtr WorkbenchSessionTransitions::transition(const WorkbenchSessionTransitionsStatePtr& d,
                                                      const QString& userId,
                                                      std::optional<WorkbenchActiveSession> previousStored) {
    auto t = std::make_shared<WorkbenchSessionTransition>();
    t->userId = userId;
    t->previousStored = std::move(previousStored);
    t->previousActiveUserId = d->activeUserId;
    t->previousActiveSession = d->activeSession;
    return t;
}

// Takes the lock for the writes alone and releases it on return. True means that the writer, and
// the store when persist is set, hold the session; memory still shows the old one until finish.
QCoro::Task<bool> WorkbenchSessionTransitions::commit(WorkbenchSessionTransitionsStatePtr d, TransitionPtr t,
                                                      WorkbenchActiveSession session, WorkbenchOpenRequest r,
                                                      bool persist) {
    auto guard = co_await d->sessionLock.acquire();
    // Waiting for the lock may have taken long enough for a newer request to begin. Nothing is
    // written yet, so false needs no rollback.
    if (!d->isCurrent(r))
        co_return false;
    auto steps = commitSteps(d, t, std::move(session), r, persist);
    auto guarded = undoneOnError(d, t, std::move(steps));
    co_return co_await std::move(guarded);
}

// Publishes the session in memory as the last step, under a new hold of the lock. A request that
// went stale since the commit is rolled back instead, and the prepared outcome is replaced by
// superseded.
QCoro::Task<WorkbenchOpenOutcome> WorkbenchSessionTransitions::finish(WorkbenchSessionTransitionsStatePtr d,
                                                                      TransitionPtr t, WorkbenchActiveSession session,
                                                                      WorkbenchOpenRequest r,
                                                                      WorkbenchOpenOutcome outcome) {
    auto guard = co_await d->sessionLock.acquire();
    if (d->isCurrent(r)) {
        d->setActiveSession(t->userId, std::move(session));
        co_return outcome;
    }
    auto undo = rollback(d, t);
    co_await std::move(undo);
    co_return WorkbenchOpenOutcome::superseded();
}

// For callers that do not hold the lock; the answer is superseded in every case.
QCoro::Task<WorkbenchOpenOutcome> WorkbenchSessionTransitions::rollbackLocked(WorkbenchSessionTransitionsStatePtr d,
                                                                              TransitionPtr t) {
    auto guard = co_await d->sessionLock.acquire();
    auto undo = rollback(d, t);
    co_await std::move(undo);
    co_return WorkbenchOpenOutcome::superseded();
}

// Puts the stored record, the writer and the draft workspace back to the snapshot. The caller must
// hold the session lock. Memory needs no repair, because a transition changes it last.
QCoro::Task<> WorkbenchSessionTransitions::rollback(WorkbenchSessionTransitionsStatePtr d, TransitionPtr t) {
    if (t->rolledBack)
        co_return;
    // Marked before the first wait, so a second call for the same transition does nothing, even if
    // the first one fails halfway.
    t->rolledBack = true;
    const auto store = d->with.store;
    const auto writer = d->with.writer;
    bool restored = true;
    if (t->written) {
        // Compare-and-set: a record that a newer transition wrote meanwhile stays.
        auto restore = store->restoreIf(t->userId, *t->written, t->previousStored);
        restored = co_await std::move(restore);
    }
    // When the store refused because a newer record is there, the writer belongs to that record
    // too and is left alone. With nothing written, the flag keeps its initial true and the writer
    // is bound again.
    if (restored) {
        if (!t->previousStored) {
            writer->reset();
        } else {
            auto replace = writer->replace(*t->previousStored, t->userId);
            co_await std::move(replace);
        }
        // The writer ends up on the session that was active in memory, which may differ from the
        // stored record. If user A was active while user B's open failed, it goes back to A's
        // session; if active and stored are equal, the first replace was enough.
        if (t->previousActiveSession && t->previousActiveUserId) {
            if (*t->previousActiveUserId == t->userId) {
                if (t->previousActiveSession != t->previousStored) {
                    auto replace = writer->replace(*t->previousActiveSession, t->userId);
                    co_await std::move(replace);
                }
            } else {
                auto replace = writer->replace(*t->previousActiveSession, *t->previousActiveUserId);
                co_await std::move(replace);
            }
        }
    }
    // Handled even when the record was not restored, since the workspace was emptied or seeded
    // separately. It gets back the user's own earlier draft; if a project, another user's session
    // or none was active, it is just emptied.
    if (t->draftTouched) {
        const bool ownDraft =
            t->previousActiveUserId == t->userId && t->previousActiveSession && t->previousActiveSession->localDraft();
        if (ownDraft) {
            auto seed = seedDraft(d, *t->previousActiveSession->localDraft());
            co_await std::move(seed);
        } else {
            auto reset = resetDraft(d);
            co_await std::move(reset);
        }
    }
}

// Commits a new draft, then resets and seeds the workspace, then publishes it. The workspace is
// touched after the commit, so a request that was already stale leaves what the user typed
// untouched. A failure passed in changes the outcome to a draft fallback, but not the steps.
QCoro::Task<WorkbenchOpenOutcome> WorkbenchSessionTransitions::startDraft(WorkbenchSessionTransitionsStatePtr d,
                                                                          TransitionPtr t, WorkbenchOpenRequest r,
                                                                          std::optional<AppFailure> fallbackFailure) {
    // A new draft keeps the references of the project it leaves: their tasks still run on the service.
    WorkbenchActiveSessionChanges carried;
    carried.taskRefs = taskRefsFor(t->previousStored, 0);
    const WorkbenchActiveSession session = d->newDraftSession().copyWith(carried);
    auto commitDraft = commit(d, t, session, r, true);
    const bool commitDraftAnswer = co_await std::move(commitDraft);
    if (!commitDraftAnswer)
        co_return WorkbenchOpenOutcome::superseded();
    // Set before the seeding starts, not after it, so that a reset that succeeded followed by a
    // seed that threw still has the workspace restored.
    t->draftTouched = true;
    // newDraftSession puts a local draft into each session it makes, so there is one to
    // dereference.
    auto seeding = seedNewDraft(d, r, *session.localDraft());
    auto guarded = undoneLockedOnError(d, t, std::move(seeding));
    const bool guardedAnswer = co_await std::move(guarded);
    // False comes from a request that went stale between reset and seed. Nothing was thrown, so
    // undoneLockedOnError did not roll back and it has to be done here.
    if (!guardedAnswer) {
        auto undo = rollbackLocked(d, t);
        co_return co_await std::move(undo);
    }
    const WorkbenchOpenOutcome outcome =
        fallbackFailure ? WorkbenchOpenOutcome::draftFallback(*fallbackFailure,
                                                              std::make_shared<const WorkbenchActiveSession>(session))
                        : WorkbenchOpenOutcome::opened(std::nullopt);
    auto done = finish(d, t, session, r, outcome);
    co_return co_await std::move(done);
}

QCoro::Task<WorkbenchOpenOutcome> WorkbenchSessionTransitions::fallbackToNewDraft(WorkbenchSessionTransitionsStatePtr d,
                                                                                  TransitionPtr t, AppFailure failure,
                                                                                  WorkbenchOpenRequest r) {
    const std::optional<AppFailure> carried = std::move(failure);
    auto start = startDraft(d, t, r, carried);
    co_return co_await std::move(start);
}

// Only a missing or forbidden project leads to a new draft. Other failures may pass, so they are
// reported and the session stays as it was. This runs before anything is committed, so the failed
// answer leaves nothing to undo.
QCoro::Task<WorkbenchOpenOutcome> WorkbenchSessionTransitions::handleLoadFailure(WorkbenchSessionTransitionsStatePtr d,
                                                                                 TransitionPtr t, AppFailure failure,
                                                                                 WorkbenchOpenRequest r) {
    if (!failure.is<NotFoundFailure>() && !failure.is<ForbiddenFailure>())
        co_return WorkbenchOpenOutcome::failed(failure);
    auto fallback = fallbackToNewDraft(d, t, failure, r);
    co_return co_await std::move(fallback);
}

// Gives a project that was just loaded a new session, commits it, hands the loaded detail on and
// publishes it.
QCoro::Task<WorkbenchOpenOutcome> WorkbenchSessionTransitions::applyOpenedProject(WorkbenchSessionTransitionsStatePtr d,
                                                                                  TransitionPtr t, qint64 projectId,
                                                                                  WorkbenchOpenedProject detail,
                                                                                  WorkbenchOpenRequest r) {
    // Checked before the commit, so a detail that does not fit the requested project is not
    // written anywhere.
    if (const std::optional<AppFailure> mismatch = checkOpenedProject(detail, projectId))
        co_return WorkbenchOpenOutcome::failed(*mismatch);
    // Whatever step the caller asked for, the session starts at the project's resume step.
    const WorkbenchActiveSession session(d->newSessionId(), projectId, normalizeSessionTitle(detail.title),
                                         stepNumbered(detail.resumeStep), detail.contentVersion, d->now(), std::nullopt,
                                         taskRefsFor(t->previousStored, projectId));
    auto commitProject = commit(d, t, session, r, true);
    const bool commitProjectAnswer = co_await std::move(commitProject);
    if (!commitProjectAnswer)
        co_return WorkbenchOpenOutcome::superseded();
    // Handed off before finish notifies, so whoever reacts to the new active session already finds
    // the loaded detail waiting.
    auto handing = handOff(d, std::move(detail), session);
    auto guarded = undoneLockedOnError(d, t, std::move(handing));
    co_await std::move(guarded);
    auto done = finish(d, t, session, r, WorkbenchOpenOutcome::opened(projectId));
    co_return co_await std::move(done);
}

// Makes a known session active again under its own session id. A draft has its workspace seeded; a
// project is loaded afresh and its title, step and content version are brought up to date first.
QCoro::Task<WorkbenchOpenOutcome> WorkbenchSessionTransitions::restoreSession(WorkbenchSessionTransitionsStatePtr d,
                                                                              TransitionPtr t,
                                                                              WorkbenchActiveSession session,
                                                                              WorkbenchOpenRequest r) {
    if (session.isDraft()) {
        // No store write: the draft is not changed here, so the writer is bound to it and the
        // record stays as it is.
        auto commitDraft = commit(d, t, session, r, false);
        const bool commitDraftAnswer = co_await std::move(commitDraft);
        if (!commitDraftAnswer)
            co_return WorkbenchOpenOutcome::superseded();
        t->draftTouched = true;
        // Seeded, not reset: the workspace takes the stored draft as it is.
        auto seeding = seedKnownDraft(d, session.localDraft().value_or(WorkbenchLocalDraft{}));
        auto guarded = undoneLockedOnError(d, t, std::move(seeding));
        co_await std::move(guarded);
        auto done = finish(d, t, session, r, WorkbenchOpenOutcome::opened(std::nullopt));
        co_return co_await std::move(done);
    }

    const qint64 projectId = *session.projectId();
    auto load = d->with.loadOpenedProject(projectId, normalizeSessionTitle(session.projectTitle()));
    Result<WorkbenchOpenedProject> result = co_await std::move(load);
    if (!d->isCurrent(r))
        co_return WorkbenchOpenOutcome::superseded();
    if (result.isFailure()) {
        auto fallback = handleLoadFailure(d, t, result.failure(), r);
        co_return co_await std::move(fallback);
    }
    WorkbenchOpenedProject detail = std::move(result).value();
    if (const std::optional<AppFailure> mismatch = checkOpenedProject(detail, projectId))
        co_return WorkbenchOpenOutcome::failed(*mismatch);
    // The session id and the task references stay.
    WorkbenchActiveSessionChanges changes;
    changes.updatedAt = d->now();
    // An empty version needs its own flag. If the session had version 5 and the loaded project has
    // none, the 5 is cleared instead of staying behind.
    if (detail.contentVersion)
        changes.contentVersion = detail.contentVersion;
    else
        changes.clearContentVersion = true;
    changes.currentStep = stepNumbered(detail.resumeStep);
    // A loaded title that is blank or the placeholder keeps the title the session already had.
    changes.projectTitle = normalizeSessionTitle(detail.title, session.projectTitle());
    const WorkbenchActiveSession updated = session.copyWith(changes);
    // Written to the store only when something differs. The update time is among the changes, so
    // the write is left out just when the clock reads the recorded time and the rest is equal too.
    auto commitUpdated = commit(d, t, updated, r, updated != session);
    const bool commitUpdatedAnswer = co_await std::move(commitUpdated);
    if (!commitUpdatedAnswer)
        co_return WorkbenchOpenOutcome::superseded();
    auto handing = handOff(d, std::move(detail), updated);
    auto guarded = undoneLockedOnError(d, t, std::move(handing));
    co_await std::move(guarded);
    if (!d->isCurrent(r)) {
        auto undo = rollbackLocked(d, t);
        co_return co_await std::move(undo);
    }
    auto done = finish(d, t, updated, r, WorkbenchOpenOutcome::opened(projectId));
    co_return co_await std::move(done);
}

QCoro::Task<WorkbenchOpenOutcome> WorkbenchSessionTransitions::openFromEntry(WorkbenchSessionTransitionsStatePtr d,
                                                                             QString userId, qint64 projectId, int step,
                                                                             QString fallbackTitle) {
    // Being in a coroutine, these checks raise their errors when the task is awaited, not at the
    // call. They come before the request begins, so a bad argument does not make a running open
    // stale.
    userId = WorkbenchSessionController::checkedUserId(userId);
    WorkbenchSessionController::checkedProjectId(projectId);
    if (step < 1 || step > 4)
        throw ArgumentError(QStringLiteral("must be between 1 and 4"), QStringLiteral("step"), step);
    // Two presses with the same user, project, step and title share one open, and " Pilot " joins
    // "Pilot" because the title is trimmed. Another step gives another key, so that press starts
    // its own open and makes the first one stale.
    const WorkbenchEntryOpenKey key{userId, projectId, step, fallbackTitle.trimmed()};
    const Body body = [d, projectId, fallbackTitle](WorkbenchOpenRequest r) {
        return entryBody(d, std::move(r), projectId, fallbackTitle);
    };
    const SharedFuture<WorkbenchOpenOutcome> future = joinOrStart(d, d->entryOpens, key, userId, body);
    co_return co_await future;
}

QCoro::Task<WorkbenchOpenOutcome> WorkbenchSessionTransitions::takeOver(WorkbenchSessionTransitionsStatePtr d,
                                                                        QString userId, qint64 projectId) {
    userId = WorkbenchSessionController::checkedUserId(userId);
    WorkbenchSessionController::checkedProjectId(projectId);
    const std::optional<WorkbenchActiveSession> active = d->activeSessionOf(userId);
    // Answered before a request begins, so a page that reports the project already active does not
    // make a running open stale.
    if (active && active->projectId() == projectId)
        co_return WorkbenchOpenOutcome::opened(projectId);
    const WorkbenchTakeoverKey key{userId, projectId};
    const Body body = [d, projectId](WorkbenchOpenRequest r) { return takeoverBody(d, std::move(r), projectId); };
    const SharedFuture<WorkbenchOpenOutcome> future = joinOrStart(d, d->takeoverOpens, key, userId, body);
    co_return co_await future;
}

QCoro::Task<WorkbenchOpenOutcome> WorkbenchSessionTransitions::resumeForUser(WorkbenchSessionTransitionsStatePtr d,
                                                                             QString userId) {
    userId = WorkbenchSessionController::checkedUserId(userId);
    // Resuming is not joined: a second resume begins a newer request, and the first one ends as
    // superseded.
    const WorkbenchOpenRequest r = d->beginOpenRequest(userId);
    const Body body = [d](WorkbenchOpenRequest request) { return resumeBody(d, std::move(request)); };
    auto run = runIfCurrent(d, r, body);
    co_return co_await std::move(run);
}

QCoro::Task<WorkbenchOpenOutcome> WorkbenchSessionTransitions::startNewDraft(WorkbenchSessionTransitionsStatePtr d,
                                                                             QString userId) {
    userId = WorkbenchSessionController::checkedUserId(userId);
    // Not joined either, so of two quick calls the later one gives the draft that stays.
    const WorkbenchOpenRequest r = d->beginOpenRequest(userId);
    const Body body = [d](WorkbenchOpenRequest request) { return newDraftBody(d, std::move(request)); };
    auto run = runIfCurrent(d, r, body);
    co_return co_await std::move(run);
}

QCoro::Task<WorkbenchOpenOutcome>
WorkbenchSessionTransitions::recoverInvalidProject(WorkbenchSessionTransitionsStatePtr d, QString userId,
                                                   AppFailure failure, qint64 projectId) {
    userId = WorkbenchSessionController::checkedUserId(userId);
    WorkbenchSessionController::checkedProjectId(projectId);
    // Sorted out before a request begins, so a failure that may pass neither disturbs a running
    // open nor touches the session.
    if (!failure.is<NotFoundFailure>() && !failure.is<ForbiddenFailure>())
        co_return WorkbenchOpenOutcome::failed(failure);
    const WorkbenchOpenRequest r = d->beginOpenRequest(userId);
    const Body body = [d, failure, projectId](WorkbenchOpenRequest request) {
        return recoverBody(d, std::move(request), failure, projectId);
    };
    auto run = runIfCurrent(d, r, body);
    co_return co_await std::move(run);
}

QCoro::Task<WorkbenchOpenOutcome> WorkbenchSessionTransitions::promoteDraft(WorkbenchSessionTransitionsStatePtr d,
                                                                            QString userId, qint64 projectId,
                                                                            qint64 contentVersion) {
    userId = WorkbenchSessionController::checkedUserId(userId);
    WorkbenchSessionController::checkedProjectId(projectId);
    // Stricter than openProject: a content version of 0 is an ArgumentError that names
    // "contentVersion", not a missing version.
    WorkbenchSessionController::checkedProjectId(contentVersion, "contentVersion");
    const std::optional<WorkbenchActiveSession> active = d->activeSessionOf(userId);
    // No draft of this user is active in memory, for instance because a project was opened
    // meanwhile, so there is no session to carry over and the project gets a new one.
    if (!active || !active->isDraft() || !active->localDraft()) {
        auto open = openProject(d, userId, contentVersion, projectId);
        co_return co_await std::move(open);
    }
    const WorkbenchOpenRequest r = d->beginOpenRequest(userId);
    // A copy of the draft as it is now; promoteBody compares the active session with it to notice
    // a change during its waits.
    const WorkbenchActiveSession draft = *active;
    const Body body = [d, draft, projectId, contentVersion](WorkbenchOpenRequest request) {
        return promoteBody(d, std::move(request), draft, projectId, contentVersion);
    };
    auto run = runIfCurrent(d, r, body);
    co_return co_await std::move(run);
}

QCoro::Task<WorkbenchOpenOutcome> WorkbenchSessionTransitions::openProject(WorkbenchSessionTransitionsStatePtr d,
                                                                           QString userId, qint64 contentVersion,
                                                                           qint64 projectId) {
    userId = WorkbenchSessionController::checkedUserId(userId);
    WorkbenchSessionController::checkedProjectId(projectId);
    // A version of 3 stays 3, while 0 and negative numbers become none, so they share one key and
    // match an active session without a version.
    const std::optional<qint64> version = contentVersion >= 1 ? std::optional<qint64>(contentVersion) : std::nullopt;
    const std::optional<WorkbenchActiveSession> active = d->activeSessionOf(userId);
    // Nothing to do when project, version and step all match. An active session of the same
    // project at version 2 does not match version 3 and is opened anew.
    if (active && active->projectId() == projectId && active->contentVersion() == version &&
        active->currentStep() == WorkbenchStep::script)
        co_return WorkbenchOpenOutcome::opened(projectId);
    // The last part is the same for each call, so user, project and version alone decide whether
    // two opens are joined.
    const WorkbenchProjectOpenKey key{userId, projectId, version, 1};
    const Body body = [d, version, projectId](WorkbenchOpenRequest request) {
        return projectBody(d, std::move(request), version, projectId);
    };
    const SharedFuture<WorkbenchOpenOutcome> future = joinOrStart(d, d->projectOpens, key, userId, body);
    co_return co_await future;
}

} // namespace mz
