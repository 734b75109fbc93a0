/*
 * Drives a real WorkbenchScriptTaskGateway against an in-memory port, so that each outcome of a
 * script generation can be provoked without a service or a real clock. A test sets the fields of a
 * Port, starts a generation through create(), then checks the outcome or exception together with
 * the counters the port kept. The gateway submits first, reports the task through the started
 * callback, observes it, and finally switches to the new copy. Task 7, project 5, pending copy 70
 * and result copy 90 are the shared default ids that the expectations rely on.
 */
#include "support/Running.h"
#include "support/TestSupport.h"

#include "core/async/ManualClock.h"

#include "core/result/AppFailure.h"
#include "features/workbench/script/controller/WorkbenchScriptTaskGateway.h"

#include <nlohmann/json.hpp>

using namespace mz;

namespace {

// A port answered by the test: a submission answers the ticket or the business error set, an observation the
// task set.
struct Port {
    // Takes precedence over the ticket: while it is set, a submission throws it and the ticket is
    // not returned.
    std::optional<ScriptTaskBusinessError> business;
    ScriptGenerationTicket ticket{7, 5, WorkbenchTaskStatus::queued, 70};
    // While empty, an observation answers that it timed out, which stands for a task whose end is
    // unknown.
    std::optional<SupervisedTask> task;
    QList<qint64> observed;
    int submits = 0;
    int switches = 0;
    int invalidations = 0;
    bool open = true;
    // The first loads of the new copy that fail, and the timers of the waits between tries.
    int failingSwitches = 0;
    // Stays null except in the retry test, which needs a clock it can move by hand.
    TimerSource* timers = nullptr;

    // The callbacks capture this Port by pointer and read its fields at call time, so a test may
    // change task or open between runs. The Port must therefore stay in place and outlive the
    // gateway and every coroutine started from it.
    WorkbenchScriptTaskGateway gateway() {
        auto port = std::make_shared<ScriptTaskPort>();
        port->submit = [this](ScriptGenerationRequest) -> QCoro::Task<ScriptGenerationTicket> {
            ++submits;
            if (business)
                throw *business;
            co_return ticket;
        };
        port->observe = [this](qint64 taskId, qint64) -> QCoro::Task<TaskObservationOutcome> {
            observed << taskId;
            if (!task)
                co_return TaskObservationOutcome::stopped(WorkbenchTaskObservationStopReason::timedOut);
            co_return TaskObserved{*task};
        };
        WorkbenchScriptTaskGateway::Functions functions;
        functions.port = port;
        functions.switchToNewCopy = [this](qint64, qint64) -> QCoro::Task<> {
            ++switches;
            // The count is raised before the comparison, so failingSwitches = 2 makes calls 1 and
            // 2 throw and call 3 succeed.
            if (switches <= failingSwitches)
                throw NetworkFailure(QStringLiteral("offline"));
            co_return;
        };
        functions.timers = timers;
        functions.isProjectStillOpen = [this](qint64) { return open; };
        functions.invalidateScriptGenerationQuote = [this]() -> QCoro::Task<> {
            ++invalidations;
            co_return;
        };
        return WorkbenchScriptTaskGateway(functions);
    }
    // The default result 90 differs on purpose from the ticket's pending copy 70, so a test can
    // tell which of the two ids the gateway used. Despite the name, any status may be passed,
    // running included.
    static SupervisedTask ended(qint64 taskId, SupervisedTaskStatus status, std::optional<qint64> result = 90,
                                std::optional<QString> message = std::nullopt) {
        SupervisedTask t;
        t.taskId = taskId;
        t.status = status;
        t.projectId = 5;
        t.resultScriptCopyId = result;
        t.message = message;
        return t;
    }
};

// The project id has to agree with input(), the ticket and Port::ended(), which all use 5.
WorkbenchV2Project project() {
    WorkbenchV2Project p;
    p.projectId = 5;
    p.context.contextVersion = 2;
    return p;
}

WorkbenchInput input() {
    WorkbenchInput i;
    i.projectId = 5;
    i.inputVersion = 1;
    i.ideaText = QStringLiteral("雨夜");
    return i;
}

PricingOperationAuthorization authorization() {
    return {PricingTask::scriptGeneration, QStringLiteral("op-1"), QStringLiteral("pq-1")};
}

// Holds the arguments of the latest started callback and how many times it was called; calls == 0
// means no task was ever announced.
struct Started {
    qint64 taskId = 0;
    WorkbenchTaskStatus status = WorkbenchTaskStatus::queued;
    std::optional<qint64> pending;
    int calls = 0;
};

// A coroutine that keeps port and started by reference, so both must outlive the returned task.
// The gateway, the callback and the authorization are locals of its frame and so live until run()
// has finished.
QCoro::Task<ScriptTaskOutcome> create(Port& port, Started& started, bool switchToNewCopy = true) {
    const WorkbenchScriptTaskGateway gateway = port.gateway();
    WorkbenchScriptTaskGateway::OnStarted onStarted = [&started](qint64 id, WorkbenchTaskStatus status,
                                                                 std::optional<qint64> pending) {
        // The right side is built before the assignment, so the old count is read first and
        // survives the replacement of the whole struct.
        started = {id, status, pending, started.calls + 1};
    };
    const std::optional<PricingOperationAuthorization> authorized = authorization();
    co_return co_await gateway.run(WorkbenchEpisodeLimit::unset(), switchToNewCopy, input(), onStarted,
                                   QStringLiteral("op-1"), authorized, project(), std::nullopt,
                                   WorkbenchV2ScriptTaskMode::create);
}

// True only if run throws E or a type derived from it. Another exception and a normal return both
// give false, so a wrong error type fails the test instead of escaping from it.
template <class E> bool throwsAs(const std::function<void()>& run) {
    try {
        run();
    } catch (const E&) {
        return true;
    } catch (...) {
    }
    return false;
}

} // namespace

