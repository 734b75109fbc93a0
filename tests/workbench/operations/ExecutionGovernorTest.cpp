/*
 * Checks the governor that hands out execution slots, the queue that passes turns between its
 * users, and the watchdog that reports a quiet lane. An execution goes from acquired to executing
 * and ends as settled; if it is cancelled and its work outlasts the grace period, it passes
 * through cancelling to detached. Detaching gives the active slot back but takes one of four
 * detached places until the work really ends. On a handle, released() tells that the slot is free
 * and settled() that the work is over. Time is moved by hand through rig.advance() or
 * ManualClock::advance(), so limits are tested to the millisecond.
 */
#include "SchedulerTestSupport.h"

#include "features/workbench/operations/scheduler/GovernorTurnQueue.h"
#include "features/workbench/operations/scheduler/WorkbenchLaneWatchdog.h"

using namespace mz;
using namespace mz::test;
using namespace std::chrono_literals;

namespace {
// The test's ends of one execution: the work to finish, the signal to cancel, and the handle,
// which is empty when the governor refused. Tests use work and signal after the struct has moved
// into a vector, so both must share their state with what the governor received.
struct Acquired {
    ControlledWork work;
    TaskCancellationSignal cancellation;
    std::optional<PhysicalExecutionHandle> handle;
};

Acquired acquire(WorkbenchExecutionGovernor& governor, const QString& owner = QStringLiteral("owner-a")) {
    Acquired acquired;
    acquired.handle = governor.tryAcquire(owner, acquired.work.forGovernor(), acquired.cancellation);
    return acquired;
}

// The message of the future's error; empty when it has none.
QString executionGovernorErrorText(const SharedFuture<std::any>& future) {
    if (!future.hasError())
        return {};
    try {
        std::rethrow_exception(future.error());
    } catch (const Exception& error) {
        return error.message();
    } catch (...) {
        // An error of a foreign type gives a text of its own, so it cannot pass for "no error".
        return QStringLiteral("?");
    }
}

QCoro::Task<std::any> throwingWork() {
    throw StateError(QStringLiteral("boom"));
    // Never reached, but it makes this function a coroutine. Without it the throw would leave the
    // call itself instead of being stored in the returned task.
    co_return std::any();
}

struct FakeParticipant final : GovernorTurnParticipant {
    bool waiting = false;
    int turns = 0;
    bool isWaitingForTurn() const override { return waiting; }
    void receiveTurn() override {
        // Taking the turn ends the wait, so a test sets waiting again before it expects another
        // turn.
        waiting = false;
        ++turns;
    }
};
} // namespace

class ExecutionGovernorTest : public QObject {
    Q_OBJECT

private slots:
    void fourExecutionsHoldTheSlotsAndAFifthIsRefusedUntilOneSettles() {
        SchedulerRig rig;
        std::vector<Acquired> running;
        for (int i = 0; i < 4; ++i)
            running.push_back(acquire(*rig.governor));
        for (const auto& execution : running)
            QVERIFY(execution.handle);
        // All four slots are taken although no work has started yet: a slot counts from
        // tryAcquire() on, not from the first call of the work.
        QVERIFY(!acquire(*rig.governor).handle);
        rig.settle();
        for (const auto& execution : running) {
            QCOMPARE(execution.work.calls(), 1);
            QCOMPARE(execution.handle->state(), PhysicalExecutionState::executing);
        }
        QCOMPARE(rig.governor->snapshot().ownerCounts.value(QStringLiteral("owner-a")), 4);

        running[0].work.finish(std::any(42));
        rig.settle();
        QCOMPARE(std::any_cast<int>(running[0].handle->result().peek()), 42);
        QVERIFY(running[0].handle->released().isDone());
        QVERIFY(running[0].handle->settled().isDone());
        QCOMPARE(running[0].handle->state(), PhysicalExecutionState::settled);
        // Settling lowers the owner's count from 4 to 3 and opens one slot, which the next acquire
        // takes.
        QCOMPARE(rig.governor->snapshot().ownerCounts.value(QStringLiteral("owner-a")), 3);
        QVERIFY(acquire(*rig.governor).handle);
    }

    void theWorkStartsOnlyInAPostedCall() {
        SchedulerRig rig;
        auto execution = acquire(*rig.governor);
        // tryAcquire() only takes the slot and leaves the start for later, so the caller holds the
        // handle before its work runs and can still cancel it.
        QCOMPARE(execution.handle->state(), PhysicalExecutionState::acquired);
        QCOMPARE(execution.work.calls(), 0);
        rig.settle();
        QCOMPARE(execution.work.calls(), 1);
    }

