#include "support/TestSupport.h"

#include "core/async/TimerSource.h"

#include "IntegrationSupport.h"
#include "StandinConsole.h"
#include "StandinServer.h"
#include "StandinTaskEngine.h"
#include "core/async/ManualClock.h"
#include "core/network/ApiClient.h"
#include "core/network/CreateHttpClient.h"
#include "core/result/Diagnostics.h"
#include "core/storage/InMemorySecureStorageBackend.h"
#include "core/storage/KeyValueStore.h"
#include "core/storage/SecureStorage.h"
#include "features/account/session/AuthController.h"
#include "features/account/session/AuthRemoteDataSource.h"
#include "features/account/session/AuthSessionInterceptor.h"
#include "features/account/session/AuthSessionStore.h"
#include "features/account/session/CachedUserStore.h"
#include "features/account/session/TokenRefreshClient.h"
#include "features/workbench/operations/tasks/WorkbenchTaskSupervisor.h"

#include <QTemporaryDir>

using namespace mz;
using namespace mz::test;
using namespace std::chrono_literals;

namespace {

using Reason = WorkbenchTaskObservationStopReason;

// A signed-in account on the real client stack (all four stages) and the task supervisor over the real task API,
// polling the in-process stand-in; only the waits between rounds run on the manual clock.
struct TaskSupervisorStack : SignedInStandin {
    std::shared_ptr<ActiveTaskRegistry> registry = std::make_shared<ActiveTaskRegistry>();
    std::shared_ptr<WorkbenchTaskSupervisor> supervisor;
    // Counts waits begun, not finished, so a wait cut short by cancellation is included.
    int waits = 0;

    static Options quiet() {
        Options options;
        options.quietDiagnostics = true;
        return options;
    }

    TaskSupervisorStack() : SignedInStandin(quiet()) {
        auto source = std::make_shared<WorkbenchTaskSnapshotSource>(std::make_shared<WorkbenchAiTasksApi>(api));
        supervisor = WorkbenchTaskSupervisor::create(source, registry, std::nullopt);
    }
    // The supervisor was created on the registry, so it is disposed first, while the registry is
    // still usable. This also runs when a failed QVERIFY leaves a test early.
    ~TaskSupervisorStack() override {
        supervisor->dispose();
        registry->dispose();
    }

    // The script is queued before the submission so that the new task picks it up. The engine can
    // be a local: its state lives with the server, and a second engine built later on the same
    // server can still read the poll count.
    qint64 submit(const StandinTaskScript& script, qint64 projectId = 7) {
        StandinTaskEngine engine(server);
        engine.queueScript(script);
        StandinTaskSubmission submission;
        submission.userId = userId;
        submission.projectId = projectId;
        submission.taskType = QStringLiteral("asset_image_generation");
        return engine.submit(submission);
    }
    // The default owner matches submit's default project, 7; a test gets a mismatch by changing
    // one of the two. The task type likewise has to agree with the string submitted above.
    TaskObservationHandle observe(qint64 taskId, TaskProgressCallback onProgress = {},
                                  const WorkbenchTaskOwner& owner = WorkbenchTaskOwner::project(7)) {
        TaskPollDelay plain = plainTimerDelay(clock);
        // Holds `this`, so the stack has to outlive the observation. The real delay is copied in
        // and still does the waiting on the manual clock.
        TaskPollDelay counted = [this, plain](std::chrono::milliseconds duration, CancelToken stop) {
            ++waits;
            return plain(duration, std::move(stop));
        };
        const WorkbenchTaskObservationRequest request{owner, WorkbenchRecoverableTaskType::assetImageGeneration};
        return supervisor->observe(request, counted, taskId, std::nullopt, std::move(onProgress));
    }
    // Requests for the task that reached the stand-in.
    int fetchesOf(qint64 taskId) {
        return count("GET", QStringLiteral("/api/mobile/v2/workbench/ai-tasks/") + QString::number(taskId));
    }
};

// Gives nullopt while the outcome is pending or holds an error, because peek needs a finished
// value. A comparison with an expected reason then fails cleanly.
std::optional<Reason> stopOf(const TaskObservationHandle& handle) {
    if (!handle.outcome.isDone() || handle.outcome.hasError())
        return std::nullopt;
    return handle.outcome.peek().stopReason();
}

} // namespace

class TaskSupervisorIntegrationTest : public QObject {
    Q_OBJECT

private slots:
    void twoObserversShareOneRequestPerRound() {
        TaskSupervisorStack s;
        s.signIn(QStringLiteral("13800000211"));
        const qint64 taskId = s.submit(StandinTaskScript::success(2));
        QList<double> first;
        QList<double> second;
        const auto a = s.observe(taskId, [&](const SupervisedTask& t) { first << t.progress; });
        const auto b = s.observe(taskId, [&](const SupervisedTask& t) { second << t.progress; });
        for (int round = 1; round <= 3; ++round) {
            QVERIFY(waitFor([&] { return first.size() == round; }));
            QCOMPARE(s.fetchesOf(taskId), round);
            // Checked without a wait of its own: by the time the first observer is seen to have
            // its update, the second must have the same one.
            QCOMPARE(second.size(), round);
            // The third fetch brings the final status, so no wait follows it: two advances for
            // three fetches.
            if (round < 3)
                s.clock.advance(30s);
        }
        QVERIFY(waitFor([&] { return a.outcome.isDone() && b.outcome.isDone(); }));
        QCOMPARE(a.outcome.peek().task()->status, SupervisedTaskStatus::success);
        QCOMPARE(b.outcome.peek(), a.outcome.peek());
        QCOMPARE(first.last(), 100.0);
        QCOMPARE(first, second);
        QCOMPARE(s.fetchesOf(taskId), 3);
        QCOMPARE(StandinTaskEngine(s.server).pollCount(taskId), 3);
    }

