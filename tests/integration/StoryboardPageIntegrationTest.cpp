// The storyboard step in the shipped app (root overrides, window, page and route) against the stand-in: a project
// resumed at the storyboard step lists its storyboards into the projection, the page's storyboard data follows the
// list loader, the reload action loads again, and a "生视频" press of a shot's `ShotVideoAction` runs the project's
// shot video from its edited draft to the reloaded list.
#include "support/TestSupport.h"

#include "IntegrationSupport.h"
#include "StandinFaults.h"
#include "StandinPaidRequests.h"
#include "StandinTaskEngine.h"
#include "StandinWorkbench.h"
#include "app/AppRouter.h"
#include "features/workbench/core/api/WorkbenchStoryboardData.h"
#include "features/workbench/core/controller/WorkbenchController.h"
#include "features/workbench/core/controller/WorkbenchControllerProviders.h"
#include "features/workbench/core/session/ActiveSessionStore.h"
#include "features/workbench/operations/pricing/PricingAuthorization.h"
#include "features/workbench/page/WorkbenchPage.h"
#include "features/workbench/page/WorkbenchPageStoryboard.h"
#include "features/workbench/storyboard/data/ShotVideoAction.h"
#include "features/workbench/storyboard/model/StoryboardShotDrafts.h"
#include "routes/BalanceRoutes.h"
#include "routes/StoryboardRoutes.h"

#include "core/async/SharedFuture.h"
#include "core/result/Exceptions.h"

#include <QQuickItem>
#include <QQuickWindow>

using namespace mz;
using namespace mz::test;
using namespace std::chrono_literals;

namespace {

using Json = nlohmann::ordered_json;

QQuickItem* storyboardPageFindIn(QQuickItem* root, const QString& name) {
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem* child : root->childItems())
        if (auto* found = storyboardPageFindIn(child, name))
            return found;
    return nullptr;
}

// The demo account, whose "旧城花事" resumes at the storyboard step with one generated copy.
struct StoryboardPageApp : SignedInApp {
    StoryboardPageApp() : SignedInApp(demo()) {
        StandinWorkbench workbench(server.store());
        workbench.seedDemoProjectsFor(userId.toLongLong(), StandinWorkbench::demoMobile());
        for (const Json& project : workbench.projects())
            if (project["title"] == "旧城花事")
                projectId = project["projectId"].get<qint64>();
        copyId = (*workbench.copiesOf(projectId).at(0))["scriptCopyId"].get<qint64>();
    }
    static Options demo() {
        Options options;
        options.phone = StandinWorkbench::demoMobile();
        return options;
    }

    qint64 projectId = 0;
    qint64 copyId = 0;

    QString base() const {
        return QStringLiteral("/api/mobile/v2/workbench/projects/%1/script-copies/%2/storyboards")
            .arg(projectId)
            .arg(copyId);
    }
    WorkbenchPage* page() {
        QQuickItem* root = storyboardPageFindIn(window()->contentItem(), QStringLiteral("workbench-page"));
        return root ? qobject_cast<WorkbenchPage*>(root->property("page").value<QObject*>()) : nullptr;
    }
    std::shared_ptr<WorkbenchController> controller() { return scope().read(workbenchControllerProvider(projectId)); }
    WorkbenchStoryboardDataState data() { return scope().read(projectStoryboardDataProvider(projectId)); }
    // Opens the project and waits until its storyboards are in the projection and the page's data has loaded.
    bool openOnStoryboards() {
        open(projectId);
        return drive([&] {
            WorkbenchPage* shown = page();
            return shown && shown->phase() == QLatin1String("ready") && controller()->state().storyboards.size() == 4 &&
                   !data().loading;
        });
    }
};

} // namespace

