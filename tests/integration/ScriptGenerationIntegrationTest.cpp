#include "support/TestSupport.h"

#include "StandinServer.h"
#include "StandinWorkbench.h"
#include "core/async/ManualClock.h"
#include "core/config/AppConfig.h"
#include "core/network/ApiClient.h"
#include "core/network/HttpClient.h"
#include "core/network/NetworkProviders.h"
#include "core/scope/PlatformProviders.h"
#include "core/scope/Scope.h"
#include "core/storage/KeyValueStore.h"
#include "core/storage/SecureStorage.h"
#include "design/AppToastQueue.h"
#include "features/account/api/AuthSessionView.h"
#include "features/account/session/AuthSessionStore.h"
#include "features/workbench/core/controller/WorkbenchController.h"
#include "features/workbench/core/controller/WorkbenchProjectionStore.h"
#include "features/workbench/core/project/WorkbenchProjectCommands.h"
#include "features/workbench/core/project/WorkbenchProjectProviders.h"
#include "features/workbench/operations/model/CanonicalJson.h"
#include "features/workbench/operations/pricing/WorkbenchQuoteProviders.h"
#include "features/workbench/script/controller/ScriptCopyController.h"
#include "features/workbench/script/controller/ScriptStepComposition.h"
#include "routes/AuthRefreshRoutes.h"
#include "routes/PricingRoutes.h"
#include "routes/ScriptCopyRoutes.h"

#include "IntegrationSupport.h"

#include <nlohmann/json.hpp>

using namespace mz;
using test::SignedInStandin;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace {

const QString kScriptGenerationProjects = QStringLiteral("/api/mobile/v2/workbench/projects");
const QString kIdea = QStringLiteral("一位老船长在雾夜里收到一封来自失踪女儿的信。她决定出海寻找。");

// The real client stack signed in against the stand-in, and a workbench controller of a draft (no project yet)
// with the script step's members composed over it. The scope's clock and timers are manual: the task polls wait
// on them.
struct ScriptGenerationStack : SignedInStandin {
    std::unique_ptr<Scope> scope;
    std::unique_ptr<WorkbenchController> workbench;
    std::shared_ptr<WorkbenchProjectCommands> commands;
    ScriptStepMembers members;

    // The client's waits (retry back-off, time-outs) run on the manual clock, as the scope's timers do.
    static Options clientOnTheManualClock() {
        Options options;
        options.manualClientTimers = true;
        return options;
    }

    ScriptGenerationStack() : SignedInStandin(clientOnTheManualClock()) {
        // The account is signed in from the start: its identity is what the workbench and the supervisor see.
        signInDirectly(QStringLiteral("13900000261"), QStringLiteral("writer"));
        std::vector<Override> overrides{
            sessionIdentityProvider.overrideWithValue(
                std::optional<SessionIdentity>(SessionIdentity{QString::number(userId), 0})),
            currentUserIdProvider.overrideWithValue(std::optional<QString>(QString::number(userId)))};
        const std::vector<Override> own = clientOverrides();
        overrides.insert(overrides.end(), own.begin(), own.end());
        overrides.push_back(clockProvider.overrideWithValue(static_cast<const Clock*>(&clock)));
        overrides.push_back(timerSourceProvider.overrideWithValue(static_cast<TimerSource*>(&clock)));
        overrides.push_back(appToastPresenterProvider.overrideWithValue([](QObject*, const AppToastMessage&) {}));
        scope = std::make_unique<Scope>(std::move(overrides));

        Scope* s = scope.get();
        WorkbenchControllerServices services;
        services.identity = [s]() { return s->read(sessionIdentityProvider); };
        workbench = std::make_unique<WorkbenchController>(0, services);
        workbench->beginSessionGeneration();
        workbench->resetProjectionStore();
        WorkbenchState draft = WorkbenchState::initial();
        draft.ideaText = kIdea;
        WorkbenchProjectContext context;
        context.textModelId = 11;
        context.imageModelId = 21;
        context.videoModelId = 31;
        context.videoRatio = QStringLiteral("9:16");
        context.videoResolution = QStringLiteral("720p");
        context.videoDuration = 5;
        draft.projectContext = context;
        workbench->publish(draft);

        WorkbenchProjectCommandsServices commandServices;
        commandServices.repository = scope->read(workbenchProjectRepositoryProvider);
        commandServices.commandQueue = [s]() { return s->read(workbenchCommandQueueProvider); };
        commands = std::make_shared<WorkbenchProjectCommands>(workbench.get(), commandServices);
        members = makeScriptStepMembers(workbench.get(), *scope, commands);
    }
    ~ScriptGenerationStack() override {
        members = {};
        commands.reset();
        workbench.reset();
        scope->dispose();
    }

    // Runs the command to its end; the clock moves by a poll interval whenever nothing is in flight.
    template <class T> T drive(QCoro::Task<T> task) {
        auto pending = test::startPending(std::move(task));
        driveClock([&] { return pending->done; }, 30s, 60);
        if (!pending->done)
            throw std::runtime_error("command did not end");
        if (pending->error)
            std::rethrow_exception(pending->error);
        return std::move(*pending->value);
    }

    // A draft's first press: the project is made and priced, nothing is spent.
    WorkbenchCommandResult<> makeProject() {
        return drive(members.stepController->generate(kIdea, std::nullopt, QList<QVariantMap>{}));
    }
    // The main road, once: the project with its generated copy.
    qint64 generateFirst() {
        makeProject();
        const auto result = drive(members.stepController->generate(kIdea, std::nullopt, QList<QVariantMap>{}));
        if (!result.isApplied())
            throw std::runtime_error("first generation failed");
        return *workbench->state().projectId;
    }
    // The script quote of the state's idea, loaded (what the page holds); `fresh` prices it anew.
    PricingOperationSession heldQuote(bool fresh = false) {
        const WorkbenchState state = workbench->state();
        ScriptGenerationQuoteKey key;
        key.projectId = *state.projectId;
        key.contextVersion = *state.contextVersion;
        key.inputVersion = *state.inputVersion;
        key.ideaText = state.ideaText;
        key.referencedAssets = referencedAssetsJson(state.referencedAssets);
        if (fresh)
            scope->invalidate(scriptGenerationQuoteProvider(key));
        const SharedFuture<PricingOperationSession> loading = scope->read(scriptGenerationQuoteProvider(key)).future;
        return test::await([](SharedFuture<PricingOperationSession> f) -> QCoro::Task<PricingOperationSession> {
            co_return co_await f;
        }(loading));
    }
    std::shared_ptr<ScriptCopyController> copyController() {
        ScriptCopyController::Dependencies deps = scriptCopyControllerServices(*scope, nullptr);
        WorkbenchController* c = workbench.get();
        Scope* s = scope.get();
        deps.readState = [c] { return c->state(); };
        deps.publishState = [c](const WorkbenchState& next) { c->publish(next); };
        deps.sessionGeneration = [c] { return c->sessionGeneration(); };
        deps.taskGateway = [c, s] { return makeScriptTaskGateway(c, *s); };
        return std::make_shared<ScriptCopyController>(deps);
    }
    int quoteCount() { return static_cast<int>(posts(QStringLiteral("/api/mobile/v2/pricing/quote")).size()); }

    QList<StandinRequest> posts(const QString& suffix) {
        QList<StandinRequest> found;
        for (const auto& request : server.requestLog().entries())
            if (request.method == "POST" && request.path.endsWith(suffix))
                found << request;
        return found;
    }
};

} // namespace

