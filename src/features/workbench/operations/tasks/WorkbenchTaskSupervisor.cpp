/*
 * Follows server-side tasks by repeated fetching and passes each accepted snapshot to whoever
 * observes the task. observe() finds or creates the shared observation of a task id, joins the
 * caller to it and starts pollLoop(), whose rounds get their answers through subscribeFetch(). The
 * end of the loop and the stop signal of the registration compete to complete the observation's
 * outcome, and that completion runs finish(), which unregisters the task and answers the
 * observers. The two maps keyed by task id hold the shared state, and an entry is erased only by
 * the object that owns it, since a newer one may have taken its place.
 */
#include "WorkbenchTaskSupervisor.h"

#include "WorkbenchTaskSignalHub.h"

#include "core/result/Exceptions.h"
#include "features/account/api/AuthSessionView.h"

#include <vector>

namespace mz {

// One request in flight, shared by the rounds that want the same task. The fetch and its
// subscriptions hold each other strongly; leave() breaks that cycle by erasing the subscription.
struct WorkbenchTaskSupervisor::SharedTaskFetch {
    qint64 taskId = 0;
    SharedFuture<SupervisedTask> result;
    std::set<SubscriptionPtr> subscribers;
    // Set when the result arrives, when the last subscriber leaves or at disposal. From then on
    // leave() no longer cancels.
    bool done = false;
    // Recorded only: the request itself runs on and its answer is dropped.
    TaskCancellationSignal cancellation;
    ListenerHandle completion;
};

struct WorkbenchTaskSupervisor::TaskFetchSubscription {
    FetchPtr fetch;
    qint64 taskId = 0;
    // Completes only when the supervisor is disposed while the round waits.
    SharedPromise<SupervisedTask> escape;
    // Makes a second leave() of the same subscription a no-op.
    bool left = false;
};

// The state shared by all observers of one task. It is reached through m_observations and through
// the PollRun of its loop, so it can outlive its map entry.
struct WorkbenchTaskSupervisor::SharedTaskObservation {
    struct Slot {
        TaskProgressCallback onProgress;
        SharedPromise<TaskObservationOutcome> completion;
    };

