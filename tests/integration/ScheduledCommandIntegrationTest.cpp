#include "support/TestSupport.h"

#include "core/async/TimerSource.h"

#include "IntegrationSupport.h"
#include "StandinConsole.h"
#include "StandinServer.h"
#include "StandinTaskEngine.h"
#include "routes/BalanceRoutes.h"
#include "routes/PricingRoutes.h"
#include "routes/TaskSubmissionRoutes.h"
#include "workbench/core/WorkbenchTestController.h"

#include "core/async/ManualClock.h"
#include "core/async/QtUiDispatcher.h"
#include "core/network/ApiClient.h"
#include "core/network/ApiEnvelope.h"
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
#include "features/workbench/operations/pricing/WorkbenchV2QuoteApi.h"
#include "features/workbench/operations/scheduler/ExecuteSchedulerCommand.h"
#include "features/workbench/operations/scheduler/WorkbenchAiTaskRequests.h"
#include "features/workbench/operations/scheduler/WorkbenchExecutionGovernor.h"
#include "features/workbench/operations/tasks/WorkbenchTaskObserver.h"
#include "features/workbench/operations/tasks/WorkbenchTaskSignalHub.h"

#include <nlohmann/json.hpp>

#include <QTemporaryDir>

using namespace mz;
using namespace mz::test;
using namespace std::chrono_literals;

namespace {

using Json = nlohmann::ordered_json;
using CommandResult = WorkbenchCommandResult<std::any>;

// The 7 in this path is the same project id that the requests, the task owner and the controller
// harness use; the path is fixed text, so changing one of them means changing them together.
const QString kSubmitPath = QStringLiteral("/api/mobile/v2/workbench/projects/7/ai-tasks/submit");

// A signed-in account on the real client stack (all four stages), with the scheduler, the governor and the task
// supervisor over the real APIs of the in-process stand-in; the waits between poll rounds and the scheduler's
// timers run on the manual clock, its posted calls on the event loop.
struct ScheduledCommandStack : SignedInStandin {
    // Handed to the supervisor and kept here as well, so that the destructor can dispose it after
    // the supervisor.
    std::shared_ptr<ActiveTaskRegistry> registry = std::make_shared<ActiveTaskRegistry>();
    std::shared_ptr<WorkbenchTaskSupervisor> supervisor;
    std::shared_ptr<WorkbenchExecutionGovernor> governor;
    // Null until signIn has run, since its owner and identity contain the user id; the destructor
    // checks for that case.
    std::shared_ptr<WorkbenchTaskScheduler> scheduler;

    static Options quiet() {
        Options options;
        options.quietDiagnostics = true;
        return options;
    }

    // The stand-in's answers wait on `serverClock` (so a test can hold one back).
    static Options quietWithHeldAnswers() {
        // Built on quiet(), so the two variants differ in the server's timers and in nothing else.
        Options options = quiet();
        options.manualServerTimers = true;
        return options;
    }

    // The base is constructed first, so its api and clock exist by the time the supervisor and the
    // governor are built from them.
    explicit ScheduledCommandStack(Options options = quiet()) : SignedInStandin(options) {
        auto source = std::make_shared<WorkbenchTaskSnapshotSource>(std::make_shared<WorkbenchAiTasksApi>(api));
        supervisor = WorkbenchTaskSupervisor::create(source, registry, std::nullopt);
        governor = std::make_shared<WorkbenchExecutionGovernor>(clock, QtUiDispatcher::process());
    }
    // Tears down from the user of a service to the service itself: the scheduler, then the
    // supervisor, then the registry the supervisor was given. The closing processEvents lets calls
    // already posted to the event loop run while the stack's members still exist.
    ~ScheduledCommandStack() override {
        if (scheduler)
            scheduler->dispose();
        supervisor->dispose();
        registry->dispose();
        processEvents();
    }