    void aBlankOwnerIsRefused() {
        SchedulerRig rig;
        try {
            // Spaces alone count as blank, and the answer is an exception, not the empty handle
            // that stands for "no slot free".
            acquire(*rig.governor, QStringLiteral("  "));
            QFAIL("expected an argument error");
        } catch (const ArgumentError& error) {
            QCOMPARE(error.name(), QStringLiteral("ownerId"));
            QCOMPARE(error.message(), QStringLiteral("Must not be blank."));
        }
    }

    void anExecutionCancelledBeforeItsStartNeverRunsItsWork() {
        SchedulerRig rig;
        auto execution = acquire(*rig.governor);
        execution.cancellation.cancel(QStringLiteral("stop"));
        // No time has to pass here: with no work started there is nothing to wait for, so the
        // execution settles without a grace period and both the slot and the owner's count are
        // given back.
        rig.settle();
        QCOMPARE(execution.work.calls(), 0);
        QCOMPARE(executionGovernorErrorText(execution.handle->result()), QStringLiteral("stop"));
        QVERIFY(execution.handle->settled().isDone());
        QCOMPARE(rig.governor->activeCount(), 0);
        QVERIFY(rig.governor->snapshot().ownerCounts.isEmpty());
    }

    void failingWorkCarriesItsErrorAndSettles_data() {
        // Three moments at which work can fail: before it returns a task, inside a task that has
        // failed by the time it is returned, and after a wait. The governor has to end all three
        // alike, with the error in the result and the slot free.
        QTest::addColumn<int>("how");
        QTest::newRow("the call throws") << 0;
        QTest::newRow("the coroutine throws at once") << 1;
        QTest::newRow("the future fails later") << 2;
    }
    void failingWorkCarriesItsErrorAndSettles() {
        QFETCH(int, how);
        const bool throwsAtOnce = how != 2;
        SchedulerRig rig;
        ControlledWork later;
        WorkbenchExecutionGate::Work work = later.forGovernor();
        // The first lambda is no coroutine, so its throw hits whoever calls it; the second hands
        // back a task that already carries the error.
        if (how == 0)
            work = []() -> QCoro::Task<std::any> { throw StateError(QStringLiteral("boom")); };
        else if (how == 1)
            work = []() { return throwingWork(); };
        auto handle = rig.governor->tryAcquire(QStringLiteral("owner-a"), work, TaskCancellationSignal());
        rig.settle();
        if (!throwsAtOnce) {
            later.fail(StateError(QStringLiteral("boom")));
            rig.settle();
        }
        QVERIFY(handle->result().hasError());
        QVERIFY(executionGovernorErrorText(handle->result()).contains(QStringLiteral("boom")));
        QVERIFY(handle->settled().isDone());
        QCOMPARE(rig.governor->activeCount(), 0);
    }

    void aCancelledExecutionKeepsItsSlotForTheGracePeriodThenDetaches() {
        SchedulerRig rig;
        auto execution = acquire(*rig.governor);
        // Lets the work start first. A cancel before this point would settle the execution at once
        // and never reach the grace period.
        rig.settle();
        execution.cancellation.cancel(QStringLiteral("user"));
        rig.settle();
        // The result fails at once so the task can end; the slot stays taken.
        QCOMPARE(executionGovernorErrorText(execution.handle->result()), QStringLiteral("user"));
        QCOMPARE(execution.handle->state(), PhysicalExecutionState::cancelling);
        QVERIFY(!execution.handle->released().isDone());
        // The grace period is five seconds: after 4999 ms the slot is still held, and one more
        // millisecond gives it back.
        rig.advance(4999ms);
        QVERIFY(!execution.handle->released().isDone());
        QCOMPARE(rig.governor->activeCount(), 1);
        rig.advance(1ms);
        QVERIFY(execution.handle->released().isDone());
        QCOMPARE(execution.handle->state(), PhysicalExecutionState::detached);
        QCOMPARE(rig.governor->activeCount(), 0);
        QCOMPARE(rig.governor->snapshot().detachedExecutions, 1);
        // Still counted for its owner until its work is over.
        QCOMPARE(rig.governor->snapshot().ownerCounts.value(QStringLiteral("owner-a")), 1);
        QVERIFY(!execution.handle->settled().isDone());

        // Only the real end of the work removes a detached execution from the detached count and
        // from its owner's count.
        execution.work.finish();
        rig.settle();
        QVERIFY(execution.handle->settled().isDone());
        QCOMPARE(rig.governor->snapshot().detachedExecutions, 0);
        QVERIFY(rig.governor->snapshot().ownerCounts.isEmpty());
    }

    void workThatEndsWithinTheGracePeriodSettlesWithoutDetaching() {
        SchedulerRig rig;
        auto execution = acquire(*rig.governor);
        rig.settle();
        execution.cancellation.cancel(QStringLiteral("user"));
        rig.advance(2s);
        execution.work.finish();
        rig.settle();
        QCOMPARE(execution.handle->state(), PhysicalExecutionState::settled);
        // Runs well past the five seconds counted from the cancel: a grace period that is still
        // pending must not detach an execution that has settled.
        rig.advance(10s);
        QCOMPARE(rig.governor->snapshot().detachedExecutions, 0);
    }

