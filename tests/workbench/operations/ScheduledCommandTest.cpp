/*
 * Tests the way of a paid command through the scheduler: its payload is frozen, the run waits in a
 * lane, the quote is reused or fetched again, and the body's outcome becomes a command result. The
 * scheduler tests build a rig with a manual clock and a controller harness, start the command,
 * settle the rig and peek at the result. Probe bodies and refreshers count their calls and can be
 * held open, so that a test can act in the middle of a run. Key k1 marks the quote in the request
 * and k2 a fresh one.
 */
#include "SchedulerTestSupport.h"
#include "support/TestSupport.h"
#include "workbench/core/WorkbenchTestController.h"

#include "core/network/HttpRequest.h"
#include "core/result/Exceptions.h"
#include "core/result/HttpError.h"
#include "features/workbench/core/commit/ScheduledTaskLeaseRegistry.h"
#include "features/workbench/operations/scheduler/ExecuteSchedulerCommand.h"
#include "features/workbench/operations/scheduler/WorkbenchAiTaskRequests.h"
#include "features/workbench/operations/tasks/PaidSubmission.h"
#include "features/workbench/operations/tasks/WorkbenchTaskObserver.h"
#include "features/workbench/operations/tasks/WorkbenchTaskSignalHub.h"

#include <QDateTime>

using namespace mz;
using namespace mz::test;
using namespace std::chrono_literals;

