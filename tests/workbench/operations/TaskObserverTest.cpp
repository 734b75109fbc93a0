/*
 * Follows remote tasks to their end on a manual clock and checks which stops arrive as exceptions
 * and which as values, first from the observer and then from the personal asset waiter, which
 * turns stops into statuses. An observation is started as a shared future; draining the clock runs
 * the first round, and moving it by 30 s runs the next. The source answers from a queue and then
 * says running, so an observation with no queued end runs into its time-out. The last two cases
 * leave polling aside and count the signals a task hub raises while scheduler handles are tracked,
 * change and are dropped.
 */
#include "SchedulerTestSupport.h"
#include "support/TestSupport.h"

#include "core/async/ManualClock.h"
#include "core/scope/PlatformProviders.h"
#include "features/account/api/AuthSessionView.h"
#include "features/workbench/operations/tasks/PersonalAssetTaskWaiter.h"
#include "features/workbench/operations/tasks/WorkbenchTaskObserver.h"
#include "features/workbench/operations/tasks/WorkbenchTaskSignalHub.h"

#include <deque>

using namespace mz;
using namespace mz::test;
using namespace std::chrono_literals;

namespace {

using Reason = WorkbenchTaskObservationStopReason;

// The default stage matters to the waiter test, which expects "generating" to come through
// unchanged with a success.
SupervisedTask taskObserverSnapshot(qint64 taskId, SupervisedTaskStatus status, const QString& stage = "generating") {
    SupervisedTask task;
    task.taskId = taskId;
    task.status = status;
    task.stage = stage;
    return task;
}

// Answers fetches from a queue, then with the standing answer (running).
class QueuedSnapshotSource final : public WorkbenchTaskSnapshotSource {
public:
    QueuedSnapshotSource() : WorkbenchTaskSnapshotSource(nullptr) {}
    std::deque<SupervisedTaskStatus> queued;
    int calls = 0;
    // The queue is not kyed by task: whichever fetch comes next takes the front entry. With
    // pending and success queued, the first fetch gives pending, the second success and the third
    // running.
    QCoro::Task<SupervisedTask> fetchSnapshot(qint64 taskId) override {
        ++calls;
        SupervisedTaskStatus status = SupervisedTaskStatus::running;
        if (!queued.empty()) {
            status = queued.front();
            queued.pop_front();
        }
        co_return taskObserverSnapshot(taskId, status);
    }
};

// A user-owned supervisor of three rounds 30 s apart, on the manual clock.
struct ObserverRig {
    // Declared first and so destroyed last, because observers hold its address.
    ManualClock clock;
    std::shared_ptr<QueuedSnapshotSource> source = std::make_shared<QueuedSnapshotSource>();
    std::shared_ptr<ActiveTaskRegistry> registry = std::make_shared<ActiveTaskRegistry>();
    std::shared_ptr<WorkbenchTaskSupervisor> supervisor;
    ObserverRig() {
        WorkbenchTaskSupervisorSettings settings;
        settings.defaultRounds = 3;
        supervisor = WorkbenchTaskSupervisor::create(source, registry, std::nullopt, {}, settings);
    }
    ~ObserverRig() {
        // The drain comes last so that whatever the two disposals set going can finish while the
        // clock and the source still exist. Some tests dispose the supervisor themselves, so its
        // dispose() has to bear a second call.
        supervisor->dispose();
        registry->dispose();
        drain(clock);
    }
    WorkbenchTaskObserver observer() { return WorkbenchTaskObserver(supervisor, &clock); }
    // Lets every round run.
    void runRounds(int waits) {
        // The first round needs no waiting, so the number of fetches is one more than the waits:
        // runRounds(2) fetches at 0, 30 and 60 s.
        drain(clock);
        for (int i = 0; i < waits; ++i) {
            clock.advance(30s);
            drain(clock);
        }
    }
};

// The shared future keeps the result or the exception, so a test can look at it with isDone(),
// hasError(), error() and peek() without awaiting.
template <class T> SharedFuture<T> start(QCoro::Task<T> task) {
    return SharedFuture<T>::fromTask(std::move(task));
}

// Joins failure type and message, so that one comparison checks both. The pointer must hold an
// exception, as rethrowing a null one is undefined; anything other than an AppFailure becomes
// "<other>".
QString taskObserverFailureOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const AppFailure& failure) {
        return failureTypeName(failure.kind()) + QStringLiteral(": ") + failure.message();
    }
    return QStringLiteral("<other>");
}

} // namespace