    // Hides the base signIn and calls it first, because userId is read straight afterwards. For
    // user 42 the owner id is "42:1" and the identity is {"42", 1}; the two are built from the
    // same id and the same 1 and should be kept in step.
    void signIn(const QString& phone) {
        SignedInStandin::signIn(phone);
        const QString id = QString::number(userId);
        WorkbenchTaskScheduler::Dependencies dependencies;
        dependencies.ownerId = id + QStringLiteral(":1");
        dependencies.identity = std::optional(SessionIdentity{id, 1});
        dependencies.gate = governor;
        dependencies.diagnostics = std::make_shared<DefaultWorkbenchTaskDiagnostics>();
        // One manual clock is both the time source and the timer source, so a single advance moves
        // the time the scheduler reads and fires its timers. The scheduler gets plain pointers
        // into this stack, which is why it must be disposed before the stack goes away.
        dependencies.clock = &clock;
        dependencies.timers = &clock;
        dependencies.dispatcher = &QtUiDispatcher::process();
        dependencies.progress = []() { return WorkbenchForegroundProgress(); };
        scheduler = WorkbenchTaskScheduler::create(std::move(dependencies));
    }
};

// The command body of an asset image: submit with the run's authorization, then wait for the task.
QCoro::Task<CommandResult> submitAndObserve(std::shared_ptr<ApiClient> api, WorkbenchTaskObserver observer,
                                            std::shared_ptr<int> snapshots, ScheduledCommandRun run) {
    // Without an authorization there is no key or quote token to send, so the run ends as blocked
    // before a request is made.
    if (!run.authorization)
        co_return CommandResult::blocked(WorkbenchCommandReason::validation);
    Json body = Json::object();
    body["taskType"] = "asset_image_generation";
    body["idempotencyKey"] = run.authorization->idempotencyKey.toStdString();
    body["pointQuoteToken"] = run.authorization->pointQuoteToken.toStdString();
    // The post gets a token of its own that is not cancelled here; the run's cancellation goes to
    // the observation below. Cancelling the run therefore does not abort a submission that is
    // already on its way.
    const CancelToken noCancel;
    HttpResponse response = co_await api->post(kSubmitPath, body, noCancel);
    const Json data = unwrapApiEnvelope(std::move(response).takeJson(), QStringLiteral("stub submission"));
    // The server picks the task id. It is what gets observed and what the applied result carries,
    // so the test can match it against the recorded submission.
    const qint64 taskId = data["taskId"].get<qint64>();
    const TaskCancellationToken token(run.context.cancellation);
    const WorkbenchTaskOwner owner = WorkbenchTaskOwner::project(7);
    // Counts through a shared pointer, so the test can read the number while this coroutine is
    // suspended and after it has ended.
    const TaskProgressCallback counted = [snapshots](const SupervisedTask&) { ++*snapshots; };
    const TaskObservationOutcome outcome = co_await observer.observeTask(
        token, owner, taskId, WorkbenchRecoverableTaskType::assetImageGeneration, counted);
    // The order of the two conditions matters: task() is dereferenced on the right, so an outcome
    // that was not observed has to be caught on the left.
    if (!outcome.isObserved() || outcome.task()->status != SupervisedTaskStatus::success)
        co_return CommandResult::failed(WorkbenchCommandReason::unknown);
    // Stored as a qint64; std::any_cast needs exactly that type when the value is read back and
    // throws on another integer type.
    co_return CommandResult::applied(std::any(taskId));
}

// A fresh session for the request through the real quote API: what a priced command's refresher does.
QCoro::Task<PricingOperationSession> freshSession(std::shared_ptr<ApiClient> api, WorkbenchV2QuoteRequest request) {
    WorkbenchV2QuoteApi quotes(api);
    const WorkbenchV2Quote quote = co_await quotes.fetchQuote(request);
    co_return quote.toSession(request);
}

} // namespace

