/*
 * Settles the task references of a workbench session against what the service says of each task. A
 * recovery run adopts the project's unlisted running tasks, then recoverAll takes one snapshot per
 * reference: ended tasks are refreshed or reported and then released, running ones pass to a
 * detached follow loop. A task handed over by other code enters at that loop directly. Refresh
 * comes before release, so that a failed load leaves the reference for a later run. All of it
 * shares one cancelled flag and one disposal token, checked after waits, and asks the store
 * whether the session is still current before acting.
 */
#include "WorkbenchTaskReferenceTracker.h"

#include "PaidSubmission.h"

#include "core/async/Clock.h"
#include "core/async/Detached.h"
#include "core/async/Race.h"
#include "core/async/TimerSource.h"
#include "core/logging/LogEvent.h"
#include "core/result/AppFailure.h"
#include "core/result/Exceptions.h"
#include "core/result/HttpError.h"
#include "core/scope/PlatformProviders.h"
#include "features/workbench/core/session/ActiveSessionStore.h"
#include "features/workbench/core/session/WorkbenchSessionController.h"
#include "features/workbench/operations/pricing/BalanceNotifier.h"

#include <QHashFunctions>

#include <set>
#include <utility>

namespace mz {

namespace {

const QString notProjectScoped = QStringLiteral("Task reference is not project-scoped.");

// Compares the session id and the project only. A session whose references or update time changed
// meanwhile still counts as the same one.
bool sameSession(const WorkbenchActiveSession& a, const WorkbenchActiveSession& b) {
    return a.sessionId() == b.sessionId() && a.projectId() == b.projectId();
}

// The start time is left out: a reference built again for the same task, with another start time,
// still matches the stored one on release.
bool workbenchTaskReferenceTrackerSameReference(const WorkbenchTaskRef& a, const WorkbenchTaskRef& b) {
    return a.taskId() == b.taskId() && a.scopeKind() == b.scopeKind() && a.projectId() == b.projectId() &&
           a.scriptCopyId() == b.scriptCopyId() && a.type() == b.type();
}

// These types need a copy id throughout: scopeKeyOf throws for them without one, and
// mergeRemoteTasks adopts no such task.
bool isCopyBound(WorkbenchRecoverableTaskType type) {
    return type == WorkbenchRecoverableTaskType::assetImageGeneration ||
           type == WorkbenchRecoverableTaskType::storyboardGeneration ||
           type == WorkbenchRecoverableTaskType::shotVideoGeneration;
}

// A service that no longer knows the task will never tell more about it.
bool isUnknownToService(std::exception_ptr error) {
    try {
        // Rethrowing is the way to reach the type behind an exception_ptr.
        std::rethrow_exception(error);
    } catch (const HttpError& error) {
        // Only a 404 reply counts. A lost connection or a 500 answers false, which keeps the
        // reference instead of releasing a task that may still run.
        return error.kind() == HttpErrorKind::badResponse && error.statusCode() == 404;
    } catch (const AppFailure& failure) {
        return failure.is<NotFoundFailure>();
    } catch (...) {
        return false;
    }
}

} // namespace

// The key carries a whole session but compares only its identity, so sessions that differ just in
// their references lead to the same entry.
bool TaskRecoveryKey::operator==(const TaskRecoveryKey& other) const {
    return sameSession(session, other.session);
}

// Uses the same two fields as the equality. The extra has_value keeps a session without a project
// apart from one with project 0, which value_or alone would hash alike.
size_t qHash(const TaskRecoveryKey& key, size_t seed) {
    return qHashMulti(seed, key.session.sessionId(), key.session.projectId().value_or(0),
                      key.session.projectId().has_value());
}

// Adds a reference for each unfinished task of the project that the session does not list yet.
// With task 5 already referenced and 5 running, 6 succeeded and 7 running on the service, only 7
// is adopted, provided its type is recoverable and it is new enough. Without a project, or with
// nothing to adopt, the session comes back unchanged.
WorkbenchActiveSession mergeRemoteTasks(const WorkbenchActiveSession& session, const QList<WorkbenchV2AiTask>& tasks,
                                        std::optional<TimePoint> createdAfter) {
    const std::optional<qint64> projectId = session.projectId();
    if (!projectId)
        return session;
    std::set<qint64> known;
    for (const auto& ref : session.taskRefs())
        known.insert(ref.taskId());
    std::vector<WorkbenchTaskRef> adopted;
    for (const auto& task : tasks) {
        if (task.projectId != *projectId)
            continue;
        if (task.taskStatus == WorkbenchTaskStatus::success || task.taskStatus == WorkbenchTaskStatus::failed ||
            task.taskStatus == WorkbenchTaskStatus::cancelled)
            continue;
        if (!isRecoverableRemoteTaskType(task.taskType) || known.contains(task.taskId))
            continue;
        // A task created exactly at the limit is skipped too. This agrees with follow, which gives
        // up as soon as the age equals the maximum.
        if (createdAfter && task.createdAt <= *createdAfter)
            continue;
        const WorkbenchRecoverableTaskType type = recoverableTaskTypeOfRemote(task.taskType);
        // The task's own copy wins over the pending one. The value reaches the reference only for
        // copy-bound types; other types are adopted under the project even if the service names a
        // copy.
        const std::optional<qint64> copyId = task.scriptCopyId ? task.scriptCopyId : task.pendingCopyId;
        std::optional<qint64> refCopy;
        WorkbenchTaskScopeKind kind = WorkbenchTaskScopeKind::project;
        if (isCopyBound(type)) {
            // A copy-scoped reference without a copy would make ownerOfReference throw, so nobody
            // could follow it.
            if (!copyId)
                continue;
            kind = WorkbenchTaskScopeKind::copy;
            refCopy = copyId;
        }
        // The start time is the service's creation time, so the age limit counts from there and
        // not from the moment of adoption.
        adopted.emplace_back(task.taskId, kind, projectId, refCopy, type, task.createdAt);
        // A task listed twice in the reply is adopted once.
        known.insert(task.taskId);
    }
    if (adopted.empty())
        return session;
    // The session's own references stay in front and in their order; adopted ones follow.
    std::vector<WorkbenchTaskRef> refs = session.taskRefs();
    refs.insert(refs.end(), adopted.begin(), adopted.end());
    WorkbenchActiveSessionChanges changes;
    changes.taskRefs = std::move(refs);
    return session.copyWith(changes);
}

// Translates the scope of a reference into the owner an observation is requested for. A reference
// lacking the ids its scope needs throws, and follow relies on that throw to find references it
// cannot observe.
WorkbenchTaskOwner ownerOfReference(const WorkbenchTaskRef& ref) {
    switch (ref.scopeKind()) {
    case WorkbenchTaskScopeKind::user:
        return WorkbenchTaskOwner::user();
    case WorkbenchTaskScopeKind::project:
        if (!ref.projectId())
            throw StateError(notProjectScoped);
        return WorkbenchTaskOwner::project(*ref.projectId());
    case WorkbenchTaskScopeKind::copy:
        if (!ref.projectId() || !ref.scriptCopyId())
            throw StateError(notProjectScoped);
        return WorkbenchTaskOwner::copy(*ref.projectId(), *ref.scriptCopyId());
    }
    // Reached only with a kind outside the listed enumerators.
    throw StateError(notProjectScoped);
}

WorkbenchTaskReferenceTracker::WorkbenchTaskReferenceTracker(Dependencies dependencies, WorkbenchActiveSession session)
    : m_with(std::move(dependencies)), m_session(std::move(session)) {}

// A blank id counts as no user. The trimmed form is what both isCurrent and release pass to the
// store, so they address the same entry.
std::optional<QString> WorkbenchTaskReferenceTracker::userId() const {
    if (!m_with.currentUserId)
        return std::nullopt;
    const std::optional<QString> id = m_with.currentUserId();
    if (!id || id->trimmed().isEmpty())
        return std::nullopt;
    return id->trimmed();
}

// Handles the references one after another, each awaited before the next begins; only the
// followings run side by side. The tracker is taken as a shared pointer by value, so the coroutine
// frame keeps it alive across the waits.
QCoro::Task<> WorkbenchTaskReferenceTracker::recoverAll(std::shared_ptr<WorkbenchTaskReferenceTracker> tracker) {
    if (!tracker->m_session.projectId())
        co_return;
    const std::vector<WorkbenchTaskRef> refs = tracker->m_session.taskRefs();
    for (const auto& ref : refs) {
        // References of other projects travel with the session until their project is shown again.
        if (ref.projectId() != tracker->m_session.projectId())
            continue;
        // One reference that cannot be settled (its release not stored, say) stays for a later run; the others
        // are still handled.
        std::exception_ptr error;
        const int followingsBefore = tracker->m_followings;
        try {
            QCoro::Task<> one = recoverOne(tracker, ref);
            co_await std::move(one);
        } catch (...) {
            error = std::current_exception();
        }
        // Settled without a following: the project is no longer busy with it (a following lets it go itself).
        if (tracker->m_followings == followingsBefore && !*tracker->m_with.cancelled)
            tracker->m_with.target->clearTaskRunning(ref.type());
        if (error)
            logEvent(QStringLiteral("task_recovery.reference_failed"),
                     {{QStringLiteral("taskId"), ref.taskId()}, {QStringLiteral("error"), describeException(error)}});
    }
}

// Asks the store, not the session in memory, whether the user's stored session is still the one
// this tracker was made for. No user, nothing stored and a failed read all answer false, so that
// callers stop without touching the target or the reference.
QCoro::Task<bool> WorkbenchTaskReferenceTracker::isCurrent(std::shared_ptr<WorkbenchTaskReferenceTracker> self) {
    const std::optional<QString> user = self->userId();
    if (!user)
        co_return false;
    try {
        QCoro::Task<std::optional<WorkbenchActiveSession>> reading = self->m_with.store->read(*user);
        const std::optional<WorkbenchActiveSession> stored = co_await std::move(reading);
        co_return stored&& sameSession(*stored, self->m_session);
    } catch (...) {
        co_return false;
    }
}

// Decides on one reference from a single snapshot. A success is refreshed and released, a failure
// or cancellation is shown and released, and a running task is followed while it is young enough.
// Contradicting or unknown answers mark the recovery uncertain and keep the reference; a task the
// service no longer knows, or one that is too old, is marked uncertain and released.
QCoro::Task<> WorkbenchTaskReferenceTracker::recoverOne(std::shared_ptr<WorkbenchTaskReferenceTracker> self,
                                                        WorkbenchTaskRef ref) {
    std::optional<SupervisedTask> snapshot;
    bool unknownToService = false;
    try {
        QCoro::Task<SupervisedTask> fetching = self->m_with.snapshots->fetchSnapshot(ref.taskId());
        snapshot = co_await std::move(fetching);
    } catch (...) {
        unknownToService = isUnknownToService(std::current_exception());
    }
    // Any other failure to read the task leaves its reference for a later run, silently.
    if (!snapshot && !unknownToService)
        co_return;
    // The session may have changed while the snapshot was fetched, and nothing may be shown or
    // released for a session that was left.
    QCoro::Task<bool> checking = isCurrent(self);
    const bool checkingAnswer = co_await std::move(checking);
    if (!checkingAnswer)
        co_return;
    TaskRecoveryTarget& target = *self->m_with.target;
    // Released in spite of the uncertainty: a kept reference would lead to the same mark on each
    // later run.
    if (unknownToService) {
        target.markRecoveryUncertain();
        QCoro::Task<> releasing = release(self, ref);
        co_await std::move(releasing);
        co_return;
    }
    // A snapshot that names no project is accepted; one that names another task or another project
    // is not. The reference stays, since such an answer says nothing about its own task.
    if (snapshot->taskId != ref.taskId() || (snapshot->projectId && snapshot->projectId != ref.projectId())) {
        target.markRecoveryUncertain();
        co_return;
    }
    if (ref.scopeKind() == WorkbenchTaskScopeKind::copy) {
        // The result copy counts only when the snapshot has no script copy. For a reference to
        // copy 4, a snapshot with no script copy and result copy 9 is a mismatch, while one naming
        // neither copy passes.
        const std::optional<qint64> copy =
            snapshot->scriptCopyId ? snapshot->scriptCopyId : snapshot->resultScriptCopyId;
        if (copy && copy != ref.scriptCopyId()) {
            target.markRecoveryUncertain();
            co_return;
        }
    }
    switch (snapshot->status) {
    case SupervisedTaskStatus::unknown:
        target.markRecoveryUncertain();
        co_return;
    case SupervisedTaskStatus::failure:
    case SupervisedTaskStatus::cancelled: {
        // The notice comes before the release, so a release that throws cannot swallow it. The
        // error then goes up to recoverAll, which logs it.
        QCoro::Task<> failing = showFailure(self, ref);
        co_await std::move(failing);
        QCoro::Task<> releasing = release(self, ref);
        co_await std::move(releasing);
        co_return;
    }
    case SupervisedTaskStatus::success: {
        // The reference is the only reminder that the result still has to be loaded. It is
        // therefore kept when the refresh throws, and the next recovery tries again.
        try {
            QCoro::Task<> refreshing = refresh(self, ref);
            co_await std::move(refreshing);
        } catch (...) {
            target.markRecoveryUncertain();
            co_return;
        }
        // Asked a second time because the refresh is a wait of its own, during which the session
        // can change.
        QCoro::Task<bool> still = isCurrent(self);
        const bool stillAnswer = co_await std::move(still);
        if (stillAnswer) {
            QCoro::Task<> releasing = release(self, ref);
            co_await std::move(releasing);
        }
        co_return;
    }
    case SupervisedTaskStatus::pending:
    case SupervisedTaskStatus::running:
        break;
    }
    // Only pending and running tasks get here. With a maximum age of 60 minutes, a task started 59
    // minutes ago is followed and one started 60 minutes ago is not. The age counts from the
    // reference's start time, so opening the project again does not extend it.
    if (self->m_with.clock->now() - ref.startedAt() < self->m_with.config.maximumReferenceAge) {
        startFollowing(self, ref);
        co_return;
    }
    // Too old to follow: tell the user once, then let it go.
    target.markRecoveryUncertain();
    QCoro::Task<> releasing = release(self, ref);
    co_await std::move(releasing);
}

void WorkbenchTaskReferenceTracker::startFollowing(std::shared_ptr<WorkbenchTaskReferenceTracker> tracker,
                                                   WorkbenchTaskRef ref, std::function<void()> ended) {
    // Raised before follow is called: a QCoro task starts running at the call, so follow may
    // already end, and lower the count again, within the next line.
    ++tracker->m_followings;
    runDetached(QStringLiteral("WorkbenchTaskReferenceTracker.follow"), follow(tracker, ref, std::move(ended)));
}

// Makes one bounded observation, ended by the task, by the configured number of rounds or by the
// time limit, whichever comes first. Follow calls it repeatedly with the same delay, so the
// back-off carries on from one observation to the next.
QCoro::Task<TaskObservationOutcome>
WorkbenchTaskReferenceTracker::observe(std::shared_ptr<WorkbenchTaskReferenceTracker> self, WorkbenchTaskRef ref,
                                       TaskPollDelay delay) {
    // Looked up for each observation, so a long following is not tied to the supervisor it began
    // with. Without one the result is a stop, which ends the following and keeps the reference.
    const std::shared_ptr<WorkbenchTaskSupervisor> supervisor =
        self->m_with.supervisor ? self->m_with.supervisor() : nullptr;
    if (!supervisor)
        co_return TaskObservationOutcome::stopped(WorkbenchTaskObservationStopReason::supervisorUnavailable);
    WorkbenchTaskObservationRequest request{ownerOfReference(ref), ref.type()};
    // The reference goes only once the refresh of what the task produced succeeded (release, below).
    request.keepReferenceOnSuccess = true;
    const TaskObservationHandle handle =
        supervisor->observe(request, std::move(delay), ref.taskId(), self->m_with.config.observationRounds);
    // Ends the sleep below as soon as the race is decided, so that no timer stays pending for an
    // observation that is over.
    const CancelToken limit = CancelToken::create();
    // The scope's end also ends the limit: the handle is then cancelled like a timed-out one.
    const CancelRegistration ended(self->m_with.disposal, [limit]() { limit.cancel(); });
    QCoro::Task<bool> timeLimit = self->m_with.timers->sleep(self->m_with.config.observationTimeLimit, limit);
    QCoro::Task<RaceWinner> racing = race(handle.outcome, std::move(timeLimit));
    std::optional<RaceWinner> winner;
    std::exception_ptr error;
    try {
        winner = co_await std::move(racing);
    } catch (...) {
        error = std::current_exception();
    }
    // The timer is ended on this path as well before the error travels on to follow, which tells
    // an unknown task from a failed request.
    if (error) {
        limit.cancel();
        std::rethrow_exception(error);
    }
    // Either the limit ran out or the scope ended the sleep. This observer leaves in both cases,
    // while others of the same task go on. Follow checks its cancelled flag before it reads
    // timedOut, so a disposed scope does not start another round.
    if (winner == RaceWinner::second) {
        handle.cancel();
        co_return TaskObservationOutcome::stopped(WorkbenchTaskObservationStopReason::timedOut);
    }
    limit.cancel();
    // The outcome won the race, so its future is settled and can be read without waiting.
    co_return handle.outcome.peek();
}

// Observes the task in a loop until it ends, is unknown to the service, grows too old, or the
// session or scope goes away. Stops that leave the task's state open lead to another round. The
// loop is left with an outcome only for a terminal snapshot or for a stop that keeps the
// reference.
QCoro::Task<> WorkbenchTaskReferenceTracker::follow(std::shared_ptr<WorkbenchTaskReferenceTracker> self,
                                                    WorkbenchTaskRef ref, std::function<void()> ended) {
    TaskRecoveryTarget& target = *self->m_with.target;
    // The project stays busy with the task while the service runs it; whatever ends the following lets it go, and
    // tells whoever handed the task over.
    struct Done {
        // Plain pointers are enough here: the self parameter lives in the coroutine frame longer
        // than this local, and the tracker it owns holds the target.
        WorkbenchTaskReferenceTracker* tracker;
        TaskRecoveryTarget* target;
        WorkbenchRecoverableTaskType type;
        std::function<void()> ended;
        void tell() {
            // Emptying the member first makes the callback run at most once, whether told early or
            // from the destructor. Its exceptions are swallowed because one that left the
            // destructor would end the program.
            const std::function<void()> once = std::exchange(ended, nullptr);
            if (once) {
                try {
                    once();
                } catch (...) {
                }
            }
        }
        // Runs on every way out of follow. The count and the busy mark go first, so a callback
        // told from here finds the mark cleared; one told early, before the release, still finds
        // it set.
        ~Done() {
            --tracker->m_followings;
            target->clearTaskRunning(type);
            tell();
        }
    } done{self.get(), &target, ref.type(), std::move(ended)};
    bool unusable = false;
    // Called only to see whether it throws. Inside observe the same throw would look like a failed
    // request, and the loop would repeat it until the age limit.
    try {
        static_cast<void>(ownerOfReference(ref));
    } catch (...) {
        unusable = true;
    }
    if (unusable) {
        // Nobody can observe it under such a reference.
        target.markRecoveryUncertain();
        co_return;
    }
    target.markTaskRunning(ref.type(), ref.taskId());

    // One back-off for the whole following: the waits grow to the maximum and stay there.
    RecoveryJitterSource jitter = self->m_with.jitter ? self->m_with.jitter : clockJitterSource(*self->m_with.clock);
    const TaskPollDelay delay = recoveryBackoff(*self->m_with.timers, std::move(jitter), self->m_with.config);
    using Reason = WorkbenchTaskObservationStopReason;
    std::optional<TaskObservationOutcome> outcome;
    // Answers that say nothing of the task (unreadable, or of another task) in a row: after this many the user is
    // told once that the task's state cannot be confirmed, and the following goes on (up to the age limit), since
    // the task may well be running and paid for. Failed requests do not count: the connection may come back.
    int untrusted = 0;
    constexpr int untrustedLimit = 10;
    for (;;) {
        // Cleared for each round: when observe throws, the outcome of the round before must not be
        // taken for this one's.
        outcome.reset();
        bool unknownToService = false;
        try {
            QCoro::Task<TaskObservationOutcome> observing = observe(self, ref, delay);
            outcome = co_await std::move(observing);
        } catch (...) {
            unknownToService = isUnknownToService(std::current_exception());
        }
        // Tested before the store is asked, and again after, because the scope can end during that
        // wait too.
        if (*self->m_with.cancelled)
            co_return;
        QCoro::Task<bool> checking = isCurrent(self);
        const bool checkingAnswer = co_await std::move(checking);
        if (!checkingAnswer || *self->m_with.cancelled)
            co_return;
        if (unknownToService) {
            target.markRecoveryUncertain();
            QCoro::Task<> releasing = release(self, ref);
            co_await std::move(releasing);
            co_return;
        }
        // Still running as far as anyone knows (the rounds or the time limit ran out, a reply could not be read or
        // named another task, the request failed): follow on, one back-off wait before the next observation.
        const std::optional<Reason> stop = outcome ? outcome->stopReason() : std::optional<Reason>(Reason::timedOut);
        // A failed request has no outcome and is treated as timedOut. A terminal snapshot has no
        // stop reason, so it matches none of these and leaves the loop, as do detached and
        // supervisorUnavailable.
        if (stop == Reason::timedOut || stop == Reason::unsupportedRemoteStatus || stop == Reason::ownershipMismatch) {
            if (self->m_with.clock->now() - ref.startedAt() >= self->m_with.config.maximumReferenceAge) {
                // Followed for the whole age limit: tell the user once, then let it go.
                target.markRecoveryUncertain();
                QCoro::Task<> releasing = release(self, ref);
                co_await std::move(releasing);
                co_return;
            }
            // An observation that merely timed out sets the count back to 0, and a failed request
            // leaves it as it is. Three unreadable answers, a failed request and one more
            // unreadable answer make 4.
            if (outcome)
                untrusted = stop == Reason::timedOut ? 0 : untrusted + 1;
            if (untrusted == untrustedLimit)
                target.markRecoveryUncertain();
            // The disposal token ends this wait when the scope goes, hence the flag test straight
            // after it.
            QCoro::Task<> waiting = delay(std::chrono::milliseconds(0), self->m_with.disposal);
            co_await std::move(waiting);
            if (*self->m_with.cancelled)
                co_return;
            continue;
        }
        break;
    }
    // The outcome is set here: a round without one counts as timedOut and never reaches the break.
    const SupervisedTask* task = outcome->task();
    if (!task) {
        // The project was left or the user signed out: the reference stays for the next open.
        co_return;
    }
    bool handlingFailed = false;
    // Covers showing the end and releasing the reference together, so a throw from either is
    // answered in one place below.
    try {
        if (task->status == SupervisedTaskStatus::success) {
            bool refreshFailed = false;
            try {
                // A failed refresh is caught on its own, because it must return before the release
                // and leave the reference in place.
                QCoro::Task<> refreshing = refresh(self, ref);
                co_await std::move(refreshing);
            } catch (...) {
                refreshFailed = true;
            }
            if (refreshFailed) {
                target.markRecoveryUncertain();
                co_return;
            }
            QCoro::Task<bool> still = isCurrent(self);
            const bool stillAnswer = co_await std::move(still);
            if (!stillAnswer)
                co_return;
        } else {
            // Any terminal status other than success is shown as a failure, cancellation included,
            // just as recoverOne does it.
            QCoro::Task<> failing = showFailure(self, ref);
            co_await std::move(failing);
        }
        // Its end is shown: whoever handed it over may go on before the reference's release is written.
        done.tell();
        QCoro::Task<> releasing = release(self, ref);
        co_await std::move(releasing);
    } catch (...) {
        handlingFailed = true;
    }
    // C++ allows no co_await inside a catch handler, so the handler only sets a flag and the store
    // is asked here. Without the question, a session opened meanwhile could be marked for a task
    // that is not its own.
    if (handlingFailed) {
        QCoro::Task<bool> still = isCurrent(self);
        const bool stillAnswer = co_await std::move(still);
        if (stillAnswer)
            target.markRecoveryUncertain();
    }
}

// The notice is shown for every type, but only shot videos are read again, since the other types
// produced nothing to load.
QCoro::Task<> WorkbenchTaskReferenceTracker::showFailure(std::shared_ptr<WorkbenchTaskReferenceTracker> self,
                                                         WorkbenchTaskRef ref) {
    self->m_with.target->showTaskFailureNotice(ref.type());
    if (ref.type() != WorkbenchRecoverableTaskType::shotVideoGeneration)
        co_return;
    // A shot shows its own failure once its list is read again; the notice has told the rest.
    try {
        // A failed reload is dropped on purpose: passed on, it would keep the callers from
        // releasing a reference whose failure was already shown.
        QCoro::Task<> refreshing = refresh(self, ref);
        co_await std::move(refreshing);
    } catch (...) {
    }
}

// Takes one reference out of the stored session. The change is worked out from the session the
// store hands in, not from the tracker's own copy, so references added or removed meanwhile are
// respected.
QCoro::Task<> WorkbenchTaskReferenceTracker::release(std::shared_ptr<WorkbenchTaskReferenceTracker> self,
                                                     WorkbenchTaskRef ref) {
    const std::optional<QString> user = self->userId();
    if (!user)
        co_return;
    // The mutation gets its own copies of the session and the reference, so it depends neither on
    // this frame nor on the tracker.
    const WorkbenchActiveSession session = self->m_session;
    const Clock* clock = self->m_with.clock;
    ActiveSessionStore::Mutation change = [session, ref, clock](const WorkbenchActiveSession& current) {
        // If another session is stored by now, it goes back untouched: its references are not this
        // tracker's to remove.
        if (!sameSession(current, session))
            return current;
        std::vector<WorkbenchTaskRef> kept;
        for (const auto& r : current.taskRefs()) {
            if (!workbenchTaskReferenceTrackerSameReference(r, ref))
                kept.push_back(r);
        }
        // Nothing matched, so the session keeps its update time too. Releasing the same reference
        // twice therefore changes nothing the second time.
        if (kept.size() == current.taskRefs().size())
            return current;
        WorkbenchActiveSessionChanges changes;
        changes.taskRefs = std::move(kept);
        changes.updatedAt = clock->now();
        return current.copyWith(changes);
    };
    QCoro::Task<std::optional<WorkbenchActiveSession>> updating = self->m_with.store->update(*user, std::move(change));
    const std::optional<WorkbenchActiveSession> result = co_await std::move(updating);
    // The store is already written at this point. What remains is the copy in memory, which must
    // not be replaced when the stored session is another one or the scope has ended.
    if (!result || !sameSession(*result, session) || *self->m_with.cancelled)
        co_return;
    // Set for trackers made by a recovery run only. A tracker made for a handed-over task has
    // none, so its release changes the store and not the session in memory.
    if (self->m_with.applySession)
        self->m_with.applySession(*result);
}

// Chooses how wide the key of a refresh is: the project for script and asset work, the copy for
// images, storyboards and shot videos, and an export scope for exports. No key means there is
// nothing to refresh; a missing id throws, which callers of refresh treat as a failed refresh.
std::optional<RecoveryScopeKey> WorkbenchTaskReferenceTracker::scopeKeyOf(const WorkbenchTaskRef& ref,
                                                                          const SessionIdentity& identity) const {
    using Type = WorkbenchRecoverableTaskType;
    // Tested before the project id, so that this type gives no key even when its reference has no
    // project.
    if (ref.type() == Type::styleReferenceGeneration)
        return std::nullopt;
    if (!ref.projectId())
        throw StateError(notProjectScoped);
    const qint64 projectId = *ref.projectId();
    switch (ref.type()) {
    case Type::scriptGeneration:
    case Type::scriptPolishing:
    case Type::assetGeneration:
    case Type::assetRegeneration:
        return ProjectRecoveryScope(identity, projectId);
    case Type::assetImageGeneration:
    case Type::storyboardGeneration:
    case Type::shotVideoGeneration:
        if (!ref.scriptCopyId())
            throw StateError(QStringLiteral("Copy-bound recovery requires a script copy id."));
        return CopyRecoveryScope(identity, projectId, *ref.scriptCopyId());
    case Type::export_: {
        // An export reference may lack a copy, and then the copy the target currently shows is
        // used. With no copy in the reference and copy 12 on show, the key is for copy 12; with
        // neither, it throws.
        const std::optional<qint64> copy = ref.scriptCopyId() ? ref.scriptCopyId() : m_with.target->stateScriptCopyId();
        if (!copy)
            throw StateError(QStringLiteral("Export recovery requires a script copy id."));
        return ExportRecoveryScope(identity, projectId, *copy);
    }
    case Type::styleReferenceGeneration:
        // Already answered at the top; the case keeps the switch complete.
        break;
    }
    return std::nullopt;
}

// Loads again what the finished task produced, choosing the loader by the type and by what the
// target shows now. It takes only the target and the reference, so a run does not need the tracker
// to stay alive.
QCoro::Task<> WorkbenchTaskReferenceTracker::refreshAction(std::shared_ptr<TaskRecoveryTarget> target,
                                                           WorkbenchTaskRef ref) {
    using Type = WorkbenchRecoverableTaskType;
    if (!ref.projectId())
        throw StateError(notProjectScoped);
    const qint64 projectId = *ref.projectId();
    // 0 stands for a reference without a copy; the asset and storyboard types return on it before
    // loading anything.
    const qint64 copyId = ref.scriptCopyId().value_or(0);
    switch (ref.type()) {
    case Type::scriptGeneration:
    case Type::scriptPolishing:
        // When another project is on show, nothing is loaded and the refresh still counts as done,
        // so the caller goes on to release the reference.
        if (target->stateProjectId() == projectId) {
            QCoro::Task<> loading = target->reloadScriptCopy();
            co_await std::move(loading);
        }
        co_return;
    case Type::assetGeneration:
    case Type::assetRegeneration:
    case Type::assetImageGeneration:
    case Type::storyboardGeneration:
    case Type::shotVideoGeneration: {
        if (copyId < 1)
            co_return;
        // Splits the five types by the list that shows their result: storyboards and shot videos
        // need the storyboard list, the other three the copy's assets.
        const bool storyboard = ref.type() == Type::storyboardGeneration || ref.type() == Type::shotVideoGeneration;
        // Compared when the action runs, not when the task was started, since the user may have
        // moved to another copy in between.
        if (!target->isCurrentCopy(projectId, copyId)) {
            QCoro::Task<> other = target->refreshOtherCopy(projectId, copyId);
            co_await std::move(other);
        } else if (storyboard) {
            QCoro::Task<> loading = target->loadStoryboards(projectId, copyId);
            co_await std::move(loading);
        } else {
            QCoro::Task<> loading = target->reloadCopyAssets(projectId, copyId);
            co_await std::move(loading);
        }
        co_return;
    }
    case Type::export_:
        if (target->stateProjectId() == projectId) {
            QCoro::Task<> loading = target->fetchExportRecords(projectId);
            co_await std::move(loading);
        }
        co_return;
    case Type::styleReferenceGeneration:
        co_return;
    }
}

// Brings the results of a finished task into view, through the run registry when there is one.
// Errors of the load are passed on, because each caller decides by them whether the reference may
// go.
QCoro::Task<> WorkbenchTaskReferenceTracker::refresh(std::shared_ptr<WorkbenchTaskReferenceTracker> self,
                                                     WorkbenchTaskRef ref) {
    // The service charged for the finished task: the rail should not wait for the next paid press to show it.
    if (self->m_with.refreshBalance)
        self->m_with.refreshBalance();
    // Without an identity no key can be built: the key stays empty and the load is still made.
    const std::optional<SessionIdentity> identity = self->m_with.identity ? self->m_with.identity() : std::nullopt;
    std::optional<RecoveryRunKey> key;
    if (identity) {
        const std::optional<RecoveryScopeKey> scope = self->scopeKeyOf(ref, *identity);
        if (!scope)
            co_return; // nothing to refresh for this kind of work
        // The key joins the task with its scope, so two tasks of the same project have different
        // keys.
        key = RecoveryRunKey{ref.taskId(), *scope};
    } else if (ref.type() == WorkbenchRecoverableTaskType::styleReferenceGeneration) {
        co_return;
    }
    std::shared_ptr<TaskRecoveryTarget> target = self->m_with.target;
    // The reference and a shared target are captured by value, because the registry takes the
    // action over and may hold it beyond this call.
    RecoveryRunRegistry::Action action = [target, ref]() { return refreshAction(target, ref); };
    if (!self->m_with.runs) {
        QCoro::Task<> direct = action();
        co_await std::move(direct);
        co_return;
    }
    const SharedFuture<void> run = self->m_with.runs->run(key, std::move(action));
    co_await run;
}

namespace {

// Gives the session held in memory. Anything thrown while reading it is taken as no session, which
// makes callers stop.
std::optional<WorkbenchActiveSession> inMemory(Ref& ref) {
    try {
        return ref.read(activeWorkbenchSessionProvider)->state();
    } catch (...) {
        return std::nullopt;
    }
}

// What a tracker of the project needs, read through `ref` when it is asked for.
WorkbenchTaskReferenceTracker::Dependencies trackerDependencies(Ref& ref, std::shared_ptr<TaskRecoveryTarget> target,
                                                                std::shared_ptr<bool> cancelled, CancelToken disposal) {
    WorkbenchTaskReferenceTracker::Dependencies with;
    with.snapshots = ref.read(workbenchTaskSnapshotSourceProvider);
    with.target = std::move(target);
    with.store = ref.read(activeSessionStoreProvider);
    with.runs = ref.read(recoveryRunRegistryProvider);
    with.clock = ref.read(clockProvider);
    with.timers = ref.read(timerSourceProvider);
    with.cancelled = cancelled;
    with.disposal = std::move(disposal);
    with.jitter = ref.read(recoveryJitterSourceProvider);
    // The closures below outlive this call, so they hold a copy of the Ref and not the reference
    // passed in.
    Ref reader = ref;
    // Read at each call, so a change of user during a long following is noticed. A throw gives no
    // user, and with that isCurrent answers false.
    with.currentUserId = [reader]() mutable -> std::optional<QString> {
        try {
            return reader.read(currentUserIdProvider);
        } catch (...) {
            return std::nullopt;
        }
    };
    with.identity = [reader]() mutable -> std::optional<SessionIdentity> {
        try {
            return reader.read(sessionIdentityProvider);
        } catch (...) {
            return std::nullopt;
        }
    };
    with.refreshBalance = [reader]() mutable {
        try {
            runDetached(QStringLiteral("workbench.recovery.balance"), reader.read(balanceProvider)->refresh());
        } catch (...) {
            // The scope is going away: nobody shows the balance any more.
        }
    };
    with.supervisor = [reader]() mutable -> std::shared_ptr<WorkbenchTaskSupervisor> {
        try {
            return reader.read(workbenchTaskSupervisorProvider);
        } catch (...) {
            return nullptr;
        }
    };
    return with;
}

// Marks the run of a provider entry cancelled when the entry is disposed, and ends the waits of its followings.
std::pair<std::shared_ptr<bool>, CancelToken> trackerEndedWithEntry(Ref& ref) {
    auto cancelled = std::make_shared<bool>(false);
    const CancelToken disposal = CancelToken::create();
    ref.onDispose([cancelled, disposal]() {
        *cancelled = true;
        disposal.cancel(QStringLiteral("Task recovery was disposed."));
    });
    return {cancelled, disposal};
}

// Runs the recovery of one session: wait for the project's first projection, mark its tasks as
// running, merge in the service's own list, then settle each reference. The result is true only
// when recoverAll was reached and finished; a missing project or target, a changed session, a
// disposed entry or no reference of this project gives false.
QCoro::Task<bool> runRecovery(Ref& ref, TaskRecoveryKey key) {
    const auto ended = trackerEndedWithEntry(ref);
    const std::shared_ptr<bool> cancelled = ended.first;
    const CancelToken disposal = ended.second;
    const WorkbenchActiveSession session = key.session;
    const std::optional<qint64> projectId = session.projectId();
    if (!projectId)
        co_return false;
    const std::shared_ptr<WorkbenchTaskSnapshotSource> snapshots = ref.read(workbenchTaskSnapshotSourceProvider);
    const std::shared_ptr<TaskRecoveryTarget> target = ref.read(taskRecoveryTargetProvider(*projectId));
    if (!snapshots || !target)
        co_return false;

    WorkbenchTaskReferenceTracker::Dependencies with = trackerDependencies(ref, target, cancelled, disposal);
    Ref reader = ref;
    // Takes a release into memory only while the entry lives and both the current and the new
    // session are the one recovered. Otherwise a late release would overwrite the session the user
    // has opened since.
    with.applySession = [reader, key, cancelled](const WorkbenchActiveSession& next) mutable {
        if (*cancelled)
            return;
        const std::optional<WorkbenchActiveSession> current = inMemory(reader);
        if (!current || !sameSession(*current, key.session) || !sameSession(next, key.session))
            return;
        reader.read(activeWorkbenchSessionProvider)->setState(next);
    };

    QCoro::Task<> projection = target->firstProjection();
    co_await std::move(projection);
    // The projection may have taken a while, so the session is read again before anything is
    // marked on its project.
    const std::optional<WorkbenchActiveSession> active = inMemory(ref);
    if (!active || !sameSession(*active, session))
        co_return false;

    // From its first projection on, the project is busy with the tasks of its references until recovery knows what
    // became of them: nothing offers to start the same paid work again meanwhile.
    std::vector<WorkbenchTaskRef> marked;
    for (const auto& r : session.taskRefs()) {
        if (r.projectId() != projectId)
            continue;
        target->markTaskRunning(r.type(), r.taskId());
        marked.push_back(r);
    }
    // Owns the marks while the service's list is fetched and clears them by type on any early
    // return or throw.
    struct Unmark {
        std::shared_ptr<TaskRecoveryTarget> target;
        std::vector<WorkbenchTaskRef> refs;
        ~Unmark() {
            for (const auto& r : refs)
                target->clearTaskRunning(r.type());
        }
    };
    // Every way out before the references are handled lets the marks go; their handling takes them over after.
    auto unmark = std::make_unique<Unmark>();
    unmark->target = target;
    unmark->refs = std::move(marked);

    // Starts as the session itself, so a failed listing still leaves its own references to
    // recover.
    WorkbenchActiveSession merged = session;
    try {
        const ProjectTasksFetch fetch = ref.read(projectTasksProvider);
        QCoro::Task<QList<WorkbenchV2AiTask>> listing = fetch(*projectId);
        const QList<WorkbenchV2AiTask> remote = co_await std::move(listing);
        if (*cancelled)
            co_return false;
        // A task that has run for the whole age limit would only be noticed as uncertain and released again, at
        // every open of the project: it is not adopted.
        const TimePoint limit = with.clock->now() - with.config.maximumReferenceAge;
        // With a maximum age of two hours at 10:00, only tasks created after 08:00 are adopted.
        merged = mergeRemoteTasks(session, remote, limit);
        // A paid submission of an earlier run whose answer never came is settled by the task it shows here.
        QList<qint64> known;
        // Taken from the original session and not from the merged one, so that a task adopted just
        // above is not listed as already known.
        for (const auto& r : session.taskRefs())
            known.append(r.taskId());
        QCoro::Task<> settling =
            PaidSubmission::settleKept(ref.read(paidSubmissionProvider), *projectId, remote, std::move(known));
        co_await std::move(settling);
        if (*cancelled)
            co_return false;
    } catch (...) {
        // The project's own list is a bonus; the session's references are recovered either way.
        if (*cancelled)
            co_return false;
    }

    // A task this run of the app still observes (the project was left while it ran) is followed too: the
    // following joins the running observation, so the project shown again is busy with it until it ends, and
    // the task is still polled once per round.
    bool ofThisProject = false;
    // References of other projects stay in the session but give this run nothing to do. Returning
    // here also clears the marks.
    for (const auto& r : merged.taskRefs())
        ofThisProject = ofThisProject || r.projectId() == projectId;
    if (!ofThisProject)
        co_return false;
    // Listing and settling were waits too. Writing the merged session without this test could
    // replace a session opened in the meantime.
    const std::optional<WorkbenchActiveSession> again = inMemory(ref);
    if (!again || !sameSession(*again, session))
        co_return false;
    // Memory is written only when the merge differs from what it holds, so an unchanged session
    // causes no new state.
    if (!(merged == *again))
        ref.read(activeWorkbenchSessionProvider)->setState(merged);

    // Built from the merged session, so recoverAll handles the adopted tasks along with the
    // session's own.
    auto tracker = std::make_shared<WorkbenchTaskReferenceTracker>(std::move(with), merged);
    // Emptied before the recovery starts: followings outlast this coroutine, and the guard's
    // destructor would otherwise clear the marks of tasks that are still running.
    unmark->refs.clear();
    QCoro::Task<> recovering = WorkbenchTaskReferenceTracker::recoverAll(tracker);
    co_await std::move(recovering);
    co_return true;
}

} // namespace

const ProviderFamily<AsyncValue<bool>, TaskRecoveryKey> taskReferenceTrackerProvider =
    makeAsyncFamily<bool, TaskRecoveryKey>("taskReferenceTrackerProvider",
                                           [](Ref& ref, const TaskRecoveryKey& key) { return runRecovery(ref, key); });

// Gives out a function that puts a single task straight into the follow loop, without the first
// snapshot of a recovery run. All followings started through it share the flag and token of this
// entry and so end together when it is disposed.
const Provider<TaskRecoveryHandoff> taskRecoveryHandoffProvider{
    "taskRecoveryHandoffProvider", [](Ref& ref) -> TaskRecoveryHandoff {
        const auto ended = trackerEndedWithEntry(ref);
        const std::shared_ptr<bool> cancelled = ended.first;
        const CancelToken disposal = ended.second;
        Ref reader = ref;
        return [reader, cancelled, disposal](const WorkbenchTaskRef& task, std::function<void()> whenEnded) mutable {
            // Each false return means that nothing was taken over, and the callback is then
            // dropped without being called.
            if (*cancelled || !task.projectId())
                return false;
            const std::optional<WorkbenchActiveSession> session = inMemory(reader);
            if (!session || session->projectId() != task.projectId() ||
                !reader.read(workbenchTaskSnapshotSourceProvider))
                return false;
            const std::shared_ptr<TaskRecoveryTarget> target =
                reader.read(taskRecoveryTargetProvider(*task.projectId()));
            if (!target)
                return false;
            WorkbenchTaskReferenceTracker::Dependencies with = trackerDependencies(reader, target, cancelled, disposal);
            auto tracker = std::make_shared<WorkbenchTaskReferenceTracker>(std::move(with), *session);
            WorkbenchTaskReferenceTracker::startFollowing(tracker, task, std::move(whenEnded));
            return true;
        };
    }};

// Passes a task this app started over to recovery. True means a following has begun and will call
// ended once, when it is over; false means recovery did not take the task and will not call it.
bool handTaskToRecovery(Scope& scope, qint64 taskId, qint64 projectId, std::optional<qint64> scriptCopyId,
                        WorkbenchRecoverableTaskType type, std::function<void()> ended) {
    if (scope.isDisposed())
        return false;
    try {
        const TaskRecoveryHandoff handoff = scope.read(taskRecoveryHandoffProvider);
        const WorkbenchTaskScopeKind kind =
            scriptCopyId ? WorkbenchTaskScopeKind::copy : WorkbenchTaskScopeKind::project;
        // The age limit counts from this moment. The later start time does not hinder the release,
        // which ignores it, but the task, scope kind, project, copy and type must equal those of
        // the stored reference for it to be removed.
        const WorkbenchTaskRef task(taskId, kind, projectId, scriptCopyId, type, scope.read(clockProvider)->now());
        return handoff && handoff(task, std::move(ended));
    } catch (...) {
        // The app is going away: the reference stays for the next start.
        return false;
    }
}

} // namespace mz