class TaskObserverTest : public QObject {
    Q_OBJECT

private slots:
    // After every round still running, the observer throws with the time-out's own reason, and a scheduled
    // command that meets it keeps the supervisor's text.
    void aTimeOutIsThrownWithItsReason() {
        ObserverRig rig;
        auto observed = start(rig.observer().observeTask(TaskCancellationToken::never(), WorkbenchTaskOwner::user(), 41,
                                                         WorkbenchRecoverableTaskType::assetImageGeneration));
        // Two waits complete the three rounds, all answered with running, which uses up the
        // supervisor's allowance.
        rig.runRounds(2);
        QVERIFY(observed.isDone() && observed.hasError());
        QCOMPARE(rig.source->calls, 3);
        QCOMPARE(taskObserverFailureOf(observed.error()),
                 QStringLiteral("UnavailableFailure: Workbench task observation stopped: timedOut."));
        try {
            std::rethrow_exception(observed.error());
        } catch (const AppFailure& failure) {
            // Copying by this type drops the derived class, so the stop reason has to live in the
            // AppFailure part for observationStopOf() to find it.
            const AppFailure copy = failure; // as the scheduler carries it
            QCOMPARE(observationStopOf(copy), std::optional(Reason::timedOut));
            QCOMPARE(userFacingStop(*observationStopOf(copy))->message,
                     QStringLiteral("任务仍在处理中，请稍后在项目中查看"));
        }
        // The same failure type without an attached reason gives no stop, so the reason is not
        // derived from the failure kind.
        QVERIFY(!observationStopOf(UnavailableFailure(QStringLiteral("Workbench task supervisor is unavailable."))));
    }

    // Only the time-out, an ownership mismatch and a gone supervisor are thrown; the other stops are answers.
    void stopsThatAreThrownAndStopsThatAreReturned() {
        ObserverRig rig;
        // The very first fetch takes this status, so draining without moving the clock is enough
        // to end the observation.
        rig.source->queued = {SupervisedTaskStatus::unknown};
        auto unsupported = start(rig.observer().observeTask(TaskCancellationToken::never(), WorkbenchTaskOwner::user(),
                                                            61, WorkbenchRecoverableTaskType::assetImageGeneration));
        drain(rig.clock);
        QVERIFY(unsupported.isDone() && !unsupported.hasError());
        QCOMPARE(unsupported.peek().stopReason(), std::optional(Reason::unsupportedRemoteStatus));

        // The queue is empty again, so task 62 is answered with running and this observation stays
        // open for the two checks below.
        auto followed = start(rig.observer().observeTask(TaskCancellationToken::never(), WorkbenchTaskOwner::user(), 62,
                                                         WorkbenchRecoverableTaskType::assetImageGeneration));
        drain(rig.clock);
        // Task 62 is already followed for the user. Asking for it on behalf of project 7 fails
        // this call alone and leaves the first observation running.
        auto otherOwner =
            start(rig.observer().observeTask(TaskCancellationToken::never(), WorkbenchTaskOwner::project(7), 62,
                                             WorkbenchRecoverableTaskType::assetImageGeneration));
        drain(rig.clock);
        QVERIFY(otherOwner.isDone() && otherOwner.hasError());
        QCOMPARE(taskObserverFailureOf(otherOwner.error()),
                 QStringLiteral("UnavailableFailure: Workbench task observation stopped: ownershipMismatch."));
        QVERIFY(!followed.isDone());

        // The supervisor going away ends an observation in progress as detached, an answer.
        rig.supervisor->dispose();
        drain(rig.clock);
        QVERIFY(followed.isDone() && !followed.hasError());
        QCOMPARE(followed.peek().stopReason(), std::optional(Reason::detached));
    }

    void aTerminalSnapshotIsReturnedWithItsProgress() {
        ObserverRig rig;
        // Pending answers the round at 0 s and success the one at 30 s, so a single wait reaches
        // the end.
        rig.source->queued = {SupervisedTaskStatus::pending, SupervisedTaskStatus::success};
        QList<SupervisedTaskStatus> seen;
        auto observed = start(rig.observer().observeTask(TaskCancellationToken::never(), WorkbenchTaskOwner::user(), 42,
                                                         WorkbenchRecoverableTaskType::scriptGeneration,
                                                         [&seen](const SupervisedTask& task) { seen << task.status; }));
        rig.runRounds(1);
        QVERIFY(observed.isDone() && !observed.hasError());
        QCOMPARE(observed.peek().task()->status, SupervisedTaskStatus::success);
        // The callback hears the pending snapshot before the final one, so progress is not limited
        // to the end result.
        QCOMPARE(seen.front(), SupervisedTaskStatus::pending);
    }

