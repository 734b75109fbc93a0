/*
 * Stores a reference to a project's task so that recovery can find it later, and removes it once
 * the task is done with. Construction starts the write at once, and release queues the removal
 * behind it, so one keeper's two store updates run in order. The coroutines work on copies of the
 * binding, request and task id and touch no member, so they can outlive the keeper. Failures in
 * either are swallowed and do not reach the observed task.
 */
#include "TaskReferenceKeeper.h"

#include "core/scope/PlatformProviders.h"
#include "features/account/api/AuthSessionView.h"
#include "features/workbench/core/session/ActiveSessionStore.h"
#include "features/workbench/core/session/ActiveWorkbenchSessionHolder.h"
#include "features/workbench/core/session/WorkbenchSessionController.h"

#include <algorithm>

namespace mz {

// Where and when a reference is to be written, gathered in one go so that the later mutation
// depends on no live lookups.
struct TaskReferenceKeeper::Target {
    std::shared_ptr<ActiveSessionStore> store;
    QString userId;
    QString sessionId;
    qint64 projectId = 0;
    TimePoint now{};
};

namespace {

// Equal as references go: the start time does not tell two references of one task apart.
bool sameReference(const WorkbenchTaskRef& a, const WorkbenchTaskRef& b) {
    return a.taskId() == b.taskId() && a.scopeKind() == b.scopeKind() && a.projectId() == b.projectId() &&
           a.scriptCopyId() == b.scriptCopyId() && a.type() == b.type();
}

} // namespace

TaskReferenceKeeper::TaskReferenceKeeper(std::optional<TaskSessionBinding> binding,
                                         WorkbenchTaskObservationRequest request, qint64 taskId)
    : m_binding(std::move(binding)), m_request(std::move(request)), m_taskId(taskId) {
    m_record = SharedFuture<void>::fromTask(record(m_binding, m_request, m_taskId));
}

void TaskReferenceKeeper::release() {
    // A valid m_release doubles as the mark that release was already called, so a second call
    // starts no second removal.
    if (m_release.isValid())
        return;
    m_release = SharedFuture<void>::fromTask(releaseAfter(m_record, m_binding, m_request, m_taskId));
}

std::optional<TaskReferenceKeeper::Target>
TaskReferenceKeeper::targetOf(const std::optional<TaskSessionBinding>& binding,
                              const WorkbenchTaskObservationRequest& request) {
    if (!binding || !binding->store || !binding->clock)
        return std::nullopt;
    const WorkbenchTaskOwner& owner = request.owner;
    // Work owned by the user has no project session to hold its reference, so nothing is recorded
    // for it.
    if (owner.scopeKind() == WorkbenchTaskScopeKind::user || !owner.projectId())
        return std::nullopt;
    // The callback is tested before the call because calling an empty std::function throws. A
    // blank user id counts as nobody signed in.
    const std::optional<QString> userId = binding->currentUserId ? binding->currentUserId() : std::nullopt;
    if (!userId || userId->trimmed().isEmpty())
        return std::nullopt;
    const std::optional<WorkbenchActiveSession> active =
        binding->activeSession ? binding->activeSession() : std::nullopt;
    // Only the open project's tasks are recorded: a task of project 7 is skipped while project 9
    // is active.
    if (!active || active->projectId() != owner.projectId())
        return std::nullopt;
    Target target;
    target.store = binding->store;
    target.userId = *userId;
    target.sessionId = active->sessionId();
    target.projectId = *owner.projectId();
    target.now = binding->clock->now();
    return target;
}

QCoro::Task<> TaskReferenceKeeper::record(std::optional<TaskSessionBinding> binding,
                                          WorkbenchTaskObservationRequest request, qint64 taskId) {
    try {
        const std::optional<Target> target = targetOf(binding, request);
        if (!target)
            co_return;
        const WorkbenchTaskOwner owner = request.owner;
        // A copy id is kept for copy scope alone. releaseAfter derives it the same way, and has
        // to, or sameReference would not match what was stored here.
        const std::optional<qint64> copyId =
            owner.scopeKind() == WorkbenchTaskScopeKind::copy ? owner.scriptCopyId() : std::nullopt;
        const WorkbenchTaskRef added(taskId, owner.scopeKind(), owner.projectId(), copyId, request.type, target->now);
        ActiveSessionStore::Mutation mutate = [target, added](const WorkbenchActiveSession& stored) {
            // The stored session can differ from the active one read earlier, so project and
            // session are checked again inside the mutation. On a mismatch the stored value goes
            // back unchanged.
            if (stored.projectId() != target->projectId || stored.sessionId() != target->sessionId)
                return stored;
            std::vector<WorkbenchTaskRef> refs;
            // A task observed again keeps the start it was first recorded with, so recovery's age limit still
            // counts from it.
            TimePoint startedAt = added.startedAt();
            // Matching references are left out and a single one is appended after the loop, so
            // duplicates merge. Matches started at 10:00 and 11:00, with a new one at 12:00, leave
            // one reference dated 10:00.
            for (const WorkbenchTaskRef& ref : stored.taskRefs()) {
                if (!sameReference(ref, added))
                    refs.push_back(ref);
                else
                    startedAt = std::min(startedAt, ref.startedAt());
            }
            refs.emplace_back(added.taskId(), added.scopeKind(), added.projectId(), added.scriptCopyId(), added.type(),
                              startedAt);
            WorkbenchActiveSessionChanges changes;
            changes.taskRefs = std::move(refs);
            changes.updatedAt = target->now;
            return stored.copyWith(changes);
        };
        co_await target->store->update(target->userId, std::move(mutate));
    } catch (...) {
        // A reference that could not be written only costs the recovery after a restart.
    }
}

QCoro::Task<> TaskReferenceKeeper::releaseAfter(SharedFuture<void> recorded, std::optional<TaskSessionBinding> binding,
                                                WorkbenchTaskObservationRequest request, qint64 taskId) {
    // Waits until the write has settled, whether it worked or not. Removing first would let a late
    // write put the reference back.
    try {
        co_await recorded;
    } catch (...) {
    }
    try {
        const WorkbenchTaskOwner owner = request.owner;
        // targetOf is not used here because it demands that the task's project is the active one,
        // and a removal must also work after another project was opened.
        if (!binding || !binding->store || !binding->clock || owner.scopeKind() == WorkbenchTaskScopeKind::user ||
            !owner.projectId())
            co_return;
        // Asked after the wait, so this is the user signed in at the time of removal.
        const std::optional<QString> userId = binding->currentUserId ? binding->currentUserId() : std::nullopt;
        if (!userId || userId->trimmed().isEmpty())
            co_return;
        const TimePoint now = binding->clock->now();
        const std::optional<qint64> copyId =
            owner.scopeKind() == WorkbenchTaskScopeKind::copy ? owner.scriptCopyId() : std::nullopt;
        // The time only fills the constructor's last argument; sameReference ignores start times.
        const WorkbenchTaskRef released(taskId, owner.scopeKind(), owner.projectId(), copyId, request.type, now);
        // The references of a project travel with the stored session when another project is opened, so the
        // ended task's reference is removed from whichever session holds it now.
        ActiveSessionStore::Mutation mutate = [now, released](const WorkbenchActiveSession& stored) {
            std::vector<WorkbenchTaskRef> refs;
            for (const WorkbenchTaskRef& ref : stored.taskRefs()) {
                if (!sameReference(ref, released))
                    refs.push_back(ref);
            }
            // An equal count means nothing matched, so the session is returned untouched and keeps
            // its updatedAt.
            if (refs.size() == stored.taskRefs().size())
                return stored;
            WorkbenchActiveSessionChanges changes;
            changes.taskRefs = std::move(refs);
            changes.updatedAt = now;
            return stored.copyWith(changes);
        };
        co_await binding->store->update(*userId, std::move(mutate));
    } catch (...) {
        // A reference left behind is dropped by the recovery once its task has ended.
    }
}

// Removes a reference without a keeper. The future passed on is already complete, so releaseAfter
// has no write to wait for.
SharedFuture<void> TaskReferenceKeeper::releaseLater(std::optional<TaskSessionBinding> binding,
                                                     WorkbenchTaskObservationRequest request, qint64 taskId) {
    SharedPromise<void> recorded;
    recorded.complete();
    return SharedFuture<void>::fromTask(
        releaseAfter(recorded.future(), std::move(binding), std::move(request), taskId));
}

const Provider<std::optional<TaskSessionBinding>> taskSessionBindingProvider{
    "taskSessionBindingProvider", [](Ref& ref) {
        TaskSessionBinding binding;
        binding.store = ref.watch(activeSessionStoreProvider);
        binding.clock = ref.read(clockProvider);
        // Read at the moment of the question; a keeper that outlives the scope finds nothing.
        auto alive = std::make_shared<bool>(true);
        ref.onDispose([alive]() { *alive = false; });
        // A plain pointer that does not keep the scope alive. Both closures test the shared flag
        // before using it, and disposal turns the flag off, so a late question gets nullopt.
        Scope* scope = &ref.scope();
        binding.currentUserId = [alive, scope]() -> std::optional<QString> {
            if (!*alive)
                return std::nullopt;
            return scope->read(currentUserIdProvider);
        };
        binding.activeSession = [alive, scope]() -> std::optional<WorkbenchActiveSession> {
            if (!*alive)
                return std::nullopt;
            const auto holder = scope->read(activeWorkbenchSessionProvider);
            return holder ? holder->state() : std::nullopt;
        };
        return std::optional<TaskSessionBinding>(std::move(binding));
    }};

} // namespace mz
