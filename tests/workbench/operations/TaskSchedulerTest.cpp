/*
 * Tests the task scheduler on a hand-moved clock with work that ends only when a test says so. A
 * case enqueues requests, calls settle() or advance() to let pending steps and timers run, then
 * reads the handles, the work, the governor's counts and the recorded diagnostics. Between such
 * calls a test sees the state before the scheduler has reacted, so their order matters. Most cases
 * build their own rig; the last one builds the scheduler through providers, and two schedulers
 * share one governor where slots are contested.
 */
#include "SchedulerTestSupport.h"

#include "core/result/Diagnostics.h"

using namespace mz;
using namespace mz::test;
using namespace std::chrono_literals;

namespace {
using Kind = WorkbenchTaskEnqueueResult::Kind;

// Pairs the test's control over the work with the scheduler's answer. handle() and status()
// dereference result.handle unchecked, so call them only for a result that has a handle; for
// refused requests the tests look at result.kind alone.
struct Enqueued {
    ControlledWork work;
    WorkbenchTaskEnqueueResult result;
    const WorkbenchAiTaskHandle& handle() const { return *result.handle; }
    WorkbenchAiTaskStatus status() const { return result.handle->record().status; }
};

// The Enqueued is returned by value and often stored in a growing vector, so the tests count on a
// moved ControlledWork still steering the callable that the scheduler received from it.
Enqueued enqueue(WorkbenchTaskScheduler& scheduler, const WorkbenchAiTaskRequest& request) {
    Enqueued enqueued;
    enqueued.result = scheduler.enqueue(request, enqueued.work.forScheduler());
    return enqueued;
}

// The outcome once it completed; the test fails on a missing one.
WorkbenchAiTaskOutcome outcomeOf(const Enqueued& task) {
    const auto future = task.handle().outcome();
    // A throw is used because QVERIFY leaves a function without a value, which does not fit one
    // that returns an outcome. Checking isDone() first keeps peek() to a finished future.
    if (!future.isDone())
        throw std::runtime_error("outcome not completed");
    return future.peek();
}

// An outcome without a failure gives an empty string, so comparing a successful task with an
// expected text fails the comparison instead of dereferencing an absent failure.
QString failureMessage(const WorkbenchAiTaskOutcome& outcome) {
    return outcome.failure ? outcome.failure->message() : QString();
}
} // namespace

// Qt Test calls each private slot as a case, and runs a slot with a matching _data slot once per
// row. Because Q_OBJECT stands in a .cpp file, the .moc include at the end is needed.
class TaskSchedulerTest : public QObject {
    Q_OBJECT

private slots:
    void anAcceptedTaskRunsWithItsRunContextAndCompletes() {
        // Declared before the scheduler: locals are destroyed in reverse order, so the rig
        // outlives the scheduler built from it.
        SchedulerRig rig;
        auto scheduler = rig.scheduler();
        auto task = enqueue(*scheduler, assetRequest(QStringLiteral("a")));
        QCOMPARE(task.result.kind, Kind::accepted);
        QCOMPARE(task.handle().record().id, QStringLiteral("ai-task-1"));
        // enqueue() only accepts the task. It stays queued until settle() runs the pending steps,
        // which leaves room to subscribe before the first change.
        QCOMPARE(task.status(), WorkbenchAiTaskStatus::queued);
        QVERIFY(task.handle().record().createdAt == rig.clock.now());

        // The list ends up as running, completed. The queued state predates the subscription and
        // is not replayed to it.
        std::vector<WorkbenchAiTaskStatus> seen;
        auto subscription = task.handle().subscribeRecords(
            [&seen](const WorkbenchAiTaskRecord& record) { seen.push_back(record.status); });
        rig.settle();
        QCOMPARE(task.work.calls(), 1);
        QCOMPARE(task.status(), WorkbenchAiTaskStatus::running);
        QVERIFY(task.handle().record().startedAt == rig.clock.now());
        // The context carries what the run was given: a deadline 20 minutes after the start, a 2
        // second poll interval and the normalized form of the request. waited is false because the
        // lane was empty and a slot was free.
        const auto& context = *task.work.context();
        QVERIFY(context.deadline == rig.clock.now() + 20min);
        QVERIFY(context.pollInterval == 2s);
        QVERIFY(!context.waited);
        QCOMPARE(context.identity->userId, QStringLiteral("user-1"));
        QCOMPARE(context.request, normalizeTaskRequest(assetRequest(QStringLiteral("a"))));

        task.work.finish(std::any(QStringLiteral("done")));
        rig.settle();
        QCOMPARE(task.status(), WorkbenchAiTaskStatus::completed);
        const auto outcome = outcomeOf(task);
        QVERIFY(outcome.isSucceeded());
        QCOMPARE(outcome.valueAs<QString>(), std::optional<QString>(QStringLiteral("done")));
        QCOMPARE(seen, (std::vector{WorkbenchAiTaskStatus::running, WorkbenchAiTaskStatus::completed}));
        // Ending a task closes its record stream and makes it uncancellable, and once its work has
        // ended too the scheduler forgets it.
        QVERIFY(task.handle().recordsClosed());
        QVERIFY(!task.handle().canCancel());
        QCOMPARE(scheduler->knownTaskCount(), 0);
    }