class StoryboardPageIntegrationTest : public QObject {
    Q_OBJECT

private slots:
    // The step switch lists the copy's storyboards (with their assets), the page's data runs the list loader and
    // ends loaded; the reload action loads the list again.
    void aProjectAtTheStoryboardStepListsItsStoryboards() {
        StoryboardPageApp app;
        QVERIFY(app.openOnStoryboards());
        QCOMPARE(app.page()->currentStep(), 3);
        const WorkbenchState state = app.controller()->state();
        QCOMPARE(state.currentScriptCopyId, std::optional<qint64>(app.copyId));
        QCOMPARE(state.storyboards[0].status, StoryboardStatus::done);
        QVERIFY(state.completedSteps.contains(WorkbenchStep::storyboard));
        QVERIFY(!app.data().failed);
        const int lists = app.count("GET", app.base());
        QVERIFY(lists >= 1);

        // The reload invalidates the data: loading again, one more list, loaded.
        app.scope().invalidate(projectStoryboardDataProvider(app.projectId));
        QVERIFY(app.data().loading);
        QVERIFY(app.drive([&] { return !app.data().loading; }));
        QCOMPARE(app.count("GET", app.base()), lists + 1);
        QVERIFY(!app.data().failed);

        // A list the service refuses leaves the data failed.
        StandinFault refused;
        refused.status = 400;
        app.server.faults().push("GET", app.base(), refused, 3);
        app.scope().invalidate(projectStoryboardDataProvider(app.projectId));
        QVERIFY(app.drive([&] { return !app.data().loading; }));
        QVERIFY(app.data().failed);
        QCOMPARE(app.controller()->state().storyboards.size(), 4);
    }

    // A shot's draft edited, its "生视频" pressed once the quote is in: priced, posted with the draft the stand-in
    // accepts, supervised to success; the reloaded list brings status done and the video into the published state.
    // A second quick press submits nothing more.
    void aShotVideoPressRunsToTheReloadedList() {
        StoryboardPageApp app;
        fundAndPriceOn(app.server, app.userId.toLongLong(), app.clock);
        StandinTaskEngine(app.server).queueScript(StandinTaskScript::success(1));
        QVERIFY(app.openOnStoryboards());
        const std::shared_ptr<WorkbenchController> controller = app.controller();
        const WorkbenchV2Storyboard storyboard = controller->state().storyboards.at(1);
        QCOMPARE(storyboard.status, StoryboardStatus::pending);

        WorkbenchState drafted = buildInitialStoryboardDraft(controller->state(), storyboard);
        const StoryboardShotDraft draft = drafted.storyboardDrafts.value(storyboard.id);
        StoryboardShotDraftChanges edit;
        QList<PromptSegment> segments = draft.promptDocument().segments();
        segments.prepend(TextSegment{QStringLiteral("夜色更深，")});
        edit.promptDocument = StoryboardPromptDocument(segments);
        drafted.storyboardDrafts.insert(storyboard.id, draft.copyWith(edit));
        controller->publish(drafted);

        ShotVideoAction action(app.scope(), storyboard, app.projectId, app.copyId);
        QVERIFY(app.drive([&] { return action.canGenerate() && action.priceLabel() != QStringLiteral("--"); }));
        const std::optional<ShotVideoAction::Press> press = action.pressAction(pageShotVideoGenerate(controller.get()));
        QVERIFY(press.has_value());
        auto run = SharedFuture<WorkbenchCommandResult<>>::fromTask((*press)());
        auto again = SharedFuture<WorkbenchCommandResult<>>::fromTask((*press)());
        QVERIFY(app.drive([&] { return again.isDone(); }, 100ms));
        QVERIFY2(!again.hasError(), qPrintable(describeException(again.error())));
        QCOMPARE(again.peek().reason, std::optional(WorkbenchCommandReason::duplicate));
        QVERIFY(app.drive([&] { return run.isDone(); }, 3s));
        QVERIFY2(!run.hasError(), qPrintable(describeException(run.error())));
        QVERIFY2(run.peek().isApplied(), qPrintable(run.peek().toString()));

        QCOMPARE(standinShotVideoRequests(app.server).size(), size_t(1));
        const Json body = standinShotVideoRequests(app.server)[0]["body"];
        QVERIFY(QString::fromStdString(body["draft"]["finalPrompt"].get<std::string>())
                    .startsWith(QStringLiteral("夜色更深，")));
        const WorkbenchProjectionPtr published = app.scope().read(workbenchProjectionProvider(app.projectId));
        QVERIFY(published);
        const WorkbenchV2Storyboard reloaded = published->state.storyboards.at(1);
        QCOMPARE(reloaded.status, StoryboardStatus::done);
        QCOMPARE(reloaded.contentVersion, qint64(2));
        QVERIFY(reloaded.videoUrl.contains(QStringLiteral("-v2.mp4")));
    }

