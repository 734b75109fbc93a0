// Storyboard deletion, the unavailable storyboard operations and a storyboard generation that cannot be priced,
// through the real client stack against the stand-in; storyboard generations pressed through the shipped page's
// style member, priced, submitted, observed and reloaded.
#include "IntegrationSupport.h"
#include "StandinPaidRequests.h"
#include "StandinServer.h"
#include "StandinTaskEngine.h"
#include "StandinWorkbench.h"
#include "StoryboardBoardApp.h"
#include "StoryboardStack.h"
#include "app/AppRouter.h"
#include "features/home/ui/HomeSidebarPoints.h"
#include "features/workbench/core/api/WorkbenchStepMembers.h"
#include "features/workbench/core/controller/WorkbenchController.h"
#include "features/workbench/core/controller/WorkbenchControllerProviders.h"
#include "features/workbench/page/WorkbenchPage.h"
#include "features/workbench/page/WorkbenchPageActions.h"
#include "features/workbench/page/WorkbenchPageStoryboard.h"
#include "features/workbench/storyboard/data/ShotVideoAction.h"
#include "routes/BalanceRoutes.h"
#include "routes/PricingRoutes.h"
#include "routes/StoryboardRoutes.h"
#include "support/TestSupport.h"
#include "workbench/core/WorkbenchTestController.h"

#include "core/async/ManualClock.h"
#include "core/async/QtUiDispatcher.h"
#include "core/async/SharedFuture.h"
#include "core/result/Exceptions.h"
#include "core/scope/PlatformProviders.h"
#include "design/AppToastQueue.h"
#include "features/workbench/operations/pricing/PricingAuthorization.h"
#include "features/workbench/operations/pricing/WorkbenchQuoteRunner.h"
#include "features/workbench/operations/scheduler/WorkbenchExecutionGovernor.h"
#include "features/workbench/operations/scheduler/WorkbenchTaskScheduler.h"
#include "features/workbench/operations/tasks/ActiveTaskRegistry.h"
#include "features/workbench/operations/tasks/PaidSubmission.h"
#include "features/workbench/operations/tasks/WorkbenchAiTasksApi.h"
#include "features/workbench/operations/tasks/WorkbenchTaskSignalHub.h"
#include "features/workbench/operations/tasks/WorkbenchTaskSupervisor.h"
#include "features/workbench/storyboard/controller/StoryboardController.h"
#include "features/workbench/storyboard/controller/StoryboardDeletion.h"
#include "features/workbench/storyboard/controller/StoryboardGeneration.h"
#include "features/workbench/storyboard/controller/StoryboardProjectionUpdater.h"
#include "features/workbench/storyboard/data/WorkbenchV2StoryboardGateway.h"

#include <QQuickItem>
#include <QQuickWindow>

#include <nlohmann/json.hpp>