    void theNinthQueuedTaskOfALaneIsRefusedButAnotherLaneStillAccepts() {
        SchedulerRig rig;
        auto scheduler = rig.scheduler();
        std::vector<Enqueued> tasks;
        tasks.push_back(enqueue(*scheduler, assetRequest(QStringLiteral("running"))));
        // Settling here moves the first task from queued to running, so the eight that follow fill
        // the queue by themselves: 1 running + 8 queued = 9 accepted, and the next one is refused.
        rig.settle();
        for (int i = 0; i < 8; ++i)
            tasks.push_back(enqueue(*scheduler, assetRequest(QStringLiteral("q%1").arg(i))));
        for (const auto& task : tasks)
            QCOMPARE(task.result.kind, Kind::accepted);
        // The refusal belongs to the lane, not to the scheduler: right after it a storyboard
        // request, which has another lane key, is still accepted.
        QCOMPARE(enqueue(*scheduler, assetRequest(QStringLiteral("ninth"))).result.kind, Kind::rejected);
        QCOMPARE(enqueue(*scheduler, storyboardRequest(1)).result.kind, Kind::accepted);
    }

    void theThirtyThirdKnownTaskOfAnOwnerIsRefusedEvenInAnEmptyLane() {
        SchedulerRig rig;
        auto scheduler = rig.scheduler();
        std::vector<Enqueued> tasks;
        // Each episode has its own lane, so no lane comes near its queue limit and only the total
        // of known tasks can cause the refusals below.
        for (int episode = 1; episode <= 32; ++episode)
            tasks.push_back(enqueue(*scheduler, storyboardRequest(episode)));
        rig.settle();
        for (const auto& task : tasks)
            QCOMPARE(task.result.kind, Kind::accepted);
        // Known tasks include running and queued ones alike. At 32 even an asset request, whose
        // lane is empty, is refused.
        QCOMPARE(scheduler->knownTaskCount(), 32);
        QCOMPARE(enqueue(*scheduler, storyboardRequest(33)).result.kind, Kind::rejected);
        QCOMPARE(enqueue(*scheduler, assetRequest(QStringLiteral("x"))).result.kind, Kind::rejected);
        // The first task is running by now, so finishing its work ends it and lowers the count
        // from 32 to 31, which makes room for exactly the one request below.
        tasks[0].work.finish();
        rig.settle();
        QCOMPARE(enqueue(*scheduler, storyboardRequest(33)).result.kind, Kind::accepted);
    }

    void theSameTaskTwiceIsADuplicateUntilItsExecutionIsReleased() {
        SchedulerRig rig;
        auto scheduler = rig.scheduler();
        // The second argument is the grid and is part of the identity key, which ends in "grid:2"
        // here. A request with grid 3 therefore gets another key and is accepted although the
        // asset is the same.
        auto first = enqueue(*scheduler, assetRequest(QStringLiteral("a"), 2));
        QCOMPARE(enqueue(*scheduler, assetRequest(QStringLiteral("a"), 2)).result.kind, Kind::duplicate);
        // A different grid is a different task.
        QCOMPARE(enqueue(*scheduler, assetRequest(QStringLiteral("a"), 3)).result.kind, Kind::accepted);
        rig.settle();
        // Moving from queued to running does not free the identity, so the repeated request is
        // still a duplicate.
        QCOMPARE(enqueue(*scheduler, assetRequest(QStringLiteral("a"), 2)).result.kind, Kind::duplicate);

        // Ended, but its work ignores the cancel: still known until the grace period releases it.
        QVERIFY(first.handle().cancel());
        rig.settle();
        QCOMPARE(first.status(), WorkbenchAiTaskStatus::cancelled);
        QCOMPARE(enqueue(*scheduler, assetRequest(QStringLiteral("a"), 2)).result.kind, Kind::duplicate);
        // The task counted as cancelled before this step; what changes after 5 seconds is that its
        // unfinished execution is released. Only then can the same identity be enqueued again.
        rig.advance(5s);
        QCOMPARE(enqueue(*scheduler, assetRequest(QStringLiteral("a"), 2)).result.kind, Kind::accepted);
    }