class ScriptGenerationIntegrationTest : public QObject {
    Q_OBJECT

private slots:
    // The main road: a draft's first "生成剧本" creates the project, saves its settings and loads its input, and
    // spends nothing (the button shows the project's price next); the next press quotes and authorizes the price,
    // starts the generation with that quote, follows the task to success, opens the new copy with its generated
    // script and moves the project to the assets step.
    void aDraftsPressGeneratesTheScriptAndOpensTheNewCopy() {
        ScriptGenerationStack s;
        const QString priced = QStringLiteral("报价已更新，请等待当前报价完成后再生成");
        QCOMPARE(s.makeProject(), WorkbenchCommandResult<>::blocked(WorkbenchCommandReason::validation, priced));
        QVERIFY(s.workbench->state().projectId);
        QCOMPARE(s.quoteCount(), 0);
        QCOMPARE(s.posts(QStringLiteral("/script-copies/generate")).size(), 0);
        const WorkbenchCommandResult<> result =
            s.drive(s.members.stepController->generate(kIdea, std::nullopt, QList<QVariantMap>{}));
        QCOMPARE(result, WorkbenchCommandResult<>::applied());

        const WorkbenchState state = s.workbench->state();
        QVERIFY(state.projectId);
        const qint64 projectId = *state.projectId;
        const QString projectPath = kScriptGenerationProjects + QLatin1Char('/') + QString::number(projectId);
        // Created once, its settings reconciled, its input loaded.
        QCOMPARE(s.count("POST", kScriptGenerationProjects), 1);
        QVERIFY(s.count("GET", projectPath) >= 1);
        // The project's input, then (opening the new copy) the copy's.
        QCOMPARE(s.count("GET", projectPath + QStringLiteral("/input")), 2);

        // Quoted for script_gen, then generated with that quote's token and key.
        const auto quotes = s.posts(QStringLiteral("/api/mobile/v2/pricing/quote"));
        QCOMPARE(quotes.size(), 1);
        const Json quoteBody = quotes.first().json();
        QVERIFY(quoteBody["pricingTaskKey"] == Json("script_gen"));
        QVERIFY(quoteBody["scope"]["type"] == Json("script_create"));
        QVERIFY(quoteBody["scope"]["sourceType"] == Json("idea"));
        const auto generations = s.posts(QStringLiteral("/script-copies/generate"));
        QCOMPARE(generations.size(), 1);
        const Json body = generations.first().json();
        QVERIFY(body["taskMode"] == Json("create"));
        QVERIFY(body["ideaText"] == Json(kIdea.toStdString()));
        QVERIFY(body["clientMutationId"] == quoteBody["idempotencyKey"]);
        const Json* issued =
            standinIssuedQuote(s.server, s.userId, QString::fromStdString(body["pointQuoteToken"].get<std::string>()));
        QVERIFY(issued);
        QVERIFY((*issued)["pricingTaskKey"] == Json("script_gen"));

        // Supervised to success: the task was polled until it ended.
        const auto tasks = s.server.store().table("ai_tasks");
        QCOMPARE(tasks.size(), size_t(1));
        const qint64 taskId = tasks[0]["_id"].get<qint64>();
        QVERIFY(tasks[0]["record"]["taskStatus"] == Json("success"));
        QCOMPARE(s.count("GET", QStringLiteral("/api/mobile/v2/workbench/ai-tasks/") + QString::number(taskId)), 3);

        // The new copy is open with its generated script, and the project is at the assets step.
        const qint64 copyId = tasks[0]["record"]["resultScriptCopyId"].get<qint64>();
        QCOMPARE(state.currentScriptCopyId, std::optional<qint64>(copyId));
        QCOMPARE(state.episodes.size(), 2);
        QCOMPARE(state.episodes.at(0).shots.size(), 2);
        QVERIFY(!state.characters.isEmpty() && !state.scenes.isEmpty() && !state.props.isEmpty());
        QVERIFY(state.outline.contains(QStringLiteral("第一集")));
        QCOMPARE(state.brief, kIdea);
        QCOMPARE(state.scriptText, kIdea);
        QCOMPARE(state.currentStep, WorkbenchStep::assets);
        QCOMPARE(state.progressStep, WorkbenchStep::assets);
        QVERIFY(state.completedSteps.contains(WorkbenchStep::script));
        QCOMPARE(state.busy, WorkbenchBusy::none);
        QVERIFY(!state.blockingTask);
        QVERIFY(!state.scriptTaskId);
        QCOMPARE(state.notice, QStringLiteral("剧本生成完成"));
        QVERIFY(s.count("GET", projectPath + QStringLiteral("/script-copies/") + QString::number(copyId)) >= 1);

        // The current step stored on the service, and the balance read afresh.
        const auto steps = s.server.requestLog().matching("PUT", projectPath + QStringLiteral("/current-step"));
        QCOMPARE(steps.size(), 1);
        QVERIFY(steps.first().json()["step"] == Json(2));
        QVERIFY(s.count("GET", QStringLiteral("/api/mobile/user/balance")) >= 1);
        StandinWorkbench workbench(s.server.store());
        QVERIFY((*workbench.project(projectId))["currentScriptCopyId"] == Json(copyId));
    }

