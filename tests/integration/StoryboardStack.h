/*
 * Builds everything in one constructor: sign in, seed the demo projects, pick one project and its
 * first script copy, then wire the services from the repository up to the controller. One manual
 * clock, the signed-in user's id and one harness controller are shared by these parts, so time,
 * identity and workbench state agree across them. Construction leaves the storyboards unloaded; a
 * test calls loadList() before it takes one with storyboardAt(). The destructor takes the stack
 * down from the controller inwards and then drains the event loop.
 */
#pragma once

// The storyboard client stack over the in-process stand-in that the storyboard integration tests share: a scope
// with the real repository, gateway, supervisor, scheduler and controller over the signed-in client.

#include "IntegrationSupport.h"
#include "StandinServer.h"
#include "StandinTaskEngine.h"
#include "StandinWorkbench.h"
#include "core/async/ManualClock.h"
#include "core/async/QtUiDispatcher.h"
#include "core/async/SharedFuture.h"
#include "core/result/Exceptions.h"
#include "core/scope/PlatformProviders.h"
#include "features/workbench/operations/pricing/WorkbenchQuoteRunner.h"
#include "features/workbench/operations/scheduler/WorkbenchExecutionGovernor.h"
#include "features/workbench/operations/scheduler/WorkbenchTaskScheduler.h"
#include "features/workbench/operations/tasks/ActiveTaskRegistry.h"
#include "features/workbench/operations/tasks/WorkbenchAiTasksApi.h"
#include "features/workbench/operations/tasks/WorkbenchTaskSignalHub.h"
#include "features/workbench/operations/tasks/WorkbenchTaskSupervisor.h"
#include "features/workbench/storyboard/controller/StoryboardController.h"
#include "features/workbench/storyboard/controller/StoryboardProjectionUpdater.h"
#include "features/workbench/storyboard/data/WorkbenchV2StoryboardGateway.h"
#include "features/workbench/storyboard/data/WorkbenchV2StoryboardReader.h"
#include "features/workbench/storyboard/model/StoryboardShotDrafts.h"
#include "routes/BalanceRoutes.h"
#include "routes/PricingRoutes.h"
#include "routes/StoryboardRoutes.h"
#include "support/TestSupport.h"
#include "workbench/core/WorkbenchTestController.h"
#include <nlohmann/json.hpp>

#include <QString>
#include <QTest>

#include <memory>

namespace mz::test {

using namespace std::chrono_literals;

struct StoryboardStack : SignedInStandin {
    // Declared first, so it is destroyed last of these members: the quote runner is built on
    // *scope, and this struct lets go of it earlier.
    std::unique_ptr<Scope> scope;
    qint64 projectId = 0;
    qint64 copyId = 0;
    // Pointers without an initializer stay null until the constructor body fills them, as they
    // depend on the signed-in client or the user id. The registry and the hub need neither and are
    // made in place.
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

    // Static because it runs to produce the base class's argument, before any member of this
    // object exists.
    static Options options(bool manualServerTimers) {
        Options options;
        options.quietDiagnostics = true;
        options.manualServerTimers = manualServerTimers;
        return options;
    }