    void lanesRunInParallelOrInSeriesAsTheirKeysSay_data() {
        QTest::addColumn<WorkbenchAiTaskRequest>("first");
        QTest::addColumn<WorkbenchAiTaskRequest>("second");
        QTest::addColumn<bool>("parallel");
        // Starts from a storyboard request and changes its type, target and lane. Both videos
        // belong to one project, and the video lane key holds just the project, so different
        // targets still share a lane.
        auto video = [](const QString& target) {
            WorkbenchAiTaskRequest request = storyboardRequest(1, target);
            request.taskType = WorkbenchAiTaskType::storyboardRegeneration;
            request.targetType = WorkbenchAiTaskTargetType::storyboard;
            request.lane = WorkbenchAiTaskQueueLane::storyboardVideo;
            return request;
        };
        QTest::newRow("storyboards of two episodes") << storyboardRequest(1) << storyboardRequest(2) << true;
        // Both requests map to the key of the same project and episode, so the differing targets
        // do not let them run side by side. In the row above the episodes differ, and so do the
        // keys.
        QTest::newRow("two storyboards of one episode")
            << storyboardRequest(1, QStringLiteral("a")) << storyboardRequest(1, QStringLiteral("b")) << false;
        // Asset images share the key "owner-global", which has no target in it, so two different
        // assets still run one after the other.
        QTest::newRow("two asset images")
            << assetRequest(QStringLiteral("a")) << assetRequest(QStringLiteral("b")) << false;
        QTest::newRow("asset image and storyboard")
            << assetRequest(QStringLiteral("a")) << storyboardRequest(1) << true;
        QTest::newRow("two shot videos") << video(QStringLiteral("s1")) << video(QStringLiteral("s2")) << false;
        QTest::newRow("shot video and storyboard") << video(QStringLiteral("s1")) << storyboardRequest(1) << true;
    }
    void lanesRunInParallelOrInSeriesAsTheirKeysSay() {
        QFETCH(WorkbenchAiTaskRequest, first);
        QFETCH(WorkbenchAiTaskRequest, second);
        QFETCH(bool, parallel);
        SchedulerRig rig;
        auto scheduler = rig.scheduler();
        auto one = enqueue(*scheduler, first);
        auto two = enqueue(*scheduler, second);
        rig.settle();
        QVERIFY(one.work.started());
        // With four slots free, two tasks can't be held up by the governor. Whether the second has
        // started depends on the lane keys alone.
        QCOMPARE(two.work.started(), parallel);
        // Ending the first task lets a serial second one start. In the parallel rows the second is
        // already running, so the check below holds for both kinds of row.
        one.work.finish();
        rig.settle();
        QVERIFY(two.work.started());
        // A task that queued behind another in its lane knows it waited.
        QCOMPARE(two.work.context()->waited, !parallel);
    }

    void theLaneKeysAreTheOnesTheStepsShare() {
        // The episode is set to 4 but does not appear in the video key, while the storyboard key
        // includes it.
        WorkbenchAiTaskRequest video = storyboardRequest(4);
        video.lane = WorkbenchAiTaskQueueLane::storyboardVideo;
        QCOMPARE(laneKeyOf(video), QStringLiteral("storyboard-video:7"));
        QCOMPARE(laneKeyOf(storyboardRequest(4)), QStringLiteral("storyboard:7:episode:4"));
        WorkbenchAiTaskRequest noEpisode = storyboardRequest(4, QStringLiteral("ep-x"));
        // Without an episode id the target id takes its place in the key, so such storyboards are
        // still kept apart by target.
        noEpisode.episodeId.reset();
        QCOMPARE(laneKeyOf(noEpisode), QStringLiteral("storyboard:7:episode:ep-x"));
        QCOMPARE(laneKeyOf(assetRequest(QStringLiteral("a"))), QStringLiteral("owner-global"));
        // The key joins project, copy, task type, target type, target and grid. Parts that are not
        // set are left out with their labels, as the project request below shows: it has neither
        // copy nor grid, so its key is just "9:assetExtraction:project:9".
        QCOMPARE(identityKeyOf(assetRequest(QStringLiteral("a"), 2)),
                 QStringLiteral("7:copy:3:assetGridRegeneration:assetGrid:a:grid:2"));
        WorkbenchAiTaskRequest project;
        project.projectId = 9;
        project.targetId = QStringLiteral("9");
        QCOMPARE(identityKeyOf(project), QStringLiteral("9:assetExtraction:project:9"));
    }

    void aQueuedTaskThatIsCancelledNeverRunsAndTheNextOneStarts() {
        SchedulerRig rig;
        auto scheduler = rig.scheduler();
        auto running = enqueue(*scheduler, assetRequest(QStringLiteral("a")));
        auto cancelled = enqueue(*scheduler, assetRequest(QStringLiteral("b")));
        auto next = enqueue(*scheduler, assetRequest(QStringLiteral("c")));
        rig.settle();
        // The middle task is cancelled while the first still holds the lane, so its work has not
        // been called and there is no execution to wait for.
        QVERIFY(cancelled.handle().cancel());
        rig.settle();
        QCOMPARE(cancelled.status(), WorkbenchAiTaskStatus::cancelled);
        // The record carries the text shown to the user, while the outcome and the cancel reason
        // carry the internal English one. The two are checked separately and must not be swapped.
        QCOMPARE(cancelled.handle().record().message, std::optional<QString>(QStringLiteral("任务已取消")));
        const auto outcome = outcomeOf(cancelled);
        QVERIFY(outcome.isCancelled());
        QCOMPARE(failureMessage(outcome), QStringLiteral("Workbench AI task cancelled."));
        QCOMPARE(cancelled.handle().cancelReason()->message(), QStringLiteral("Workbench AI task cancelled."));
        // A second cancel returns false because the task has already ended.
        QVERIFY(!cancelled.handle().cancel());

        running.work.finish();
        rig.settle();
        // The lane skips the cancelled entry and goes straight to the third task. That one is
        // running and is the only task still known.
        QCOMPARE(cancelled.work.calls(), 0);
        QCOMPARE(next.work.calls(), 1);
        QCOMPARE(scheduler->knownTaskCount(), 1);
    }