    void fourDetachedExecutionsBlockEveryNewOneAndAFifthWaitsInTheDetachQueue() {
        SchedulerRig rig;
        std::vector<Acquired> executions;
        // These three fill three of the four detached places. Of the two executions cancelled
        // later, only one can then still detach.
        for (int i = 0; i < 3; ++i)
            executions.push_back(acquire(*rig.governor));
        rig.settle();
        for (auto& execution : executions)
            execution.cancellation.cancel(QStringLiteral("cancel"));
        rig.advance(5s);
        QTRY_COMPARE(rig.governor->snapshot().detachedExecutions, 3);
        // Detached executions hold no active slot, so four more are let in beside the three; they
        // become executions[3] to executions[6].
        for (int i = 0; i < 4; ++i)
            executions.push_back(acquire(*rig.governor));
        rig.settle();
        QCOMPARE(rig.governor->activeCount(), 4);
        executions[3].cancellation.cancel(QStringLiteral("cancel"));
        executions[4].cancellation.cancel(QStringLiteral("cancel"));
        rig.advance(5s);
        QCOMPARE(rig.governor->snapshot().detachedExecutions, 4);
        // The fifth cancelled one cannot detach: it waits, still holding its slot.
        QCOMPARE(rig.governor->detachQueueLength(), 1);
        QCOMPARE(executions[4].handle->state(), PhysicalExecutionState::cancelling);
        QVERIFY(!executions[4].handle->released().isDone());
        // Of the four active ones only executions[3] has left; executions[4] counts on while it
        // waits, together with the two that were not cancelled.
        QCOMPARE(rig.governor->activeCount(), 3);
        // Free active slots do not help while four detached executions finish.
        QVERIFY(!acquire(*rig.governor).handle);

        executions[0].work.finish();
        rig.settle();
        QCOMPARE(executions[4].handle->state(), PhysicalExecutionState::detached);
        QVERIFY(executions[4].handle->released().isDone());
        QCOMPARE(rig.governor->detachQueueLength(), 0);
        // The place freed by executions[0] went straight to the waiting one: 4 - 1 + 1 is still 4,
        // so new work stays refused.
        QCOMPARE(rig.governor->snapshot().detachedExecutions, 4);
        QVERIFY(!acquire(*rig.governor).handle);

        executions[1].work.finish();
        rig.settle();
        // With the detach queue empty nothing takes the freed place, and one place below four is
        // enough to let new work in.
        QCOMPARE(rig.governor->snapshot().detachedExecutions, 3);
        QVERIFY(acquire(*rig.governor).handle);
    }

    void theTurnQueueGrantsOneTurnAtATimeInOrder() {
        GovernorTurnQueue queue;
        auto first = std::make_shared<FakeParticipant>();
        auto second = std::make_shared<FakeParticipant>();
        auto gone = std::make_shared<FakeParticipant>();
        QVERIFY(!queue.isBusy());
        // With nobody waiting this must leave no turn open, or the first real participant would
        // find the queue taken.
        queue.grantNext();
        QVERIFY(!queue.isGranted());

        for (const auto& participant : {first, second}) {
            participant->waiting = true;
            queue.join(participant, false);
        }
        queue.join(first, true); // a member stays where it is
        gone->waiting = true;
        queue.join(gone, true);
        queue.leave(gone.get());
        // Two, not three or four: joining again added no second entry for first, and the one that
        // left is gone.
        QCOMPARE(queue.waitingCount(), 2);
        queue.grantNext();
        QCOMPARE(first->turns, 1);
        QVERIFY(queue.isGranted());
        // A turn is already out, so this does nothing; first has to release before second can be
        // served.
        queue.grantNext();
        QCOMPARE(second->turns, 0);

        // No execution was free: nobody else gets the turn until a slot comes back.
        queue.release(GovernorGrantResult::unavailable);
        QCOMPARE(second->turns, 0);
        QVERIFY(queue.isBusy());
        // Stands for the slot coming back: after an unavailable release, an outside call is what
        // moves the queue on.
        queue.grantNext();
        QCOMPARE(second->turns, 1);
        queue.release(GovernorGrantResult::acquired);
        QVERIFY(!queue.isBusy());

        // One that stopped waiting in the meantime is passed over.
        first->waiting = true;
        second->waiting = true;
        queue.join(first, false);
        queue.join(second, false);
        // Stops waiting without leaving the queue, so its entry is still there and the queue has
        // to ask isWaitingForTurn() before it grants.
        first->waiting = false;
        queue.grantNext();
        QCOMPARE(first->turns, 1);
        QCOMPARE(second->turns, 2);
    }