    // The service says the quote went stale: the command fails, and the held quote is dropped so that the next
    // read prices afresh.
    void aStaleQuoteIsDroppedForAFreshOne() {
        ScriptGenerationStack s;
        s.generateFirst();
        const PricingOperationSession held = s.heldQuote(true);
        const int quotes = s.quoteCount();
        StandinScriptGenerationSettings settings;
        settings.nextBusinessCode = QStringLiteral("POINT_QUOTE_STALE");
        standinSetScriptGeneration(s.server, settings);
        const auto result = s.drive(s.members.stepController->generate(kIdea, held, QList<QVariantMap>{}));
        QCOMPARE(result.status, WorkbenchCommandStatus::failed);
        QCOMPARE(result.message, std::optional<QString>(QStringLiteral("剧本生成失败，请稍后重试")));
        QCOMPARE(s.workbench->state().busy, WorkbenchBusy::none);
        const PricingOperationSession fresh = s.heldQuote();
        QCOMPARE(s.quoteCount(), quotes + 1);
        QVERIFY(fresh.idempotencyKey() != held.idempotencyKey());
    }

    // The service already runs a task for this request: the command follows that task to its end.
    void aRunningTaskIsFollowed() {
        ScriptGenerationStack s;
        const qint64 projectId = s.generateFirst();
        StandinScriptGenerationSettings settings;
        settings.nextBusinessCode = QStringLiteral("task_running");
        standinSetScriptGeneration(s.server, settings);
        const auto result = s.drive(s.members.stepController->generate(kIdea, s.heldQuote(true), QList<QVariantMap>{}));
        QCOMPARE(result, WorkbenchCommandResult<>::applied());
        const auto& tasks = s.server.store().table("ai_tasks");
        QCOMPARE(tasks.size(), size_t(2));
        const qint64 running = tasks[1]["_id"].get<qint64>();
        QVERIFY(tasks[1]["record"]["taskStatus"] == Json("success"));
        QCOMPARE(s.workbench->state().currentScriptCopyId,
                 std::optional<qint64>(tasks[1]["record"]["resultScriptCopyId"].get<qint64>()));
        StandinWorkbench workbench(s.server.store());
        QVERIFY((*workbench.project(projectId))["currentScriptCopyId"] == tasks[1]["record"]["resultScriptCopyId"]);
        QVERIFY(s.count("GET", QStringLiteral("/api/mobile/v2/workbench/ai-tasks/") + QString::number(running)) >= 2);
    }