namespace {

using CommandResult = WorkbenchCommandResult<std::any>;

// A body that counts its calls, keeps what it received, and answers applied 42 at once or when the test lets it go.
struct BodyProbe {
    int calls = 0;
    std::optional<ScheduledCommandRun> run;
    std::optional<WorkbenchOperationContext> heldContext;
    // Starts at -1 so that a body that did not run, or had no hub, cannot be mistaken for one that
    // saw 0 tracked tasks.
    int trackedWhileRunning = -1;
    std::shared_ptr<WorkbenchTaskSignalHub> hub;
    bool hold = false;
    SharedPromise<CommandResult> gate;
    std::optional<AppFailure> failWith;
    // A gate the test did not answer is failed with a cancellation, so the promise does not go
    // away with its future still open.
    ~BodyProbe() {
        if (!gate.isDone())
            gate.fail(std::make_exception_ptr(CancelledFailure(QStringLiteral("test over"))));
    }
};

QCoro::Task<CommandResult> runBody(std::shared_ptr<BodyProbe> probe, ScheduledCommandRun run) {
    ++probe->calls;
    // Has to be read before run is moved into the probe further down. It is a copy, so a test can
    // still look at the lease fields after the run has ended.
    probe->heldContext = run.operation->operation().context();
    if (probe->hub)
        probe->trackedWhileRunning = probe->hub->trackedCount();
    probe->run = std::move(run);
    // Comes after the recording, so the probe shows the call and its run even when the body fails.
    // raise throws, so neither the gate nor the result is reached.
    if (probe->failWith)
        probe->failWith->raise();
    if (probe->hold) {
        const SharedFuture<CommandResult> released = probe->gate.future();
        co_return co_await released;
    }
    co_return CommandResult::applied(std::any(42));
}

// The lambda is not a coroutine itself. It passes the probe to runBody as a parameter, so the
// coroutine frame owns a share of the probe and does not depend on this closure.
ScheduledCommandBody bodyOf(const std::shared_ptr<BodyProbe>& probe) {
    return [probe](ScheduledCommandRun run) { return runBody(probe, std::move(run)); };
}

// Makes a session priced at 12 points whose token is derived from its key: k2 gives token-k2. The
// tests compare both to tell a fresh quote, k2 by default, from the k1 that quotedRequest puts
// into the request.
PricingOperationSession sessionAt(TimePoint expiresAt, bool enough = true, const QString& key = QStringLiteral("k2")) {
    PricingOperationRequest request(PricingTask::sceneGeneration, 7);
    PricingQuote quote;
    quote.task = quote.billingTask = PricingTask::sceneGeneration;
    quote.totalPointsText = quote.payablePointsText = QStringLiteral("12");
    quote.enough = enough;
    return PricingOperationSession(request, quote, key, QStringLiteral("token-") + key, expiresAt);
}

// The coroutine reads the session and the counter through its closure, and the counter points into
// the test, so both have to outlive the run. Each call returns the same session, so the count is
// what shows a second fetch.
PricingSessionFetch refresherGiving(PricingOperationSession session, int* calls) {
    return [session, calls]() -> QCoro::Task<PricingOperationSession> {
        ++*calls;
        co_return session;
    };
}

// An asset image request holding the quote "k1" that expires `in` from the rig's start.
WorkbenchAiTaskRequest quotedRequest(TimePoint now, std::chrono::microseconds in, const QString& target = "a-1") {
    WorkbenchAiTaskRequestBasis basis;
    basis.projectId = 7;
    basis.scriptCopyId = 3;
    basis.targetId = target;
    basis.pricingTask = PricingTask::sceneGeneration;
    // The sum is the expiry that the policy later measures on the rig's clock: with 300 s the
    // quote can be reused at once, with 10 s it is inside the 30 s margin and has to be fetched
    // again.
    basis.quote = sessionAt(now + in, true, QStringLiteral("k1"));
    basis.payload = TaskPayloadValue::map({{"prompt", "a harbour at dusk"}});
    return workbenchAiTaskRequests::assetImageGeneration(basis, WorkbenchAssetKind::scene, QStringLiteral("harbour"),
                                                         1);
}

// A refresher whose fetch the test answers: every call waits for `answer`.
struct HeldRefresher {
    int calls = 0;
    SharedPromise<PricingOperationSession> answer;
    ~HeldRefresher() {
        if (!answer.isDone())
            answer.fail(std::make_exception_ptr(CancelledFailure(QStringLiteral("test over"))));
    }
};

PricingSessionFetch refresherHeldBy(std::shared_ptr<HeldRefresher> held) {
    return [held]() -> QCoro::Task<PricingOperationSession> {
        // Counted before the wait, so that a test can see the fetch has begun while its answer is
        // still open.
        ++held->calls;
        const SharedFuture<PricingOperationSession> answered = held->answer.future();
        co_return co_await answered;
    };
}

// Plays one send of the submission: lost ends in a network failure, cut and aborted in the two
// forms of cancellation, and another value is accepted as task 9. The text is taken by value, so
// the coroutine frame has its own copy.
QCoro::Task<qint64> scheduledCommandAttempt(QString sends) {
    if (sends == QLatin1String("lost"))
        throw NetworkFailure(QStringLiteral("answer lost"));
    if (sends == QLatin1String("cut"))
        throw CancelledFailure(QStringLiteral("cut off"));
    if (sends == QLatin1String("aborted"))
        throw HttpError(HttpErrorKind::cancel, std::make_shared<HttpRequest>());
    co_return 9;
}

// A body that submits its authorization through the paid submission ("none": sends nothing; "answered": the task
// is accepted; "lost": every answer is lost, so the submission stays unsettled; "cut" / "aborted": the request is
// cancelled on its way, as a failure or as the HTTP client's own error), then ends as `ends` says.
QCoro::Task<CommandResult> submittingBody(QString sends, QString ends, ScheduledCommandRun run) {
    // Without an authorization nothing is sent, whatever the row asks for.
    if (sends != QLatin1String("none") && run.authorization) {
        // True for cut and aborted as well as for lost, because none of the three learns whether
        // the request was accepted. These rows go through a real PaidSubmission, while the
        // answered row passes a null one.
        const bool lost = sends != QLatin1String("answered");
        PaidSubmission::Settings settings;
        // Without resends a lost answer ends the submission after its first attempt, which leaves
        // it unsettled instead of tried again.
        settings.resends = 0;
        const auto paid =
            lost ? std::make_shared<PaidSubmission>(nullptr, nullptr, QString(), ProjectTasksFetch(), settings)
                 : nullptr;
        PaidTarget target;
        target.key = QStringLiteral("asset:a-1");
        target.projectId = 7;
        PaidSubmission::Attempt attempt = [sends](PricingOperationAuthorization) {
            return scheduledCommandAttempt(sends);
        };
        try {
            QCoro::Task<qint64> submitting = PaidSubmission::submit(paid, target, *run.authorization, attempt);
            co_await std::move(submitting);
        } catch (...) {
            // How the submission ended is the body's own concern: the command reads the trace.
        }
    }
    if (ends == QLatin1String("stale"))
        co_return CommandResult::stale();
    if (ends == QLatin1String("cancelled"))
        co_return CommandResult::cancelled();
    // Throws where the two cases above return a status, so this outcome passes through the step in
    // which the command turns an exception into a failed result.
    if (ends == QLatin1String("failed"))
        throw PaidSubmission::taskFailed(std::nullopt, QStringLiteral("图片生成失败"));
    co_return CommandResult::applied(std::any(42));
}

// A shared future can be peeked at without being awaited. The tests need this to check a run that
// is still waiting between two steps, and to read its result after settling.
SharedFuture<CommandResult> start(QCoro::Task<CommandResult> task) {
    return SharedFuture<CommandResult>::fromTask(std::move(task));
}

// Writes an argument error as name, message and value, leaving out an empty name and an invalid
// value: an integer key gives "payload: Nested map keys must be String. (int)". If nothing is
// thrown a fixed text comes back, so a missing error shows as a mismatch. Exceptions of other
// types pass through to the test.
QString scheduledCommandErrorText(const std::function<void()>& run) {
    try {
        run();
    } catch (const ArgumentError& error) {
        return (error.name().isEmpty() ? QString() : error.name() + QStringLiteral(": ")) + error.message() +
               (error.invalidValue().isValid() ? QStringLiteral(" (") + error.invalidValue().toString() + ")"
                                               : QString());
    } catch (const UnsupportedError& error) {
        return QStringLiteral("unsupported: ") + error.message();
    }
    return QStringLiteral("<none>");
}

} // namespace

