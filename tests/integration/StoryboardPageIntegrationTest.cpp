// The storyboard step in the shipped app (root overrides, window, page and route) against the stand-in: a project
// resumed at the storyboard step lists its storyboards into the projection, the page's storyboard data follows the
// list loader, the reload action loads again, and a "生视频" press of a shot's `ShotVideoAction` runs the project's
// shot video from its edited draft to the reloaded list.
#include "support/TestSupport.h"

#include "IntegrationSupport.h"
#include "StandinTaskEngine.h"
#include "StandinWorkbench.h"
#include "app/AppRouter.h"
#include "features/workbench/core/api/WorkbenchStoryboardData.h"
#include "features/workbench/core/controller/WorkbenchController.h"
#include "features/workbench/core/controller/WorkbenchControllerProviders.h"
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
