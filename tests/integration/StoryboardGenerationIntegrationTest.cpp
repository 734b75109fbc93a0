// Storyboard deletion, the unavailable storyboard operations and a storyboard generation that cannot be priced,
// through the real client stack against the stand-in.
#include "IntegrationSupport.h"
#include "StandinServer.h"
#include "StandinWorkbench.h"
#include "support/TestSupport.h"
#include "workbench/core/WorkbenchTestController.h"

#include "core/async/ManualClock.h"
#include "core/async/QtUiDispatcher.h"
#include "core/scope/PlatformProviders.h"
#include "features/workbench/operations/pricing/WorkbenchQuoteRunner.h"
#include "features/workbench/operations/scheduler/WorkbenchExecutionGovernor.h"
#include "features/workbench/operations/scheduler/WorkbenchTaskScheduler.h"
#include "features/workbench/operations/tasks/ActiveTaskRegistry.h"
#include "features/workbench/operations/tasks/WorkbenchAiTasksApi.h"
#include "features/workbench/operations/tasks/WorkbenchTaskSignalHub.h"
#include "features/workbench/operations/tasks/WorkbenchTaskSupervisor.h"
#include "features/workbench/storyboard/controller/StoryboardController.h"
#include "features/workbench/storyboard/controller/StoryboardDeletion.h"
#include "features/workbench/storyboard/controller/StoryboardGeneration.h"
#include "features/workbench/storyboard/controller/StoryboardProjectionUpdater.h"
#include "features/workbench/storyboard/data/WorkbenchV2StoryboardGateway.h"

#include <nlohmann/json.hpp>

