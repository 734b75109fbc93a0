// The storyboard step's screen in the shipped app against the stand-in: a project resumed on step 3 fills the
// board; choosing a card loads its detail and price; two quick presses of its "生视频" pill submit one priced task
// (one request, one charge) through the real scheduler; while that shot regenerates its editors are refused; the
// reloaded list brings the card's new state. The unsupported operations answer with their notices in the warning
// tone and send nothing. Screenshots wide and narrow.
#include "support/TestSupport.h"

#include "IntegrationSupport.h"
#include "StandinTaskEngine.h"
#include "StandinWorkbench.h"
#include "StoryboardBoardApp.h"
#include "app/AppRouter.h"
#include "features/workbench/core/api/WorkbenchStepMembers.h"
#include "features/workbench/core/api/WorkbenchStoryboardData.h"
#include "features/workbench/core/controller/WorkbenchController.h"
#include "features/workbench/core/controller/WorkbenchControllerProviders.h"
#include "features/workbench/page/WorkbenchPage.h"
#include "features/workbench/storyboard/ui/StoryboardStepViewModel.h"
#include "routes/StoryboardRoutes.h"

#include "core/async/SharedFuture.h"
#include "design/AppToastQueue.h"

#include <QQuickItem>
#include <QQuickWindow>

using namespace mz;
using namespace mz::test;
using namespace std::chrono_literals;

namespace {

using Json = nlohmann::ordered_json;

// The demo account, whose "旧城花事" resumes at the storyboard step with one generated copy of four storyboards.
struct StoryboardScreenApp : StoryboardBoardApp {
    explicit StoryboardScreenApp(const QString& title = QStringLiteral("旧城花事"))
        : StoryboardBoardApp(demoOptions(QSize(1280, 800)), title) {}
};

} // namespace

class StoryboardScreenIntegrationTest : public QObject {
    Q_OBJECT

private slots:
    void aShotVideoRunsOnceFromTheBoard() {
        StoryboardScreenApp app;
        fundAndPriceOn(app.server, app.userId.toLongLong(), app.clock);
        StandinTaskEngine(app.server).queueScript(StandinTaskScript::success(2));
        QVERIFY(app.openOnBoard());
        app.recordToasts();
        const QList<WorkbenchV2Storyboard> list = app.controller()->state().storyboards;
        for (const WorkbenchV2Storyboard& storyboard : list)
            QVERIFY2(app.item(QStringLiteral("storyboard-card-") + storyboard.id) ||
                         app.item(QStringLiteral("storyboard-card-selected-") + storyboard.id),
                     qPrintable(storyboard.id));
        QVERIFY(app.item(QStringLiteral("workbench-storyboard-reference-panel")));
        app.shot(QStringLiteral("storyboard-app-wide.png"));

        // Choose the pending shot: its detail and its quote load, the pill shows the price.
        const WorkbenchV2Storyboard target = list.at(1);
        QCOMPARE(target.status, StoryboardStatus::pending);
        app.click(app.item(QStringLiteral("storyboard-card-") + target.id));
        QVERIFY(app.drive([&] { return app.model()->hasTargetDetail() && app.model()->panelGenerateEnabled(); }));
        QQuickItem* pill = app.item(QStringLiteral("storyboard-card-generate-video-") + target.id);
        QVERIFY(pill);
        QVERIFY(app.drive([&] { return pill->property("priceLabel").toString() != QString(); }));
        const QString priceText = pill->property("priceLabel").toString();
        app.shot(QStringLiteral("storyboard-app-selected.png"));

        // Two quick presses: one submission, one charge.
        app.click(pill);
        app.click(pill);
        app.model()->generateTarget();
        QVERIFY(app.drive([&] { return standinShotVideoRequests(app.server).size() >= 1; }, 100ms));
        // While its regeneration runs the shot's editors are refused, and no detail is asked for.
        const int details = app.count("GET", app.base() + QLatin1Char('/') + target.id);
        QVERIFY(app.model()->panelGenerateBusy());
        app.model()->openDetail(target.id);
        QVERIFY(app.drive([&] { return app.toasts.contains(QStringLiteral("该分镜正在生成，暂不可编辑")); }, 50ms));
        QCOMPARE(app.count("GET", app.base() + QLatin1Char('/') + target.id), details);
        QVERIFY(!app.model()->detailOpen());
        QVERIFY(app.drive([&] { return !app.model()->panelGenerateBusy(); }, 1s));
        QVERIFY(app.drive([&] { return app.cardStatus(target.id) == QStringLiteral("已完成"); }, 1s));
        QCOMPARE(standinShotVideoRequests(app.server).size(), size_t(1));
        // Every request that reached the route counts, also one the service would have refused; one charge.
        QCOMPARE(app.count("POST", app.base() + QLatin1Char('/') + target.id + QStringLiteral("/video/generate")), 1);
        int spent = 0;
        for (const Json& quote : app.server.store().table("pricing_quotes"))
            spent += quote["usedBy"].is_string() ? 1 : 0;
        QCOMPARE(spent, 1);
        QVERIFY(!priceText.isEmpty());
        app.shot(QStringLiteral("storyboard-app-done.png"));

        // Narrow: the focused card and its rail.
        app.window()->resize(599, 900);
        QVERIFY(app.drive([&] { return app.item(QStringLiteral("storyboard-mobile-layout")) != nullptr; }, 50ms));
        QVERIFY(app.item(QStringLiteral("storyboard-mobile-shot-rail")));
        app.shot(QStringLiteral("storyboard-app-narrow.png"));
    }