    void theWatchdogReportsAQuietLaneOnceAfterTwentyFiveMinutes() {
        ManualClock clock;
        WorkbenchForegroundProgress progress;
        std::vector<std::tuple<QString, TimePoint, TimePoint>> reports;
        WorkbenchLaneWatchdog watchdog(
            clock, clock, [&progress]() { return progress; },
            [&reports](const QString& lane, TimePoint last, TimePoint detected) {
                reports.emplace_back(lane, last, detected);
            });
        const TimePoint start = clock.now();
        watchdog.touch(QStringLiteral("owner-global"));
        clock.advance(10min);
        // Moves the deadline from minute 25 to minute 35. The report must then carry this touch as
        // the last sign of life and start + 35min as the time of detection.
        watchdog.touch(QStringLiteral("owner-global"));
        const TimePoint touched = clock.now();
        clock.advance(25min - 1ms);
        QVERIFY(reports.empty());
        clock.advance(1ms);
        QCOMPARE(reports.size(), size_t(1));
        QCOMPARE(std::get<0>(reports[0]), QStringLiteral("owner-global"));
        QVERIFY(std::get<1>(reports[0]) == touched);
        QVERIFY(std::get<2>(reports[0]) == start + 35min);
        QVERIFY(watchdog.isStalled(QStringLiteral("owner-global")));
        // A lane that stays quiet is reported once, not again after each further 25 minutes.
        clock.advance(2h);
        QCOMPARE(reports.size(), size_t(1));
        // The next touch re-arms it.
        watchdog.touch(QStringLiteral("owner-global"));
        clock.advance(25min);
        QCOMPARE(reports.size(), size_t(2));
    }

    void theWatchdogReArmsAfterTheBackgroundOrAResume_data() {
        QTest::addColumn<bool>("background");
        QTest::addColumn<qint64>("resumes");
        QTest::newRow("in the background") << true << qint64(0);
        QTest::newRow("resumed") << false << qint64(1);
    }
    void theWatchdogReArmsAfterTheBackgroundOrAResume() {
        QFETCH(bool, background);
        QFETCH(qint64, resumes);
        ManualClock clock;
        WorkbenchForegroundProgress progress;
        int reports = 0;
        WorkbenchLaneWatchdog watchdog(
            clock, clock, [&progress]() { return progress; },
            [&reports](const QString&, TimePoint, TimePoint) { ++reports; });
        watchdog.touch(QStringLiteral("lane"));
        progress.foreground = !background;
        // The touch saw a resume count of 0. In the second row it is 1 at the deadline, so the
        // quiet time may have been spent asleep and is not held against the lane.
        progress.resumeCount = resumes;
        clock.advance(25min);
        QCOMPARE(reports, 0);
        progress.foreground = true;
        // The new wait starts from the state found at the first deadline. The resume count stays
        // as it is this time, so a second full 25 minutes in the foreground does bring a report.
        clock.advance(25min);
        QCOMPARE(reports, 1);
    }

    void aForgottenOrDisposedLaneIsNeverReported() {
        ManualClock clock;
        int reports = 0;
        WorkbenchLaneWatchdog watchdog(clock, clock, {},
                                       [&reports](const QString&, TimePoint, TimePoint) { ++reports; });
        watchdog.touch(QStringLiteral("a"));
        watchdog.touch(QStringLiteral("b"));
        watchdog.forget(QStringLiteral("a"));
        QVERIFY(!watchdog.isWatching(QStringLiteral("a")));
        watchdog.dispose();
        // Touching after dispose() must not start a timer, which pendingTimers() confirms below.
        watchdog.touch(QStringLiteral("c"));
        clock.advance(1h);
        QCOMPARE(reports, 0);
        QCOMPARE(clock.pendingTimers(), 0);

        // Both callbacks may be left empty; a blank lane name is still refused with an exception.
        WorkbenchLaneWatchdog fresh(clock, clock, {}, {});
        QVERIFY_THROWS_EXCEPTION(ArgumentError, fresh.touch(QStringLiteral(" ")));
    }

    void theProviderGivesOneGovernorForTheWholeScope() {
        // Clock and dispatcher come before the scope because it gets raw pointers to them, so they
        // have to outlive it.
        ManualClock clock;
        ManualUiDispatcher dispatcher;
        Scope scope(
            {timerSourceProvider.overrideWithValue(&clock), uiDispatcherProvider.overrideWithValue(&dispatcher)});
        const auto governor = scope.read(workbenchExecutionGovernorProvider);
        QCOMPARE(scope.read(workbenchExecutionGovernorProvider).get(), governor.get());
        QVERIFY(governor->config() == WorkbenchTaskSchedulerConfig{});
    }
};

MZ_TEST(ExecutionGovernorTest)
#include "ExecutionGovernorTest.moc"