    void aTaskCancelledFromItsRunningRecordNeverRunsItsWork() {
        SchedulerRig rig;
        auto scheduler = rig.scheduler();
        auto task = enqueue(*scheduler, assetRequest(QStringLiteral("a")));
        auto next = enqueue(*scheduler, assetRequest(QStringLiteral("b")));
        // The callback captures its own copy of the handle and cancels from inside the
        // notification of the running record. The scheduler must therefore cope with a task ending
        // between its change to running and the call of its work.
        const WorkbenchAiTaskHandle handle = task.handle();
        auto subscription = handle.subscribeRecords([handle](const WorkbenchAiTaskRecord& record) {
            if (record.status == WorkbenchAiTaskStatus::running)
                handle.cancel();
        });
        rig.settle();
        QCOMPARE(task.status(), WorkbenchAiTaskStatus::cancelled);
        QCOMPARE(task.work.calls(), 0);
        // The cancelled task never began an execution, so the lane passes to the next one at once,
        // with no 5 second grace period.
        QVERIFY(next.work.started());
        QCOMPARE(scheduler->knownTaskCount(), 1);
        next.work.finish();
        // 21 minutes lies past the 20 minute run deadline. No timer may be left on the clock
        // afterwards, neither for the task that never ran its work nor for the finished one.
        rig.advance(21min);
        QCOMPARE(rig.clock.pendingTimers(), 0);
        QCOMPARE(scheduler->knownTaskCount(), 0);
    }

    void aRunningTaskPastItsDeadlineIsCancelledAndKeepsItsLaneUntilReleased() {
        SchedulerRig rig;
        auto scheduler = rig.scheduler();
        auto slow = enqueue(*scheduler, assetRequest(QStringLiteral("slow")));
        auto next = enqueue(*scheduler, assetRequest(QStringLiteral("next")));
        rig.settle();
        // Stops one millisecond short of the deadline, then steps onto it, which pins the limit at
        // exactly 20 minutes after the start.
        rig.advance(20min - 1ms);
        QCOMPARE(slow.status(), WorkbenchAiTaskStatus::running);
        rig.advance(1ms);
        QCOMPARE(slow.status(), WorkbenchAiTaskStatus::cancelled);
        const auto outcome = outcomeOf(slow);
        QVERIFY(outcome.isCancelled());
        QCOMPARE(failureMessage(outcome), QStringLiteral("Workbench AI task run deadline exceeded."));
        // The work learns of the deadline through the cancellation in its context. The task's
        // status changes without waiting for the work to react.
        QVERIFY(slow.work.context()->cancellation.isCancelled());
        // The work ignores the cancel: the lane stays busy for the grace period, then the execution detaches.
        rig.advance(5s - 1ms);
        QVERIFY(!next.work.started());
        // At 20 minutes and 5 seconds the lane is released. The slow work has still not ended, so
        // the governor counts it as one detached execution.
        rig.advance(1ms);
        QVERIFY(next.work.started());
        QCOMPARE(rig.governor->snapshot().detachedExecutions, 1);
        QVERIFY(next.work.context()->waited);
    }

    void aCancelledTaskWhoseWorkEndsInTimeFreesItsLaneAtOnce() {
        SchedulerRig rig;
        auto scheduler = rig.scheduler();
        auto first = enqueue(*scheduler, assetRequest(QStringLiteral("a")));
        auto next = enqueue(*scheduler, assetRequest(QStringLiteral("b")));
        rig.settle();
        // The status changes at once, but the lane stays taken while the work is running, which is
        // why the next task has not started after the settle.
        first.handle().cancel();
        rig.settle();
        QVERIFY(!next.work.started());
        // The work ends by itself before any time passes, so the lane is free without the clock
        // moving and nothing is counted as detached.
        first.work.fail(CancelledFailure(QStringLiteral("Workbench AI task cancelled.")));
        rig.settle();
        QVERIFY(next.work.started());
        QCOMPARE(rig.governor->snapshot().detachedExecutions, 0);
    }