// Each test builds its own stack, so quotes, submissions and clock positions start afresh.
class ScheduledCommandIntegrationTest : public QObject {
    Q_OBJECT

private slots:
    // A scheduled command quotes, reuses its authorization (it started at once), submits with the quote's key and
    // token, is observed to success and answers applied.
    void aScheduledCommandRunsFromQuoteToSuccess() {
        ScheduledCommandStack s;
        s.signIn(QStringLiteral("13800000221"));
        // Set ahead of the quote, because the test requires the quote to come back with enough
        // set.
        standinSetBalance(s.server, s.userId, 1000);
        StandinPricingSettings pricing;
        // The stand-in issues and checks the token's expiry on the client's clock.
        pricing.now = std::chrono::duration_cast<std::chrono::seconds>(s.clock.now().time_since_epoch()).count();
        // Ten minutes on the client's clock. The test later advances that clock by 30 s, which
        // leaves 570 s, so the quote stays valid throughout.
        pricing.expiresAt =
            std::chrono::duration_cast<std::chrono::seconds>((s.clock.now() + 10min).time_since_epoch()).count();
        standinSetPricing(s.server, pricing);
        // Queued before the command starts, so that the submitted task finds it. With success(1)
        // the first poll sees the task running and the second sees it finished, which gives the
        // poll counts of 1 and 2 below.
        StandinTaskEngine(s.server).queueScript(StandinTaskScript::success(1));

        // The key given here must reappear in the submission; toSession(quoteRequest) carries it,
        // with the token, from the quote into the basis.
        const WorkbenchV2QuoteRequest quoteRequest(QStringLiteral("idem-e2e-1"),
                                                   WorkbenchV2PricingTaskKey::sceneGeneration, 7,
                                                   Json{{"type", "asset_image"}, {"projectContextVersion", 2}});
        WorkbenchV2QuoteApi quotes(s.api);
        const WorkbenchV2Quote quote = await(quotes.fetchQuote(quoteRequest));
        QVERIFY(quote.enough && quote.pointQuoteToken);

        WorkbenchAiTaskRequestBasis basis;
        basis.projectId = 7;
        basis.targetId = QStringLiteral("scene-1");
        basis.pricingTask = pricingTaskOf(WorkbenchV2PricingTaskKey::sceneGeneration);
        basis.quote = quote.toSession(quoteRequest);
        basis.payload = TaskPayloadValue::map({{"prompt", "港口黄昏"}});
        const WorkbenchAiTaskRequest request =
            workbenchAiTaskRequests::assetImageGeneration(basis, WorkbenchAssetKind::scene, QStringLiteral("港口"), 1);

        ControllerHarness h(7);
        int refreshes = 0;
        ScheduledCommandOptions options;
        options.policy = PricedRunPolicy(&s.clock);
        // Throws if it is called, as a quote with ten minutes left needs no refresh. The co_return
        // cannot be reached, but it makes the lambda a coroutine, so the failure would arrive
        // through the returned task and not out of the call itself.
        options.pricingRefresher = [&refreshes]() -> QCoro::Task<PricingOperationSession> {
            ++refreshes;
            throw NetworkFailure(QStringLiteral("no refresh expected"));
            co_return PricingOperationSession(PricingOperationRequest(PricingTask::sceneGeneration, 7), PricingQuote(),
                                              QString(), QString(), TimePoint());
        };
        options.signalHub = WorkbenchTaskSignalHub::create();
        const WorkbenchTaskObserver observer(s.supervisor, &s.clock);
        std::shared_ptr<ApiClient> api = s.api;
        auto snapshots = std::make_shared<int>(0);
        // Captures copies because the scheduler decides when the body runs; the copies of
        // snapshots still share one counter.
        ScheduledCommandBody body = [api, observer, snapshots](ScheduledCommandRun run) {
            return submitAndObserve(api, observer, snapshots, std::move(run));
        };
        auto result = SharedFuture<CommandResult>::fromTask(
            executeSchedulerCommand(s.scheduler, h.c().beginOperation(), request, body, options));

        // Submitted once, with the quote's key and token; the first poll finds it running.
        QVERIFY(waitFor([&] { return standinTaskSubmissions(s.server).size() == 1; }));
        const Json submission = standinTaskSubmissions(s.server)[0];
        QCOMPARE(QString::fromStdString(submission["idempotencyKey"].get<std::string>()), QStringLiteral("idem-e2e-1"));
        QCOMPARE(QString::fromStdString(submission["pointQuoteToken"].get<std::string>()), *quote.pointQuoteToken);
        QCOMPARE(submission["userId"].get<qint64>(), s.userId);
        const qint64 taskId = submission["taskId"].get<qint64>();
        // The client has read the first snapshot (so its wait before the next round is armed).
        QVERIFY(waitFor([&] { return *snapshots == 1; }));
        QCOMPARE(StandinTaskEngine(s.server).pollCount(taskId), 1);
        // The client clock has not moved, so the second poll round cannot start: the command has
        // to be unfinished and still tracked by the hub.
        QVERIFY(!result.isDone());
        QCOMPARE(options.signalHub->trackedCount(), 1);

        // Far enough for the next poll round. The poll count of 2 below shows that one more round
        // was all it took.
        s.clock.advance(30s);
        QVERIFY(waitFor([&] { return result.isDone(); }));
        QVERIFY(!result.hasError());
        QCOMPARE(result.peek().status, WorkbenchCommandStatus::applied);
        QCOMPARE(std::any_cast<qint64>(*result.peek().value), taskId);
        QCOMPARE(refreshes, 0);
        QCOMPARE(StandinTaskEngine(s.server).pollCount(taskId), 2);
        QCOMPARE(options.signalHub->trackedCount(), 0);
        // One POST in the whole log rules out a second submission under the same key.
        QCOMPARE(s.server.requestLog().matching("POST", kSubmitPath).size(), 1);
    }