    qint64 taskId = 0;
    WorkbenchTaskOwner owner = WorkbenchTaskOwner::user();
    WorkbenchRecoverableTaskType type = WorkbenchRecoverableTaskType::scriptGeneration;
    // The first of the poll loop and the stop watch.
    SharedPromise<SupervisedTask> outcome;
    // Ordered by joining number, so progress and outcomes reach the observers in the order they
    // joined.
    std::map<quint64, Slot> observers;
    // Numbers are not reused, so the cancel function of an observer that left cannot remove a
    // later one.
    quint64 lastObserver = 0;
    // Once true, no observer is added and finish() answers nobody: the outcome was delivered or
    // the supervisor was disposed.
    bool closed = false;
    // The stop after the last observer has been requested, or disposal took it over; keeps
    // leaveObserver() from requesting another.
    bool released = false;
    ActiveWorkbenchTaskPtr registration;
    std::shared_ptr<TaskReferenceKeeper> keeper;
    ListenerHandle onOutcome;
    ListenerHandle onPollEnd;
    ListenerHandle onStop;
};

// What a loop needs, copied into its coroutine frame so that it can run without holding the
// supervisor. The strong observation pointer keeps the observation alive until the loop ends, even
// after detachProject() dropped it from the map.
struct WorkbenchTaskSupervisor::PollRun {
    WorkbenchTaskObservationRequest request;
    TaskPollDelay delay;
    ActiveWorkbenchTaskPtr registration;
    std::shared_ptr<TaskReferenceKeeper> keeper;
    ObservationPtr observation;
    int rounds = 0;
    std::chrono::milliseconds interval{0};
    TaskSnapshotHook hook;
};

namespace {

QCoro::Task<> sleepOn(TimerSource* timers, std::chrono::milliseconds duration, CancelToken stop) {
    co_await timers->sleep(duration, stop);
}

// Wraps an outcome known at once in a completed future with a cancel function that does nothing,
// so callers treat a refusal like any other observation.
TaskObservationHandle readyHandle(const TaskObservationOutcome& outcome) {
    SharedPromise<TaskObservationOutcome> promise;
    promise.complete(outcome);
    return TaskObservationHandle{promise.future(), []() {}};
}

// Says only that polling ended here; the task may still run on the service, so its reference is
// not released.
SupervisedTask localStop(qint64 taskId) {
    return stopSnapshot(taskId, taskStopStages::localPollingStopped);
}

// The stop snapshot of a reason; a cancellation on the service also lets the task reference go.
SupervisedTask stopFor(const ActiveWorkbenchTask& registration, ActiveTaskStopReason reason,
                       TaskReferenceKeeper& keeper) {
    if (reason == ActiveTaskStopReason::remoteCancelled) {
        keeper.release();
        return stopSnapshot(registration.taskId, taskStopStages::cancelled, SupervisedTaskStatus::cancelled);
    }
    return localStop(registration.taskId);
}

// A snapshot naming another project, or another script copy of the owner's project, is not the owner's task: its
// data must not reach the owner's observers.
bool belongsTo(const SupervisedTask& snapshot, const WorkbenchTaskOwner& owner) {
    if (owner.scopeKind() == WorkbenchTaskScopeKind::user)
        return true;
    if (snapshot.projectId && snapshot.projectId != owner.projectId())
        return false;
    if (owner.scopeKind() == WorkbenchTaskScopeKind::copy && snapshot.scriptCopyId &&
        snapshot.scriptCopyId != owner.scriptCopyId())
        return false;
    return true;
}

} // namespace

TaskPollDelay plainTimerDelay(TimerSource& timers) {
    TimerSource* source = &timers;
    // The lambda calls a coroutine function instead of being a coroutine itself: captures live in
    // the lambda object, while the arguments of sleepOn() are copied into its frame. The timers
    // are held by plain pointer and must outlive the delay.
    return [source](std::chrono::milliseconds duration, CancelToken stop) {
        return sleepOn(source, duration, std::move(stop));
    };
}

// Shared ownership is required: observe() hands weak_from_this() to the loop, and without a shared
// owner that pointer would be empty and the loop would end in its first round.
std::shared_ptr<WorkbenchTaskSupervisor>
WorkbenchTaskSupervisor::create(std::shared_ptr<WorkbenchTaskSnapshotSource> source,
                                std::shared_ptr<ActiveTaskRegistry> registry, std::optional<TaskSessionBinding> binding,
                                TaskSnapshotHook hook, Settings settings) {
    return std::make_shared<WorkbenchTaskSupervisor>(Private{}, std::move(source), std::move(registry),
                                                     std::move(binding), std::move(hook), settings);
}

WorkbenchTaskSupervisor::WorkbenchTaskSupervisor(Private, std::shared_ptr<WorkbenchTaskSnapshotSource> source,
                                                 std::shared_ptr<ActiveTaskRegistry> registry,
                                                 std::optional<TaskSessionBinding> binding, TaskSnapshotHook hook,
                                                 Settings settings)
    : m_source(std::move(source)), m_registry(std::move(registry)), m_binding(std::move(binding)),
      m_hook(std::move(hook)), m_settings(settings) {
    if (!m_source)
        throw ArgumentError(QStringLiteral("Must not be null"), QStringLiteral("source"));
    if (!m_registry)
        throw ArgumentError(QStringLiteral("Must not be null"), QStringLiteral("registry"));
}

WorkbenchTaskSupervisor::~WorkbenchTaskSupervisor() {
    // Weak pointers to this object no longer lock here, so loops and listeners woken by dispose()
    // take their branch for a supervisor that is gone.
    dispose();
}

// Joining comes before the delay is checked, because a joiner's delay and rounds are not used. If
// task 42 runs with 15 rounds, a second caller asking for 3 shares the 15 and may pass an empty
// delay.
TaskObservationHandle WorkbenchTaskSupervisor::observe(const WorkbenchTaskObservationRequest& request,
                                                       TaskPollDelay delay, qint64 taskId, std::optional<int> rounds,
                                                       TaskProgressCallback onProgress) {
    using Reason = WorkbenchTaskObservationStopReason;
    if (m_disposed)
        return readyHandle(TaskObservationOutcome::stopped(Reason::supervisorUnavailable));
    if (const auto it = m_observations.find(taskId); it != m_observations.end()) {
        // A task id has one observation, so another owner is refused here instead of getting an
        // observation of its own.
        if (it->second->owner != request.owner)
            return readyHandle(TaskObservationOutcome::stopped(Reason::ownershipMismatch));
        return join(it->second, std::move(onProgress));
    }
    if (!delay)
        throw ArgumentError(QStringLiteral("Must not be empty"), QStringLiteral("delay"));
    // A null registration means that the registry refused the task; nothing has been stored yet,
    // so there is nothing to undo. A granted one is given back by finish().
    ActiveWorkbenchTaskPtr registration = m_registry->registerTask(request.owner, taskId);
    if (!registration)
        return readyHandle(TaskObservationOutcome::stopped(Reason::detached));

    auto observation = std::make_shared<SharedTaskObservation>();
    observation->taskId = taskId;
    observation->owner = request.owner;
    observation->registration = registration;
    observation->keeper = std::make_shared<TaskReferenceKeeper>(m_binding, request, taskId);
    // Stored before the loop starts: a loop that ends at once must find it to close it.
    m_observations[taskId] = observation;
    observation->type = request.type;
    // Announced before the loop starts, so the matching false from finish() cannot come first.
    if (m_observationListener)
        m_observationListener(taskId, request.owner, request.type, true);

    // The observation stores the listeners made below; capturing it strongly in them would make it
    // keep itself alive.
    const std::weak_ptr<WorkbenchTaskSupervisor> weakSelf = weak_from_this();
    const std::weak_ptr<SharedTaskObservation> weakObservation = observation;
    // The one route to finish(), whichever source completes the outcome.
    observation->onOutcome = observation->outcome.future().subscribe([weakSelf, weakObservation]() {
        const auto self = weakSelf.lock();
        const auto current = weakObservation.lock();
        if (self && current)
            self->finish(current, current->outcome.future());
    });

    // The first observer joins before the first fetch can answer, so it sees every snapshot.
    TaskObservationHandle handle = join(observation, std::move(onProgress));
    PollRun run;
    run.request = request;
    run.delay = std::move(delay);
    run.registration = registration;
    run.keeper = observation->keeper;
    run.observation = observation;
    // With zero or fewer rounds the loop fetches nothing and ends as a timeout.
    run.rounds = rounds.value_or(m_settings.defaultRounds);
    run.interval = m_settings.pollInterval;
    run.hook = m_hook;
    const SharedFuture<SupervisedTask> poll =
        SharedFuture<SupervisedTask>::fromTask(pollLoop(weakSelf, std::move(run)));
    observation->onPollEnd = poll.subscribe([weakObservation, poll]() {
        const auto current = weakObservation.lock();
        // A stop may already have completed the outcome; the loop's later result is then dropped.
        if (!current || current->outcome.isDone())
            return;
        if (poll.hasError())
            current->outcome.fail(poll.error());
        else
            current->outcome.complete(poll.peek());
    });
    // Answers the observers on a stop without waiting for the loop to wake up.
    observation->onStop = registration->stopSignal.future().subscribe([weakObservation]() {
        const auto current = weakObservation.lock();
        if (!current || current->outcome.isDone())
            return;
        // Relies on the registry setting stopReason before it completes stopSignal. The loop also
        // calls stopFor() for the same stop, so release() of the keeper can run twice.
        const ActiveTaskStopReason reason = *current->registration->stopReason;
        current->outcome.complete(stopFor(*current->registration, reason, *current->keeper));
    });
    return handle;
}

// Adds an observer to a running observation, or answers at once from a closed one: with its
// outcome if there is one, else as detached, which is the state dispose() leaves before the
// outcome completes.
TaskObservationHandle WorkbenchTaskSupervisor::join(const ObservationPtr& observation,
                                                    TaskProgressCallback onProgress) {
    if (observation->closed) {
        const SharedFuture<SupervisedTask> outcome = observation->outcome.future();
        if (!outcome.isDone())
            return readyHandle(TaskObservationOutcome::stopped(WorkbenchTaskObservationStopReason::detached));
        if (outcome.hasError()) {
            SharedPromise<TaskObservationOutcome> failed;
            failed.fail(outcome.error());
            return TaskObservationHandle{failed.future(), []() {}};
        }
        return readyHandle(supervisedStopReason(outcome.peek()));
    }
    const quint64 number = ++observation->lastObserver;
    SharedTaskObservation::Slot& slot = observation->observers[number];
    slot.onProgress = std::move(onProgress);
    const SharedFuture<TaskObservationOutcome> outcome = slot.completion.future();
    const std::weak_ptr<WorkbenchTaskSupervisor> weakSelf = weak_from_this();
    const std::weak_ptr<SharedTaskObservation> weakObservation = observation;
    // Holds only weak pointers, so keeping a handle does not keep the supervisor alive, and
    // cancelling after the end does nothing.
    auto cancel = [weakSelf, weakObservation, number]() {
        const auto self = weakSelf.lock();
        const auto current = weakObservation.lock();
        if (self && current)
            self->leaveObserver(current, number);
    };
    return TaskObservationHandle{outcome, std::move(cancel)};
}

// Of two observers, the first to leave only loses its slot and polling continues; when the second
// leaves too, the registration is stopped with the local reason, which keeps the task reference.
void WorkbenchTaskSupervisor::leaveObserver(const ObservationPtr& observation, quint64 observerNumber) {
    const auto it = observation->observers.find(observerNumber);
    if (it == observation->observers.end())
        return;
    // Copied out because erasing the slot destroys the slot's own promise; the copy completes the
    // same future.
    SharedPromise<TaskObservationOutcome> completion = it->second.completion;
    observation->observers.erase(it);
    if (!observation->closed && observation->observers.empty() && !observation->released) {
        // Set before the stop, whose listeners may run code that comes back here.
        observation->released = true;
        if (m_registry->holds(observation->registration))
            m_registry->stop(observation->registration, ActiveTaskStopReason::local);
    }
    // Told last, so that the observer's own code runs after the bookkeeping.
    completion.complete(TaskObservationOutcome::stopped(WorkbenchTaskObservationStopReason::detached));
}

void WorkbenchTaskSupervisor::finish(const ObservationPtr& observation, const SharedFuture<SupervisedTask>& outcome) {
    // Comes before the closed check because a disposed observation is closed already and must
    // still give up its registration.
    m_registry->unregister(observation->registration);
    if (observation->closed)
        return;
    observation->closed = true;
    if (m_observationListener)
        m_observationListener(observation->taskId, observation->owner, observation->type, false);
    // The slots are moved out before anyone is answered: an observer that cancels from its
    // completion then finds no slot, and the map is not changed during the loop below.
    auto observerSlots = std::exchange(observation->observers, {});
    // After detachProject() the task may be observed anew under the same id; the comparison leaves
    // that newer entry alone.
    if (const auto it = m_observations.find(observation->taskId);
        it != m_observations.end() && it->second == observation)
        m_observations.erase(it);
    for (auto& [number, slot] : observerSlots) {
        if (outcome.hasError())
            slot.completion.fail(outcome.error());
        else
            slot.completion.complete(supervisedStopReason(outcome.peek()));
    }
}

// Joins the request in flight for this task or starts one. An answered request leaves the map, so
// the next round asks the service again instead of reading an old answer.
WorkbenchTaskSupervisor::SubscriptionPtr WorkbenchTaskSupervisor::subscribeFetch(qint64 taskId) {
    auto subscription = std::make_shared<TaskFetchSubscription>();
    subscription->taskId = taskId;
    if (const auto it = m_fetches.find(taskId); it != m_fetches.end()) {
        subscription->fetch = it->second;
        it->second->subscribers.insert(subscription);
        return subscription;
    }
    auto fetch = std::make_shared<SharedTaskFetch>();
    fetch->taskId = taskId;
    fetch->result = SharedFuture<SupervisedTask>::fromTask(m_source->fetchSnapshot(taskId));
    // Stored before the completion listener is attached, so that the listener finds the entry it
    // has to erase.
    m_fetches[taskId] = fetch;
    subscription->fetch = fetch;
    fetch->subscribers.insert(subscription);
    const std::weak_ptr<WorkbenchTaskSupervisor> weakSelf = weak_from_this();
    const std::weak_ptr<SharedTaskFetch> weakFetch = fetch;
    fetch->completion = fetch->result.subscribe([weakSelf, weakFetch]() {
        const auto current = weakFetch.lock();
        if (!current)
            return;
        current->done = true;
        if (const auto self = weakSelf.lock()) {
            // Erases only its own entry: leave() may have dropped this fetch, and a later round
            // may have stored another under the id.
            if (const auto it = self->m_fetches.find(current->taskId);
                it != self->m_fetches.end() && it->second == current)
                self->m_fetches.erase(it);
        }
    });
    return subscription;
}

// Called when a round is over, however it ended. The last subscriber to leave an unanswered fetch
// also cancels it.
void WorkbenchTaskSupervisor::leave(const SubscriptionPtr& subscription) {
    if (subscription->left)
        return;
    subscription->left = true;
    const FetchPtr fetch = subscription->fetch;
    fetch->subscribers.erase(subscription);
    if (!fetch->subscribers.empty() || fetch->done)
        return;
    fetch->done = true;
    // Removed so that a new subscriber starts a request of its own instead of joining the
    // cancelled one.
    if (const auto it = m_fetches.find(fetch->taskId); it != m_fetches.end() && it->second == fetch)
        m_fetches.erase(it);
    fetch->cancellation.cancel(QStringLiteral("Workbench task fetch has no observers."));
}

// Static and given its arguments by value, so the frame owns all it uses across suspensions. A
// stop reason is checked before the fetch, after it and after the wait, and takes precedence over
// a snapshot that arrived meanwhile. Failures other than an invalid response leave the loop as
// exceptions and reach the observers as errors; they are not retried.
QCoro::Task<SupervisedTask> WorkbenchTaskSupervisor::pollLoop(std::weak_ptr<WorkbenchTaskSupervisor> weak,
                                                              PollRun run) {
    const qint64 taskId = run.registration->taskId;
    const SharedFuture<ActiveTaskStopReason> stopSignal = run.registration->stopSignal.future();
    int round = 0;
    while (round < run.rounds) {
        if (run.registration->stopReason)
            co_return stopFor(*run.registration, *run.registration->stopReason, *run.keeper);

        SubscriptionPtr subscription;
        {
            // The strong pointer lives only in this block. Held across the co_await below, it
            // would keep the supervisor alive for as long as the request takes.
            const auto self = weak.lock();
            if (!self || self->m_disposed)
                co_return localStop(taskId);
            subscription = self->subscribeFetch(taskId);
        }
        const FetchPtr fetch = subscription->fetch;
        // Without a supervisor there is no map to update, so the subscription is only marked as
        // left.
        const auto leaveRound = [&weak, &subscription]() {
            if (const auto self = weak.lock())
                self->leave(subscription);
            else
                subscription->left = true;
        };

        // The first of the fetch (or its escape at disposal) and the stop.
        SharedPromise<int> first;
        // The number tells which event came: 0 the fetch, 1 the escape, 2 the stop.
        ListenerHandle onResult = fetch->result.subscribe([first]() mutable { first.complete(0); });
        ListenerHandle onEscape = subscription->escape.future().subscribe([first]() mutable { first.complete(1); });
        ListenerHandle onStop = stopSignal.subscribe([first]() mutable { first.complete(2); });
        const SharedFuture<int> firstEvent = first.future();
        const int event = co_await firstEvent;
        onResult.remove();
        onEscape.remove();
        onStop.remove();

        if (event == 2) {
            leaveRound();
            co_return stopFor(*run.registration, *run.registration->stopReason, *run.keeper);
        }
        std::optional<SupervisedTask> unsupported;
        SupervisedTask snapshot;
        if (event == 1) {
            // The fetch may have no answer yet, so the local stop snapshot made by dispose()
            // stands in for it.
            snapshot = subscription->escape.future().peek();
        } else if (fetch->result.hasError()) {
            // Left before the rethrow, which would otherwise skip it and keep the subscription in
            // the fetch.
            leaveRound();
            try {
                std::rethrow_exception(fetch->result.error());
            } catch (const AppFailure& failure) {
                // Only an answer that could not be understood becomes a regular outcome, with the
                // failure's message; asking again is not attempted and the reference stays.
                if (failure.kind() != AppFailureKind::invalidResponse)
                    throw;
                unsupported = stopSnapshot(taskId, taskStopStages::unsupportedRemoteStatus);
                unsupported->message = failure.message();
            }
            co_return *unsupported;
        } else {
            snapshot = fetch->result.peek();
        }
        leaveRound();
        // The stop may have come between the event and the resumption of this coroutine; the
        // snapshot must then not reach the hook or the observers.
        if (run.registration->stopReason)
            co_return stopFor(*run.registration, *run.registration->stopReason, *run.keeper);

        if (!belongsTo(snapshot, run.request.owner) || snapshot.taskId != taskId) {
            // A record of another task says nothing of this one, which the service may still run (and charge
            // for): its reference stays for recovery.
            co_return stopSnapshot(taskId, taskStopStages::ownershipMismatch);
        }

        // Runs after the ownership check and before the observers, once per accepted snapshot,
        // including the last.
        if (run.hook)
            run.hook(run.request, snapshot);
        // Callbacks are copied first because one of them may join or cancel an observer and so
        // change the map. An observer cancelled by an earlier callback is therefore still called
        // for this snapshot.
        std::vector<TaskProgressCallback> progress;
        for (const auto& [number, slot] : run.observation->observers) {
            if (slot.onProgress)
                progress.push_back(slot.onProgress);
        }
        for (const auto& callback : progress)
            callback(snapshot);

        // With an unknown status the loop cannot tell whether the task goes on, so it ends but
        // keeps the reference.
        if (snapshot.status == SupervisedTaskStatus::unknown) {
            snapshot.stage = taskStopStages::unsupportedRemoteStatus;
            co_return snapshot;
        }
        if (isTerminal(snapshot.status)) {
            // A finished task needs no recovery, so its reference goes. The exception is a success
            // whose request keeps it, until releaseReference() is called.
            if (snapshot.status != SupervisedTaskStatus::success || !run.request.keepReferenceOnSuccess)
                run.keeper->release();
            co_return snapshot;
        }
        // No wait follows the last round: the default 15 rounds have 14 waits of 30 seconds, so
        // polling gives up after about 7 minutes plus the time of the requests.
        ++round;
        if (round == run.rounds)
            break;

        // The wait between rounds ends at once on a stop, and releases the delay's timer.
        const CancelToken stopDelay = CancelToken::create();
        QCoro::Task<> delayTask = run.delay(run.interval, stopDelay);
        const SharedFuture<void> waited = SharedFuture<void>::fromTask(std::move(delayTask));
        SharedPromise<int> second;
        ListenerHandle onWaited = waited.subscribe([second]() mutable { second.complete(0); });
        ListenerHandle onStopped = stopSignal.subscribe([second]() mutable { second.complete(1); });
        const SharedFuture<int> secondEvent = second.future();
        const int ended = co_await secondEvent;
        onWaited.remove();
        onStopped.remove();
        stopDelay.cancel();
        // Checked before the delay's error, so a delay that fails because it was cancelled by a
        // stop still counts as a stop.
        if (run.registration->stopReason)
            co_return stopFor(*run.registration, *run.registration->stopReason, *run.keeper);
        if (ended == 0 && waited.hasError())
            std::rethrow_exception(waited.error());
    }
    // Running out of rounds says nothing about the task itself, so its reference is kept.
    co_return stopSnapshot(taskId, taskStopStages::timeout);
}

// Replaces the previous listener; observations already running are not announced to the new one.
void WorkbenchTaskSupervisor::setObservationListener(ObservationListener listener) {
    m_observationListener = std::move(listener);
}

SharedFuture<void> WorkbenchTaskSupervisor::releaseReference(const WorkbenchTaskObservationRequest& request,
                                                             qint64 taskId) {
    return TaskReferenceKeeper::releaseLater(m_binding, request, taskId);
}

// Entries go first, so that a later observe() starts afresh instead of joining an ending
// observation. The erased ones live on in their loops, and finish() still answers their observers.
// User-scoped tasks are left alone.
void WorkbenchTaskSupervisor::detachProject(qint64 projectId) {
    for (auto it = m_observations.begin(); it != m_observations.end();) {
        const WorkbenchTaskOwner& owner = it->second->owner;
        if (owner.scopeKind() != WorkbenchTaskScopeKind::user && owner.projectId() == projectId)
            it = m_observations.erase(it);
        else
            ++it;
    }
    m_registry->detachProject(projectId);
}

void WorkbenchTaskSupervisor::attachProject(qint64 projectId) {
    m_registry->attachProject(projectId);
}

void WorkbenchTaskSupervisor::dispose() {
    if (m_disposed)
        return;
    // Set before anything else, so that a nested dispose() returns and observe() refuses new work.
    m_disposed = true;
    // Every state change first; the poll loops and observers resume only afterwards, and find it all ended.
    auto observations = std::exchange(m_observations, {});
    auto fetches = std::exchange(m_fetches, {});
    std::vector<SharedPromise<TaskObservationOutcome>> detachedObservers;
    std::vector<ActiveWorkbenchTaskPtr> toStop;
    for (auto& [taskId, observation] : observations) {
        if (observation->closed)
            continue;
        observation->closed = true;
        observation->released = true;
        for (auto& [number, slot] : observation->observers) {
            // Promises are copied before the slots are cleared, to be completed at the very end.
            if (!slot.completion.isDone())
                detachedObservers.push_back(slot.completion);
        }
        observation->observers.clear();
        // Only collected here: stopping at once could run listeners while the observations are
        // half closed.
        if (m_registry->holds(observation->registration))
            toStop.push_back(observation->registration);
    }
    std::vector<SubscriptionPtr> escapes;
    for (auto& [taskId, fetch] : fetches) {
        if (fetch->done)
            continue;
        for (const auto& subscription : fetch->subscribers) {
            if (!subscription->escape.isDone())
                escapes.push_back(subscription);
        }
        fetch->done = true;
        fetch->cancellation.cancel(QStringLiteral("Workbench task supervisor was disposed."));
    }
    // Stops come before escapes, so that a loop resumed by its escape can already see the stop
    // reason.
    for (const auto& registration : toStop)
        m_registry->stop(registration, ActiveTaskStopReason::local);
    for (const auto& subscription : escapes) {
        if (!subscription->escape.isDone())
            subscription->escape.complete(localStop(subscription->taskId));
    }
    for (auto& observer : detachedObservers)
        observer.complete(TaskObservationOutcome::stopped(WorkbenchTaskObservationStopReason::detached));
}

// Yields null while signed out or without a source, so users must check it. Watching the identity
// makes a change build a new supervisor.
const Provider<std::shared_ptr<WorkbenchTaskSupervisor>> workbenchTaskSupervisorProvider{
    "workbenchTaskSupervisorProvider", [](Ref& ref) -> std::shared_ptr<WorkbenchTaskSupervisor> {
        const std::optional<SessionIdentity> identity = ref.watch(sessionIdentityProvider);
        const std::shared_ptr<WorkbenchTaskSnapshotSource> source = ref.watch(workbenchTaskSnapshotSourceProvider);
        if (!identity || !source)
            return nullptr;
        auto registry = ref.watch(activeTaskRegistryProvider);
        auto binding = ref.watch(taskSessionBindingProvider);
        auto supervisor = WorkbenchTaskSupervisor::create(
            source, registry, std::move(binding), [](const WorkbenchTaskObservationRequest&, const SupervisedTask&) {});
        // The hub of the same identity knows every project task followed here, so that a project left while one
        // runs stays supervised.
        const std::weak_ptr<WorkbenchTaskSignalHub> hub = ref.watch(workbenchTaskSignalHubProvider);
        supervisor->setObservationListener(
            [hub](qint64 taskId, const WorkbenchTaskOwner& owner, WorkbenchRecoverableTaskType type, bool active) {
                const auto shared = hub.lock();
                // The hub tracks tasks by project, so user-scoped ones are skipped; the check also
                // guards the dereference of projectId() below.
                if (!shared || owner.scopeKind() == WorkbenchTaskScopeKind::user || !owner.projectId())
                    return;
                if (active)
                    shared->trackServiceTask({taskId, *owner.projectId(), type});
                else
                    shared->untrackServiceTask(taskId);
            });
        // Disposed explicitly, because other holders of the shared pointer could keep the
        // supervisor polling.
        ref.onDispose([supervisor]() { supervisor->dispose(); });
        return supervisor;
    }};

Override workbenchProjectSupervisionOverride() {
    // Watches the provider, so a rebuilt supervisor replaces the old one here too; null is passed
    // on while there is none.
    return workbenchProjectSupervisionProvider.overrideWith(
        [](Ref& ref) -> std::shared_ptr<WorkbenchProjectSupervision> {
            return ref.watch(workbenchTaskSupervisorProvider);
        });
}

} // namespace mz