// Qt Test runs each private slot as a test of its own, and each builds its own Port, so no counter
// carries over from one to the next.
class ScriptTaskGatewayTest : public QObject {
    Q_OBJECT

private slots:
    // The new copy of a paid generation that fails to load is loaded again after 1 s, then after 2 s more: never
    // back-to-back against a service that just failed.
    void aFailedCopyLoadIsTriedAgainAfterAGrowingWait() {
        ManualClock clock;
        Port port;
        port.task = Port::ended(7, SupervisedTaskStatus::success);
        port.failingSwitches = 2;
        port.timers = &clock;
        Started started;
        // Started without blocking on it: the coroutine will wait on the manual clock, which only
        // the code below moves.
        const auto run = mz::test::startRunning(create(port, started));
        QVERIFY(mz::test::waitFor([&] { return port.switches == 1; }));
        // Each pair is a wait and the number of loads made before it ends. At 999 ms there is
        // still 1 load and at 1000 ms there are 2; after 1999 ms more there are still 2, and 1 ms
        // later 3.
        for (const std::pair<std::chrono::milliseconds, int>& step : {std::pair(1000ms, 1), std::pair(2000ms, 2)}) {
            const int before = step.second;
            clock.advance(step.first - 1ms);
            // Gives a timer that fired too early the chance to resume the coroutine, without which
            // the next check could pass wrongly.
            mz::test::processEvents();
            QCOMPARE(port.switches, before);
            clock.advance(1ms);
            QVERIFY(mz::test::waitFor([&] { return port.switches == before + 1; }));
        }
        QVERIFY(mz::test::waitFor([&] { return run->done; }));
        QVERIFY(run->value && run->value->resultLoaded);
    }

    void aSuccessfulTaskSwitchesToItsCopy() {
        Port port;
        port.task = Port::ended(7, SupervisedTaskStatus::success);
        Started started;
        const ScriptTaskOutcome outcome = test::await(create(port, started));
        // The copy is 90, taken from the finished task, not the 70 announced by the ticket.
        QCOMPARE(outcome, (ScriptTaskOutcome{7, 5, 90, true}));
        QCOMPARE(started.calls, 1);
        QCOMPARE(started.pending, std::optional<qint64>(70));
        QCOMPARE(port.switches, 1);
    }

    // "task_running" with {"taskId": 42, "pendingCopyId": 0}: task 42 is followed as running, without a copy.
    void aRunningTaskIsFollowedWithoutAPendingCopy() {
        Port port;
        port.business.emplace(QStringLiteral("task_running"), QStringLiteral("running"),
                              Json{{"taskId", 42}, {"pendingCopyId", 0}});
        port.task = Port::ended(42, SupervisedTaskStatus::success);
        Started started;
        QCOMPARE(test::await(create(port, started)).taskId, qint64(42));
        // The submission threw, so the ticket's task 7 must not appear here; the id followed comes
        // from the error's details.
        QCOMPARE(port.observed, QList<qint64>{42});
        QCOMPARE(started.taskId, qint64(42));
        QCOMPARE(started.status, WorkbenchTaskStatus::running);
        // The id 0 has to arrive as an empty optional, not as an optional holding 0.
        QCOMPARE(started.pending, std::nullopt);
    }