    // A cancelled token makes this observer leave at once; another observer of the task keeps polling.
    void aCancelledTokenLeavesAtOnce() {
        ObserverRig rig;
        TaskCancellationSignal signal;
        auto mine = start(rig.observer().observeTask(signal, WorkbenchTaskOwner::user(), 43,
                                                     WorkbenchRecoverableTaskType::assetImageGeneration));
        auto other = start(rig.observer().observeTask(TaskCancellationToken::never(), WorkbenchTaskOwner::user(), 43,
                                                      WorkbenchRecoverableTaskType::assetImageGeneration));
        // Both observers take part in the first round before one of them leaves, so the cancel
        // hits an observation in progress.
        drain(rig.clock);
        signal.cancel(QStringLiteral("left"));
        drain(rig.clock);
        QVERIFY(mine.isDone());
        QCOMPARE(taskObserverFailureOf(mine.error()),
                 QStringLiteral("CancelledFailure: Workbench task polling cancelled."));
        QVERIFY(!other.isDone());
        // The remaining observer still gets only running, so it ends by using up its rounds. Had
        // the cancel stopped the shared polling, it would stay open.
        rig.runRounds(2);
        QVERIFY(other.isDone());
        // Cancelled before the call: nothing is observed.
        const int calls = rig.source->calls;
        // No drain follows: the error is there as soon as the call returns, and the unchanged
        // fetch count shows that task 44 was never asked for.
        auto late = start(rig.observer().observeTask(signal, WorkbenchTaskOwner::user(), 44,
                                                     WorkbenchRecoverableTaskType::assetImageGeneration));
        QCOMPARE(taskObserverFailureOf(late.error()),
                 QStringLiteral("CancelledFailure: Workbench task polling cancelled."));
        QCOMPARE(rig.source->calls, calls);
    }

    void withoutASupervisorTheObserverThrowsAndTheWaiterSaysSo() {
        ManualClock clock;
        const WorkbenchTaskObserver observer(nullptr, &clock);
        // A null supervisor is refused before anything is awaited, so this result too is ready
        // without a drain.
        auto observed = start(observer.observeTask(TaskCancellationToken::never(), WorkbenchTaskOwner::user(), 1,
                                                   WorkbenchRecoverableTaskType::scriptGeneration));
        QCOMPARE(taskObserverFailureOf(observed.error()),
                 QStringLiteral("UnavailableFailure: Workbench task supervisor is unavailable."));
        // A disposed supervisor answers supervisorUnavailable, which is thrown too.
        ObserverRig rig;
        rig.supervisor->dispose();
        auto disposed = start(rig.observer().observeTask(TaskCancellationToken::never(), WorkbenchTaskOwner::user(), 2,
                                                         WorkbenchRecoverableTaskType::scriptGeneration));
        drain(rig.clock);
        QCOMPARE(taskObserverFailureOf(disposed.error()),
                 QStringLiteral("UnavailableFailure: Workbench task observation stopped: supervisorUnavailable."));
    }

    void thePersonalAssetWaiterNeverThrowsForAStop() {
        ObserverRig rig;
        // The cast gives the override the interface pointer instead of a ManualClock pointer, so
        // the waiter's timers run on the rig's clock.
        Scope scope({workbenchTaskSupervisorProvider.overrideWithValue(rig.supervisor),
                     timerSourceProvider.overrideWithValue(static_cast<TimerSource*>(&rig.clock))});
        const PersonalAssetTaskWaiter wait = scope.read(personalAssetTaskWaiterProvider);
        QList<PersonalAssetTaskProgress> seen;
        auto timedOut = start(wait(51, [&seen](const PersonalAssetTaskProgress& p) { seen << p; }));
        rig.runRounds(2);
        QVERIFY(timedOut.isDone() && !timedOut.hasError());
        // The time-out that the observer throws comes back here as a value: status unknown, with
        // the reason's name after "observation_" in the stage.
        QCOMPARE(timedOut.peek().status, PersonalAssetTaskStatus::unknown);
        QCOMPARE(timedOut.peek().stage, QStringLiteral("observation_timedOut"));
        // Progress is reported once a round, so three rounds of running give three entries.
        QCOMPARE(seen.size(), 3);
        QCOMPARE(seen.front().status, PersonalAssetTaskStatus::running);

        rig.source->queued = {SupervisedTaskStatus::pending, SupervisedTaskStatus::success};
        // Both callbacks write to this list; without clearing it, front() would still belong to
        // task 51.
        seen.clear();
        auto success = start(wait(52, [&seen](const PersonalAssetTaskProgress& p) { seen << p; }));
        rig.runRounds(1);
        QCOMPARE(success.peek().status, PersonalAssetTaskStatus::success);
        QCOMPARE(success.peek().stage, QStringLiteral("generating"));
        // A remote pending is shown as queued, while running keeps its name.
        QCOMPARE(seen.front().status, PersonalAssetTaskStatus::queued);

        // An override holding a null supervisor stands for the absence of one. The waiter then
        // answers at once through the stage text, and takes an empty progress callback.
        Scope empty({workbenchTaskSupervisorProvider.overrideWithValue(std::shared_ptr<WorkbenchTaskSupervisor>()),
                     timerSourceProvider.overrideWithValue(static_cast<TimerSource*>(&rig.clock))});
        auto none = start(empty.read(personalAssetTaskWaiterProvider)(53, {}));
        QCOMPARE(none.peek().stage, QStringLiteral("task_supervisor_unavailable"));
    }