    // With `manualServerTimers` the stand-in answers a delayed request only when `serverClock` moves on.
    explicit StoryboardStack(bool manualServerTimers = false) : SignedInStandin(options(manualServerTimers)) {
        std::vector<Override> overrides = clientOverrides();
        // Timers and time of day come from the same manual clock that the scheduler, governor,
        // gateway and controller receive below, so advancing it moves them together.
        overrides.push_back(timerSourceProvider.overrideWithValue(static_cast<TimerSource*>(&clock)));
        overrides.push_back(clockProvider.overrideWithValue(static_cast<const Clock*>(&clock)));
        scope = std::make_unique<Scope>(std::move(overrides));
        // Must come before the seeding, which files the demo projects under userId.
        signInDirectly(StandinWorkbench::demoMobile(), QStringLiteral("demo"));
        StandinWorkbench workbench(server.store());
        workbench.seedDemoProjectsFor(userId, StandinWorkbench::demoMobile());
        // The loop does not stop at a match, so the last project with this title wins. With no
        // match projectId stays 0, and the copy lookup below would run on that.
        for (const nlohmann::ordered_json& project : workbench.projects())
            if (project["title"] == "旧城花事")
                projectId = project["projectId"].get<qint64>();
        copyId = (*workbench.copiesOf(projectId).at(0))["scriptCopyId"].get<qint64>();
        repository = std::make_shared<WorkbenchV2StoryboardRepository>(api);

        auto source = std::make_shared<WorkbenchTaskSnapshotSource>(std::make_shared<WorkbenchAiTasksApi>(api));
        supervisor = WorkbenchTaskSupervisor::create(source, registry, std::nullopt);
        governor = std::make_shared<WorkbenchExecutionGovernor>(clock, QtUiDispatcher::process());
        const QString id = QString::number(userId);
        WorkbenchTaskScheduler::Dependencies dependencies;
        // User 7 gives the owner "7:1". The 1 is the same number as in the SessionIdentity here
        // and in the harness's below; change the three together.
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
        // Published before the updater, loader and quote runner are created, so they start on a
        // controller that already has its project and script copy selected.
        WorkbenchState state = WorkbenchState::initial();
        state.projectId = projectId;
        state.currentScriptCopyId = copyId;
        harness.c().publish(state);
        updater = std::make_shared<StoryboardProjectionUpdater>(&harness.c());
        // The lambdas capture a local shared pointer by value instead of `this`: each keeps its
        // service alive for as long as it is held, and hands out the same instance on every call.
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
        // An absent request becomes an empty list, a present one a list of one.
        deps.refreshQuotes = [runner](std::optional<PricingOperationRequest> request) {
            QList<PricingOperationRequest> requests;
            if (request)
                requests.append(*request);
            return runner->refreshAfterTask(std::move(requests));
        };
        std::shared_ptr<StoryboardListLoader> lists = loader;
        // Reloads asked for by the controller use the same loader as loadList(), hence the same
        // updater and harness state.
        deps.reloadStoryboards = [lists](qint64 project, WorkbenchOperation operation) {
            return lists->loadStoryboards(project, std::nullopt, std::move(operation));
        };
        deps.clock = &clock;
        controller = std::make_unique<StoryboardController>(std::move(deps));
    }
    ~StoryboardStack() override {
        // The controller goes first because its dependencies reach the scheduler, hub, gateway and
        // quote runner. The scheduler is then disposed before the supervisor and registry, and the
        // scope after them all.
        controller.reset();
        scheduler->dispose();
        supervisor->dispose();
        registry->dispose();
        scope->dispose();
        // Runs what the disposals left queued while the remaining members and the inherited server
        // still exist.
        mz::test::processEvents();
    }

    // Project 3 with copy 5 gives /api/mobile/v2/workbench/projects/3/script-copies/5/storyboards.
    QString base() const {
        return QStringLiteral("/api/mobile/v2/workbench/projects/%1/script-copies/%2/storyboards")
            .arg(projectId)
            .arg(copyId);
    }
    // The id is appended as it stands: storyboard "9" gives the base path followed by /9.
    QString storyboardPath(const WorkbenchV2Storyboard& storyboard) const {
        return base() + QLatin1Char('/') + storyboard.id;
    }
    // Returns a copy, so a test must call it again to see later changes.
    WorkbenchState state() { return harness.c().state(); }
    // Stays void because QCOMPARE can leave by a plain return, which ends this helper and not the
    // test that called it.
    void loadList() { QCOMPARE(mz::test::await(loader->loadStoryboards(projectId)), KeyedLoadOutcome::applied); }
    // The index counts from 0 and must lie within the list loaded so far.
    WorkbenchV2Storyboard storyboardAt(int index) { return state().storyboards.at(index); }
};

} // namespace mz::test