    // The id is present but is the string "42" rather than a number: it is not converted, and the
    // callback is not called.
    void aRunningTaskWithoutAnIdIsRefused() {
        Port port;
        port.business.emplace(QStringLiteral("task_running"), QStringLiteral("running"), Json{{"taskId", "42"}});
        Started started;
        QVERIFY(throwsAs<InvalidResponseFailure>([&] { test::await(create(port, started)); }));
        QCOMPARE(started.calls, 0);
    }

    // "POINT_QUOTE_STALE" drops the quote and reaches the caller.
    void aStaleQuoteIsInvalidated() {
        Port port;
        port.business.emplace(QStringLiteral("POINT_QUOTE_STALE"), QStringLiteral("stale"), Json::object());
        Started started;
        QVERIFY(throwsAs<ScriptTaskBusinessError>([&] { test::await(create(port, started)); }));
        QCOMPARE(port.invalidations, 1);
        // The error ends the run at the submission, before any task is observed.
        QVERIFY(port.observed.isEmpty());
    }

    // One Port serves all the cases, with its task replaced before each run. The switch count adds
    // up over them, so the single check at the end covers every case.
    void terminalTasksMapToTheirErrors() {
        Port port;
        Started started;
        port.task = Port::ended(7, SupervisedTaskStatus::failure, std::nullopt, QStringLiteral("模型繁忙"));
        QVERIFY(throwsAs<ScriptTaskFailed>([&] { test::await(create(port, started)); }));
        port.task = Port::ended(7, SupervisedTaskStatus::cancelled, std::nullopt);
        QVERIFY(throwsAs<ScriptTaskCancelled>([&] { test::await(create(port, started)); }));
        // An observation that ends with a task still marked running contradicts itself, so it
        // counts as a bad response and not as a failed task.
        port.task = Port::ended(7, SupervisedTaskStatus::running);
        QVERIFY(throwsAs<InvalidResponseFailure>([&] { test::await(create(port, started)); }));
        // Success without a result copy leaves nothing to switch to, so it is refused as well.
        port.task = Port::ended(7, SupervisedTaskStatus::success, std::nullopt);
        QVERIFY(throwsAs<InvalidResponseFailure>([&] { test::await(create(port, started)); }));
        // Another task's record: the service still runs ours, so it is still running, never failed.
        port.task = Port::ended(8, SupervisedTaskStatus::success);
        QVERIFY(throwsAs<ScriptTaskStillRunning>([&] { test::await(create(port, started)); }));
        // No answer at all says nothing of the end either.
        port.task.reset();
        QVERIFY(throwsAs<ScriptTaskStillRunning>([&] { test::await(create(port, started)); }));
        QCOMPARE(port.switches, 0);
    }

    // A project closed meanwhile: the outcome says so and nothing is switched.
    void aClosedProjectIsNotTouched() {
        Port port;
        port.task = Port::ended(7, SupervisedTaskStatus::success);
        port.open = false;
        Started started;
        const ScriptTaskOutcome outcome = test::await(create(port, started));
        QVERIFY(!outcome.projectStillOpen);
        QCOMPARE(port.switches, 0);
    }

    // A limit of 3 episodes is refused before anything is submitted, whereas create() passes an
    // unset limit and gets through.
    void anEpisodeCountIsRefused() {
        Port port;
        const WorkbenchScriptTaskGateway gateway = port.gateway();
        QVERIFY(throwsAs<ScriptEpisodeCountUnsupported>([&] {
            test::await(gateway.run(WorkbenchEpisodeLimit::of(3), true, input(), {}, QStringLiteral("op"),
                                    authorization(), project(), std::nullopt, WorkbenchV2ScriptTaskMode::create));
        }));
        QCOMPARE(port.submits, 0);
    }

    // The input names copy 12 while the project is at copy 11; the mismatch is caught before a
    // submission is made.
    void aRegenerationMustBeOfTheCurrentCopy() {
        Port port;
        const WorkbenchScriptTaskGateway gateway = port.gateway();
        WorkbenchV2Project current = project();
        current.currentScriptCopyId = 11;
        WorkbenchInput other = input();
        other.scriptCopyId = 12;
        QVERIFY(throwsAs<ArgumentError>(
            [&] { test::await(gateway.regenerate(other, {}, QStringLiteral("op"), current, 3)); }));
        QCOMPARE(port.submits, 0);
    }
};

// The .moc include that follows is needed because the Q_OBJECT class is defined in a source file,
// so its generated code must be compiled here.
MZ_TEST(ScriptTaskGatewayTest)
#include "ScriptTaskGatewayTest.moc"
