#include "support/TestSupport.h"

#include "StandinServer.h"
#include "StandinWorkbench.h"
#include "account/TokenRefreshFixture.h"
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
#include "features/workbench/script/controller/ScriptCopyController.h"
#include "features/workbench/script/controller/ScriptStepComposition.h"
#include "routes/AuthRefreshRoutes.h"
#include "routes/PricingRoutes.h"
#include "routes/ScriptCopyRoutes.h"

#include "IntegrationSupport.h"

#include <nlohmann/json.hpp>

using namespace mz;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace {

const QString kProjects = QStringLiteral("/api/mobile/v2/workbench/projects");
const QString kIdea = QStringLiteral("一位老船长在雾夜里收到一封来自失踪女儿的信。她决定出海寻找。");

// The real client stack signed in against the stand-in, and a workbench controller of a draft (no project yet)
// with the script step's members composed over it. The scope's clock and timers are manual: the task polls wait
// on them.
struct Stack {
    StandinServer server;
    test::SessionFixture session;
    ManualClock clock;
    std::unique_ptr<Scope> scope;
    std::shared_ptr<ApiClient> api;
    std::unique_ptr<WorkbenchController> controller;
    std::shared_ptr<WorkbenchProjectCommands> commands;
    ScriptStepMembers members;
    qint64 userId = 0;

    Stack() {
        if (!server.listen())
            throw std::runtime_error("stand-in did not start");
        auto secure = std::make_shared<SecureStorage>(session.backend, [](const QString&) { return true; });
        userId = server.store().nextId();
        server.store()
            .table("auth_users")
            .push_back(Json{{"id", userId},
                            {"username", "writer"},
                            {"mobile", "13900000261"},
                            {"email", ""},
                            {"cancelled", false}});
        // The account is signed in from the start: its identity is what the workbench and the supervisor see.
        std::vector<Override> overrides{
            sessionIdentityProvider.overrideWithValue(
                std::optional<SessionIdentity>(SessionIdentity{QString::number(userId), 0})),
            currentUserIdProvider.overrideWithValue(std::optional<QString>(QString::number(userId)))};
        const std::vector<Override> own{
            appConfigProvider.overrideWithValue(AppConfig{server.baseUrl(), {}}),
            secureStorageProvider.overrideWithValue(secure),
            keyValueStoreProvider.overrideWithValue(session.keyValue),
            clockProvider.overrideWithValue(static_cast<const Clock*>(&clock)),
            timerSourceProvider.overrideWithValue(static_cast<TimerSource*>(&clock)),
            appToastPresenterProvider.overrideWithValue([](QObject*, const AppToastMessage&) {})};
        overrides.insert(overrides.end(), own.begin(), own.end());
        scope = std::make_unique<Scope>(std::move(overrides));
        api = scope->read(apiClientProvider);

        const StandinTokenPair tokens = standinIssueTokens(server, userId);
        auto store = scope->read(authSessionStoreProvider);
        if (!test::await(store->beginSession(test::await(store->captureSnapshot()), tokens.accessToken,
                                             tokens.refreshToken, QString::number(userId))))
            throw std::runtime_error("no session");

        Scope* s = scope.get();
        WorkbenchControllerServices services;
        services.identity = [s]() { return s->read(sessionIdentityProvider); };
        controller = std::make_unique<WorkbenchController>(0, services);
        controller->beginSessionGeneration();
        controller->resetProjectionStore();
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
        controller->publish(draft);

        WorkbenchProjectCommandsServices commandServices;
        commandServices.repository = scope->read(workbenchProjectRepositoryProvider);
        commandServices.commandQueue = [s]() { return s->read(workbenchCommandQueueProvider); };
        commands = std::make_shared<WorkbenchProjectCommands>(controller.get(), commandServices);
        members = makeScriptStepMembers(controller.get(), *scope, commands);
    }
    ~Stack() {
        const auto http = api->http();
        members = {};
        commands.reset();
        controller.reset();
        scope->dispose();
        http->close(true);
        test::waitFor([&] { return http->activeTransfers() == 0; });
        test::processEvents();
    }

    // Runs the command to its end; the clock moves by a poll interval whenever nothing is in flight.
    template <class T> T drive(QCoro::Task<T> task) {
        auto pending = test::startPending(std::move(task));
        for (int turn = 0; turn < 60 && !pending->done; ++turn) {
            test::waitFor([&] { return pending->done; }, 200ms);
            if (!pending->done && api->http()->activeTransfers() == 0)
                clock.advance(30s);
        }
        if (!pending->done)
            throw std::runtime_error("command did not end");
        if (pending->error)
            std::rethrow_exception(pending->error);
        return std::move(*pending->value);
    }

    int arrived(const QByteArray& method, const QString& path) {
        return static_cast<int>(server.requestLog().matching(method, path).size());
    }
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
    // The main road: a draft's "生成剧本" creates the project, saves its settings, loads its input, quotes and
    // authorizes the price, starts the generation with that quote, follows the task to success, opens the new
    // copy with its generated script and moves the project to the assets step.
    void aDraftsPressGeneratesTheScriptAndOpensTheNewCopy() {
        Stack s;
        const WorkbenchCommandResult<> result =
            s.drive(s.members.stepController->generate(kIdea, std::nullopt, QList<QVariantMap>{}));
        QCOMPARE(result, WorkbenchCommandResult<>::applied());

        const WorkbenchState state = s.controller->state();
        QVERIFY(state.projectId);
        const qint64 projectId = *state.projectId;
        const QString projectPath = kProjects + QLatin1Char('/') + QString::number(projectId);
        // Created once, its settings reconciled, its input loaded.
        QCOMPARE(s.arrived("POST", kProjects), 1);
        QVERIFY(s.arrived("GET", projectPath) >= 1);
        // The project's input, then (opening the new copy) the copy's.
        QCOMPARE(s.arrived("GET", projectPath + QStringLiteral("/input")), 2);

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
        QCOMPARE(s.arrived("GET", QStringLiteral("/api/mobile/v2/workbench/ai-tasks/") + QString::number(taskId)), 3);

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
        QVERIFY(s.arrived("GET", projectPath + QStringLiteral("/script-copies/") + QString::number(copyId)) >= 1);

        // The current step stored on the service, and the balance read afresh.
        const auto steps = s.server.requestLog().matching("PUT", projectPath + QStringLiteral("/current-step"));
        QCOMPARE(steps.size(), 1);
        QVERIFY(steps.first().json()["step"] == Json(2));
        QVERIFY(s.arrived("GET", QStringLiteral("/api/mobile/user/balance")) >= 1);
        StandinWorkbench workbench(s.server.store());
        QVERIFY((*workbench.project(projectId))["currentScriptCopyId"] == Json(copyId));
    }
};

MZ_TEST(ScriptGenerationIntegrationTest)
#include "ScriptGenerationIntegrationTest.moc"