class ScheduledCommandTest : public QObject {
    Q_OBJECT

private slots:
    void aFrozenPayloadKeepsItsOrderAndRefusesChanges() {
        TaskPayloadValue shared = TaskPayloadValue::map({{"seed", 9}});
        // The shared map stands in two places, once as a member and once inside a list. That is
        // not a cycle and must be accepted. The keys are not in alphabetical order, so a copy that
        // sorted them would be noticed.
        TaskPayloadValue raw = TaskPayloadValue::map({{"z", 1},
                                                      {"a", shared},
                                                      {"m", TaskPayloadValue::list({shared, 2.5, nullptr})},
                                                      {"limit", WorkbenchEpisodeLimit::of(3)}});
        raw.insert("tags", TaskPayloadValue::set({"x", "y", "x"}));
        const TaskPayloadValue frozen = freezeTaskPayload(raw);
        QVERIFY(frozen.isFrozen());
        QStringList keys;
        for (const auto& entry : frozen.entries())
            keys << entry.first.toText();
        QCOMPARE(keys, QStringList({"z", "a", "m", "limit", "tags"}));
        // Three elements were given and x occurs twice among them, so 2 remain.
        QCOMPARE(frozen.value("tags")->elements().size(), size_t(2));
        // The shared sub-map is copied twice, and each copy is frozen on its own.
        QVERIFY(frozen.value("a")->isFrozen());
        QCOMPARE(*frozen.value("a"), frozen.value("m")->elements().front());
        // Copying a frozen value does not make it changeable again: the insert on the copy is
        // refused as well.
        QCOMPARE(scheduledCommandErrorText([&] { TaskPayloadValue(frozen).insert("more", 1); }),
                 QStringLiteral("unsupported: Cannot modify an unmodifiable Map"));
        // Changing the source afterwards leaves the frozen copy as it was.
        shared.insert("seed", 10);
        // The source map now holds seed 10. If the frozen copy still shared its contents, a queued
        // task would change along with it.
        QCOMPARE(frozen.value("a")->value("seed")->toInteger(), qint64(9));
        QCOMPARE(frozen, freezeTaskPayload(frozen));
    }