    void aTaskThatStaysRunningEndsTimedOutAfterFifteenFetches() {
        TaskSupervisorStack s;
        s.signIn(QStringLiteral("13800000212"));
        const qint64 taskId = s.submit(StandinTaskScript::stuckRunning());
        int progress = 0;
        const auto handle = s.observe(taskId, [&](const SupervisedTask&) { ++progress; });
        for (int fetch = 1; fetch <= 15; ++fetch) {
            QVERIFY(waitFor([&] { return progress == fetch; }));
            QCOMPARE(s.fetchesOf(taskId), fetch);
            // No advance after the fifteenth fetch: the timeout has to follow from that answer
            // itself, not from one more wait. Fifteen fetches with a wait between neighbours make
            // the 14 waits checked below.
            if (fetch < 15) {
                QVERIFY(!handle.outcome.isDone());
                s.clock.advance(30s);
            }
        }
        QVERIFY(waitFor([&] { return handle.outcome.isDone(); }));
        QCOMPARE(stopOf(handle), std::optional<Reason>(Reason::timedOut));
        QCOMPARE(s.waits, 14);
        QCOMPARE(s.clock.pendingTimers(), 0);
        QCOMPARE(userFacingStop(Reason::timedOut)->message, QStringLiteral("任务仍在处理中，请稍后在项目中查看"));
    }

    void theLastObserverLeavingStopsThePolling() {
        TaskSupervisorStack s;
        s.signIn(QStringLiteral("13800000213"));
        const qint64 taskId = s.submit(StandinTaskScript::stuckRunning());
        int progress = 0;
        // Has no progress callback, so `progress` counts updates to the second observer alone.
        const auto a = s.observe(taskId);
        const auto b = s.observe(taskId, [&](const SupervisedTask&) { ++progress; });
        QVERIFY(waitFor([&] { return progress == 1; }));
        a.cancel();
        // The other observer keeps the poll going.
        s.clock.advance(30s);
        QVERIFY(waitFor([&] { return progress == 2; }));
        b.cancel();
        // Neither outcome is waited for: cancelling has to settle it at once.
        QCOMPARE(stopOf(a), std::optional<Reason>(Reason::detached));
        QCOMPARE(stopOf(b), std::optional<Reason>(Reason::detached));
        // Five minutes is ten times the 30s step, so a leftover timer would fire, and processing
        // events gives its request a chance to be sent. The count staying at 2 shows polling
        // ended.
        s.clock.advance(5min);
        processEvents();
        QCOMPARE(s.fetchesOf(taskId), 2);
        QCOMPARE(s.supervisor->observationCount(), 0);
    }

    void aTaskOfAnotherProjectIsAnOwnershipMismatch() {
        TaskSupervisorStack s;
        s.signIn(QStringLiteral("13800000214"));
        // Belongs to project 8 while the observer asks as project 7. The owner is known from the
        // first answer, so one fetch is made and no progress is reported.
        const qint64 taskId = s.submit(StandinTaskScript::success(1), 8);
        int progress = 0;
        const auto handle = s.observe(taskId, [&](const SupervisedTask&) { ++progress; });
        QVERIFY(waitFor([&] { return handle.outcome.isDone(); }));
        QCOMPARE(stopOf(handle), std::optional<Reason>(Reason::ownershipMismatch));
        QCOMPARE(progress, 0);
        QCOMPARE(s.fetchesOf(taskId), 1);
    }

    void aMalformedRecordEndsAsAnUnsupportedStatus() {
        TaskSupervisorStack s;
        s.signIn(QStringLiteral("13800000215"));
        const qint64 taskId = s.submit(StandinTaskScript::malformedProgress());
        const auto handle = s.observe(taskId);
        // One malformed answer does not end the observation; it leaves a wait armed. The fetch
        // count alone is not enough here, since the server logs the request before the client has
        // handled the reply, and advancing before the timer exists would not fire it.
        QVERIFY(waitFor([&] { return s.fetchesOf(taskId) == 1 && s.clock.pendingTimers() == 1; }));
        s.clock.advance(30s);
        QVERIFY(waitFor([&] { return handle.outcome.isDone(); }));
        QCOMPARE(stopOf(handle), std::optional<Reason>(Reason::unsupportedRemoteStatus));
    }
};

MZ_TEST(TaskSupervisorIntegrationTest)
#include "TaskSupervisorIntegrationTest.moc"
