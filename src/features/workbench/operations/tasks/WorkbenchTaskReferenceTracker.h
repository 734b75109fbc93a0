#pragma once

#include "RecoveryRunRegistry.h"
#include "TaskRecoveryBackoff.h"
#include "TaskRecoveryConfig.h"
#include "TaskRecoveryTarget.h"
#include "WorkbenchAiTasksApi.h"
#include "WorkbenchTaskSupervisor.h"

#include "core/async/CancelToken.h"
#include "core/scope/Scope.h"
#include "features/account/api/AuthSessionView.h"
#include "features/workbench/core/api/WorkbenchActiveSession.h"

#include <QList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace mz {

class ActiveSessionStore;
class Clock;
class TimerSource;

// The argument of the recovery provider: the active session to recover. Equal (and hashed) by session id and
// project id only.
struct TaskRecoveryKey {
    WorkbenchActiveSession session;
    bool operator==(const TaskRecoveryKey& other) const;
};
size_t qHash(const TaskRecoveryKey& key, size_t seed = 0);

// The project's unfinished remote tasks that the session's references do not hold yet, adopted as references
// after them (in list order): tasks of other projects, finished ones, unknown types and copy-bound ones without a
// copy are skipped, and so are tasks created at or before `createdAfter` when it is given. The session itself when
// nothing was adopted.
WorkbenchActiveSession mergeRemoteTasks(const WorkbenchActiveSession& session, const QList<WorkbenchV2AiTask>& tasks,
                                        std::optional<TimePoint> createdAfter = std::nullopt);

// The owner a reference is observed under; StateError "Task reference is not project-scoped." for a project or copy
// reference without a project.
WorkbenchTaskOwner ownerOfReference(const WorkbenchTaskRef& ref);

// Settles the task references of one recovery run, one after the other: a finished task refreshes what it
// produced, a failed or cancelled one shows its failure notice, a running one younger than the age limit is
// followed with the back-off for as long as the service runs it (its project busy with it meanwhile), and what
// cannot be confirmed shows the uncertain notice. A reference leaves the
// stored session only by release; a reference too old to follow, or of a task the service no longer knows, is
// released once its notice was shown, so the notice does not return at every open. UI thread only; the
// coroutines hold the tracker and check the stored session after every wait.
class WorkbenchTaskReferenceTracker : public std::enable_shared_from_this<WorkbenchTaskReferenceTracker> {
public:
    struct Dependencies {
        std::shared_ptr<WorkbenchTaskSnapshotSource> snapshots;
        std::shared_ptr<ActiveSessionStore> store;
        std::function<std::optional<QString>()> currentUserId;
        std::function<std::optional<SessionIdentity>()> identity;
        // The supervisor at the moment of asking; none while there is none.
        std::function<std::shared_ptr<WorkbenchTaskSupervisor>()> supervisor;
        std::shared_ptr<RecoveryRunRegistry> runs;
        std::shared_ptr<TaskRecoveryTarget> target;
        // Puts a released session into memory while the in-memory session is still the run's.
        std::function<void(const WorkbenchActiveSession&)> applySession;
        // Reads the balance again in the background once a task's end is known: every recovered task is paid.
        std::function<void()> refreshBalance;
        const Clock* clock = nullptr;
        TimerSource* timers = nullptr;
        RecoveryJitterSource jitter;
        TaskRecoveryConfig config;
        std::shared_ptr<bool> cancelled = std::make_shared<bool>(false);
        // Cancelled with `cancelled`: every wait of a following ends on it, so that a following whose scope ended
        // (and whose timers will never fire again) ends too.
        CancelToken disposal;
    };

    WorkbenchTaskReferenceTracker(Dependencies dependencies, WorkbenchActiveSession session);

    // Handles every reference of the session's project in list order; followings of running tasks go on after it
    // finished.
    static QCoro::Task<> recoverAll(std::shared_ptr<WorkbenchTaskReferenceTracker> tracker);
    // Follows one running task from now on, as recovery follows a running reference (the project busy with it
    // until its end is known). `ended`, when given, is called once: when the task's end is shown (what it made read
    // again, or its failure notice), or else when the following ends otherwise.
    static void startFollowing(std::shared_ptr<WorkbenchTaskReferenceTracker> tracker, WorkbenchTaskRef ref,
                               std::function<void()> ended = nullptr);
    // How many followings are still running.
    int followingCount() const { return m_followings; }

private:
    static QCoro::Task<> recoverOne(std::shared_ptr<WorkbenchTaskReferenceTracker> self, WorkbenchTaskRef ref);
    static QCoro::Task<> follow(std::shared_ptr<WorkbenchTaskReferenceTracker> self, WorkbenchTaskRef ref,
                                std::function<void()> ended);
    static QCoro::Task<TaskObservationOutcome> observe(std::shared_ptr<WorkbenchTaskReferenceTracker> self,
                                                       WorkbenchTaskRef ref, TaskPollDelay delay);
    static QCoro::Task<bool> isCurrent(std::shared_ptr<WorkbenchTaskReferenceTracker> self);
    static QCoro::Task<> release(std::shared_ptr<WorkbenchTaskReferenceTracker> self, WorkbenchTaskRef ref);
    // The failure notice of the reference's kind, and for a shot video the list that shows the shot failed.
    static QCoro::Task<> showFailure(std::shared_ptr<WorkbenchTaskReferenceTracker> self, WorkbenchTaskRef ref);
    static QCoro::Task<> refresh(std::shared_ptr<WorkbenchTaskReferenceTracker> self, WorkbenchTaskRef ref);
    static QCoro::Task<> refreshAction(std::shared_ptr<TaskRecoveryTarget> target, WorkbenchTaskRef ref);
    std::optional<RecoveryScopeKey> scopeKeyOf(const WorkbenchTaskRef& ref, const SessionIdentity& identity) const;
    std::optional<QString> userId() const;

    Dependencies m_with;
    WorkbenchActiveSession m_session;
    int m_followings = 0;
};

// One recovery run per key, started when the workbench page first watches it with its active session; disposal
// cancels the run before it adopts remote tasks or applies a released session. Its future completes once every
// reference was handled (true when the run had references to handle).
extern const ProviderFamily<AsyncValue<bool>, TaskRecoveryKey> taskReferenceTrackerProvider;

// Hands a task that the client stopped watching while the service still runs it (its polls ran out, a reply could
// not be read) to recovery, which follows it on for the page that shows its project. False when no page shows the
// project in the active session, so nobody can follow it now (its reference stays for the next open). `ended`, when
// given, is called once when that following shows the task's end or stops (never when the answer is false).
using TaskRecoveryHandoff = std::function<bool(const WorkbenchTaskRef& ref, std::function<void()> ended)>;
extern const Provider<TaskRecoveryHandoff> taskRecoveryHandoffProvider;

// The task of that project (and copy, when given) and type handed to recovery through the scope's handoff, as a
// reference started now; false when the scope is going away or nobody can follow the task now. `ended` as for the
// handoff.
bool handTaskToRecovery(Scope& scope, qint64 taskId, qint64 projectId, std::optional<qint64> scriptCopyId,
                        WorkbenchRecoverableTaskType type, std::function<void()> ended = nullptr);

} // namespace mz
