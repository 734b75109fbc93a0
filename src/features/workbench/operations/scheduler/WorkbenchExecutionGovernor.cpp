/*
 * Limits how many AI runs hold a slot at once and follows each one from grant to end. tryAcquire
 * lists the execution and posts its start, start runs the work, and settle takes the execution out
 * when the work is over. A cancel fails the result at once, but work already running keeps its
 * slot for a grace period and is then detached, or queued until the detached list has room. The
 * result is done before released completes, and released before settled. Freed capacity is offered
 * to waiting schedulers through the turn queue.
 */
#include "WorkbenchExecutionGovernor.h"

#include "core/result/Exceptions.h"
#include "core/scope/PlatformProviders.h"

#include <algorithm>

namespace mz {

// The name is looked up by the enumerator's position, so the array must keep the enum's order:
// cancelling is 2 and gives "PhysicalExecutionState.cancelling".
QString toString(PhysicalExecutionState state) {
    static const char* const names[] = {"acquired", "executing", "cancelling", "detached", "settled"};
    return QStringLiteral("PhysicalExecutionState.") + QLatin1String(names[static_cast<int>(state)]);
}

QString toString(GovernorGrantResult result) {
    static const char* const names[] = {"acquired", "skipped", "unavailable"};
    return QStringLiteral("GovernorGrantResult.") + QLatin1String(names[static_cast<int>(result)]);
}

GovernorTurnParticipant::~GovernorTurnParticipant() = default;
WorkbenchExecutionGate::~WorkbenchExecutionGate() = default;

// The governor's own record of one grant, held by m_active or m_detached until it settles.
struct WorkbenchExecutionGovernor::Execution {
    QString owner;
    TaskCancellationSignal cancellation;
    // Kept until the execution settles: a coroutine's captures live in the function object.
    Work work;
    // Shared with the handle, so a scheduler can still read the outcome after the governor has
    // dropped this record.
    std::shared_ptr<PhysicalExecutionHandle::Shared> shared = std::make_shared<PhysicalExecutionHandle::Shared>();
    bool settledFlag = false;
    bool queuedForDetach = false;
    ListenerHandle cancelListener;
    SharedFuture<std::any> running;
    ListenerHandle runningListener;
    // Zero means that no grace timer is pending.
    TimerSource::TimerId graceTimer = 0;
};

namespace {
// A missing item changes nothing, which lets settle call this on both lists. The item must not be
// a reference into the list itself, because elements shift while they are compared.
template <class List, class Item> void removeFrom(List& list, const Item& item) {
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}
} // namespace

WorkbenchExecutionGovernor::WorkbenchExecutionGovernor(TimerSource& timers, UiDispatcher& dispatcher,
                                                       WorkbenchTaskSchedulerConfig config)
    : m_timers(timers), m_dispatcher(dispatcher), m_config(config) {}

WorkbenchExecutionGovernor::~WorkbenchExecutionGovernor() {
    *m_alive = false;
    // Executions waiting to be detached are still in m_active, so these two lists cover every
    // pending grace timer.
    for (const auto* list : {&m_active, &m_detached})
        for (const auto& execution : *list)
            if (execution->graceTimer != 0)
                m_timers.cancel(execution->graceTimer);
}

void WorkbenchExecutionGovernor::setState(Execution& execution, PhysicalExecutionState state) {
    execution.shared->state = state;
}

std::optional<PhysicalExecutionHandle> WorkbenchExecutionGovernor::tryAcquire(const QString& owner, Work work,
                                                                              TaskCancellationSignal cancellation) {
    if (owner.trimmed().isEmpty())
        throw ArgumentError(QStringLiteral("Must not be blank."), QStringLiteral("ownerId"), owner);
    // A full detached list refuses new grants too: with a detached cap of 2, two detached
    // executions block a grant even when no slot is taken.
    if (static_cast<int>(m_active.size()) >= m_config.maxActiveExecutions ||
        static_cast<int>(m_detached.size()) >= m_config.maxDetachedExecutions)
        return std::nullopt;

    auto execution = std::make_shared<Execution>();
    execution->owner = owner;
    execution->cancellation = cancellation;
    execution->work = std::move(work);
    // The slot is taken here and not when the work starts, so several grants made before their
    // posted starts run still respect the cap.
    m_active.push_back(execution);
    m_ownerCounts[owner] += 1;

    std::weak_ptr<Execution> weak = execution;
    // The callbacks test whether this flag still exists, not its value. m_alive is the last member
    // declared and so the first destroyed, which turns them off before the lists go.
    std::weak_ptr<bool> alive = m_alive;
    // A signal that fired already is seen by the start below, which never runs the work then.
    if (!cancellation.isCancelled()) {
        execution->cancelListener = cancellation.onCancel([this, weak, alive]() {
            auto strong = weak.lock();
            if (strong && !alive.expired())
                cancelExecution(strong);
        });
    }
    // The work starts later, so a grant never runs caller code inside tryAcquire.
    m_dispatcher.post([this, weak, alive]() {
        auto strong = weak.lock();
        if (strong && !alive.expired())
            start(strong);
    });
    return PhysicalExecutionHandle(execution->shared);
}

void WorkbenchExecutionGovernor::start(const ExecutionPtr& execution) {
    // A cancel that came between the grant and this posted call has already settled the execution.
    if (execution->shared->state == PhysicalExecutionState::settled)
        return;
    if (execution->cancellation.isCancelled()) {
        cancelExecution(execution);
        return;
    }
    // Set before the work is called, so a cancel raised inside that call takes the grace path
    // instead of settling work that is still running.
    setState(*execution, PhysicalExecutionState::executing);
    std::optional<QCoro::Task<std::any>> task;
    // Catches only what the call throws before it returns a task; an error inside the coroutine
    // arrives through running below.
    try {
        task.emplace(execution->work());
    } catch (...) {
        execution->shared->result.fail(std::current_exception());
        settle(execution);
        return;
    }
    execution->running = SharedFuture<std::any>::fromTask(std::move(*task));
    std::weak_ptr<Execution> weak = execution;
    std::weak_ptr<bool> alive = m_alive;
    execution->runningListener = execution->running.subscribe([this, weak, alive]() {
        auto strong = weak.lock();
        if (!strong || alive.expired())
            return;
        auto& result = strong->shared->result;
        // After a cancel the result already holds the cancel reason, so the late value or error is
        // dropped and only the settling remains.
        if (!result.isDone()) {
            if (strong->running.hasError())
                result.fail(strong->running.error());
            else
                result.complete(strong->running.peek());
        }
        settle(strong);
    });
}

// Acts by state: work not yet started settles at once, running work gets the grace period, and a
// repeated cancel does nothing. The signal must have fired, since its reason becomes the result's
// error.
void WorkbenchExecutionGovernor::cancelExecution(const ExecutionPtr& execution) {
    const auto& reason = execution->cancellation.reason();
    if (!reason)
        throw StateError(QStringLiteral("Cancellation has not been requested."));
    switch (execution->shared->state) {
    case PhysicalExecutionState::acquired:
        execution->shared->result.fail(std::make_exception_ptr(*reason));
        settle(execution);
        return;
    case PhysicalExecutionState::executing: {
        setState(*execution, PhysicalExecutionState::cancelling);
        // The scheduler ends the task at once; the slot stays taken until the grace period is over.
        execution->shared->result.fail(std::make_exception_ptr(*reason));
        std::weak_ptr<Execution> weak = execution;
        std::weak_ptr<bool> alive = m_alive;
        execution->graceTimer = m_timers.schedule(m_config.cancelGracePeriod, [this, weak, alive]() {
            auto strong = weak.lock();
            if (!strong || alive.expired())
                return;
            // The timer has fired, so settle must not try to cancel it.
            strong->graceTimer = 0;
            afterGrace(strong);
        });
        return;
    }
    case PhysicalExecutionState::cancelling:
    case PhysicalExecutionState::detached:
    case PhysicalExecutionState::settled:
        return;
    }
}

// With no room in the detached list the execution stays in m_active and keeps its slot until
// drainDetachQueue reaches it or its work ends.
void WorkbenchExecutionGovernor::afterGrace(const ExecutionPtr& execution) {
    if (execution->shared->state != PhysicalExecutionState::cancelling)
        return;
    if (static_cast<int>(m_detached.size()) < m_config.maxDetachedExecutions) {
        detach(execution);
    } else if (!execution->queuedForDetach) {
        execution->queuedForDetach = true;
        m_detachFifo.push_back(execution);
    }
}

void WorkbenchExecutionGovernor::detach(const ExecutionPtr& execution) {
    execution->queuedForDetach = false;
    // The lists and the state change before released completes, so a listener that asks for a new
    // execution sees the slot free. The owner count stays, because the work is still going on.
    removeFrom(m_active, execution);
    m_detached.push_back(execution);
    setState(*execution, PhysicalExecutionState::detached);
    execution->shared->released.complete();
    // Also when the scheduler that started it is gone.
    m_turns.grantNext();
}

void WorkbenchExecutionGovernor::settle(const ExecutionPtr& execution) {
    if (execution->shared->state == PhysicalExecutionState::settled)
        return;
    // Checked before anything changes, so a throw leaves the execution as it was.
    const auto count = m_ownerCounts.constFind(execution->owner);
    if (count == m_ownerCounts.constEnd() || *count <= 0)
        throw StateError(QStringLiteral("Physical execution owner count is missing for %1.").arg(execution->owner));
    execution->settledFlag = true;
    execution->queuedForDetach = false;
    if (execution->graceTimer != 0) {
        m_timers.cancel(execution->graceTimer);
        execution->graceTimer = 0;
    }
    auto keep = execution; // the lists may hold the last other reference
    removeFrom(m_active, keep);
    // A detached execution gave its slot back earlier, and released must complete only once.
    const bool wasReleased = keep->shared->released.isDone();
    removeFrom(m_detached, keep);
    setState(*keep, PhysicalExecutionState::settled);
    // An owner with two executions goes from 2 to 1 and is then removed, so the snapshot lists
    // only owners with unsettled work.
    if (--m_ownerCounts[keep->owner] == 0)
        m_ownerCounts.remove(keep->owner);
    keep->cancelListener.remove();
    if (!wasReleased) {
        keep->shared->released.complete();
        m_turns.grantNext();
    }
    keep->shared->settled.complete();
    // Needed for a detached execution as well: it frees no slot now, but its place in the detached
    // list may be what made tryAcquire refuse.
    m_turns.grantNext();
    drainDetachQueue();
    keep->work = nullptr;
}

// With a detached cap of 1, A is detached and B waits here after its grace period; when A settles,
// the size falls to 0 and B is detached, which frees B's slot.
void WorkbenchExecutionGovernor::drainDetachQueue() {
    while (static_cast<int>(m_detached.size()) < m_config.maxDetachedExecutions && !m_detachFifo.empty()) {
        ExecutionPtr next = std::move(m_detachFifo.front());
        m_detachFifo.pop_front();
        next->queuedForDetach = false;
        // settle leaves entries in this queue, so one whose work ended while it waited is skipped
        // here.
        if (next->shared->state == PhysicalExecutionState::cancelling && !next->settledFlag)
            detach(next);
    }
}

WorkbenchGovernorSnapshot WorkbenchExecutionGovernor::snapshot() const {
    WorkbenchGovernorSnapshot snapshot;
    snapshot.detachedExecutions = static_cast<int>(m_detached.size());
    snapshot.ownerCounts = m_ownerCounts;
    return snapshot;
}

void WorkbenchExecutionGovernor::joinTurnQueue(const std::shared_ptr<GovernorTurnParticipant>& participant,
                                               bool atFront) {
    m_turns.join(participant, atFront);
}

void WorkbenchExecutionGovernor::leaveTurnQueue(const GovernorTurnParticipant* participant) {
    m_turns.leave(participant);
}

const Provider<std::shared_ptr<WorkbenchExecutionGovernor>> workbenchExecutionGovernorProvider{
    "workbenchExecutionGovernorProvider", [](Ref& ref) {
        // The governor keeps references to both objects, so they must outlive it; the limits are
        // the config's defaults.
        return std::make_shared<WorkbenchExecutionGovernor>(*ref.read(timerSourceProvider),
                                                            *ref.read(uiDispatcherProvider));
    }};

} // namespace mz