    // Regeneration of the current copy with a modification request: priced under the regeneration key, run as a
    // regenerate task, and its new copy opened; the step stays where it is.
    void aRegenerationOpensItsNewCopy() {
        ScriptGenerationStack s;
        s.generateFirst();
        const WorkbenchState before = s.workbench->state();
        const auto copies = s.copyController();
        const auto result = s.drive(copies->regenerate(QStringLiteral("让女儿最后出现在灯塔上")));
        QCOMPARE(result, WorkbenchCommandResult<>::applied());
        const auto quotes = s.posts(QStringLiteral("/api/mobile/v2/pricing/quote"));
        QVERIFY(quotes.last().json()["pricingTaskKey"] == Json("script_regen"));
        QVERIFY(quotes.last().json()["scope"]["type"] == Json("script_regenerate"));
        const Json body = s.posts(QStringLiteral("/script-copies/generate")).last().json();
        QVERIFY(body["taskMode"] == Json("regenerate"));
        QVERIFY(body["scriptCopyId"] == Json(*before.currentScriptCopyId));
        QVERIFY(body["sourceScriptVersion"] == Json(*before.scriptVersion));
        QVERIFY(body["clientMutationId"] == quotes.last().json()["idempotencyKey"]);

        const WorkbenchState after = s.workbench->state();
        QVERIFY(after.currentScriptCopyId != before.currentScriptCopyId);
        QCOMPARE(after.notice, QStringLiteral("剧本重新生成完成"));
        QCOMPARE(after.busy, WorkbenchBusy::none);
        QVERIFY(!after.blockingTask);
        QCOMPARE(after.currentStep, before.currentStep);
        QCOMPARE(after.scriptConversations.size(), 1);
        QCOMPARE(after.scriptConversations.first().status, QStringLiteral("success"));
        QCOMPARE(after.scriptConversations.first().resultCopyId, after.currentScriptCopyId);
        QCOMPARE(after.scriptConversations.first().sourceCopyId, *before.currentScriptCopyId);
    }

    // The user went to another copy while the regeneration ran: its new copy is not opened, but the run still ends
    // its conversation and frees the workbench.
    void aRegenerationOverTakenByACopySwitchStillEnds() {
        ScriptGenerationStack s;
        s.generateFirst();
        StandinScriptGenerationSettings settings;
        settings.runningPolls = 4;
        standinSetScriptGeneration(s.server, settings);
        const auto copies = s.copyController();
        auto pending = test::startPending(copies->regenerate(QStringLiteral("加一场海战")));
        s.driveClock([&] { return s.workbench->state().scriptTaskId.has_value(); }, 1s, 20);
        QVERIFY(s.workbench->state().scriptTaskId.has_value());
        QVERIFY(!pending->done);
        WorkbenchStateChanges switched;
        switched.currentScriptCopyId = 999;
        s.workbench->publish(s.workbench->state().copyWith(switched));
        QVERIFY(s.driveClock([&] { return pending->done; }, 30s, 20));
        QCOMPARE(*pending->value, WorkbenchCommandResult<>::stale());
        const WorkbenchState after = s.workbench->state();
        QCOMPARE(after.currentScriptCopyId, std::optional<qint64>(999));
        QCOMPARE(after.busy, WorkbenchBusy::none);
        QVERIFY(!after.blockingTask);
        QVERIFY(!after.scriptTaskId);
        QCOMPARE(after.scriptConversations.size(), 1);
        QCOMPARE(after.scriptConversations.first().status, QStringLiteral("success"));
        QVERIFY(after.scriptConversations.first().resultCopyId.has_value());
    }