using namespace mz;
using namespace mz::test;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace {

// The storyboard stack with a count of every request a storyboard operation could send.
struct StoryboardGenerationStack : StoryboardStack {
    // The requests a storyboard operation could send.
    int sent() {
        int total = count("POST", QStringLiteral("/api/mobile/v2/pricing/quote")) +
                    count("POST", base() + QStringLiteral("/generate")) + count("GET", base());
        for (const WorkbenchV2Storyboard& storyboard : state().storyboards)
            total += count("DELETE", storyboardPath(storyboard));
        return total;
    }
};

// The demo account in the shipped app: "星港来信" waits at the assets step with a copy that has no storyboards yet,
// "旧城花事" is at the storyboard step with its storyboards generated.
struct StoryboardGenerationApp : StoryboardBoardApp {
    explicit StoryboardGenerationApp(const QString& title, bool heldAnswers = false)
        : StoryboardBoardApp(demo(heldAnswers), title) {
        fundAndPriceOn(server, userId.toLongLong(), clock);
    }
    static Options demo(bool heldAnswers) {
        Options options;
        options.phone = StandinWorkbench::demoMobile();
        options.manualServerTimers = heldAnswers;
        return options;
    }

    WorkbenchState state() { return controller()->state(); }
    WorkbenchPage* page() {
        QQuickItem* root = findIn(window()->contentItem(), QStringLiteral("workbench-page"), false);
        return root ? qobject_cast<WorkbenchPage*>(root->property("page").value<QObject*>()) : nullptr;
    }
    bool open() {
        SignedInApp::open(projectId);
        const bool ready = drive([&] {
            const std::shared_ptr<WorkbenchController> shown = controller();
            if (!page() || page()->phase() != QLatin1String("ready") || !shown || !shown->styleController())
                return false;
            const WorkbenchState state = shown->state();
            return state.currentScriptCopyId == std::optional(copyId) && state.contextVersion &&
                   (!state.storyboardGenerated || !state.storyboards.isEmpty());
        });
        if (!ready || state().scriptVersion)
            return ready;
        // A project resumed at the storyboard step learns its script version on the assets step.
        page()->goToStep(2);
        if (!drive([&] { return state().currentStep == WorkbenchStep::assets && state().scriptVersion; }))
            return false;
        page()->goToStep(3);
        return drive([&] { return state().currentStep == WorkbenchStep::storyboard && state().scriptVersion; });
    }
    // What a press of the generate-storyboards control (primary) or of "生成下一集" (next) starts.
    SharedFuture<WorkbenchCommandResult<>> press(bool primary) {
        const bool outsideAssets = state().currentStep != WorkbenchStep::assets;
        return SharedFuture<WorkbenchCommandResult<>>::fromTask(
            controller()->styleController()->submitStoryboardGenerationTask(primary, primary && outsideAssets));
    }
    // The page shows a notice as an info toast and clears it from the state.
    bool toastShows(const QString& message) {
        const std::optional<AppToastMessage> shown = AppToastQueue::instance().current();
        return shown && shown->message == message;
    }
    QList<Json> quoteBodies() {
        QList<Json> bodies;
        for (const StandinRequest& request :
             server.requestLog().matching("POST", QStringLiteral("/api/mobile/v2/pricing/quote")))
            if (request.json().value("pricingTaskKey", std::string()) == "storyboard_gen")
                bodies.append(request.json());
        return bodies;
    }
    int polls() {
        int total = 0;
        for (const Json& entry : server.store().table("storyboard_generation_tasks"))
            total += StandinTaskEngine(server).pollCount(entry["taskId"].get<qint64>());
        return total;
    }
};

// The command's result; a run that threw fails the test with its error.
#define MZ_SETTLED(future)                                                                                             \
    [&]() {                                                                                                            \
        if ((future).hasError())                                                                                       \
            qFatal("the run threw: %s", qPrintable(describeException((future).error())));                              \
        return (future).peek();                                                                                        \
    }()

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

    // A press runs priced: one "storyboard_gen" quote, its key and token spent once by the one POST, the step busy
    // with the submitted notice while the task is observed to success, then the copy's new storyboards in the state
    // and the busy marker cleared. From the assets step the list is read once right after acceptance and once at
    // the end; from the storyboard step it follows the task's progress.
    void aPressRunsPricedToTheReloadedStoryboards_data() {
        QTest::addColumn<QString>("project");
        QTest::addColumn<bool>("primary");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("taskMode");
        QTest::addColumn<QString>("notice");
        QTest::newRow("first, from the assets step")
            << QStringLiteral("星港来信") << true << QStringLiteral("storyboard_create") << QStringLiteral("create")
            << storyboardGenerationMessages::submitted;
        QTest::newRow("again, from the storyboard step")
            << QStringLiteral("旧城花事") << true << QStringLiteral("storyboard_retry") << QStringLiteral("retry")
            << storyboardGenerationMessages::resubmitted;
        QTest::newRow("next episode") << QStringLiteral("旧城花事") << false << QStringLiteral("storyboard_create")
                                      << QStringLiteral("create") << storyboardGenerationMessages::submitted;
    }
    void aPressRunsPricedToTheReloadedStoryboards() {
        QFETCH(QString, project);
        QFETCH(bool, primary);
        QFETCH(QString, type);
        QFETCH(QString, taskMode);
        QFETCH(QString, notice);
        StoryboardGenerationApp app(project);
        StandinTaskEngine(app.server).queueScript(StandinTaskScript::success(3));
        QVERIFY(app.open());
        const bool fromAssets = app.state().currentStep == WorkbenchStep::assets;
        QCOMPARE(fromAssets, project == QStringLiteral("星港来信"));
        const int listsBefore = app.count("GET", app.base());

        auto run = app.press(primary);
        QVERIFY(app.drive([&] { return run.isDone() || !standinStoryboardGenerations(app.server).empty(); }, 100ms));
        QVERIFY(!run.isDone());
        QCOMPARE(app.state().busy, WorkbenchBusy::storyboard);
        QVERIFY(app.toastShows(notice));
        QVERIFY(app.drive([&] { return run.isDone(); }, 1s));
        const WorkbenchCommandResult<> result = MZ_SETTLED(run);
        QVERIFY2(result.isApplied(), qPrintable(result.toString()));

        // Priced once for the copy, spent once by the one submission.
        const QList<Json> quotes = app.quoteBodies();
        QVERIFY(!quotes.isEmpty());
        QCOMPARE(QString::fromStdString(quotes.first()["scope"]["type"].get<std::string>()), type);
        QCOMPARE(quotes.first()["scope"]["scriptCopyId"].get<qint64>(), app.copyId);
        const Json& generations = standinStoryboardGenerations(app.server);
        QCOMPARE(generations.size(), size_t(1));
        const Json body = generations[0]["body"];
        QCOMPARE(QString::fromStdString(body["taskMode"].get<std::string>()), taskMode);
        int spent = 0;
        for (const Json& quote : app.server.store().table("pricing_quotes"))
            if (quote["usedBy"].is_string()) {
                ++spent;
                QVERIFY(quote["usedBy"] == body["clientMutationId"]);
                QVERIFY(quote["pointQuoteToken"] == body["pointQuoteToken"]);
            }
        QCOMPARE(spent, 1);
        QVERIFY(app.polls() >= 3);

        // The reloaded list holds the copy's storyboards; the step is no longer busy.
        const WorkbenchState state = app.state();
        QVERIFY(!state.storyboards.isEmpty());
        QCOMPARE(state.busy, WorkbenchBusy::none);
        QVERIFY(!state.storyboardTaskId);
        const int lists = app.count("GET", app.base()) - listsBefore;
        if (fromAssets)
            QCOMPARE(lists, 2);
        else
            QVERIFY2(lists >= 3, qPrintable(QString::number(lists)));
    }

    // The service charges when the task ends: once the run is over the rail shows the balance left after the
    // charge, from either step and for the next episode, without waiting for another paid press.
    void theRailShowsTheBalanceAfterTheCharge_data() {
        QTest::addColumn<QString>("project");
        QTest::addColumn<bool>("primary");
        QTest::newRow("from the assets step") << QStringLiteral("星港来信") << true;
        QTest::newRow("from the storyboard step") << QStringLiteral("旧城花事") << true;
        QTest::newRow("next episode") << QStringLiteral("旧城花事") << false;
    }
    void theRailShowsTheBalanceAfterTheCharge() {
        QFETCH(QString, project);
        QFETCH(bool, primary);
        StoryboardGenerationApp app(project);
        StandinTaskEngine(app.server).queueScript(StandinTaskScript::success(2));
        QVERIFY(app.open());
        const qint64 before = standinBalance(app.server, app.userId.toLongLong());
        const auto railShows = [&](qint64 points) {
            QQuickItem* text = app.item(QStringLiteral("home-sidebar-points-text"));
            return text && text->property("text").toString() == QStringLiteral("积分 ") + homeSidebarPointsText(points);
        };
        QVERIFY(app.drive([&] { return railShows(before); }));
        auto run = app.press(primary);
        QVERIFY(app.drive([&] { return run.isDone(); }, 1s));
        QVERIFY2(MZ_SETTLED(run).isApplied(), qPrintable(MZ_SETTLED(run).toString()));
        const qint64 after = standinBalance(app.server, app.userId.toLongLong());
        QVERIFY2(after < before, qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(after)));
        QVERIFY2(app.drive([&] { return railShows(after); }),
                 qPrintable(app.item(QStringLiteral("home-sidebar-points-text"))->property("text").toString()));
    }

    // The balance is read in the background once the storyboards are made: a balance read the service holds keeps
    // neither the run nor the step busy (pressed from the assets step).
    void aHeldBalanceReadKeepsNothingBusy() {
        StoryboardGenerationApp app(QStringLiteral("星港来信"), true);
        StandinTaskEngine(app.server).queueScript(StandinTaskScript::success(2));
        QVERIFY(app.open());
        QVERIFY(app.drive([&] { return app.idle(); }));
        const int reads = app.count("GET", QStringLiteral("/api/mobile/user/balance"));
        // Held from the generation's submission on: what the press itself reads first is answered.
        StandinFault held;
        held.delay = 600s;
        faultAfterRequest(app.server, app.window(), "POST", app.base() + QStringLiteral("/generate"), "GET",
                          QStringLiteral("/api/mobile/user/balance"), held, 20);
        auto run = app.press(true);
        QVERIFY(app.drive([&] { return run.isDone() && app.state().busy == WorkbenchBusy::none; }, 1s));
        QVERIFY2(MZ_SETTLED(run).isApplied(), qPrintable(MZ_SETTLED(run).toString()));
        QVERIFY(!app.state().storyboards.isEmpty());
        QVERIFY(!app.state().storyboardTaskId);
        // The read goes out in the background after the run: on a slow machine it may still be on its way.
        QVERIFY(app.drive([&] {
            return app.count("GET", QStringLiteral("/api/mobile/user/balance")) > reads && app.server.heldAnswers() > 0;
        }));
    }

    // The storyboard step's own "生成分镜" (its empty card, narrow), confirmed with every balance read answered or
    // held: the task, done at its first poll, ends the run and frees the step while a held balance read sent after
    // its acceptance is still held (the clock stands still while the stand-in holds an answer, so nothing times
    // out), and the board shows the storyboards the service made for the copy in place of the empty card.
    void heldBalanceReadsKeepTheStepsOwnPressFree_data() {
        QTest::addColumn<bool>("held");
        QTest::newRow("balance answered") << false;
        QTest::newRow("balance held") << true;
    }
    void heldBalanceReadsKeepTheStepsOwnPressFree() {
        QFETCH(bool, held);
        StoryboardGenerationApp app(QStringLiteral("旧城花事"), true);
        // The copy's storyboards gone: the step shows its empty card.
        app.server.store().table("workbench_storyboards_seeded").push_back(app.copyId);
        StandinTaskEngine(app.server).queueScript(StandinTaskScript::success(0));
        app.window()->resize(390, 844);
        app.SignedInApp::open(app.projectId);
        QVERIFY(app.drive([&] {
            return app.page() && app.page()->phase() == QLatin1String("ready") && app.controller() &&
                   app.controller()->styleController() && app.state().currentStep == WorkbenchStep::storyboard &&
                   app.idle();
        }));
        if (!app.state().scriptVersion) {
            app.page()->goToStep(2);
            QVERIFY(app.drive([&] { return app.state().scriptVersion.has_value() && app.idle(); }));
            app.page()->goToStep(3);
        }
        const QString button = QStringLiteral("storyboard-mobile-generate");
        QVERIFY(app.drive([&] { return app.item(button) && app.item(button)->isVisible() && app.idle(); }));
        const QString balance = QStringLiteral("/api/mobile/user/balance");
        const int reads = app.count("GET", balance);
        if (held) {
            StandinFault hold;
            hold.delay = 600s;
            app.server.faults().push("GET", balance, hold, 100);
        }

        app.click(app.item(button));
        QVERIFY(app.drive([&] { return app.item(QStringLiteral("app-confirm-ok")) != nullptr; }));
        app.click(app.item(QStringLiteral("app-confirm-ok")));
        QVERIFY2(app.drive([&] {
            const WorkbenchState state = app.state();
            return app.polls() > 0 && state.busy == WorkbenchBusy::none && !state.storyboardTaskId;
        }),
                 qPrintable(QStringLiteral("busy %1, %2 polls").arg(int(app.state().busy)).arg(app.polls())));
        QCOMPARE(standinStoryboardGenerations(app.server).size(), size_t(1));
        // The read after the run goes out in the background: on a slow machine it may still be on its way.
        QVERIFY(
            app.drive([&] { return app.count("GET", balance) > reads && (!held || app.server.heldAnswers() > 0); }));
        QCOMPARE(app.server.heldAnswers() > 0, held);
        // Free: its own press is enabled again, unless the storyboards have already replaced the empty card.
        QVERIFY(!app.item(button) || app.item(button)->isEnabled());

        // The service's storyboards for the copy, made once a read finds the task ended.
        int made = 0;
        QVERIFY2(app.drive([&] {
            made = 0;
            for (const Json& record : app.server.store().table("workbench_storyboards"))
                made += record["_copyId"] == app.copyId ? 1 : 0;
            return made > 0 && app.state().storyboards.size() == made && app.model() &&
                   app.model()->displayList().size() == made;
        }),
                 qPrintable(QStringLiteral("%1 of %2 storyboards").arg(app.state().storyboards.size()).arg(made)));
        QCOMPARE(app.item(QStringLiteral("storyboard-mobile-empty-card")), nullptr);
    }

    // The narrow rail's "生成下一集" shows the next episode's price ("storyboard_create" for the copy) and a double
    // press runs one priced generation in the create mode; the action waits while it runs.
    void theRailGeneratesTheNextEpisode() {
        StoryboardGenerationApp app(QStringLiteral("旧城花事"));
        StandinTaskEngine(app.server).queueScript(StandinTaskScript::success(3));
        QVERIFY(app.open());
        app.window()->resize(390, 844);
        QQuickItem* next = nullptr;
        QVERIFY(app.drive([&] {
            next = app.item(QStringLiteral("storyboard-mobile-next-episode"));
            return next && next->property("label").toString().contains(QStringLiteral("消耗")) &&
                   next->property("hasAction").toBool();
        }));
        QVERIFY2(next->property("label").toString().startsWith(QStringLiteral("生成下一集")),
                 qPrintable(next->property("label").toString()));
        app.screenshot(QStringLiteral("storyboard-narrow-next-episode.png"));
        QCOMPARE(app.quoteBodies().size() > 0, true);
        QCOMPARE(QString::fromStdString(app.quoteBodies().last()["scope"]["type"].get<std::string>()),
                 QStringLiteral("storyboard_create"));
        app.click(next);
        QVERIFY(QMetaObject::invokeMethod(next, "clicked"));
        QVERIFY(app.drive([&] { return !standinStoryboardGenerations(app.server).empty(); }, 100ms));
        QVERIFY(app.drive([&] { return app.state().busy == WorkbenchBusy::none && app.idle(); }, 1s));
        const Json& generations = standinStoryboardGenerations(app.server);
        QCOMPARE(generations.size(), size_t(1));
        QCOMPARE(QString::fromStdString(generations[0]["body"]["taskMode"].get<std::string>()),
                 QStringLiteral("create"));
        QVERIFY(!app.state().storyboards.isEmpty());
    }

    // A reply without a task id is never observed: the same key and token are asked again (the service would
    // answer the task it started), and while no answer names a task the run says it is being submitted, never
    // that it failed; the busy marker is released.
    void aReplyWithoutATaskIsAskedAgainAndReleasesTheStep() {
        StoryboardGenerationApp app(QStringLiteral("星港来信"));
        StandinStoryboardSettings settings;
        settings.generationReplyWithoutTask = true;
        standinSetStoryboardSettings(app.server, settings);
        QVERIFY(app.open());
        auto run = app.press(true);
        QVERIFY(app.drive([&] { return run.isDone(); }, 1s));
        const WorkbenchCommandResult<> result = MZ_SETTLED(run);
        QCOMPARE(result.status, WorkbenchCommandStatus::failed);
        QCOMPARE(result.message, std::optional<QString>(paidSubmissionMessages::submitting));
        const Json& sent = standinStoryboardGenerations(app.server);
        QCOMPARE(sent.size(), size_t(1 + PaidSubmission::Settings().resends));
        for (const Json& entry : sent)
            QVERIFY(entry["body"]["clientMutationId"] == sent[0]["body"]["clientMutationId"]);
        QCOMPARE(app.state().busy, WorkbenchBusy::none);
        QVERIFY(!app.state().storyboardTaskId);
        QCOMPARE(app.polls(), 0);
    }

    // A storyboard generation pressed under each fault its paid submission can meet, pressed again once the outcome
    // is told: one task per press and never the network text. An answer lost (every time: the project's unfinished
    // tasks tell the one bought) or unreadable is the same task; a task whose end could not be read is still
    // running, the step stays busy with it while recovery follows it to its storyboards (the second press buys
    // nothing meanwhile); a failed task says so and the next press prices afresh under a new key; a failed read of
    // the list after the task succeeded keeps the success; a balance short of the price buys nothing.
    void aStoryboardGenerationSurvivesEachFault_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("tasks");
        QTest::addColumn<int>("tasksAfterSecondPress");
        // The first task's storyboards are shown before the second press.
        QTest::addColumn<bool>("shown");
        const QString running = QStringLiteral("任务仍在处理中，请稍后在项目中查看");
        QTest::newRow("reply lost after acceptance") << "dropReply" << QString() << 1 << 2 << true;
        QTest::newRow("every answer lost") << "allLost" << QString() << 1 << 2 << true;
        QTest::newRow("malformed reply") << "malformedReply" << QString() << 1 << 2 << true;
        // A gateway lost the service's answer after the service took the task: asked again under the key.
        QTest::newRow("bad gateway after acceptance") << "gateway502" << QString() << 1 << 2 << true;
        // The task ends well on the service: recovery shows its storyboards, and only then is a second one bought.
        QTest::newRow("malformed poll") << "malformedPoll" << running << 1 << 2 << true;
        // The task runs on: the step stays busy with it and a second press buys nothing.
        QTest::newRow("poll time-out") << "timeout" << running << 1 << 1 << false;
        QTest::newRow("task failed then pressed again") << "taskFailed"
                                                        << "分镜生成失败" << 1 << 2 << false;
        // The list stays unread: the next press of the same key is priced afresh, not answered the spent task.
        QTest::newRow("read after success fails") << "readFails" << QString() << 1 << 2 << false;
        QTest::newRow("quote not enough") << "notEnough" << pricingMessages::insufficient << 0 << 1 << false;
    }
    void aStoryboardGenerationSurvivesEachFault() {
        QFETCH(QString, fault);
        QFETCH(QString, text);
        QFETCH(int, tasks);
        QFETCH(int, tasksAfterSecondPress);
        QFETCH(bool, shown);
        StoryboardGenerationApp app(QStringLiteral("星港来信"));
        const auto bought = [&] {
            return StandinPaidRequests(app.server.store(), QStringLiteral("storyboard-generation"))
                .accepted(app.userId.toLongLong());
        };
        QVERIFY(app.open());
        const QString post = app.base() + QStringLiteral("/generate");
        StandinTaskEngine engine(app.server);
        StandinFault injected;
        std::chrono::milliseconds step = 1s;
        if (fault == QLatin1String("dropReply")) {
            injected.dropReply = true;
            // The transport sends a POST again once when the connection closes before any byte of the answer.
            app.server.faults().push("POST", post, injected, 2);
        } else if (fault == QLatin1String("allLost")) {
            injected.dropReply = true;
            // Three asks under the key, each sent twice by the transport.
            app.server.faults().push("POST", post, injected, 6);
        } else if (fault == QLatin1String("malformedReply")) {
            injected.malformedBody = true;
            app.server.faults().push("POST", post, injected);
        } else if (fault == QLatin1String("gateway502")) {
            injected.status = 502;
            injected.routeFirst = true;
            app.server.faults().push("POST", post, injected);
        } else if (fault == QLatin1String("malformedPoll")) {
            injected.malformedBody = true;
            faultNextTaskPoll(app.server, app.window(), injected);
        } else if (fault == QLatin1String("timeout")) {
            engine.queueScript(StandinTaskScript::stuckRunning(1000));
            step = 30s;
        } else if (fault == QLatin1String("taskFailed")) {
            engine.queueScript(
                StandinTaskScript::failure(QStringLiteral("storyboard_failed"), QStringLiteral("分镜生成失败"), 1));
        } else if (fault == QLatin1String("readFails")) {
            // Once the task is bought, every read of the list fails for a while.
            StandinFault broken;
            broken.status = 500;
            faultAfterRequest(app.server, app.window(), "POST", post, "GET", app.base(), broken, 12);
        } else if (fault == QLatin1String("notEnough")) {
            standinSetBalance(app.server, app.userId.toLongLong(), 0);
        }
        if (fault != QLatin1String("timeout") && fault != QLatin1String("taskFailed"))
            engine.queueScript(StandinTaskScript::success(1));
        auto first = app.press(true);
        QVERIFY(app.drive([&] { return first.isDone(); }, step, 60));
        const WorkbenchCommandResult<> result = MZ_SETTLED(first);
        QCOMPARE(bought(), tasks);
        if (text.isEmpty())
            QVERIFY2(result.isApplied(), qPrintable(result.toString()));
        else
            QCOMPARE(result.message, std::optional<QString>(text));
        QVERIFY(result.message != std::optional<QString>(QStringLiteral("网络连接失败，请检查网络后重试")));
        if (fault == QLatin1String("readFails"))
            QVERIFY(app.server.faults().pending("GET", app.base()) < 12);
        if (text == QLatin1String("任务仍在处理中，请稍后在项目中查看")) {
            // Followed on: the step stays busy with the task, and a press meanwhile buys nothing.
            QCOMPARE(app.state().busy, WorkbenchBusy::storyboard);
            auto meanwhile = app.press(true);
            QVERIFY(app.drive([&] { return meanwhile.isDone(); }, 1s, 30));
            QVERIFY(!MZ_SETTLED(meanwhile).isApplied());
            QCOMPARE(bought(), tasks);
        }
        // The outcome known (a task that ran on stays followed until its end): the step is free again.
        QVERIFY2(app.drive(
                     [&] {
                         return (app.state().busy == WorkbenchBusy::none || tasksAfterSecondPress == tasks) &&
                                app.idle();
                     },
                     step, 60),
                 qPrintable(toString(app.state().busy)));
        if (shown)
            QVERIFY2(app.drive([&] { return !app.state().storyboards.isEmpty(); }, 1s, 30),
                     qPrintable(QString::number(app.count("GET", app.base()))));

        // The next press, the faults gone.
        app.server.faults().clear();
        standinSetBalance(app.server, app.userId.toLongLong(), 1000);
        engine.queueScript(StandinTaskScript::success(1));
        auto second = app.press(true);
        QVERIFY(app.drive([&] { return second.isDone(); }, 1s, 60));
        QCOMPARE(bought(), tasksAfterSecondPress);
        if (tasksAfterSecondPress == tasks)
            return;
        QVERIFY2(MZ_SETTLED(second).isApplied(), qPrintable(MZ_SETTLED(second).toString()));
        const Json& sent = standinStoryboardGenerations(app.server);
        if (tasks > 0)
            QVERIFY(sent.back()["body"]["clientMutationId"] != sent.front()["body"]["clientMutationId"]);
        QVERIFY(!app.state().storyboards.isEmpty());
    }

    // The app quits while a storyboard generation runs and starts again: the next start's recovery follows the
    // task (the step busy with it, nothing offered to buy it again), reloads the copy's storyboards at its end and
    // frees the step; one task was bought.
    void aGenerationRunningAtTheQuitIsRecoveredAfterTheRestart() {
        StoryboardGenerationApp app(QStringLiteral("星港来信"));
        StandinTaskEngine(app.server).queueScript(StandinTaskScript::success(6));
        const auto bought = [&] {
            return StandinPaidRequests(app.server.store(), QStringLiteral("storyboard-generation"))
                .accepted(app.userId.toLongLong());
        };
        QVERIFY(app.open());
        QVERIFY(!app.state().storyboardGenerated);
        WorkbenchPageActions(app.page()->actionInputs(nullptr)).assetsActions().generateStoryboards();
        QVERIFY(app.drive([&] { return app.state().storyboardTaskId.has_value(); }, 100ms));
        QCOMPARE(bought(), 1);

        app.restart();
        QVERIFY(app.open());
        QVERIFY(app.drive([&] { return app.state().busy == WorkbenchBusy::storyboard; }, 100ms, 50));
        QVERIFY2(app.drive(
                     [&] {
                         const WorkbenchState state = app.state();
                         return state.busy == WorkbenchBusy::none && state.storyboardGenerated &&
                                !state.storyboards.isEmpty() && app.idle();
                     },
                     30s, 30),
                 qPrintable(toString(app.state().busy)));
        QCOMPARE(bought(), 1);
    }

    // The assets step's generate-storyboards control pressed on a copy without storyboards, then the project left
    // for another one while the task runs and opened again: the step is not held by the run that was left, the task
    // is followed to its end, its storyboards are shown, and one task was bought.
    void leavingDuringTheTaskReleasesTheStep() {
        StoryboardGenerationApp app(QStringLiteral("星港来信"));
        StandinTaskEngine(app.server).queueScript(StandinTaskScript::success(4));
        const auto tasks = [&] {
            return StandinPaidRequests(app.server.store(), QStringLiteral("storyboard-generation"))
                .accepted(app.userId.toLongLong());
        };
        QVERIFY(app.open());
        QVERIFY(!app.state().storyboardGenerated);
        WorkbenchPageActions(app.page()->actionInputs(nullptr)).assetsActions().generateStoryboards();
        QVERIFY(app.drive([&] { return app.state().storyboardTaskId.has_value(); }, 100ms));
        QCOMPARE(app.state().busy, WorkbenchBusy::storyboard);
        QCOMPARE(tasks(), 1);

        // Another project of the account is opened while the task runs.
        const qint64 left = app.projectId;
        qint64 other = 0;
        for (const Json& project : StandinWorkbench(app.server.store()).projects())
            if (project["ownerId"] == app.userId.toLongLong() && project["projectId"] != left && other == 0)
                other = project["projectId"].get<qint64>();
        QVERIFY(other > 0);
        app.SignedInApp::open(other);
        QVERIFY(app.drive([&] { return app.page() && app.page()->phase() == QLatin1String("ready"); }));
        app.drive([] { return false; }, 30s, 4);

        QVERIFY(app.open());
        QVERIFY2(app.drive(
                     [&] {
                         const WorkbenchState state = app.state();
                         return state.busy == WorkbenchBusy::none && !state.storyboardTaskId &&
                                state.storyboardGenerated && !state.storyboards.isEmpty() && app.idle();
                     },
                     30s, 30),
                 qPrintable(toString(app.state().busy)));
        QCOMPARE(tasks(), 1);
    }

    // A shot video still waiting for its price is queued: the page's storyboard member cancels it once, with the
    // notice; a second cancel finds nothing, and nothing is submitted.
    void aQueuedRegenerationIsCancelledOnce() {
        StoryboardGenerationApp app(QStringLiteral("旧城花事"), true);
        QVERIFY(app.open());
        const std::shared_ptr<WorkbenchController> controller = app.controller();
        const WorkbenchV2Storyboard storyboard = controller->state().storyboards.at(1);
        // The quote shown expires within the run's margin, so the run asks for a fresh one, which is held.
        StandinPricingSettings pricing;
        pricing.now = std::chrono::duration_cast<std::chrono::seconds>(app.clock.now().time_since_epoch()).count();
        pricing.expiresInSeconds = 10;
        standinSetPricing(app.server, pricing);
        ShotVideoAction action(app.scope(), storyboard, app.projectId, app.copyId);
        QVERIFY(
            app.drive([&] { return action.canGenerate() && action.priceLabel() != QStringLiteral("--"); }, 100ms, 30));
        StandinFault held;
        held.delay = 600s;
        app.server.faults().push("POST", QStringLiteral("/api/mobile/v2/pricing/quote"), held, 20);
        const std::optional<ShotVideoAction::Press> press = action.pressAction(pageShotVideoGenerate(controller.get()));
        QVERIFY(press.has_value());
        auto run = SharedFuture<WorkbenchCommandResult<>>::fromTask((*press)());
        const std::shared_ptr<WorkbenchTaskSignalHub> hub = app.scope().read(workbenchTaskSignalHubProvider);
        QString taskId;
        QVERIFY(app.drive(
            [&] {
                for (const WorkbenchAiTaskRecord& task : hub->tasksOfProject(app.projectId))
                    if (task.status == WorkbenchAiTaskStatus::queued &&
                        task.taskType == WorkbenchAiTaskType::storyboardRegeneration)
                        taskId = task.id;
                return !taskId.isEmpty();
            },
            100ms, 30));
        const std::shared_ptr<WorkbenchStoryboardMember> member = controller->storyboardController();
        QVERIFY(member->cancelQueuedRegeneration(taskId));
        QVERIFY(app.drive([&] { return app.toastShows(storyboardDeletionMessages::regenerationCancelled); }, 100ms, 5));
        QVERIFY(!member->cancelQueuedRegeneration(taskId));
        QVERIFY(app.drive([&] { return run.isDone(); }, 100ms, 30));
        const WorkbenchCommandResult<> result = MZ_SETTLED(run);
        QCOMPARE(result.status, WorkbenchCommandStatus::cancelled);
        QVERIFY(standinShotVideoRequests(app.server).empty());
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