    // A run whose quote is about to expire fetches a fresh one; cancelled while that fetch is under way, it is
    // reported cancelled, and when the fresh quote arrives afterwards nothing is submitted with it.
    void aRunCancelledWhileItsQuoteRefreshesSubmitsNothing() {
        // The held answers run on serverClock, separate from s.clock, so releasing the fresh quote
        // does not age the one the user saw.
        ScheduledCommandStack s(ScheduledCommandStack::quietWithHeldAnswers());
        s.signIn(QStringLiteral("13800000223"));
        standinSetBalance(s.server, s.userId, 1000);

        // Used by the refresher alone. The seen session carries idem-seen and pq-seen instead, so
        // the two quotes cannot be confused.
        const WorkbenchV2QuoteRequest quoteRequest(QStringLiteral("idem-e2e-2"),
                                                   WorkbenchV2PricingTaskKey::sceneGeneration, 7,
                                                   Json{{"type", "asset_image"}, {"projectContextVersion", 2}});
        PricingOperationRequest priced(PricingTask::sceneGeneration, 7);
        // This quote is filled in by hand and not fetched, so the first request to the quote route
        // is the refresh; the wait for a count of 1 below relies on that.
        PricingQuote shown;
        shown.task = shown.billingTask = PricingTask::sceneGeneration;
        shown.totalPointsText = shown.payablePointsText = QStringLiteral("8");
        shown.enough = true;
        WorkbenchAiTaskRequestBasis basis;
        basis.projectId = 7;
        basis.targetId = QStringLiteral("scene-2");
        basis.pricingTask = PricingTask::sceneGeneration;
        // The quote the user saw expires in 10 s: the run must not submit it.
        basis.quote = PricingOperationSession(priced, shown, QStringLiteral("idem-seen"), QStringLiteral("pq-seen"),
                                              s.clock.now() + 10s);
        basis.payload = TaskPayloadValue::map({{"prompt", "雾港"}});
        const WorkbenchAiTaskRequest request =
            workbenchAiTaskRequests::assetImageGeneration(basis, WorkbenchAssetKind::scene, QStringLiteral("雾港"), 1);

        ControllerHarness h(7);
        ScheduledCommandOptions options;
        options.policy = PricedRunPolicy(&s.clock);
        std::shared_ptr<ApiClient> api = s.api;
        // Not a coroutine itself: it passes copies to freshSession, whose frame keeps them, so the
        // running task does not depend on this lambda.
        options.pricingRefresher = [api, quoteRequest]() { return freshSession(api, quoteRequest); };
        options.signalHub = WorkbenchTaskSignalHub::create();
        const WorkbenchTaskObserver observer(s.supervisor, &s.clock);
        auto snapshots = std::make_shared<int>(0);
        ScheduledCommandBody body = [api, observer, snapshots](ScheduledCommandRun run) {
            return submitAndObserve(api, observer, snapshots, std::move(run));
        };
        // Has to be queued before the command starts, or the refresh could be answered at once and
        // leave no moment to cancel in.
        StandinFault held;
        held.delay = 10s;
        s.server.faults().push("POST", QStringLiteral("/api/mobile/v2/pricing/quote"), held);
        auto result = SharedFuture<CommandResult>::fromTask(
            executeSchedulerCommand(s.scheduler, h.c().beginOperation(), request, body, options));

        QVERIFY(waitFor([&] { return s.count("POST", QStringLiteral("/api/mobile/v2/pricing/quote")) == 1; }));
        QVERIFY(!result.isDone());
        // The hub's record supplies the id to cancel. front() is read after the size check, which
        // leaves the test if the list is empty.
        const QList<WorkbenchAiTaskRecord> tasks = options.signalHub->tasksOfProject(7);
        QCOMPARE(tasks.size(), 1);
        QVERIFY(options.signalHub->cancelTask(tasks.front().id));
        // The run ends with the server clock still standing, so cancellation does not wait for the
        // held reply.
        QVERIFY(waitFor([&] { return result.isDone(); }));
        QCOMPARE(result.peek().status, WorkbenchCommandStatus::cancelled);

        // The fresh quote arrives now; the cancelled run sends nothing with it.
        s.serverClock.advance(10s);
        // The row shows that the server did issue the fresh quote, so a missing submission is not
        // explained by a missing quote.
        QVERIFY(waitFor([&] { return s.server.store().table("pricing_quotes").size() == 1; }));
        // A condition that stays false simply runs the event loop for 300 ms, giving a stray
        // submission time to appear. This is repeated after the client clock moves by 6 s, in case
        // something was waiting on a timer.
        waitFor([] { return false; }, 300ms);
        s.clock.advance(6s);
        waitFor([] { return false; }, 300ms);
        QVERIFY(standinTaskSubmissions(s.server).empty());
        // Stricter than the check before it: a submission that the route had refused would still
        // show in the request log.
        QCOMPARE(s.count("POST", kSubmitPath), 0);
    }

    // The stub route refuses a token it did not issue to this account, and a request without a bearer.
    void theStubSubmissionChecksItsQuote() {
        ScheduledCommandStack s;
        s.signIn(QStringLiteral("13800000222"));
        // The body has the usual fields and the account is signed in; the token is the part that
        // came from no quote, and the 400 is expected for that.
        Json body = Json::object();
        body["taskType"] = "asset_image_generation";
        body["idempotencyKey"] = "idem-x";
        body["pointQuoteToken"] = "pq-forged";
        try {
            await(s.api->post(kSubmitPath, body, CancelToken()));
            QFAIL("accepted");
        } catch (const HttpError& error) {
            QCOMPARE(error.response()->statusCode, 400);
        }
        QVERIFY(standinTaskSubmissions(s.server).empty());
    }
};

// Q_OBJECT is used in a .cpp file, so the generated .moc has to be included after the class is
// complete.
MZ_TEST(ScheduledCommandIntegrationTest)
#include "ScheduledCommandIntegrationTest.moc"