    void noTaskStartsOrIsAcceptedWhileFourDetachedExecutionsFinish() {
        SchedulerRig rig;
        auto scheduler = rig.scheduler();
        std::vector<Enqueued> stuck;
        // Four tasks in four lanes take all four slots. The fifth has a lane to itself and waits
        // for a slot only.
        for (int episode = 1; episode <= 4; ++episode)
            stuck.push_back(enqueue(*scheduler, storyboardRequest(episode)));
        auto waiting = enqueue(*scheduler, storyboardRequest(5));
        rig.settle();
        QVERIFY(!waiting.work.started());
        for (auto& task : stuck)
            task.handle().cancel();
        rig.advance(5s);
        // After the grace period the slots themselves are given back, yet four detached executions
        // keep new work from starting and make enqueue() reject. The limit guards against work
        // piling up that ignores its cancel.
        QCOMPARE(rig.governor->snapshot().detachedExecutions, 4);
        QVERIFY(!waiting.work.started());
        QCOMPARE(enqueue(*scheduler, storyboardRequest(6)).result.kind, Kind::rejected);

        // One of the four really ends, leaving three detached. That is enough both to start the
        // waiting task and to accept a new one.
        stuck[0].work.finish();
        rig.settle();
        QVERIFY(waiting.work.started());
        QCOMPARE(enqueue(*scheduler, storyboardRequest(6)).result.kind, Kind::accepted);
    }

    void aRefusedSchedulerTakesTheNextTurnBeforeTheOwnerOfTheSlots() {
        SchedulerRig rig;
        auto busy = rig.scheduler(QStringLiteral("user-1:1"));
        auto other = rig.scheduler(QStringLiteral("user-2:1"));
        std::vector<Enqueued> held;
        // The first owner takes all four slots, so the second scheduler's request is accepted but
        // can't start. It joins the governor's queue for turns.
        for (int episode = 1; episode <= 4; ++episode)
            held.push_back(enqueue(*busy, storyboardRequest(episode)));
        rig.settle();
        QCOMPARE(rig.governor->activeCount(), 4);
        auto refused = enqueue(*other, storyboardRequest(1));
        rig.settle();
        QVERIFY(!refused.work.started());
        QVERIFY(other->isWaitingForTurn());
        // The owner of the slots queues behind the scheduler that was refused first.
        auto later = enqueue(*busy, storyboardRequest(5));
        rig.settle();
        QVERIFY(busy->isWaitingForTurn());

        // One slot comes back, and it came from the busy scheduler. It still goes to the other
        // one, which asked first, so the owner that freed a slot can't simply take it again.
        held[0].work.finish();
        rig.settle();
        QVERIFY(refused.work.started());
        QVERIFY(!later.work.started());
        QVERIFY(refused.work.context()->waited);
        // The second returned slot serves the scheduler that queued behind. With nobody left
        // waiting, the turn queue is empty.
        held[1].work.finish();
        rig.settle();
        QVERIFY(later.work.started());
        QVERIFY(!rig.governor->isTurnQueueBusy());
        QCOMPARE(rig.governor->snapshot().ownerCounts.value(QStringLiteral("user-2:1")), 1);
    }

    void schedulersWaitingForTurnsStartOneTaskPerTurn() {
        SchedulerRig rig;
        auto first = rig.scheduler(QStringLiteral("user-1:1"));
        auto second = rig.scheduler(QStringLiteral("user-2:1"));
        std::vector<Enqueued> held;
        for (int episode = 1; episode <= 4; ++episode)
            held.push_back(enqueue(*first, storyboardRequest(episode)));
        rig.settle();
        // One settle after the three requests puts the first scheduler ahead of the second in the
        // turn queue. The second has two tasks ready but takes a single place.
        auto firstMore = enqueue(*first, storyboardRequest(5));
        auto secondA = enqueue(*second, storyboardRequest(1));
        auto secondB = enqueue(*second, storyboardRequest(2));
        rig.settle();
        // Two slots come back at once; the turns alternate in queue order.
        held[0].work.finish();
        held[1].work.finish();
        rig.settle();
        QVERIFY(firstMore.work.started());
        QVERIFY(secondA.work.started());
        // Two slots serve two turns: one task for the first scheduler, one for the second. The
        // second's other task needs a further turn, which comes with the third slot.
        QVERIFY(!secondB.work.started());
        held[2].work.finish();
        rig.settle();
        QVERIFY(secondB.work.started());
    }