    // Tracking two handles and changing each record bumps the counter once per track and once per change.
    void theHubCountsTracksAndChanges() {
        SchedulerRig rig;
        auto scheduler = rig.scheduler();
        Scope scope({sessionIdentityProvider.overrideWithValue(
            std::optional<SessionIdentity>(SessionIdentity{QStringLiteral("user-1"), 1}))});
        auto hub = scope.read(workbenchTaskSignalHubProvider);
        QCOMPARE(scope.read(taskRevisionCounterProvider), 0);
        QVERIFY(hub->tasksOfProject(7).isEmpty());
        ControlledWork first;
        ControlledWork second;
        const auto a = scheduler->enqueue(assetRequest(QStringLiteral("a")), first.forScheduler());
        const auto b = scheduler->enqueue(storyboardRequest(5), second.forScheduler());
        // Tracking signals at once, before the scheduler has run anything, so the counter reads 2
        // without a settle().
        hub->track(*a.handle);
        hub->track(*b.handle);
        QCOMPARE(scope.read(taskRevisionCounterProvider), 2);
        QCOMPARE(hub->tasksOfProject(7).size(), 2);
        // Tasks are listed in the order they were tracked, a before b.
        QCOMPARE(hub->tasksOfProject(7).front().id, a.handle->taskId());
        QVERIFY(hub->tasksOfProject(8).isEmpty());
        rig.settle(); // both start: one record change each
        QCOMPARE(scope.read(taskRevisionCounterProvider), 4);
        // Only the first task's record changes here, taking the counter from 4 to 5.
        first.finish();
        rig.settle();
        QCOMPARE(scope.read(taskRevisionCounterProvider), 5);
        // Dropping a stored handle is a change of its own, even though its task has already ended:
        // 5 becomes 6.
        hub->untrack(*a.handle);
        QCOMPARE(scope.read(taskRevisionCounterProvider), 6);
        hub->untrack(*a.handle); // no longer stored: nothing
        QCOMPARE(scope.read(taskRevisionCounterProvider), 6);
        // The hub finds the task by its id and passes the cancel on; an id it does not hold gives
        // false.
        QVERIFY(hub->cancelTask(b.handle->taskId()));
        QVERIFY(!hub->cancelTask(QStringLiteral("ai-task-999")));
        rig.settle();
        QVERIFY(b.handle->outcome().isDone());
        // Ending the cancelled task adds a single step, from 6 to 7.
        QCOMPARE(scope.read(taskRevisionCounterProvider), 7);

        // A listener added after disposal is never called; the counter outlives the hub.
        hub->dispose();
        int calls = 0;
        // Id 0 is the answer when nothing was registered.
        QCOMPARE(hub->addListener([&calls] { ++calls; }), quint64(0));
        ControlledWork third;
        const auto c = scheduler->enqueue(assetRequest(QStringLiteral("c")), third.forScheduler());
        // Tracking on a disposed hub has no effect: the third task is enqueued and settled, yet
        // the counter stays at 7.
        hub->track(*c.handle);
        rig.settle();
        QCOMPARE(calls, 0);
        QCOMPARE(scope.read(taskRevisionCounterProvider), 7);
        // The third task is still waiting for its end. Disposing the scheduler and settling once
        // more winds it up while the rig's clock and dispatcher exist.
        scheduler->dispose();
        rig.settle();
    }

    // A handle tracked again under the same id replaces the earlier one, whose events are ignored.
    void aReplacedHandleNoLongerSignals() {
        SchedulerRig rig;
        auto scheduler = rig.scheduler();
        // Created directly, without a scope, so that a plain listener does the counting in place
        // of the revision counter.
        auto hub = WorkbenchTaskSignalHub::create();
        int calls = 0;
        hub->addListener([&calls] { ++calls; });
        ControlledWork work;
        const auto a = scheduler->enqueue(assetRequest(QStringLiteral("a")), work.forScheduler());
        hub->track(*a.handle);
        hub->track(*a.handle);
        // Each track() call signals, even for a handle already stored, but only one entry remains.
        QCOMPARE(calls, 2);
        QCOMPARE(hub->trackedCount(), 1);
        rig.settle();
        // The start is heard once, giving 3. Had the first subscription stayed active, the same
        // change would have given 4.
        QCOMPARE(calls, 3);
        scheduler->dispose();
        rig.settle();
    }
};

MZ_TEST(TaskObserverTest)
#include "TaskObserverTest.moc"