using namespace mz;
using namespace mz::test;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace {

struct StoryboardGenerationStack : SignedInStandin {
    std::unique_ptr<Scope> scope;
    qint64 projectId = 0;
    qint64 copyId = 0;
    std::shared_ptr<WorkbenchV2StoryboardRepository> repository;
    std::shared_ptr<ActiveTaskRegistry> registry = std::make_shared<ActiveTaskRegistry>();
    std::shared_ptr<WorkbenchTaskSupervisor> supervisor;
    std::shared_ptr<WorkbenchExecutionGovernor> governor;
    std::shared_ptr<WorkbenchTaskScheduler> scheduler;
    std::shared_ptr<WorkbenchTaskSignalHub> hub = WorkbenchTaskSignalHub::create();
    std::shared_ptr<StoryboardGateway> gateway;
    ControllerHarness harness{0, true};
    std::shared_ptr<StoryboardProjectionUpdater> updater;
    std::shared_ptr<StoryboardListLoader> loader;
    std::shared_ptr<WorkbenchQuoteRunner> quotes;
    std::unique_ptr<StoryboardController> controller;

    static Options quiet() {
        Options options;
        options.quietDiagnostics = true;
        return options;
    }

    StoryboardGenerationStack() : SignedInStandin(quiet()) {
        std::vector<Override> overrides = clientOverrides();
        overrides.push_back(timerSourceProvider.overrideWithValue(static_cast<TimerSource*>(&clock)));
        overrides.push_back(clockProvider.overrideWithValue(static_cast<const Clock*>(&clock)));
        scope = std::make_unique<Scope>(std::move(overrides));
        signInDirectly(StandinWorkbench::demoMobile(), QStringLiteral("demo"));
        StandinWorkbench workbench(server.store());
        workbench.seedDemoProjectsFor(userId, StandinWorkbench::demoMobile());
        for (const Json& project : workbench.projects())
            if (project["title"] == "旧城花事")
                projectId = project["projectId"].get<qint64>();
        copyId = (*workbench.copiesOf(projectId).at(0))["scriptCopyId"].get<qint64>();
        repository = std::make_shared<WorkbenchV2StoryboardRepository>(api);

        auto source = std::make_shared<WorkbenchTaskSnapshotSource>(std::make_shared<WorkbenchAiTasksApi>(api));
        supervisor = WorkbenchTaskSupervisor::create(source, registry, std::nullopt);
        governor = std::make_shared<WorkbenchExecutionGovernor>(clock, QtUiDispatcher::process());
        const QString id = QString::number(userId);
        WorkbenchTaskScheduler::Dependencies dependencies;
        dependencies.ownerId = id + QStringLiteral(":1");
        dependencies.identity = std::optional(SessionIdentity{id, 1});
        dependencies.gate = governor;
        dependencies.diagnostics = std::make_shared<DefaultWorkbenchTaskDiagnostics>();
        dependencies.clock = &clock;
        dependencies.timers = &clock;
        dependencies.dispatcher = &QtUiDispatcher::process();
        dependencies.progress = []() { return WorkbenchForegroundProgress(); };
        scheduler = WorkbenchTaskScheduler::create(std::move(dependencies));
        gateway = std::make_shared<WorkbenchV2StoryboardGateway>(repository, supervisor, &clock);

        harness.identity = SessionIdentity{id, 1};
        WorkbenchState state = WorkbenchState::initial();
        state.projectId = projectId;
        state.currentScriptCopyId = copyId;
        harness.c().publish(state);
        updater = std::make_shared<StoryboardProjectionUpdater>(&harness.c());
        std::shared_ptr<StoryboardGateway> held = gateway;
        loader = std::make_shared<StoryboardListLoader>(&harness.c(), updater, [held] { return held; });
        quotes = std::make_shared<WorkbenchQuoteRunner>(&harness.c(), *scope, clock);

        StoryboardController::Dependencies deps;
        deps.controller = &harness.c();
        deps.updater = updater;
        deps.gateway = [held] { return held; };
        std::shared_ptr<WorkbenchTaskScheduler> tasks = scheduler;
        deps.scheduler = [tasks] { return tasks; };
        std::shared_ptr<WorkbenchTaskSignalHub> taskHub = hub;
        deps.signalHub = [taskHub] { return taskHub; };
        std::shared_ptr<WorkbenchQuoteRunner> runner = quotes;
        deps.quoteFor = [runner](const PricingOperationRequest& request) { return runner->quoteFor(request); };
        deps.fetchQuote = [runner](PricingOperationRequest request) { return runner->fetch(std::move(request)); };
        deps.refreshQuotes = [runner](std::optional<PricingOperationRequest> request) {
            QList<PricingOperationRequest> requests;
            if (request)
                requests.append(*request);
            return runner->refreshAfterTask(std::move(requests));
        };
        std::shared_ptr<StoryboardListLoader> lists = loader;
        deps.reloadStoryboards = [lists](qint64 project, WorkbenchOperation operation) {
            return lists->loadStoryboards(project, std::nullopt, std::move(operation));
        };
        deps.clock = &clock;
        controller = std::make_unique<StoryboardController>(std::move(deps));
    }
    ~StoryboardGenerationStack() override {
        controller.reset();
        scheduler->dispose();
        supervisor->dispose();
        registry->dispose();
        scope->dispose();
        processEvents();
    }

    QString base() const {
        return QStringLiteral("/api/mobile/v2/workbench/projects/%1/script-copies/%2/storyboards")
            .arg(projectId)
            .arg(copyId);
    }
    QString storyboardPath(const WorkbenchV2Storyboard& storyboard) const {
        return base() + QLatin1Char('/') + storyboard.id;
    }
    WorkbenchState state() { return harness.c().state(); }
    void loadList() { QCOMPARE(await(loader->loadStoryboards(projectId)), KeyedLoadOutcome::applied); }
    WorkbenchV2Storyboard storyboardAt(int index) { return state().storyboards.at(index); }
    // The requests a storyboard operation could send.
    int sent() {
        int total = count("POST", QStringLiteral("/api/mobile/v2/pricing/quote")) +
                    count("POST", base() + QStringLiteral("/generate")) + count("GET", base());
        for (const WorkbenchV2Storyboard& storyboard : state().storyboards)
            total += count("DELETE", storyboardPath(storyboard));
        return total;
    }
};

} // namespace