    // Each row names a kind of failure, the status it leads to, the text on the record, and
    // whether diagnostics hear of it. An ordinary exception is reported as unexpected; network and
    // cancelled failures are expected and are not.
    void failuresOfTheWorkEndTheTask_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("reported");
        QTest::newRow("plain error") << 0 << int(WorkbenchAiTaskStatus::failed)
                                     << QStringLiteral("Unexpected workbench task failure.") << true;
        QTest::newRow("network failure") << 1 << int(WorkbenchAiTaskStatus::failed)
                                         << QStringLiteral("网络连接失败，请检查网络后重试") << false;
        QTest::newRow("cancelled failure")
            << 2 << int(WorkbenchAiTaskStatus::cancelled) << QStringLiteral("任务已取消") << false;
    }
    void failuresOfTheWorkEndTheTask() {
        QFETCH(int, kind);
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(bool, reported);
        SchedulerRig rig;
        auto scheduler = rig.scheduler();
        auto task = enqueue(*scheduler, assetRequest(QStringLiteral("a")));
        rig.settle();
        if (kind == 0)
            task.work.fail(std::runtime_error("disk on fire"));
        else if (kind == 1)
            task.work.fail(NetworkFailure(QStringLiteral("offline")));
        else
            task.work.fail(CancelledFailure(QStringLiteral("gave up")));
        rig.settle();
        QCOMPARE(task.status(), static_cast<WorkbenchAiTaskStatus>(status));
        QCOMPARE(task.handle().record().message, std::optional<QString>(message));
        QCOMPARE(rig.diagnostics->unexpected.size(), size_t(reported ? 1 : 0));
        const auto outcome = outcomeOf(task);
        // For an ordinary exception the outcome shows a fixed message, and the original text "disk
        // on fire" survives in the stack trace. A network failure keeps its own kind.
        if (kind == 0) {
            QCOMPARE(outcome.failure->kind(), AppFailureKind::unexpected);
            QCOMPARE(outcome.failure->message(), QStringLiteral("Unexpected workbench task failure."));
            QVERIFY(outcome.failure->stackTrace()->contains(QStringLiteral("disk on fire")));
        } else if (kind == 1) {
            QCOMPARE(outcome.failure->kind(), AppFailureKind::network);
        } else {
            QVERIFY(outcome.isCancelled());
            // The outcome keeps the text given by the work, while the record shows the standard
            // cancel message for the user.
            QCOMPARE(outcome.failure->message(), QStringLiteral("gave up"));
            // The reason came from the work: the task's own signal is not fired from here.
            QVERIFY(!task.work.context()->cancellation.isCancelled());
        }
        QCOMPARE(scheduler->knownTaskCount(), 0);
    }

    void theLegalTransitions_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<bool>("legal");
        // Names and table are indexed by the integer value of the status, so their order must
        // follow the enum. A new or moved enumerator means changing both.
        const char* names[] = {"queued", "running", "completed", "failed", "cancelled"};
        // Rows are the current status, columns the wanted one. Five of the 25 pairs are legal:
        // queued to running or cancelled, and running to completed, failed or cancelled. The empty
        // rows are all false, since an ended task can't change, not even to its own status.
        const bool table[5][5] = {{false, true, false, false, true}, {false, false, true, true, true}, {}, {}, {}};
        for (int from = 0; from < 5; ++from)
            for (int to = 0; to < 5; ++to)
                QTest::addRow("%s -> %s", names[from], names[to]) << from << to << table[from][to];
    }
    void theLegalTransitions() {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(bool, legal);
        QCOMPARE(
            canTransitionTaskStatus(static_cast<WorkbenchAiTaskStatus>(from), static_cast<WorkbenchAiTaskStatus>(to)),
            legal);
    }

    void anIllegalTransitionIsReportedAndChangesNothing() {
        SchedulerRig rig;
        auto scheduler = rig.scheduler();
        auto task = enqueue(*scheduler, assetRequest(QStringLiteral("a")));
        rig.settle();
        // Subscribes once the task is running, so the cancellation is the one record expected
        // here. Any further entry would mean that a refused transition had still been published.
        std::vector<WorkbenchAiTaskRecord> records;
        auto subscription = task.handle().subscribeRecords(
            [&records](const WorkbenchAiTaskRecord& record) { records.push_back(record); });
        task.handle().cancel();
        rig.settle();
        // The execution's cancelled result tries to end the ended task again: refused and reported.
        QCOMPARE(rig.diagnostics->transitions.size(), size_t(1));
        QCOMPARE(rig.diagnostics->transitions[0].target, WorkbenchAiTaskStatus::cancelled);
        QCOMPARE(rig.diagnostics->transitions[0].current, WorkbenchAiTaskStatus::cancelled);
        QCOMPARE(rig.diagnostics->transitions[0].taskId, QStringLiteral("ai-task-1"));
        QCOMPARE(records.size(), size_t(1));
        // Work that finishes after its cancel changes nothing either.
        task.work.finish(std::any(1));
        rig.settle();
        QCOMPARE(task.status(), WorkbenchAiTaskStatus::cancelled);
        QCOMPARE(failureMessage(outcomeOf(task)), QStringLiteral("Workbench AI task cancelled."));
        QCOMPARE(records.size(), size_t(1));
        // The work ended without the clock reaching the grace period, so its execution is released
        // normally and the task is forgotten.
        QCOMPARE(scheduler->knownTaskCount(), 0);
    }

    void theDefaultDiagnosticsTexts() {
        // The wanted status comes first in the arguments and the current one second, but the text
        // reads from current to wanted.
        QCOMPARE(
            WorkbenchTaskDiagnostics::illegalTransitionText(WorkbenchAiTaskStatus::completed,
                                                            WorkbenchAiTaskStatus::cancelled, "ai-task-3"),
            std::optional<QString>(QStringLiteral("Illegal task transition for ai-task-3: cancelled -> completed")));
        // Cancelled to cancelled gives no text. It is what a cancelled task's own execution brings
        // about when it reports back, so the default sink stays quiet about it.
        QVERIFY(!WorkbenchTaskDiagnostics::illegalTransitionText(WorkbenchAiTaskStatus::cancelled,
                                                                 WorkbenchAiTaskStatus::cancelled, "ai-task-3"));
        QCOMPARE(WorkbenchTaskDiagnostics::unexpectedFailureText(WorkbenchAiTaskType::videoExport,
                                                                 WorkbenchAiTaskTargetType::export_),
                 QStringLiteral("Unexpected videoExport task failure for export"));

        QStringList lines;
        // setSink() returns the sink it replaces, which is put back before the comparison below.
        // QCOMPARE leaves the function when it fails, and the lambda would otherwise stay
        // installed with a reference to the destroyed list.
        const auto previous = diagnostics::setSink([&lines](const QString& line) { lines.append(line); });
        DefaultWorkbenchTaskDiagnostics sink;
        WorkbenchLaneStallReport report;
        report.owner = QStringLiteral("u:1");
        report.laneKey = QStringLiteral("owner-global");
        // This count of seconds is midnight UTC on 1 January 2026, so adding 25 minutes gives the
        // 00:25 in the expected line. The report has no active record, which prints as "null", and
        // its one default record makes queued=1.
        report.lastProgressAt = TimePoint(std::chrono::seconds(1'767'225'600));
        report.detectedAt = report.lastProgressAt + 25min;
        report.queued.append(WorkbenchAiTaskRecord{});
        sink.laneStalled(report);
        sink.illegalTransition(WorkbenchAiTaskStatus::cancelled, WorkbenchAiTaskStatus::cancelled, "ai-task-1");
        diagnostics::setSink(previous);
        // The list holds a single line: the stall was written, and the cancelled to cancelled
        // transition sent after it wrote nothing.
        QCOMPARE(lines, QStringList{QStringLiteral("Workbench lane stalled: owner=u:1, lane=owner-global, active=null, "
                                                   "queued=1, lastProgressAt=2026-01-01T00:00:00.000Z, "
                                                   "detectedAt=2026-01-01T00:25:00.000Z")});
    }

    void aLaneWithoutProgressIsReportedAtTwentyFiveMinutes() {
        SchedulerRig rig;
        WorkbenchTaskRunDeadline longRuns;
        // The default deadline of 20 minutes would cancel the task before the 25 minute stall
        // limit is reached. Two hours leaves it running for the whole test.
        longRuns.timeout = 2h;
        auto scheduler = rig.scheduler(QStringLiteral("user-1:1"), longRuns);
        auto stuck = enqueue(*scheduler, assetRequest(QStringLiteral("stuck")));
        auto behind = enqueue(*scheduler, assetRequest(QStringLiteral("behind")));
        rig.settle();
        // Nothing happens in the lane after this moment, so it is the last progress from which the
        // 25 minutes are counted.
        const TimePoint started = rig.clock.now();
        rig.advance(25min - 1ms);
        QVERIFY(rig.diagnostics->stalls.empty());
        rig.advance(1ms);
        QCOMPARE(rig.diagnostics->stalls.size(), size_t(1));
        const auto& report = rig.diagnostics->stalls[0];
        QCOMPARE(report.owner, QStringLiteral("user-1:1"));
        QCOMPARE(report.laneKey, QStringLiteral("owner-global"));
        QVERIFY(report.lastProgressAt == started);
        QVERIFY(report.detectedAt == started + 25min);
        QCOMPARE(report.active->id, stuck.handle().record().id);
        QCOMPARE(report.queued.size(), 1);
        QCOMPARE(report.queued[0].id, behind.handle().record().id);
        // Report only: nothing was cancelled, and the lane reports once.
        QCOMPARE(stuck.status(), WorkbenchAiTaskStatus::running);
        // This brings the quiet time to 55 minutes, still within the 2 hour deadline, and the
        // number of reports stays at one.
        rig.advance(30min);
        QCOMPARE(rig.diagnostics->stalls.size(), size_t(1));
    }

    void aLaneQuietWhileTheAppWasInTheBackgroundIsNotReported() {
        SchedulerRig rig;
        WorkbenchTaskRunDeadline longRuns;
        longRuns.timeout = 2h;
        auto scheduler = rig.scheduler(QStringLiteral("user-1:1"), longRuns);
        auto stuck = enqueue(*scheduler, assetRequest(QStringLiteral("stuck")));
        rig.settle();
        // The clock still moves 25 minutes, but time in the background is not held against the
        // lane. Once the app is back in front, another 25 quiet minutes bring the single report.
        rig.progress.foreground = false;
        rig.advance(25min);
        QVERIFY(rig.diagnostics->stalls.empty());
        rig.progress.foreground = true;
        rig.advance(25min);
        QCOMPARE(rig.diagnostics->stalls.size(), size_t(1));
    }

    void disposingCancelsEveryTaskAndRefusesNewOnes() {
        SchedulerRig rig;
        auto scheduler = rig.scheduler();
        auto running = enqueue(*scheduler, assetRequest(QStringLiteral("a")));
        auto queued = enqueue(*scheduler, assetRequest(QStringLiteral("b")));
        auto other = enqueue(*scheduler, storyboardRequest(1));
        rig.settle();
        scheduler->dispose();
        // Disposing twice is allowed, and the second call changes nothing that the checks below
        // can see.
        scheduler->dispose();
        rig.settle();
        // Covers a running task, one queued behind it and one running in another lane. All of them
        // end with the same reason.
        for (const auto* task : {&running, &queued, &other}) {
            QCOMPARE(task->status(), WorkbenchAiTaskStatus::cancelled);
            QCOMPARE(failureMessage(outcomeOf(*task)), QStringLiteral("Workbench task scheduler disposed"));
        }
        QCOMPARE(queued.work.calls(), 0);
        QVERIFY(running.work.context()->cancellation.isCancelled());
        QCOMPARE(enqueue(*scheduler, assetRequest(QStringLiteral("c"))).result.kind, Kind::rejected);
        // The running executions give their slots back after the grace period all the same.
        rig.advance(5s);
        QCOMPARE(rig.governor->activeCount(), 0);
        // Only the two tasks that had started can detach. The queued one never had an execution.
        QCOMPARE(rig.governor->snapshot().detachedExecutions, 2);
        running.work.finish();
        other.work.finish();
        rig.settle();
        // When both works have really ended, the governor keeps no entry for the disposed
        // scheduler's owner.
        QVERIFY(rig.governor->snapshot().ownerCounts.isEmpty());
    }

    void aBlankOwnerIsRefused() {
        SchedulerRig rig;
        // An owner made of spaces alone is refused with an exception when the scheduler is built,
        // before any task can be enqueued.
        QVERIFY_THROWS_EXCEPTION(ArgumentError, rig.scheduler(QStringLiteral("  ")));
    }

    void theProviderRebuildsTheSchedulerPerIdentityAndEpoch();
};

namespace {
// Shared by the provider and the test at file level. Assigning it notifies nobody, so each change
// has to be followed by scope.invalidate(testIdentityProvider) before the scheduler is read again.
std::optional<SessionIdentity> currentIdentity;
const Provider<std::optional<SessionIdentity>> testIdentityProvider{"testIdentityProvider",
                                                                    [](Ref&) { return currentIdentity; }};
} // namespace

void TaskSchedulerTest::theProviderRebuildsTheSchedulerPerIdentityAndEpoch() {
    // Clock and dispatcher are handed to the scope as raw pointers, so they are declared first and
    // outlive it.
    ManualClock clock;
    ManualUiDispatcher dispatcher;
    // The owner id is the trimmed user id and the number after it, so " user-9 " with 3 becomes
    // "user-9:3".
    currentIdentity = SessionIdentity{QStringLiteral(" user-9 "), 3};
    Scope scope({timerSourceProvider.overrideWithValue(&clock), clockProvider.overrideWithValue(&clock),
                 uiDispatcherProvider.overrideWithValue(&dispatcher),
                 sessionIdentityProvider.overrideWith([](Ref& ref) { return ref.watch(testIdentityProvider); })});
    const auto first = scope.read(workbenchTaskSchedulerProvider);
    QCOMPARE(first->ownerId(), QStringLiteral("user-9:3"));
    ControlledWork work;
    auto accepted = first->enqueue(assetRequest(QStringLiteral("a")), work.forScheduler());
    drain(clock, dispatcher);
    QVERIFY(work.started());

    // The user is the same and only the number changes. That alone must give a new scheduler,
    // dispose the old one and cancel its task.
    currentIdentity = SessionIdentity{QStringLiteral("user-9"), 4};
    scope.invalidate(testIdentityProvider);
    const auto second = scope.read(workbenchTaskSchedulerProvider);
    QVERIFY(second != first);
    QCOMPARE(second->ownerId(), QStringLiteral("user-9:4"));
    QVERIFY(first->isDisposed());
    QCOMPARE(accepted.handle->record().status, WorkbenchAiTaskStatus::cancelled);
    // Both schedulers share the one governor of the run.
    QCOMPARE(scope.read(workbenchExecutionGovernorProvider)->activeCount(), 1);
    ControlledWork next;
    auto fresh = second->enqueue(assetRequest(QStringLiteral("a")), next.forScheduler());
    // Ids are counted per scheduler, so the new one starts at 1 again. The same asset is no
    // duplicate either, because the new scheduler does not know the old one's tasks.
    QCOMPARE(fresh.handle->record().id, QStringLiteral("ai-task-1"));

    currentIdentity.reset();
    scope.invalidate(testIdentityProvider);
    // Without an identity there is still a scheduler, with an owner id that starts with
    // "anonymous:". The test leaves the rest of the id open.
    QVERIFY(scope.read(workbenchTaskSchedulerProvider)->ownerId().startsWith(QStringLiteral("anonymous:")));
    // Ends the first work and drains what that sets off while the scope, clock and dispatcher
    // still exist, and only then disposes the scope.
    work.finish();
    drain(clock, dispatcher);
    scope.dispose();
}

MZ_TEST(TaskSchedulerTest)
#include "TaskSchedulerTest.moc"