    void aRegenerationEndsAsItsTaskEnds_data() {
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("failureMessage");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QString>("conversation");
        QTest::newRow("failed with a message")
            << QStringLiteral("failure") << QStringLiteral("模型繁忙") << int(WorkbenchCommandStatus::failed)
            << QStringLiteral("模型繁忙") << QStringLiteral("failed");
        QTest::newRow("failed without one")
            << QStringLiteral("failure") << QString() << int(WorkbenchCommandStatus::failed)
            << QStringLiteral("剧本重新生成失败，请重试") << QStringLiteral("failed");
        QTest::newRow("cancelled") << QStringLiteral("cancelled") << QString() << int(WorkbenchCommandStatus::cancelled)
                                   << QStringLiteral("剧本重新生成已取消") << QStringLiteral("cancelled");
    }
    void aRegenerationEndsAsItsTaskEnds() {
        QFETCH(QString, outcome);
        QFETCH(QString, failureMessage);
        QFETCH(int, status);
        QFETCH(QString, notice);
        QFETCH(QString, conversation);
        ScriptGenerationStack s;
        s.generateFirst();
        const WorkbenchState before = s.workbench->state();
        StandinScriptGenerationSettings settings;
        settings.outcome = outcome;
        settings.failureMessage = failureMessage;
        standinSetScriptGeneration(s.server, settings);
        const auto result = s.drive(s.copyController()->regenerate(QStringLiteral("换一个结局")));
        QCOMPARE(int(result.status), status);
        if (result.status == WorkbenchCommandStatus::failed)
            QCOMPARE(result.message, std::optional<QString>(notice));
        const WorkbenchState after = s.workbench->state();
        QCOMPARE(after.notice, notice);
        QCOMPARE(after.busy, WorkbenchBusy::none);
        QVERIFY(!after.blockingTask);
        QVERIFY(!after.scriptTaskId);
        QCOMPARE(after.currentScriptCopyId, before.currentScriptCopyId);
        QCOMPARE(after.scriptConversations.size(), 1);
        QCOMPARE(after.scriptConversations.first().status, conversation);
    }

    // The regeneration's task succeeds, then every load of its new copy fails: the paid regeneration stays a
    // success (never "剧本重新生成失败，请重试"), its conversation keeps the new copy, and the notice says where to
    // open it; the current copy is left as it was.
    void aRegenerationWhoseCopyFailsToLoadIsStillASuccess() {
        ScriptGenerationStack s;
        const qint64 projectId = s.generateFirst();
        const WorkbenchState before = s.workbench->state();
        // Every read of the copy the next generation fills fails, from the first request after it was reserved.
        const size_t done = s.server.store().table("script_generations").size();
        std::optional<qint64> failing;
        StandinServer* server = &s.server;
        const QMetaObject::Connection hook =
            QObject::connect(server, &StandinServer::requestReceived, [server, done, projectId, &failing](int) {
                const auto& generations = server->store().table("script_generations");
                if (failing || generations.size() <= done)
                    return;
                failing = generations.back()["pendingCopyId"].get<qint64>();
                StandinFault fault;
                fault.status = 500;
                server->faults().push("GET",
                                      kScriptGenerationProjects +
                                          QStringLiteral("/%1/script-copies/%2").arg(projectId).arg(*failing),
                                      fault, 100);
            });
        const auto result = s.drive(s.copyController()->regenerate(QStringLiteral("换一个结局")));
        QObject::disconnect(hook);
        QVERIFY(failing.has_value());
        QCOMPARE(result, WorkbenchCommandResult<>::applied());
        const WorkbenchState after = s.workbench->state();
        QCOMPARE(after.notice, QStringLiteral("剧本重新生成完成，新副本加载失败，请在副本列表中打开"));
        QCOMPARE(after.busy, WorkbenchBusy::none);
        QVERIFY(!after.blockingTask);
        QCOMPARE(after.currentScriptCopyId, before.currentScriptCopyId);
        QCOMPARE(after.scriptConversations.size(), 1);
        QCOMPARE(after.scriptConversations.first().status, QStringLiteral("success"));
        QCOMPARE(after.scriptConversations.first().resultCopyId, failing);
        s.server.faults().clear();
    }
};

MZ_TEST(ScriptGenerationIntegrationTest)
#include "ScriptGenerationIntegrationTest.moc"