    // A project with a generated script and assets runs its storyboard generation (priced, one request) and enters
    // step 3 on the filled board.
    void theBoardFillsFromAGeneration() {
        StoryboardScreenApp app(QStringLiteral("星港来信"));
        fundAndPriceOn(app.server, app.userId.toLongLong(), app.clock);
        StandinTaskEngine(app.server).queueScript(StandinTaskScript::success(3));
        app.open(app.projectId);
        QVERIFY(app.drive([&] {
            const std::shared_ptr<WorkbenchController> shown = app.controller();
            return app.page() && app.page()->phase() == QLatin1String("ready") && shown && shown->styleController() &&
                   shown->state().scriptVersion && shown->state().contextVersion;
        }));
        QCOMPARE(app.controller()->state().currentStep, WorkbenchStep::assets);
        // The assets step's generate control (that screen is not on this branch) starts it; the step then opens.
        auto run = SharedFuture<WorkbenchCommandResult<>>::fromTask(
            app.controller()->styleController()->submitStoryboardGenerationTask(true, false));
        QVERIFY(app.drive([&] { return app.controller()->state().busy == WorkbenchBusy::storyboard; }, 100ms));
        QVERIFY(app.drive([&] { return run.isDone(); }, 1s));
        QVERIFY(!run.hasError());
        QVERIFY2(run.peek().isApplied(), qPrintable(run.peek().toString()));
        QCOMPARE(app.controller()->state().busy, WorkbenchBusy::none);
        QCOMPARE(standinStoryboardGenerations(app.server).size(), size_t(1));

        // The step opens on the filled board.
        app.page()->goToStep(3);
        QVERIFY(app.drive(
            [&] {
                return app.controller()->state().currentStep == WorkbenchStep::storyboard && app.model() &&
                       !app.model()->displayList().isEmpty();
            },
            100ms));
        const QList<WorkbenchV2Storyboard> list = app.controller()->state().storyboards;
        QVERIFY(!list.isEmpty());
        QVERIFY(app.drive(
            [&] {
                return app.item(QStringLiteral("storyboard-card-") + list.last().id) ||
                       app.item(QStringLiteral("storyboard-card-selected-") + list.last().id);
            },
            50ms));
        app.shot(QStringLiteral("storyboard-app-filled.png"));
    }

    // The operations the service does not offer answer with their notices, shown as warnings, and send nothing.
    void unsupportedOperationsAnswerWithNotices() {
        StoryboardScreenApp app;
        QVERIFY(app.openOnBoard());
        app.recordToasts();
        const WorkbenchV2Storyboard first = app.controller()->state().storyboards.at(0);
        // A shot the service is generating offers its cancel on the card.
        const WorkbenchV2Storyboard second = app.controller()->state().storyboards.at(1);
        QVERIFY(!app.item(QStringLiteral("storyboard-card-cancel-") + second.id));
        Json* record = standinStoryboard(app.server, app.projectId, app.copyId, second.id.toLongLong());
        QVERIFY(record);
        (*record)["status"] = "generating";
        app.model()->reloadData();
        QVERIFY(app.drive([&] { return app.item(QStringLiteral("storyboard-card-cancel-") + second.id); }, 50ms));
        QQuickItem* cancel = app.item(QStringLiteral("storyboard-card-cancel-") + second.id);
        QCOMPARE(cancel->property("tooltip").toString(), QStringLiteral("取消生成"));
        const auto cancels = [&] {
            int n = 0;
            for (const auto& entry : app.server.requestLog().entries())
                n += entry.path.contains(QLatin1String("cancel")) ? 1 : 0;
            return n;
        };
        const int sent = cancels();
        app.click(cancel);
        QVERIFY(app.drive([&] { return app.toasts.contains(QStringLiteral("后端尚未提供取消分镜生成")); }, 50ms));
        QCOMPARE(AppToastQueue::instance().current()->tone, AppFeedbackTone::warning);
        QCOMPARE(cancels(), sent);
        QCOMPARE(app.cardStatus(second.id), QStringLiteral("生成中"));

        // No queued task for the shot: nothing to cancel, nothing sent.
        app.model()->cancelQueue(first.id);
        QVERIFY(!app.toasts.contains(QStringLiteral("分镜重新生成已取消")));
    }
};

MZ_TEST(StoryboardScreenIntegrationTest)
#include "StoryboardScreenIntegrationTest.moc"