class StoryboardGenerationIntegrationTest : public QObject {
    Q_OBJECT

private slots:
    // A deleted storyboard leaves the reloaded list; a failed deletion says so and reloads nothing.
    void deletionReloadsOrSaysItFailed() {
        StoryboardGenerationStack s;
        s.loadList();
        const int before = int(s.state().storyboards.size());
        QVERIFY(before > 1);
        const WorkbenchV2Storyboard doomed = s.storyboardAt(1);
        std::shared_ptr<StoryboardController> storyboards(s.controller.get(), [](StoryboardController*) {});
        QVERIFY(await(StoryboardDeletion::deleteStoryboard(storyboards, doomed)).isApplied());
        QCOMPARE(int(s.state().storyboards.size()), before - 1);
        QCOMPARE(s.count("DELETE", s.storyboardPath(doomed)), 1);

        const int lists = s.count("GET", s.base());
        const WorkbenchCommandResult<> again = await(StoryboardDeletion::deleteStoryboard(storyboards, doomed));
        QCOMPARE(again.status, WorkbenchCommandStatus::failed);
        QCOMPARE(s.state().notice, storyboardDeletionMessages::deleteFailed);
        QCOMPARE(s.count("GET", s.base()), lists);

        WorkbenchV2Storyboard placeholder = doomed;
        placeholder.id = QStringLiteral("pending-1");
        QCOMPARE(await(StoryboardDeletion::deleteStoryboard(storyboards, placeholder)).reason,
                 std::optional(WorkbenchCommandReason::validation));
    }

    // The two operations the service lacks only say so; nothing is sent.
    void unavailableOperationsOnlyNotice() {
        StoryboardGenerationStack s;
        s.loadList();
        const WorkbenchV2Storyboard storyboard = s.storyboardAt(0);
        const int requests = s.sent();
        const WorkbenchCommandResult<> cancelled = StoryboardDeletion::cancelGeneration(*s.controller, storyboard);
        QCOMPARE(cancelled.status, WorkbenchCommandStatus::blocked);
        QCOMPARE(s.state().notice, storyboardDeletionMessages::cancelUnavailable);
        const WorkbenchV2Storyboard restored =
            StoryboardDeletion::restoreStoryboardVersion(*s.controller, storyboard, s.storyboardAt(1), 2);
        QCOMPARE(restored, storyboard);
        QCOMPARE(s.state().notice, storyboardDeletionMessages::restoreUnavailable);
        QCOMPARE(s.sent(), requests);
        QCOMPARE(StoryboardDeletion::cancelQueuedRegeneration(*s.controller, QStringLiteral("ai-task-9")).status,
                 WorkbenchCommandStatus::blocked);
    }

    // Without a copy and with episode ids 0 only nothing can be priced: the notice, and no request.
    void noNextEpisodeIsNotPriced() {
        StoryboardGenerationStack s;
        WorkbenchState state = s.state();
        state.currentScriptCopyId.reset();
        WorkbenchV2Storyboard orphan;
        orphan.id = QStringLiteral("5");
        state.storyboards = {orphan};
        s.harness.c().publish(state);
        const int requests = s.sent();
        const StoryboardGeneration generation(s.controller->dependencies());
        const WorkbenchCommandResult<> result =
            await(generation.submitStoryboardGenerationTask(StoryboardGenerationIntent::primary));
        QCOMPARE(result.status, WorkbenchCommandStatus::blocked);
        QCOMPARE(s.state().notice, storyboardGenerationMessages::noNextEpisode);
        QCOMPARE(s.sent(), requests);
    }
};

MZ_TEST(StoryboardGenerationIntegrationTest)
#include "StoryboardGenerationIntegrationTest.moc"