    // A shot's "生视频" under each fault its paid submission can meet, pressed again once the outcome is told: one
    // task per press and never the network text; an answer lost (every time: the project's unfinished tasks tell the
    // one bought) or unreadable is the same task, a failed task says so and the next press prices afresh, and a
    // balance short of the service's price says 积分不足 and buys nothing. A task whose end could not be read (and
    // one running when the app quits) is followed on in the same session: its shot stays generating and refuses a
    // second press, while the step and the other shots stay usable, until its video shows.
    void aShotVideoSurvivesEachFault_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("tasks");
        QTest::addColumn<int>("tasksAfterSecondPress");
        const QString running = QStringLiteral("任务仍在处理中，请稍后在项目中查看");
        QTest::newRow("reply lost after acceptance") << "dropReply" << QString() << 1 << 1;
        QTest::newRow("every answer lost") << "allLost" << QString() << 1 << 1;
        QTest::newRow("malformed reply") << "malformedReply" << QString() << 1 << 1;
        // A gateway lost the service's answer after the service took the task: asked again under the key.
        QTest::newRow("bad gateway after acceptance") << "gateway502" << QString() << 1 << 1;
        QTest::newRow("malformed poll") << "malformedPoll" << running << 1 << 1;
        QTest::newRow("poll time-out") << "timeout" << running << 1 << 1;
        QTest::newRow("malformed poll, then the task fails") << "malformedPollFails" << running << 1 << 1;
        QTest::newRow("quit while it runs") << "restart" << QString() << 1 << 1;
        QTest::newRow("task failed then pressed again") << "taskFailed"
                                                        << "视频生成失败" << 1 << 2;
        // The video is made and paid for; the list read after it fails: still a success.
        QTest::newRow("read after success fails") << "readFails" << QString() << 1 << 1;
        QTest::newRow("quote not enough") << "notEnough" << pricingMessages::insufficient << 0 << 1;
    }
    void aShotVideoSurvivesEachFault() {
        QFETCH(QString, fault);
        QFETCH(QString, text);
        QFETCH(int, tasks);
        QFETCH(int, tasksAfterSecondPress);
        StoryboardPageApp app;
        fundAndPriceOn(app.server, app.userId.toLongLong(), app.clock);
        StandinTaskEngine engine(app.server);
        QVERIFY(app.openOnStoryboards());
        const WorkbenchV2Storyboard storyboard = app.controller()->state().storyboards.at(1);
        const QString post = app.base() + QLatin1Char('/') + storyboard.id + QStringLiteral("/video/generate");
        const bool failsLater = fault == QLatin1String("malformedPollFails");
        const bool followed = fault == QLatin1String("malformedPoll") || fault == QLatin1String("timeout") ||
                              fault == QLatin1String("restart") || failsLater;
        StandinFault injected;
        std::chrono::milliseconds step = 1s;
        if (fault == QLatin1String("dropReply")) {
            injected.dropReply = true;
            app.server.faults().push("POST", post, injected, 2);
        } else if (fault == QLatin1String("allLost")) {
            injected.dropReply = true;
            app.server.faults().push("POST", post, injected, 6);
        } else if (fault == QLatin1String("malformedReply")) {
            injected.malformedBody = true;
            app.server.faults().push("POST", post, injected);
        } else if (fault == QLatin1String("gateway502")) {
            injected.status = 502;
            injected.routeFirst = true;
            app.server.faults().push("POST", post, injected);
        } else if (fault == QLatin1String("malformedPoll") || failsLater) {
            injected.malformedBody = true;
            faultNextTaskPoll(app.server, app.window(), injected);
            engine.queueScript(failsLater ? StandinTaskScript::failure(QStringLiteral("video_generation_failed"),
                                                                       QStringLiteral("视频生成失败"), 5)
                                          : StandinTaskScript::success(5));
            app.recordToasts();
        } else if (fault == QLatin1String("timeout")) {
            // Running past the 15 polls of the first observation, then done a few polls later.
            engine.queueScript(StandinTaskScript::success(18));
            step = 30s;
        } else if (fault == QLatin1String("restart")) {
            engine.queueScript(StandinTaskScript::success(8));
        } else if (fault == QLatin1String("taskFailed")) {
            engine.queueScript(
                StandinTaskScript::failure(QStringLiteral("video_generation_failed"), QStringLiteral("视频生成失败")));
        } else if (fault == QLatin1String("readFails")) {
            // Once the video is bought, every read of the list fails for a while.
            StandinFault broken;
            broken.status = 500;
            faultAfterRequest(app.server, app.window(), "POST", post, "GET", app.base(), broken, 12);
        } else if (fault == QLatin1String("notEnough")) {
            standinSetBalance(app.server, app.userId.toLongLong(), 0);
        }
        if (!followed && fault != QLatin1String("taskFailed"))
            engine.queueScript(StandinTaskScript::success(1));
        const auto bought = [&] {
            return StandinPaidRequests(app.server.store(), QStringLiteral("shot-video"))
                .accepted(app.userId.toLongLong());
        };
        const auto listed = [&](const QString& id) {
            for (const WorkbenchV2Storyboard& shown : app.controller()->state().storyboards)
                if (shown.id == id)
                    return shown;
            return WorkbenchV2Storyboard();
        };

        auto action = std::make_unique<ShotVideoAction>(app.scope(), storyboard, app.projectId, app.copyId);
        QVERIFY2(app.drive([&] { return action->canGenerate() || action->priceLabel() == QStringLiteral("不足"); }),
                 qPrintable(action->label()));
        const auto pressed = [&](const ShotVideoAction& shot) {
            const std::optional<ShotVideoAction::Press> press =
                shot.pressAction(pageShotVideoGenerate(app.controller().get()));
            return press ? std::optional(SharedFuture<WorkbenchCommandResult<>>::fromTask((*press)())) : std::nullopt;
        };
        const std::optional<SharedFuture<WorkbenchCommandResult<>>> run = pressed(*action);
        QVERIFY(run);
        if (fault == QLatin1String("restart")) {
            // The app quits once the task is accepted and its reference kept, and starts again on the project.
            QVERIFY(app.drive(
                [&] {
                    const Json& sent = standinShotVideoRequests(app.server);
                    return bought() == 1 && !sent.empty() &&
                           engine.pollCount(sent.back()["taskId"].get<qint64>()) >= 1 && app.idle();
                },
                100ms, 50));
            const std::optional<WorkbenchActiveSession> stored =
                await(app.scope().read(activeSessionStoreProvider)->read(app.userId));
            QVERIFY(stored && stored->taskRefs().size() == 1);
            action.reset();
            app.restart();
            // The run of the app that quit ends with it.
            QVERIFY(app.drive([&] { return run->isDone(); }, 100ms, 10));
            QVERIFY(app.openOnStoryboards());
            action = std::make_unique<ShotVideoAction>(app.scope(), listed(storyboard.id), app.projectId, app.copyId);
        } else {
            QVERIFY(app.drive([&] { return run->isDone() && app.idle(); }, step, 60));
            QVERIFY2(!run->hasError(), qPrintable(describeException(run->error())));
            const WorkbenchCommandResult<> first = run->peek();
            if (text.isEmpty())
                QVERIFY2(first.isApplied(), qPrintable(first.toString()));
            else
                QCOMPARE(first.message, std::optional<QString>(text));
            QVERIFY(first.message != std::optional<QString>(QStringLiteral("网络连接失败，请检查网络后重试")));
        }
        QCOMPARE(bought(), tasks);
        if (fault == QLatin1String("readFails"))
            QVERIFY(app.server.faults().pending("GET", app.base()) < 12);

        if (followed) {
            // Its end not known yet: the shot is generating, and only the shot is held.
            QCOMPARE(listed(storyboard.id).status, StoryboardStatus::generating);
            const WorkbenchState meanwhile = app.controller()->state();
            QVERIFY2(meanwhile.busy != WorkbenchBusy::storyboard, qPrintable(toString(meanwhile.busy)));
            QVERIFY(!meanwhile.blockingTask);
            const std::optional<SharedFuture<WorkbenchCommandResult<>>> twice = pressed(*action);
            if (twice) {
                QVERIFY(app.drive([&] { return twice->isDone(); }, 100ms, 10));
                QVERIFY(!twice->hasError());
                QVERIFY(!twice->peek().isApplied());
            }
            QCOMPARE(bought(), tasks);
            // Another shot's video is bought meanwhile (not where the followed task fails: that run's own list
            // reload would show the failure).
            const WorkbenchV2Storyboard otherShot = app.controller()->state().storyboards.at(2);
            const int others = failsLater ? 0 : 1;
            if (others > 0) {
                engine.queueScript(StandinTaskScript::success(1));
                ShotVideoAction other(app.scope(), otherShot, app.projectId, app.copyId);
                QVERIFY(app.drive([&] { return other.canGenerate() && other.priceLabel() != QStringLiteral("--"); },
                                  100ms, 30));
                const std::optional<SharedFuture<WorkbenchCommandResult<>>> second = pressed(other);
                QVERIFY(second);
                QVERIFY(app.drive([&] { return second->isDone() && app.idle(); }, 1s, 60));
                QVERIFY2(!second->hasError(), qPrintable(describeException(second->error())));
                QVERIFY2(second->peek().isApplied(), qPrintable(second->peek().toString()));
                QCOMPARE(bought(), tasks + 1);
            }
            // The followed task ends: its video shows in this session (or the shot its failure, with the notice),
            // nothing more was bought.
            QVERIFY2(app.drive(
                         [&] {
                             const WorkbenchV2Storyboard shown = listed(storyboard.id);
                             if (failsLater)
                                 return shown.status == StoryboardStatus::failed && app.idle();
                             return shown.status == StoryboardStatus::done &&
                                    shown.videoUrl.contains(QStringLiteral("-v2.mp4")) && app.idle();
                         },
                         1s, 90),
                     qPrintable(toString(listed(storyboard.id).status)));
            if (failsLater)
                QVERIFY2(app.toasts.contains(QStringLiteral("分镜视频生成失败，请稍后重试")),
                         qPrintable(app.toasts.join(QLatin1Char('|'))));
            if (others > 0)
                QCOMPARE(listed(otherShot.id).status, StoryboardStatus::done);
            QCOMPARE(app.controller()->state().busy, WorkbenchBusy::none);
            QCOMPARE(bought(), tasks + others);
            return;
        }

        // The next press, the faults gone.
        app.server.faults().clear();
        standinSetBalance(app.server, app.userId.toLongLong(), 1000);
        engine.queueScript(StandinTaskScript::success(1));
        QVERIFY(app.drive([&] { return action->canGenerate() || tasksAfterSecondPress == tasks; }, 1s, 30));
        const std::optional<SharedFuture<WorkbenchCommandResult<>>> again = pressed(*action);
        if (again) {
            QVERIFY(app.drive([&] { return again->isDone() && app.idle(); }, 1s, 60));
            QVERIFY2(!again->hasError(), qPrintable(describeException(again->error())));
        }
        QCOMPARE(bought(), tasksAfterSecondPress);
        if (tasksAfterSecondPress > tasks) {
            QVERIFY(again);
            QVERIFY2(again->peek().isApplied(), qPrintable(again->peek().toString()));
        }
    }

    // A balance short of the price: the service's quote cannot be submitted, the action says so, and a press
    // refuses with the recharge text and sends no shot video.
    void aShortBalanceRefusesTheShotVideo() {
        StoryboardPageApp app;
        fundAndPriceOn(app.server, app.userId.toLongLong(), app.clock);
        standinSetBalance(app.server, app.userId.toLongLong(), 0);
        QVERIFY(app.openOnStoryboards());
        const std::shared_ptr<WorkbenchController> controller = app.controller();
        const WorkbenchV2Storyboard storyboard = controller->state().storyboards.at(1);

        ShotVideoAction action(app.scope(), storyboard, app.projectId, app.copyId);
        QVERIFY2(app.drive([&] { return action.priceLabel() == QStringLiteral("不足"); }), qPrintable(action.label()));
        QCOMPARE(action.label(), QStringLiteral("生视频  积分不足"));
        // Pressable (the press says why it buys nothing), and not waiting for a price.
        QVERIFY(action.canGenerate());
        QVERIFY(!action.busy());
        const std::optional<ShotVideoAction::Press> press = action.pressAction(pageShotVideoGenerate(controller.get()));
        QVERIFY(press.has_value());
        auto run = SharedFuture<WorkbenchCommandResult<>>::fromTask((*press)());
        QVERIFY(app.drive([&] { return run.isDone(); }, 3s));
        QVERIFY2(!run.hasError(), qPrintable(describeException(run.error())));
        QVERIFY2(!run.peek().isApplied(), qPrintable(run.peek().toString()));
        QCOMPARE(run.peek().message, std::optional<QString>(pricingMessages::insufficient));
        QVERIFY(standinShotVideoRequests(app.server).empty());
    }
};

MZ_TEST(StoryboardPageIntegrationTest)
#include "StoryboardPageIntegrationTest.moc"