    void payloadErrors_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("error");
        QTest::newRow("map inside itself") << 0 << "Task payload must not contain identity cycles.";
        // Here the loop runs from the payload to a list, to a map and back to that list. The
        // payload does not contain itself directly, so a check that looked just for the top-level
        // map further down would miss it.
        QTest::newRow("list inside itself, deeper") << 1 << "Task payload must not contain identity cycles.";
        // The brackets hold the type of the offending key or value, not its content.
        QTest::newRow("integer key") << 2 << "payload: Nested map keys must be String. (int)";
        QTest::newRow("a date") << 3 << "payload: Unsupported payload leaf type. (QDateTime)";
        QTest::newRow("top-level foreign value") << 4 << "payload: Unsupported payload leaf type. (QSize)";
    }
    void payloadErrors() {
        QFETCH(int, row);
        QFETCH(QString, error);
        TaskPayloadValue payload = TaskPayloadValue::map();
        std::vector<TaskPayloadValue> cycles; // broken after the check, so the test leaks nothing
        if (row == 0) {
            // A payload value refers to shared contents, so inserting it into itself closes a real
            // loop and does not store a copy of its earlier state.
            payload.insert("self", payload);
            cycles.push_back(payload);
        } else if (row == 1) {
            TaskPayloadValue list = TaskPayloadValue::list();
            list.append(TaskPayloadValue::map({{"back", list}}));
            payload.insert("list", list);
            cycles.push_back(list);
        } else if (row == 2) {
            payload.insert(1, "one");
        } else if (row == 3) {
            payload.insert("at", TaskPayloadValue::other(QDateTime::currentDateTimeUtc()));
        } else {
            payload = TaskPayloadValue::other(QSize(1, 1));
        }
        QCOMPARE(scheduledCommandErrorText([&] { freezeTaskPayload(payload); }), error);
        // The members of a loop keep one another alive. Overwriting one link with null lets them
        // go: self in the map of row 0, back in the list's first element in row 1. The cast is
        // needed because elements() is read as const here.
        for (TaskPayloadValue& cycle : cycles) {
            if (cycle.kind() == TaskPayloadValue::Kind::map)
                cycle.insert("self", nullptr);
            else
                const_cast<TaskPayloadValue&>(cycle.elements().front()).insert("back", nullptr);
        }
    }

    // The error surfaces from the enqueue, to the caller, and nothing is queued.
    void aPayloadErrorReachesTheCaller() {
        SchedulerRig rig;
        ControllerHarness h;
        auto scheduler = rig.scheduler();
        WorkbenchAiTaskRequest request = quotedRequest(rig.clock.now(), 300s);
        // The integer key is added after the request was built, so the check that has to catch it
        // is the one made when the command is enqueued.
        request.payload.insert(7, "seven");
        auto probe = std::make_shared<BodyProbe>();
        auto result = start(executeSchedulerCommand(scheduler, h.c().beginOperation(), request, bodyOf(probe)));
        // There is no settle before this check: the error is there as soon as the call returns,
        // before queued work has had a turn.
        QVERIFY(result.hasError());
        QCOMPARE(scheduledCommandErrorText([&] { std::rethrow_exception(result.error()); }),
                 QStringLiteral("payload: Nested map keys must be String. (int)"));
        QCOMPARE(scheduler->knownTaskCount(), 0);
        scheduler->dispose();
    }

    void aRequestPrintsNoCredentials() {
        // The request does hold k1 and token-k1, so the checks below show that they were held back
        // and not that the request was without a quote.
        const WorkbenchAiTaskRequest request = quotedRequest(TimePoint(), 300s);
        const QString text = request.toString();
        QVERIFY(text.contains(QStringLiteral("credentials: redacted")));
        QVERIFY(!text.contains(QStringLiteral("k1")));
        QVERIFY(!text.contains(QStringLiteral("token-")));
        QVERIFY(text.contains(QStringLiteral("WorkbenchAiTaskType.assetImageGeneration")));
        QCOMPARE(toString(WorkbenchAiTaskQueueLane::storyboardVideo),
                 QStringLiteral("WorkbenchAiTaskQueueLane.storyboardVideo"));
    }

    // The lane column shows which tasks queue behind one another. With project 7 and episode 11,
    // storyboard generation and shot regeneration share storyboard:7:episode:11, so they cannot
    // overtake each other; shot videos have the project-wide lane storyboard-video:7, and the
    // other rows go to owner-global.
    void theStepsRequests_data() {
        QTest::addColumn<WorkbenchAiTaskRequest>("request");
        QTest::addColumn<WorkbenchAiTaskType>("taskType");
        QTest::addColumn<WorkbenchAiTaskTargetType>("targetType");
        QTest::addColumn<WorkbenchStep>("step");
        QTest::addColumn<QString>("lane");
        WorkbenchAiTaskRequestBasis basis;
        basis.projectId = 7;
        basis.scriptCopyId = 3;
        basis.targetId = QStringLiteral("t");
        namespace r = workbenchAiTaskRequests;
        using T = WorkbenchAiTaskType;
        using G = WorkbenchAiTaskTargetType;
        const auto kind = WorkbenchAssetKind::prop;
        QTest::newRow("extraction") << r::assetExtraction(basis) << T::assetExtraction << G::project
                                    << WorkbenchStep::assets << "owner-global";
        QTest::newRow("regeneration") << r::assetRegeneration(basis) << T::assetRegeneration << G::project
                                      << WorkbenchStep::assets << "owner-global";
        QTest::newRow("image") << r::assetImageGeneration(basis, kind, "cup", 2) << T::assetImageGeneration << G::asset
                               << WorkbenchStep::assets << "owner-global";
        QTest::newRow("grid") << r::assetGridRegeneration(basis, kind, "cup", 2, 4) << T::assetGridRegeneration
                              << G::assetGrid << WorkbenchStep::assets << "owner-global";
        QTest::newRow("storyboard") << r::storyboardGeneration(basis, 11) << T::storyboardGeneration << G::episode
                                    << WorkbenchStep::storyboard << "storyboard:7:episode:11";
        QTest::newRow("shot video") << r::storyboardRegeneration(basis, 11, true) << T::storyboardRegeneration
                                    << G::storyboard << WorkbenchStep::storyboard << "storyboard-video:7";
        QTest::newRow("shot regeneration") << r::storyboardRegeneration(basis, 11, false) << T::storyboardRegeneration
                                           << G::storyboard << WorkbenchStep::storyboard << "storyboard:7:episode:11";
        QTest::newRow("export") << r::videoExport(basis) << T::videoExport << G::export_ << WorkbenchStep::preview
                                << "owner-global";
    }
    void theStepsRequests() {
        QFETCH(WorkbenchAiTaskRequest, request);
        QFETCH(WorkbenchAiTaskType, taskType);
        QFETCH(WorkbenchAiTaskTargetType, targetType);
        QFETCH(WorkbenchStep, step);
        QFETCH(QString, lane);
        QCOMPARE(request.taskType, taskType);
        QCOMPARE(request.targetType, targetType);
        QCOMPARE(request.workflowStep, step);
        QCOMPARE(laneKeyOf(request), lane);
        // Extraction and regeneration belong to the assets step too, but they are aimed at the
        // project and carry neither an asset kind nor an epoch. The step alone would therefore be
        // the wrong condition for these checks.
        const bool asset = taskType == WorkbenchAiTaskType::assetImageGeneration ||
                           taskType == WorkbenchAiTaskType::assetGridRegeneration;
        QCOMPARE(request.assetKind.has_value(), asset);
        QCOMPARE(request.projectEpoch.has_value(), asset);
        QCOMPARE(request.grid.has_value(), taskType == WorkbenchAiTaskType::assetGridRegeneration);
        QCOMPARE(request.episodeId.has_value(), step == WorkbenchStep::storyboard);
        // The basis holds no quote, so the token, the key and the expiry must be missing together.
        QVERIFY(!request.pointQuoteToken && !request.idempotencyKey && !request.quoteExpiresAt);
    }

    // A run that starts at once reuses the quote the user saw only while it outlasts now by more than 30 s.
    void quoteReuseAtTheMargin_data() {
        QTest::addColumn<qint64>("remainingMs");
        QTest::addColumn<bool>("reused");
        QTest::newRow("31 s") << qint64(31'000) << true;
        QTest::newRow("30.001 s") << qint64(30'001) << true;
        QTest::newRow("30 s") << qint64(30'000) << false;
        QTest::newRow("10 s") << qint64(10'000) << false;
    }
    void quoteReuseAtTheMargin() {
        QFETCH(qint64, remainingMs);
        QFETCH(bool, reused);
        SchedulerRig rig;
        ControllerHarness h;
        auto scheduler = rig.scheduler();
        int refreshes = 0;
        ScheduledCommandOptions options;
        options.policy = PricedRunPolicy(&rig.clock);
        options.pricingRefresher = refresherGiving(sessionAt(rig.clock.now() + 300s), &refreshes);
        auto probe = std::make_shared<BodyProbe>();
        const WorkbenchAiTaskRequest request = quotedRequest(rig.clock.now(), std::chrono::milliseconds(remainingMs));
        auto result =
            start(executeSchedulerCommand(scheduler, h.c().beginOperation(), request, bodyOf(probe), options));
        rig.settle();
        QVERIFY(result.isDone() && !result.hasError());
        QCOMPARE(result.peek().status, WorkbenchCommandStatus::applied);
        QCOMPARE(std::any_cast<int>(*result.peek().value), 42);
        // Reuse has to show in three places at once: no fetch, key k1 and token-k1. In the other
        // rows there is one fetch, and the key and the token both come from the fresh session.
        QCOMPARE(refreshes, reused ? 0 : 1);
        QVERIFY(probe->run && probe->run->authorization);
        QCOMPARE(probe->run->authorization->idempotencyKey, reused ? QStringLiteral("k1") : QStringLiteral("k2"));
        QCOMPARE(probe->run->authorization->pointQuoteToken,
                 reused ? QStringLiteral("token-k1") : QStringLiteral("token-k2"));
        // The request in the run's context must name the same key as the authorization, after a
        // refetch too. Otherwise a body reading the one and submitting with the other would mix
        // two quotes.
        QCOMPARE(*probe->run->context.request.idempotencyKey, probe->run->authorization->idempotencyKey);
        QCOMPARE(probe->run->context.pollInterval, 2000ms);
        QVERIFY(!probe->run->context.waited);
        scheduler->dispose();
    }

    // Behind another run in "owner-global" the quote is fetched again even though it is valid for 5 more minutes.
    void aRunThatWaitedSubmitsWithAFreshQuote() {
        SchedulerRig rig;
        ControllerHarness h;
        auto scheduler = rig.scheduler();
        int refreshes = 0;
        ScheduledCommandOptions options;
        options.policy = PricedRunPolicy(&rig.clock);
        options.pricingRefresher = refresherGiving(sessionAt(rig.clock.now() + 300s), &refreshes);
        // The held body keeps the lane occupied. The two commands aim at different targets, a-1
        // and a-2, because a second one for the same target would be refused as a duplicate and
        // would not wait at all.
        auto first = std::make_shared<BodyProbe>();
        first->hold = true;
        auto second = std::make_shared<BodyProbe>();
        auto a = start(executeSchedulerCommand(scheduler, h.c().beginOperation(),
                                               quotedRequest(rig.clock.now(), 300s, "a-1"), bodyOf(first), options));
        auto b = start(executeSchedulerCommand(scheduler, h.c().beginOperation(),
                                               quotedRequest(rig.clock.now(), 300s, "a-2"), bodyOf(second), options));
        rig.settle();
        QCOMPARE(first->calls, 1);
        QCOMPARE(second->calls, 0);
        // The first run reused its quote and the second has not had its turn. A quote fetched
        // already while waiting could be out of date again by the time the lane is free.
        QCOMPARE(refreshes, 0);
        first->gate.complete(CommandResult::applied());
        rig.settle();
        QVERIFY(a.isDone() && b.isDone());
        QCOMPARE(second->calls, 1);
        QVERIFY(second->run->context.waited);
        QCOMPARE(refreshes, 1);
        QCOMPARE(second->run->authorization->idempotencyKey, QStringLiteral("k2"));
        QCOMPARE(second->run->context.request.lane, WorkbenchAiTaskQueueLane::defaultLane);
        scheduler->dispose();
    }

    // A run cancelled while its quote is fetched again (its handle, the 20-minute deadline, the scheduler's
    // disposal) is reported cancelled and never reaches the body, whatever the fetch answers afterwards.
    void aRunCancelledWhileItsQuoteRefreshesNeverSubmits_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("handle") << "handle";
        QTest::newRow("deadline") << "deadline";
        QTest::newRow("disposal") << "disposal";
    }
    void aRunCancelledWhileItsQuoteRefreshesNeverSubmits() {
        QFETCH(QString, how);
        SchedulerRig rig;
        ControllerHarness h;
        auto scheduler = rig.scheduler();
        auto held = std::make_shared<HeldRefresher>();
        auto hub = WorkbenchTaskSignalHub::create();
        ScheduledCommandOptions options;
        options.policy = PricedRunPolicy(&rig.clock);
        options.pricingRefresher = refresherHeldBy(held);
        options.signalHub = hub;
        auto probe = std::make_shared<BodyProbe>();
        // 10 s left: the run must fetch a fresh quote before it may submit.
        auto result = start(executeSchedulerCommand(scheduler, h.c().beginOperation(),
                                                    quotedRequest(rig.clock.now(), 10s), bodyOf(probe), options));
        rig.settle();
        QCOMPARE(held->calls, 1);
        QVERIFY(!result.isDone());
        if (how == QLatin1String("handle")) {
            // The task is tracked while its quote is still being fetched, before the body is
            // called. This is what gives the handle row an id to cancel.
            QCOMPARE(hub->tasksOfProject(7).size(), 1);
            QVERIFY(hub->cancelTask(hub->tasksOfProject(7).front().id));
        } else if (how == QLatin1String("deadline")) {
            rig.advance(20min);
        } else {
            scheduler->dispose();
        }
        rig.settle();
        QVERIFY(result.isDone());
        QCOMPARE(result.peek().status, WorkbenchCommandStatus::cancelled);
        // The fresh quote arrives after the cancel: nothing is sent with it.
        held->answer.complete(sessionAt(rig.clock.now() + 300s));
        // Gives the run time to react to the late answer, if it were still going to. Without this
        // step the count of 0 below would prove little.
        rig.advance(6s);
        QCOMPARE(probe->calls, 0);
        // In the disposal row this is the second call on the same scheduler, so dispose has to
        // bear being repeated.
        scheduler->dispose();
    }

    // A freshly fetched quote that is itself inside the 30 s margin is not submitted: the user is asked again.
    void aFreshQuoteAlreadyInsideTheMarginAsksAgain() {
        SchedulerRig rig;
        ControllerHarness h;
        auto scheduler = rig.scheduler();
        int refreshes = 0;
        ScheduledCommandOptions options;
        options.policy = PricedRunPolicy(&rig.clock);
        options.pricingRefresher = refresherGiving(sessionAt(rig.clock.now() + 30s), &refreshes);
        auto probe = std::make_shared<BodyProbe>();
        auto result = start(executeSchedulerCommand(scheduler, h.c().beginOperation(),
                                                    quotedRequest(rig.clock.now(), 10s), bodyOf(probe), options));
        rig.settle();
        QVERIFY(result.isDone());
        // The fresh quote has exactly 30 s left, which is not more than the margin, so it counts
        // as inside. The run does not go on fetching until a longer one comes: it stops after this
        // one and ends blocked, with a text asking for another confirmation.
        QCOMPARE(refreshes, 1);
        QCOMPARE(probe->calls, 0);
        QCOMPARE(result.peek().status, WorkbenchCommandStatus::blocked);
        QCOMPARE(result.peek().message, std::optional(QStringLiteral("报价已更新，请再次确认")));
        scheduler->dispose();
    }

    // A fresh quote that is not enough is never submitted: the command ends blocked with the insufficient-points
    // message and the body is not called.
    void aFreshQuoteWithoutEnoughPointsBlocksTheCommand() {
        SchedulerRig rig;
        ControllerHarness h;
        auto scheduler = rig.scheduler();
        int refreshes = 0;
        ScheduledCommandOptions options;
        options.policy = PricedRunPolicy(&rig.clock);
        // The fresh quote lasts 300 s, so its lifetime cannot be the cause of the refusal. What
        // blocks the command is the cleared enough flag, and the message asks the user to recharge
        // first.
        options.pricingRefresher = refresherGiving(sessionAt(rig.clock.now() + 300s, false), &refreshes);
        auto probe = std::make_shared<BodyProbe>();
        auto result = start(executeSchedulerCommand(scheduler, h.c().beginOperation(),
                                                    quotedRequest(rig.clock.now(), 20s), bodyOf(probe), options));
        rig.settle();
        QVERIFY(result.isDone());
        QCOMPARE(refreshes, 1);
        QCOMPARE(probe->calls, 0);
        QCOMPARE(result.peek().status, WorkbenchCommandStatus::blocked);
        QCOMPARE(result.peek().reason, std::optional(WorkbenchCommandReason::validation));
        QCOMPARE(result.peek().message, std::optional(QStringLiteral("积分不足，请先充值")));
        scheduler->dispose();
    }

    // A held, fresh quote that said the points were short is priced again at the press (the balance may have been
    // recharged meanwhile): the fresh quote submits when it is enough, and blocks with the recharge text when not.
    void aHeldQuoteThatWasShortIsPricedAgain_data() {
        QTest::addColumn<bool>("freshEnough");
        QTest::newRow("recharged") << true;
        QTest::newRow("still short") << false;
    }
    void aHeldQuoteThatWasShortIsPricedAgain() {
        QFETCH(bool, freshEnough);
        SchedulerRig rig;
        ControllerHarness h;
        auto scheduler = rig.scheduler();
        int refreshes = 0;
        ScheduledCommandOptions options;
        options.policy = PricedRunPolicy(&rig.clock);
        options.pricingRefresher = refresherGiving(sessionAt(rig.clock.now() + 300s, freshEnough), &refreshes);
        auto probe = std::make_shared<BodyProbe>();
        WorkbenchAiTaskRequest request = quotedRequest(rig.clock.now(), 300s);
        // With 300 s left and no wait this quote would be reused, so the cleared flag alone is
        // what forces the fetch.
        request.quoteEnough = false;
        auto result =
            start(executeSchedulerCommand(scheduler, h.c().beginOperation(), request, bodyOf(probe), options));
        rig.settle();
        QVERIFY(result.isDone());
        QCOMPARE(refreshes, 1);
        QCOMPARE(probe->calls, freshEnough ? 1 : 0);
        if (!freshEnough) {
            QCOMPARE(result.peek().status, WorkbenchCommandStatus::blocked);
            QCOMPARE(result.peek().message, std::optional(QStringLiteral("积分不足，请先充值")));
        }
        scheduler->dispose();
    }

    void withoutAPolicyTheRequestsOwnQuoteIsUsed() {
        // Without a policy nothing measures the remaining life: the quote has 1 s left and is
        // handed over as it is. The fetch passed in is empty, which shows that none is needed on
        // this path.
        const auto prepared =
            await(prepareTaskAuthorization(quotedRequest(TimePoint(), 1s), true, std::nullopt, PricingSessionFetch()));
        QCOMPARE(prepared.authorization->idempotencyKey, QStringLiteral("k1"));
        WorkbenchAiTaskRequest unpriced = quotedRequest(TimePoint(), 1s);
        // A key without its token is no authorization: k1 is still in the request, yet nothing is
        // returned for it.
        unpriced.pointQuoteToken.reset();
        QVERIFY(!requestAuthorization(unpriced));
        // A policy without a refresher cannot refresh.
        ManualClock clock;
        try {
            await(prepareTaskAuthorization(unpriced, false, PricedRunPolicy(&clock), PricingSessionFetch()));
            QFAIL("no error");
        } catch (const StateError& error) {
            QCOMPARE(error.message(), QStringLiteral("Pricing refresh is required for priced workbench commands."));
        }
    }

    // An operation that went stale (or was disposed) while its run waited never reaches the body.
    void aStaleOperationNeverCallsTheBody_data() {
        QTest::addColumn<bool>("dispose");
        QTest::addColumn<WorkbenchCommandStatus>("status");
        QTest::newRow("stale") << false << WorkbenchCommandStatus::stale;
        QTest::newRow("disposed") << true << WorkbenchCommandStatus::cancelled;
    }
    void aStaleOperationNeverCallsTheBody() {
        QFETCH(bool, dispose);
        QFETCH(WorkbenchCommandStatus, status);
        SchedulerRig rig;
        ControllerHarness h;
        auto scheduler = rig.scheduler();
        auto probe = std::make_shared<BodyProbe>();
        auto result = start(executeSchedulerCommand(scheduler, h.c().beginOperation(),
                                                    quotedRequest(rig.clock.now(), 300s), bodyOf(probe)));
        // Right after the enqueue the command is still open and its body has not been called. The
        // operation can therefore be lost between queueing and start, which is the gap this test
        // uses.
        QVERIFY(!result.isDone());
        if (dispose)
            h.c().markDisposed();
        else
            h.c().bumpRevision();
        rig.settle();
        QVERIFY(result.isDone());
        QCOMPARE(probe->calls, 0);
        QCOMPARE(result.peek().status, status);
        // Already lost before the enqueue: nothing is queued.
        auto late = start(executeSchedulerCommand(scheduler, h.c().beginOperation(),
                                                  quotedRequest(rig.clock.now(), 300s), bodyOf(probe)));
        if (!dispose) {
            // This operation is begun before the revision moves, so it is already stale when its
            // command starts. The same bump also overtakes the command started just above, which
            // is still queued; that is why the body count is still 0 after settling.
            const WorkbenchOperation old = h.c().beginOperation();
            h.c().bumpRevision();
            late = start(executeSchedulerCommand(scheduler, old, quotedRequest(rig.clock.now(), 300s), bodyOf(probe)));
            QCOMPARE(late.peek().status, WorkbenchCommandStatus::stale);
        } else {
            // After the disposal a newly begun operation counts as cancelled too, and the answer
            // is there at once, without settling.
            QCOMPARE(late.peek().status, WorkbenchCommandStatus::cancelled);
        }
        rig.settle();
        QCOMPARE(probe->calls, 0);
        scheduler->dispose();
    }

    void aSecondIdenticalCommandIsADuplicate() {
        SchedulerRig rig;
        ControllerHarness h;
        auto scheduler = rig.scheduler();
        auto first = std::make_shared<BodyProbe>();
        first->hold = true;
        auto second = std::make_shared<BodyProbe>();
        auto a = start(executeSchedulerCommand(scheduler, h.c().beginOperation(), quotedRequest(rig.clock.now(), 300s),
                                               bodyOf(first)));
        auto b = start(executeSchedulerCommand(scheduler, h.c().beginOperation(), quotedRequest(rig.clock.now(), 300s),
                                               bodyOf(second)));
        // The two requests are equal down to target a-1. The second is answered straight away,
        // before the rig has settled, and its body is not called later either, not even once the
        // first run has ended.
        QVERIFY(b.isDone());
        QCOMPARE(b.peek().status, WorkbenchCommandStatus::blocked);
        QCOMPARE(b.peek().reason, std::optional(WorkbenchCommandReason::duplicate));
        rig.settle();
        QCOMPARE(second->calls, 0);
        first->gate.complete(CommandResult::applied());
        rig.settle();
        QVERIFY(a.isDone());
        scheduler->dispose();
    }

    // The run holds a lease on its task and the hub tracks it until the outcome; both end with it.
    void theRunHoldsALeaseAndIsTrackedUntilItEnds() {
        SchedulerRig rig;
        ControllerHarness h;
        auto scheduler = rig.scheduler();
        auto hub = WorkbenchTaskSignalHub::create();
        int signalCount = 0;
        hub->addListener([&signalCount] { ++signalCount; });
        auto probe = std::make_shared<BodyProbe>();
        probe->hub = hub;
        probe->hold = true;
        ScheduledCommandOptions options;
        options.signalHub = hub;
        auto result = start(executeSchedulerCommand(scheduler, h.c().beginOperation(),
                                                    quotedRequest(rig.clock.now(), 300s), bodyOf(probe), options));
        rig.settle();
        // The number was taken inside the body, so it shows that the task is tracked before the
        // body is called and not just after it.
        QCOMPARE(probe->trackedWhileRunning, 1);
        const WorkbenchOperationContext held = *probe->heldContext;
        QVERIFY(held.taskLeaseKey && held.leasedTaskId && held.taskLeaseSequence);
        // The parts are project 7, script copy 3, the task type and the target, asset a-1.
        QCOMPARE(*held.taskLeaseKey, QStringLiteral("7:copy:3:assetImageGeneration:asset:a-1"));
        QVERIFY(h.c().taskLeaseRegistry()->isCurrent(*held.taskLeaseSequence, *held.leasedTaskId, *held.taskLeaseKey));
        QCOMPARE(hub->tasksOfProject(7).size(), 1);
        probe->gate.complete(CommandResult::applied(std::any(QStringLiteral("done"))));
        rig.settle();
        QVERIFY(result.isDone());
        QCOMPARE(std::any_cast<QString>(*result.peek().value), QStringLiteral("done"));
        QCOMPARE(hub->trackedCount(), 0);
        // The same three values that were current during the run are refused now, so work that
        // still carries the old lease can be told from a live run.
        QVERIFY(!h.c().taskLeaseRegistry()->isCurrent(*held.taskLeaseSequence, *held.leasedTaskId, *held.taskLeaseKey));
        // Tracked, running, completed, untracked at least.
        QVERIFY(signalCount >= 3);
        scheduler->dispose();
    }

    // A run that was not applied lets its held quote go once its submission went out, so that the next press
    // prices afresh; one that sent nothing, or whose submission is unsettled, keeps it for the same key.
    void aRunDropsItsQuoteOnlyOnceItsSubmissionWentOut_data() {
        QTest::addColumn<QString>("sends");
        QTest::addColumn<QString>("ends");
        QTest::addColumn<WorkbenchCommandStatus>("status");
        QTest::addColumn<bool>("dropped");
        QTest::newRow("sent, then stale") << "answered"
                                          << "stale" << WorkbenchCommandStatus::stale << true;
        QTest::newRow("sent, then cancelled") << "answered"
                                              << "cancelled" << WorkbenchCommandStatus::cancelled << true;
        QTest::newRow("sent, then failed") << "answered"
                                           << "failed" << WorkbenchCommandStatus::failed << true;
        // The submission went out here as well, but the run was applied, and dropQuote is called
        // for runs that were not.
        QTest::newRow("sent and applied") << "answered"
                                          << "applied" << WorkbenchCommandStatus::applied << false;
        QTest::newRow("nothing sent, cancelled") << "none"
                                                 << "cancelled" << WorkbenchCommandStatus::cancelled << false;
        QTest::newRow("nothing sent, stale") << "none"
                                             << "stale" << WorkbenchCommandStatus::stale << false;
        // An unsettled submission may have been accepted after all. Sending the same idempotency
        // key with the next press lets the receiver recognise a repeat, which a fresh quote with a
        // new key would prevent.
        QTest::newRow("unsettled, then stale") << "lost"
                                               << "stale" << WorkbenchCommandStatus::stale << false;
        QTest::newRow("cut off on its way, then cancelled")
            << "cut"
            << "cancelled" << WorkbenchCommandStatus::cancelled << false;
        QTest::newRow("aborted by the client, then cancelled")
            << "aborted"
            << "cancelled" << WorkbenchCommandStatus::cancelled << false;
    }
    void aRunDropsItsQuoteOnlyOnceItsSubmissionWentOut() {
        QFETCH(QString, sends);
        QFETCH(QString, ends);
        QFETCH(WorkbenchCommandStatus, status);
        QFETCH(bool, dropped);
        SchedulerRig rig;
        ControllerHarness h;
        auto scheduler = rig.scheduler();
        int refreshes = 0;
        int drops = 0;
        ScheduledCommandOptions options;
        options.policy = PricedRunPolicy(&rig.clock);
        // The held quote has 300 s left and the run starts at once, so this refresher is not
        // needed and the submission carries k1.
        options.pricingRefresher = refresherGiving(sessionAt(rig.clock.now() + 300s), &refreshes);
        options.dropQuote = [&drops] { ++drops; };
        ScheduledCommandBody body = [sends, ends](ScheduledCommandRun run) {
            return submittingBody(sends, ends, std::move(run));
        };
        auto result = start(executeSchedulerCommand(scheduler, h.c().beginOperation(),
                                                    quotedRequest(rig.clock.now(), 300s), body, options));
        rig.settle();
        // In the failed row the body throws, and still the future holds no error: the exception
        // has been turned into a result with a status.
        QVERIFY(result.isDone() && !result.hasError());
        QCOMPARE(result.peek().status, status);
        // Compared as a count and not as a flag, so dropping the same quote twice would fail too.
        QCOMPARE(drops, dropped ? 1 : 0);
        scheduler->dispose();
    }

    void aFailingBodyBecomesAFailedResult_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<WorkbenchCommandReason>("reason");
        QTest::addColumn<QString>("message");
        QTest::newRow("conflict") << 0 << WorkbenchCommandReason::conflict << "内容已更新，请刷新后重试";
        QTest::newRow("network") << 1 << WorkbenchCommandReason::network << "网络连接失败，请检查网络后重试";
        // The failure's own text speaks of an observation that stopped. The user is told instead
        // that the task is still being processed and can be looked up in the project later,
        // because an end to the watching says nothing about the task itself.
        QTest::newRow("observation timed out")
            << 2 << WorkbenchCommandReason::unknown << "任务仍在处理中，请稍后在项目中查看";
    }
    void aFailingBodyBecomesAFailedResult() {
        QFETCH(int, row);
        QFETCH(WorkbenchCommandReason, reason);
        QFETCH(QString, message);
        SchedulerRig rig;
        ControllerHarness h;
        auto scheduler = rig.scheduler();
        auto probe = std::make_shared<BodyProbe>();
        if (row == 0)
            probe->failWith = ConflictFailure(QStringLiteral("version"));
        else if (row == 1)
            probe->failWith = NetworkFailure(QStringLiteral("offline"));
        else
            probe->failWith = UnavailableFailure(QStringLiteral("Workbench task observation stopped: timedOut."));
        auto result = start(executeSchedulerCommand(scheduler, h.c().beginOperation(),
                                                    quotedRequest(rig.clock.now(), 300s), bodyOf(probe)));
        rig.settle();
        QVERIFY(result.isDone());
        QCOMPARE(result.peek().status, WorkbenchCommandStatus::failed);
        QCOMPARE(result.peek().reason, std::optional(reason));
        QCOMPARE(result.peek().message, std::optional(message));
        scheduler->dispose();
    }
};

MZ_TEST(ScheduledCommandTest)
#include "ScheduledCommandTest.moc"
