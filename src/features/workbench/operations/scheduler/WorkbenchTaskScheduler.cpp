/*
 * Queues AI tasks in lanes, running at most one per lane, and starts them as the shared gate
 * grants executions. An accepted task joins its lane, the lane joins m_ready, and a posted pump
 * takes lanes from the front and asks the gate for an execution. While the gate's turn queue is
 * busy the scheduler waits in it and starts one task per turn. A started task gives up its lane
 * only once its record has ended and its execution has been released, in either order. Endings go
 * through endTask, which refuses a second one.
 */
#include "WorkbenchTaskScheduler.h"

#include "WorkbenchExecutionGovernor.h"

#include "core/result/Exceptions.h"
#include "core/scope/PlatformProviders.h"

#include <algorithm>

namespace mz {

namespace {
// Becomes the record's message for a cancellation of whatever cause; the cause itself travels in
// the CancelledFailure.
const QString cancelledMessage = QStringLiteral("任务已取消");
const QString handleCancelReason = QStringLiteral("Workbench AI task cancelled.");
const QString deadlineCancelReason = QStringLiteral("Workbench AI task run deadline exceeded.");
const QString disposedCancelReason = QStringLiteral("Workbench task scheduler disposed");
const QString unexpectedFailureMessage = QStringLiteral("Unexpected workbench task failure.");
} // namespace

bool canTransitionTaskStatus(WorkbenchAiTaskStatus from, WorkbenchAiTaskStatus to) {
    switch (from) {
    case WorkbenchAiTaskStatus::queued:
        // A queued task can neither complete nor fail, and repeating the current status is refused
        // as well. That is how endTask catches a second ending.
        return to == WorkbenchAiTaskStatus::running || to == WorkbenchAiTaskStatus::cancelled;
    case WorkbenchAiTaskStatus::running:
        return to == WorkbenchAiTaskStatus::completed || to == WorkbenchAiTaskStatus::failed ||
               to == WorkbenchAiTaskStatus::cancelled;
    case WorkbenchAiTaskStatus::completed:
    case WorkbenchAiTaskStatus::failed:
    case WorkbenchAiTaskStatus::cancelled:
        return false;
    }
    return false;
}

// One accepted task, from enqueue until forgetTask. It stays known after its record has ended if
// its execution is still unreleased, and until then counts against maxTasks and blocks its
// identity key.
struct WorkbenchTaskScheduler::Task {
    quint64 number = 0;
    WorkbenchAiTaskRequest request;
    QString identityKey;
    QString laneKey;
    TaskCancellationSignal cancellation;
    // Handed to the work in its context: true if the task found its lane occupied, was at the head
    // of a ready lane when the scheduler had to wait for a turn, or was refused an execution.
    bool waited = false;
    // Zero means no timer is pending.
    TimerSource::TimerId deadlineTimer = 0;
    // Set by onReleased. Together with a terminal record it lets freeLaneSlot pass the lane on.
    bool released = false;
    std::shared_ptr<WorkbenchAiTaskHandle::State> handle;
    // Dropped at the start or the removal, so it can never start twice.
    Work work;
};

struct WorkbenchTaskScheduler::Lane {
    QString key;
    std::deque<TaskPtr> queued;
    // Stays set after the task's record has ended until its execution is released, so the next
    // task of the lane cannot overlap work that is still winding down.
    TaskPtr running;
    // Mirrors membership in m_ready, so a lane has at most one entry there; whoever pushes or pops
    // a lane must update it.
    bool inReadyFifo = false;
};

// The scheduler must be owned by a shared_ptr: posted pumps, timers and execution listeners reach
// it through weak_from_this, which would be empty otherwise, and nothing would ever start.
std::shared_ptr<WorkbenchTaskScheduler> WorkbenchTaskScheduler::create(Dependencies dependencies) {
    return std::make_shared<WorkbenchTaskScheduler>(Private{}, std::move(dependencies));
}

// The clock, timers and dispatcher are dereferenced in the initialiser list, before the checks in
// the body, so they must not be null, and they must outlive the scheduler because only references
// are kept.
WorkbenchTaskScheduler::WorkbenchTaskScheduler(Private, Dependencies dependencies)
    : m_ownerId(dependencies.ownerId), m_identity(std::move(dependencies.identity)),
      m_gate(std::move(dependencies.gate)), m_diagnostics(std::move(dependencies.diagnostics)),
      m_clock(*dependencies.clock), m_timers(*dependencies.timers), m_dispatcher(*dependencies.dispatcher),
      m_config(dependencies.config), m_runDeadline(dependencies.runDeadline),
      m_watchdog(
          *dependencies.clock, *dependencies.timers, std::move(dependencies.progress),
          [this](const QString& laneKey, TimePoint lastProgressAt, TimePoint detectedAt) {
              onLaneStalled(laneKey, lastProgressAt, detectedAt);
          },
          dependencies.config.laneStallTimeout) {
    if (m_ownerId.trimmed().isEmpty())
        throw ArgumentError(QStringLiteral("Must not be blank."), QStringLiteral("ownerId"), m_ownerId);
    if (!m_gate)
        throw ArgumentError(QStringLiteral("Must not be null."), QStringLiteral("gate"));
    if (!m_diagnostics)
        m_diagnostics = std::make_shared<DefaultWorkbenchTaskDiagnostics>();
}

WorkbenchTaskScheduler::~WorkbenchTaskScheduler() {
    dispose();
    // A turn handed to a scheduler that is going away goes on to the next one.
    if (m_holdsTurn) {
        m_holdsTurn = false;
        m_gate->releaseTurn(GovernorGrantResult::skipped);
    }
    for (const auto& [number, task] : m_tasks)
        if (task->deadlineTimer != 0)
            m_timers.cancel(task->deadlineTimer);
}

// Includes ended tasks whose executions have not been released yet; a task cancelled while queued
// is gone at once.
QList<WorkbenchAiTaskRecord> WorkbenchTaskScheduler::records() const {
    QList<WorkbenchAiTaskRecord> records;
    records.reserve(static_cast<qsizetype>(m_tasks.size()));
    for (const auto& [number, task] : m_tasks)
        records.append(task->handle->record);
    return records;
}

WorkbenchTaskEnqueueResult WorkbenchTaskScheduler::enqueue(const WorkbenchAiTaskRequest& request, Work work) {
    WorkbenchTaskEnqueueResult result;
    if (m_disposed || m_disposing)
        return result;
    WorkbenchAiTaskRequest normalized = normalizeTaskRequest(request);
    const QString identityKey = identityKeyOf(normalized);
    // Checked before the limits, so a repeat is reported as a duplicate even when the scheduler is
    // full. A cancelled run still counts as known until its execution is released.
    if (m_byIdentity.contains(identityKey)) {
        result.kind = WorkbenchTaskEnqueueResult::Kind::duplicate;
        return result;
    }
    if (m_gate->snapshot().detachedExecutions >= m_config.maxDetachedExecutions)
        return result;
    if (static_cast<int>(m_tasks.size()) >= m_config.maxTasks)
        return result;
    const QString laneKey = laneKeyOf(normalized);
    LanePtr lane = m_lanes.value(laneKey);
    // With the default of 8, a lane with one running and eight queued tasks refuses the tenth. A
    // lane that does not exist yet has nothing to count.
    if (lane && static_cast<int>(lane->queued.size()) >= m_config.maxQueuedPerLane)
        return result;

    auto task = std::make_shared<Task>();
    task->number = ++m_counter;
    task->identityKey = identityKey;
    task->laneKey = laneKey;
    task->waited = lane && (lane->running || !lane->queued.empty());
    task->work = std::move(work);
    task->handle = std::make_shared<WorkbenchAiTaskHandle::State>();
    WorkbenchAiTaskRecord& record = task->handle->record;
    record.id = QStringLiteral("ai-task-") + QString::number(task->number);
    record.projectId = normalized.projectId;
    record.scriptCopyId = normalized.scriptCopyId;
    record.taskType = normalized.taskType;
    record.targetType = normalized.targetType;
    record.targetId = normalized.targetId;
    record.workflowStep = normalized.workflowStep;
    record.assetKind = normalized.assetKind;
    record.grid = normalized.grid;
    record.status = WorkbenchAiTaskStatus::queued;
    record.createdAt = m_clock.now();
    task->request = std::move(normalized);
    // The handle's cancel closure holds weak references: the task owns the handle, so a strong one
    // back would form a cycle, and a handle kept by a caller would keep the scheduler alive.
    std::weak_ptr<WorkbenchTaskScheduler> weakSelf = weak_from_this();
    std::weak_ptr<Task> weakTask = task;
    task->handle->cancel = [weakSelf, weakTask]() {
        auto self = weakSelf.lock();
        auto strong = weakTask.lock();
        if (self && strong)
            self->cancelTask(strong, CancelledFailure(handleCancelReason));
    };

    // The lane is created only after the last possible refusal, so a refused request leaves no
    // empty lane behind.
    if (!lane) {
        lane = std::make_shared<Lane>();
        lane->key = laneKey;
        m_lanes.insert(laneKey, lane);
        m_watchdog.touch(laneKey);
    }
    m_tasks.emplace(task->number, task);
    m_byIdentity.insert(identityKey, task);
    lane->queued.push_back(task);
    // A lane with a running task is not ready; freeLaneSlot appends it when that task makes room.
    if (!lane->running)
        appendReady(lane);
    schedulePump();

    result.kind = WorkbenchTaskEnqueueResult::Kind::accepted;
    result.handle = WorkbenchAiTaskHandle(task->handle);
    return result;
}

// Lanes take turns through this queue. With tasks 1 and 2 in lane A and 3 in lane B, the pump
// tries 1, then 3; task 2 follows once 1 has freed its lane, which then joins at the back.
void WorkbenchTaskScheduler::appendReady(const LanePtr& lane) {
    if (lane->inReadyFifo)
        return;
    lane->inReadyFifo = true;
    m_ready.push_back(lane);
}

// Keeps a scheduler from overtaking others that already queue for an execution, unless it has been
// handed the turn itself.
bool WorkbenchTaskScheduler::mustWaitForTurn() const {
    return !m_holdsTurn && m_gate->isTurnQueueBusy();
}

void WorkbenchTaskScheduler::joinTurnQueue(bool atFront) {
    auto self = weak_from_this().lock(); // none while the scheduler is being destroyed
    if (m_waitingForTurn || !self)
        return;
    m_gate->joinTurnQueue(self, atFront);
    m_waitingForTurn = true;
}

void WorkbenchTaskScheduler::leaveTurnQueue() {
    if (!m_waitingForTurn)
        return;
    // Cleared before the call, so the flag is already right if the gate calls back.
    m_waitingForTurn = false;
    m_gate->leaveTurnQueue(this);
}

void WorkbenchTaskScheduler::giveBackTurn(GovernorGrantResult result) {
    if (!m_holdsTurn)
        return;
    m_holdsTurn = false;
    m_gate->releaseTurn(result);
}

// Marks the head task of each ready lane as having waited, then takes a place at the back of the
// turn queue. The lanes stay in m_ready until the turn arrives.
void WorkbenchTaskScheduler::waitForTurn() {
    for (const LanePtr& lane : m_ready)
        if (!lane->running && !lane->queued.empty())
            lane->queued.front()->waited = true;
    joinTurnQueue(false);
}

void WorkbenchTaskScheduler::schedulePump() {
    // One posted pump serves any number of requests, because it works through m_ready as it stands
    // when it runs.
    if (m_disposed || m_disposing || m_pumpScheduled || m_ready.empty())
        return;
    if (mustWaitForTurn()) {
        waitForTurn();
        return;
    }
    m_pumpScheduled = true;
    m_dispatcher.post([weakSelf = weak_from_this()]() {
        if (auto self = weakSelf.lock())
            self->pump();
    });
}

// Called when the scheduler's turn comes. If a pump is already posted, schedulePump does nothing
// and that pump uses the turn; m_pumpScheduled is then still true, so the turn is kept.
void WorkbenchTaskScheduler::receiveTurn() {
    m_waitingForTurn = false;
    m_holdsTurn = true;
    schedulePump();
    // With nothing to start (disposed, or its tasks ended meanwhile) the turn goes on at once, or the queue would
    // stall.
    if (!m_pumpScheduled)
        giveBackTurn(GovernorGrantResult::skipped);
}

void WorkbenchTaskScheduler::pump() {
    m_pumpScheduled = false;
    // Disposal may fall between the post and this call, and a turn held by then still has to be
    // passed on.
    if (m_disposed) {
        giveBackTurn(GovernorGrantResult::skipped);
        return;
    }
    // Checked again because others may have queued up since the pump was posted.
    if (mustWaitForTurn()) {
        waitForTurn();
        return;
    }
    // Without a turn the loop starts tasks until the gate refuses or no lane is ready. With a turn
    // it starts one task at most.
    while (!m_ready.empty()) {
        LanePtr lane = std::move(m_ready.front());
        m_ready.pop_front();
        lane->inReadyFifo = false;
        // Entries can be stale: removeLane does not search m_ready, and a later enqueue may have
        // created a new lane under the same key. Comparing the pointers tells the two apart.
        if (m_lanes.value(lane->key) != lane || lane->running || lane->queued.empty())
            continue;
        TaskPtr task = lane->queued.front();
        if (task->handle->record.status != WorkbenchAiTaskStatus::queued) {
            lane->queued.pop_front();
            if (!lane->queued.empty() && !lane->running)
                appendReady(lane);
            continue;
        }
        // The refused lane has been put back at the front, and the lanes behind it keep their
        // places for the next pump.
        if (!startTask(lane, task))
            return;
        if (m_holdsTurn) {
            // The turn is given back before the next pump is scheduled, so if others are waiting,
            // the remaining lanes queue again at the back.
            giveBackTurn(GovernorGrantResult::acquired);
            schedulePump();
            return;
        }
    }
    // Nothing was started on this turn. Does nothing if no turn is held.
    giveBackTurn(GovernorGrantResult::skipped);
}

// Asks the gate for an execution and, once granted, moves the task from queued to running, arms
// the deadline and subscribes to the execution. Returns false on a refusal, with the task still
// queued and the scheduler in the turn queue.
bool WorkbenchTaskScheduler::startTask(const LanePtr& lane, const TaskPtr& task) {
    // Read once, so the record's start time and the deadline given to the work rest on the same
    // instant.
    const TimePoint startedAt = m_clock.now();
    if (!task->work)
        throw StateError(QStringLiteral("Task operation has already been released."));

    // Values only: the execution may outlive the task's entry and the scheduler.
    WorkbenchAiTaskRunContext context;
    context.identity = m_identity;
    context.request = normalizeTaskRequest(task->request);
    context.cancellation = task->cancellation;
    // An absolute time for the work to read: with the default timeout, a start at 10:00 gives
    // 10:20. The timer below enforces the same span from outside.
    context.deadline = startedAt + std::chrono::duration_cast<std::chrono::microseconds>(m_runDeadline.timeout);
    context.pollInterval = m_runDeadline.pollInterval;
    context.waited = task->waited;
    // Copies the work, so clearing task->work later does not touch the execution.
    WorkbenchExecutionGate::Work execute = [work = task->work, context]() { return work(context); };

    std::optional<PhysicalExecutionHandle> execution = m_gate->tryAcquire(m_ownerId, execute, task->cancellation);
    if (!execution) {
        task->waited = true;
        // Back to the front, not through appendReady, so that a refusal does not cost the lane its
        // place.
        lane->inReadyFifo = true;
        m_ready.push_front(lane);
        const bool held = m_holdsTurn;
        // A scheduler refused while holding the turn keeps the head of the queue.
        joinTurnQueue(held);
        // Comes after joining: the place at the head must be taken before the gate passes the turn
        // on.
        giveBackTurn(GovernorGrantResult::unavailable);
        return false;
    }
    // Drops a place left from an earlier refusal; lanes that are still ready queue again when they
    // need to.
    leaveTurnQueue();
    lane->queued.pop_front();
    // The slot is taken before the record is sent. A listener that cancels the task then finds it
    // running, and the lane stays occupied until the execution is released.
    lane->running = task;
    task->work = nullptr;

    WorkbenchAiTaskRecord running = task->handle->record;
    if (canTransitionTaskStatus(running.status, WorkbenchAiTaskStatus::running)) {
        running.status = WorkbenchAiTaskStatus::running;
        running.startedAt = startedAt;
        task->handle->record = running;
        task->handle->records.send(task->handle->record);
        m_watchdog.touch(lane->key);
    } else {
        m_diagnostics->illegalTransition(WorkbenchAiTaskStatus::running, running.status, running.id);
    }

    std::weak_ptr<WorkbenchTaskScheduler> weakSelf = weak_from_this();
    std::weak_ptr<Task> weakTask = task;
    // A record listener may have ended the task already.
    if (task->handle->record.status == WorkbenchAiTaskStatus::running) {
        task->deadlineTimer = m_timers.schedule(m_runDeadline.timeout, [weakSelf, weakTask]() {
            auto self = weakSelf.lock();
            auto strong = weakTask.lock();
            if (!self || !strong)
                return;
            // The timer has fired, so its id is spent and endTask must not cancel it.
            strong->deadlineTimer = 0;
            self->cancelTask(strong, CancelledFailure(deadlineCancelReason));
        });
    }

    // The turn queue hears of released and settled executions from the governor itself. The futures may be done
    // already (a listener cancelled the task), so their callbacks may run inside subscribe.
    const quint64 number = task->number;
    const SharedFuture<std::any> result = execution->result();
    std::array<ListenerHandle, 3> listeners;
    // Result and release may arrive in either order. Each callback does its half, and whichever
    // comes second frees the lane.
    listeners[0] = result.subscribe([weakSelf, weakTask, result]() {
        auto self = weakSelf.lock();
        auto strong = weakTask.lock();
        if (self && strong)
            self->onResult(strong, result);
    });
    listeners[1] = execution->released().subscribe([weakSelf, weakTask]() {
        auto self = weakSelf.lock();
        auto strong = weakTask.lock();
        if (self && strong)
            self->onReleased(strong);
    });
    // Captures the number, not the task, because the task may be forgotten before its execution
    // settles and the listeners must still be dropped.
    listeners[2] = execution->settled().subscribe([weakSelf, number]() {
        if (auto self = weakSelf.lock()) {
            self->m_executionListeners.erase(number);
            self->schedulePump();
        }
    });
    // If it has settled already, the callback above has run and erased nothing; an entry added now
    // would never be removed.
    if (!execution->settled().isDone())
        m_executionListeners.emplace(number, std::move(listeners));
    return true;
}

bool WorkbenchTaskScheduler::isTerminal(const TaskPtr& task) const {
    return !task->handle->record.isActive();
}

void WorkbenchTaskScheduler::onReleased(const TaskPtr& task) {
    task->released = true;
    if (isTerminal(task))
        freeLaneSlot(task);
    schedulePump();
}

// Turns the execution's result into an ending: a value completes the task, a cancelled AppFailure
// cancels it, another AppFailure fails it with its user message, and anything else fails it with a
// fixed message. For a task already ended, by its deadline for instance, the first ending stands.
void WorkbenchTaskScheduler::onResult(const TaskPtr& task, const SharedFuture<std::any>& result) {
    if (!result.hasError()) {
        endTask(task, WorkbenchAiTaskStatus::completed, std::nullopt, WorkbenchAiTaskOutcome::succeeded(result.peek()));
    } else {
        try {
            std::rethrow_exception(result.error());
        } catch (const AppFailure& failure) {
            if (failure.kind() == AppFailureKind::cancelled) {
                const CancelledFailure reason(failure.message(), failure.stackTrace());
                endTask(task, WorkbenchAiTaskStatus::cancelled, cancelledMessage,
                        WorkbenchAiTaskOutcome::cancelled(reason), reason);
            } else {
                endTask(task, WorkbenchAiTaskStatus::failed, failure.userMessage(),
                        WorkbenchAiTaskOutcome::failed(failure));
            }
        } catch (...) {
            const auto& record = task->handle->record;
            // Looked at before the diagnostics call, so an unexpected error from a task that has
            // already ended is not reported as a failure. endTask is then told that the check is
            // done.
            if (!canTransitionTaskStatus(record.status, WorkbenchAiTaskStatus::failed))
                return;
            m_diagnostics->unexpectedFailure(record.taskType, record.targetType);
            // No stack traces here: the error's own text stands in for one.
            const UnexpectedFailure failure(unexpectedFailureMessage, describeException(result.error()));
            endTask(task, WorkbenchAiTaskStatus::failed, unexpectedFailureMessage,
                    WorkbenchAiTaskOutcome::failed(failure), std::nullopt, true);
        }
    }
    if (isTerminal(task) && task->released)
        freeLaneSlot(task);
}

// Moves a task to a terminal status, sends the record and settles the outcome. Returns false and
// changes nothing if the transition is not allowed. A queued task is removed completely here; a
// started one keeps its lane and identity until its execution is released.
bool WorkbenchTaskScheduler::endTask(const TaskPtr& task, WorkbenchAiTaskStatus status, std::optional<QString> message,
                                     WorkbenchAiTaskOutcome outcome, std::optional<CancelledFailure> cancelReason,
                                     bool checked) {
    auto& handle = *task->handle;
    const WorkbenchAiTaskStatus current = handle.record.status;
    if (!checked && !canTransitionTaskStatus(current, status)) {
        m_diagnostics->illegalTransition(status, current, handle.record.id);
        return false;
    }
    // Remembered now, since the record is about to be overwritten.
    const bool wasQueued = current == WorkbenchAiTaskStatus::queued;
    if (cancelReason)
        handle.cancelReason = cancelReason;

    WorkbenchAiTaskRecord record = handle.record;
    record.status = status;
    if (message)
        record.message = message;
    handle.record = std::move(record);
    auto keep = task->handle; // a listener may drop the caller's handle
    handle.records.send(handle.record);

    // An ending counts as progress. The check keeps a lane that is gone from being tracked again.
    if (m_lanes.contains(task->laneKey))
        m_watchdog.touch(task->laneKey);
    if (task->deadlineTimer != 0) {
        m_timers.cancel(task->deadlineTimer);
        task->deadlineTimer = 0;
    }
    handle.cancel = nullptr;
    // Posted: the caller's continuation never runs in the middle of the scheduler's own bookkeeping. A disposal with
    // no turn of the dispatcher after it keeps the outcome and tells the caller once its bookkeeping is done.
    if (m_tellingAtOnce)
        m_toldAtOnce.emplace_back(keep, std::move(outcome));
    else if (!handle.outcome.isDone())
        handle.outcome.completeLater(m_dispatcher, std::move(outcome));
    handle.closed = true;

    // A queued task has no execution whose release could clean up after it, so its lane entry,
    // identity and place in the turn queue are given up here.
    if (wasQueued) {
        task->cancellation.cancel(handle.cancelReason.value_or(CancelledFailure(handleCancelReason)));
        LanePtr lane = m_lanes.value(task->laneKey);
        if (lane) {
            auto& queued = lane->queued;
            queued.erase(std::remove(queued.begin(), queued.end(), task), queued.end());
        }
        leaveTurnQueue();
        forgetTask(task);
        // The next task may have become the head. If the lane is running, freeLaneSlot takes care
        // of it instead.
        if (lane && !lane->running) {
            if (lane->queued.empty())
                removeLane(lane);
            else
                appendReady(lane);
        }
        // Joins the turn queue again if lanes are still ready and others are waiting; does nothing
        // during disposal.
        schedulePump();
    }
    return true;
}

// Ends the record before signalling the work. Whatever the work then answers finds the task
// terminal, so the reason given here is the one the caller sees.
void WorkbenchTaskScheduler::cancelTask(const TaskPtr& task, const CancelledFailure& reason) {
    if (!endTask(task, WorkbenchAiTaskStatus::cancelled, cancelledMessage, WorkbenchAiTaskOutcome::cancelled(reason),
                 reason))
        return;
    task->cancellation.cancel(reason);
    // Covers an execution that was released before the task ended; otherwise onReleased frees the
    // lane later.
    if (task->released)
        freeLaneSlot(task);
}

// From here the same identity key can be enqueued again and the task no longer counts against
// maxTasks.
void WorkbenchTaskScheduler::forgetTask(const TaskPtr& task) {
    m_tasks.erase(task->number);
    if (m_byIdentity.value(task->identityKey) == task)
        m_byIdentity.remove(task->identityKey);
    task->work = nullptr;
    if (task->deadlineTimer != 0) {
        m_timers.cancel(task->deadlineTimer);
        task->deadlineTimer = 0;
    }
}

void WorkbenchTaskScheduler::removeLane(const LanePtr& lane) {
    if (m_lanes.value(lane->key) == lane)
        m_lanes.remove(lane->key);
    m_watchdog.forget(lane->key);
}

// Reached from onReleased, onResult and cancelTask. The comparison with lane->running makes a
// repeated call harmless and keeps a late one from evicting the next task.
void WorkbenchTaskScheduler::freeLaneSlot(const TaskPtr& task) {
    LanePtr lane = m_lanes.value(task->laneKey);
    if (!lane || lane->running != task)
        return;
    lane->running = nullptr;
    forgetTask(task);
    if (lane->queued.empty()) {
        removeLane(lane);
    } else {
        m_watchdog.touch(lane->key);
        appendReady(lane);
    }
    schedulePump();
}

void WorkbenchTaskScheduler::dispose(bool tellAtOnce) {
    if (m_disposed || m_disposing)
        return;
    // Nothing is pumped while the tasks are cancelled: none of them may start any more.
    m_disposing = true;
    m_tellingAtOnce = tellAtOnce;
    // Works on a copy, because cancelling a queued task erases it from m_tasks.
    std::vector<TaskPtr> known;
    known.reserve(m_tasks.size());
    for (const auto& [number, task] : m_tasks)
        known.push_back(task);
    const CancelledFailure reason(disposedCancelReason);
    // Tasks that have ended but are not released yet are skipped. Cancelled running tasks stay
    // known until their executions let go.
    for (const TaskPtr& task : known)
        if (task->handle->record.isActive())
            cancelTask(task, reason);
    m_disposed = true;
    leaveTurnQueue();
    for (const LanePtr& lane : m_ready)
        lane->inReadyFifo = false;
    m_ready.clear();
    m_watchdog.dispose();
    // Last, as the callers' continuations may call back (an enqueue is refused, nothing is left to cancel).
    m_tellingAtOnce = false;
    // The list is moved out first, so a continuation that calls back cannot change it during the
    // loop.
    for (auto& [state, outcome] : std::exchange(m_toldAtOnce, {}))
        if (!state->outcome.isDone())
            state->outcome.complete(std::move(outcome));
}

// Only reports; nothing is cancelled or freed. A lane that has vanished or holds no task is
// ignored.
void WorkbenchTaskScheduler::onLaneStalled(const QString& laneKey, TimePoint lastProgressAt, TimePoint detectedAt) {
    const LanePtr lane = m_lanes.value(laneKey);
    if (!lane || (!lane->running && lane->queued.empty()))
        return;
    WorkbenchLaneStallReport report;
    report.owner = m_ownerId;
    report.laneKey = laneKey;
    report.lastProgressAt = lastProgressAt;
    report.detectedAt = detectedAt;
    // This may be a record that has already ended, if its execution has not been released.
    if (lane->running)
        report.active = lane->running->handle->record;
    for (const TaskPtr& task : lane->queued)
        report.queued.append(task->handle->record);
    m_diagnostics->laneStalled(report);
}

const Provider<std::shared_ptr<WorkbenchTaskScheduler>> workbenchTaskSchedulerProvider{
    "workbenchTaskSchedulerProvider", [](Ref& ref) {
        WorkbenchTaskScheduler::Dependencies dependencies;
        dependencies.identity = ref.watch(sessionIdentityProvider);
        dependencies.gate = ref.watch(workbenchExecutionGovernorProvider);
        dependencies.diagnostics = ref.watch(workbenchTaskDiagnosticsProvider);
        dependencies.progress = ref.watch(workbenchForegroundProgressProvider);
        dependencies.clock = ref.read(clockProvider);
        dependencies.timers = ref.read(timerSourceProvider);
        dependencies.dispatcher = ref.read(uiDispatcherProvider);
        if (dependencies.identity) {
            // User id " u7 " with epoch 3 gives "u7:3".
            dependencies.ownerId = dependencies.identity->userId.trimmed() + QLatin1Char(':') +
                                   QString::number(dependencies.identity->sessionEpoch);
        } else {
            // Any number that tells this scope's scheduler apart will do.
            dependencies.ownerId =
                QStringLiteral("anonymous:") + QString::number(reinterpret_cast<quintptr>(&ref.scope()));
        }
        auto scheduler = WorkbenchTaskScheduler::create(std::move(dependencies));
        // When the scope itself goes no turn of the event loop may follow: a caller still waiting for its task
        // would wait for good, holding everything its continuations hold.
        const Scope* scope = &ref.scope();
        // The closure keeps the scheduler alive until disposal. isDisposed is asked at that
        // moment, which tells a rebuild (callers told later) from the end of the scope (told at
        // once).
        ref.onDispose([scheduler, scope]() { scheduler->dispose(scope->isDisposed()); });
        return scheduler;
    }};

} // namespace mz
