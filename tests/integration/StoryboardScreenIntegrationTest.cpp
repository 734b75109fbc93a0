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
#include "features/workbench/core/project/ModelOptionLoader.h"
#include "features/workbench/core/project/ProjectContextSummaries.h"
#include "features/workbench/page/WorkbenchPage.h"
#include "features/workbench/storyboard/model/StoryboardShotDrafts.h"
#include "features/workbench/storyboard/ui/StoryboardStepViewModel.h"
#include "features/workbench/storyboard/ui/detail/StoryboardVideoConfigEditorModel.h"
#include "features/workbench/storyboard/ui/prompt/PromptEditorController.h"
#include "routes/StoryboardRoutes.h"

#include "core/async/SharedFuture.h"
#include "core/network/ApiClient.h"
#include "core/network/NetworkProviders.h"
#include "design/AppToastQueue.h"

#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>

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

    // Before any choice the board's first card shows as selected with its 生视频 pill: one click on it chooses that
    // shot and, once priced, names the price in a question (nothing is sent before it is confirmed, one request
    // after); a pill chosen by a click on its card shows its price and takes one click.
    void aSelectedCardsPillSubmitsOnItsFirstClick() {
        StoryboardScreenApp app;
        fundAndPriceOn(app.server, app.userId.toLongLong(), app.clock);
        StandinTaskEngine(app.server).queueScript(StandinTaskScript::success(2));
        QVERIFY(app.openOnBoard());
        const QList<WorkbenchV2Storyboard> list = app.controller()->state().storyboards;
        const WorkbenchV2Storyboard first = list.at(0);
        QVERIFY(app.item(QStringLiteral("storyboard-card-selected-") + first.id));
        QVERIFY(!app.model()->hasTargetDetail());
        QQuickItem* pill = app.item(QStringLiteral("storyboard-card-generate-video-") + first.id);
        QVERIFY(pill);
        QVERIFY(pill->isEnabled());
        app.click(pill);
        QVERIFY(app.drive([&] { return app.item(QStringLiteral("app-confirm-ok")) != nullptr; }, 100ms));
        QVERIFY(app.item(QStringLiteral("app-confirm-message"))->property("text").toString().contains(u"消耗"));
        QVERIFY(standinShotVideoRequests(app.server).empty());
        app.click(app.item(QStringLiteral("app-confirm-ok")));
        QVERIFY(app.drive([&] { return standinShotVideoRequests(app.server).size() >= 1; }, 100ms));
        QCOMPARE(standinShotVideoRequests(app.server).size(), size_t(1));
        QVERIFY(app.drive([&] { return !app.model()->panelGenerateBusy(); }, 1s));

        const WorkbenchV2Storyboard second = list.at(1);
        app.click(app.item(QStringLiteral("storyboard-card-") + second.id));
        QVERIFY(app.drive([&] { return app.model()->hasTargetDetail() && app.model()->panelGenerateEnabled(); }));
        pill = app.item(QStringLiteral("storyboard-card-generate-video-") + second.id);
        QVERIFY(pill && pill->isEnabled());
        app.click(pill);
        QVERIFY(app.drive([&] { return standinShotVideoRequests(app.server).size() >= 2; }, 100ms));
        QCOMPARE(standinShotVideoRequests(app.server).size(), size_t(2));
    }

    // 资产库 and back by the sidebar's 工作台: the header shows the project's title again, not the placeholder.
    void theHeaderKeepsTheTitleAfterTheLibrary() {
        StoryboardScreenApp app;
        QVERIFY(app.openOnBoard());
        const auto title = [&] {
            QQuickItem* button = app.item(QStringLiteral("workbench-project-title"));
            return button ? button->property("semanticLabel").toString() : QString();
        };
        QVERIFY(app.drive([&] { return title() == QStringLiteral("旧城花事"); }));
        app.click(app.item(QStringLiteral("home-sidebar-nav-/asset-library")));
        QVERIFY(app.drive([&] { return app.item(QStringLiteral("asset-library-page")) != nullptr; }, 100ms));
        app.click(app.item(QStringLiteral("home-sidebar-nav-/mv-maker")));
        QVERIFY(app.drive([&] { return app.page() && app.page()->phase() == QLatin1String("ready"); }));
        app.drive([] { return false; }, 1s, 10);
        QCOMPARE(title(), QStringLiteral("旧城花事"));
    }

    // With the service out of reach, every press says what happened: the card's ✎ and 生视频 (whose detail cannot
    // be had) and ☰ with the detail's failure, ✎ and ☰ showing that they are busy while they wait, a step switch with
    // its spinner on the target step while it waits and then its failure; once the service answers again, a second
    // 生视频 goes through.
    void anUnreachableServiceIsToldOnEveryPress() {
        StoryboardScreenApp app;
        fundAndPriceOn(app.server, app.userId.toLongLong(), app.clock);
        StandinTaskEngine(app.server).queueScript(StandinTaskScript::success(2));
        QVERIFY(app.openOnBoard());
        app.drive([] { return false; }, 1s, 5);
        app.recordToasts();
        StandinFault unreachable;
        unreachable.dropConnection = true;
        app.server.faults().setEveryRequest(unreachable);
        const QString first = app.controller()->state().storyboards.at(0).id;
        const QString detailFailed = QStringLiteral("分镜详情加载失败");
        // Each press with the busy sign it shows while the detail loads.
        const QList<std::pair<QString, QString>> presses = {
            {QStringLiteral("storyboard-card-edit-prompt-"), QStringLiteral("storyboard-card-detail-loading-") + first},
            {QStringLiteral("storyboard-card-edit-detail-"), QStringLiteral("storyboard-detail-loading")},
            {QStringLiteral("storyboard-card-generate-video-"), QString()}};
        for (const auto& [key, busy] : presses) {
            app.toasts.clear();
            QQuickItem* control = app.item(key + first);
            QVERIFY2(control, qPrintable(key));
            app.click(control);
            if (!busy.isEmpty()) {
                QVERIFY2(app.drive([&] { return isShown(app.item(busy)); }, 10ms), qPrintable(busy));
                QVERIFY(app.toasts.isEmpty());
            }
            QVERIFY2(app.drive([&] { return app.toasts.contains(detailFailed); }, 500ms), qPrintable(key));
            if (!busy.isEmpty())
                QVERIFY2(app.drive([&] { return !isShown(app.item(busy)); }, 10ms), qPrintable(busy));
        }
        QVERIFY(app.drive([&] { return !app.model()->panelGenerateBusy(); }, 500ms));
        QVERIFY(standinShotVideoRequests(app.server).empty());

        app.toasts.clear();
        app.click(app.item(QStringLiteral("workbench-desktop-step-1")));
        QVERIFY(app.drive([&] { return app.item(QStringLiteral("workbench-step-switching")) != nullptr; }, 10ms));
        QCOMPARE(app.page()->switchingStep(), 2);
        app.shot(QStringLiteral("storyboard-unreachable-step-switch.png"));
        QVERIFY(app.drive([&] { return !app.toasts.isEmpty(); }, 250ms));
        QVERIFY(app.drive([&] { return app.page()->switchingStep() == 0; }, 250ms));
        QVERIFY(!app.item(QStringLiteral("workbench-step-switching")));
        QCOMPARE(app.page()->currentStep(), 3);

        app.server.faults().setEveryRequest(std::nullopt);
        QQuickItem* pill = app.item(QStringLiteral("storyboard-card-generate-video-") + first);
        QVERIFY(pill);
        app.click(pill);
        // Pressed before its price was shown: the price is asked first.
        QVERIFY(app.drive([&] { return app.item(QStringLiteral("app-confirm-ok")) != nullptr; }, 100ms));
        app.click(app.item(QStringLiteral("app-confirm-ok")));
        QVERIFY(app.drive([&] { return standinShotVideoRequests(app.server).size() == 1; }, 100ms));
    }

    // Back on step 3 from step 2 while it waits for its reload (the service out of reach), every card keeps its last
    // known state: the finished shot reads 已完成, not the 待生成 of the copy's placeholders.
    void aFinishedShotKeepsItsStateWhileStep3Reloads() {
        StoryboardScreenApp app;
        QVERIFY(app.openOnBoard());
        const QList<WorkbenchV2Storyboard> shown = app.controller()->state().storyboards;
        QCOMPARE(shown.at(0).status, StoryboardStatus::done);
        const QString finished = shown.at(0).id;
        QCOMPARE(app.cardStatus(finished), QStringLiteral("已完成"));
        app.click(app.item(QStringLiteral("workbench-desktop-step-1")));
        QVERIFY(app.drive([&] { return app.page()->currentStep() == 2; }));
        StandinFault unreachable;
        unreachable.dropConnection = true;
        app.server.faults().setEveryRequest(unreachable);
        app.click(app.item(QStringLiteral("workbench-desktop-step-2")));
        QVERIFY(app.drive([&] { return app.page()->currentStep() == 3; }, 10ms));
        QVERIFY2(app.drive([&] { return !app.cardStatus(finished).isEmpty(); }, 10ms),
                 "the finished shot's card is gone while step 3 reloads");
        app.shot(QStringLiteral("storyboard-reload-keeps-states.png"));
        for (const WorkbenchV2Storyboard& storyboard : shown)
            QCOMPARE(app.cardStatus(storyboard.id),
                     storyboard.status == StoryboardStatus::done ? QStringLiteral("已完成") : QStringLiteral("待生成"));
        app.server.faults().setEveryRequest(std::nullopt);
    }

    // A project opened while the service is out of reach shows its load error; once a request is answered again
    // the page loads the project by itself, no retry pressed.
    void aLoadErrorReloadsOnceTheServiceAnswers() {
        StoryboardScreenApp app;
        StandinFault unreachable;
        unreachable.dropConnection = true;
        app.server.faults().setEveryRequest(unreachable);
        app.open(app.projectId);
        QVERIFY(app.drive([&] { return app.page() && app.page()->phase() == QLatin1String("error"); }, 500ms));
        QVERIFY(app.page()->canRetry());
        app.shot(QStringLiteral("storyboard-unreachable-load-error.png"));
        app.server.faults().setEveryRequest(std::nullopt);
        // Any answer will do: here the user's balance, as the sidebar asks for it.
        const HttpResponse answered =
            await(app.scope().read(apiClientProvider)->get(QStringLiteral("/api/mobile/user/balance")));
        QVERIFY(answered.statusCode > 0);
        QVERIFY(app.drive([&] {
            return app.page()->phase() == QLatin1String("ready") && app.model() &&
                   app.model()->displayList().size() == 4;
        }));
    }

    // The board's reload still on its way when the project leaves the board and comes back to it: the switch's
    // commit of the list overtakes it, so its older list (here one storyboard short) never replaces the one shown.
    void anOlderBoardLoadGivesWayToTheSwitchsRead() {
        StoryboardBoardApp::Options options = StoryboardBoardApp::demoOptions(QSize(1280, 800));
        options.manualServerTimers = true;
        StoryboardBoardApp app(options);
        QVERIFY(app.openOnBoard());
        Json older = await(app.scope().read(apiClientProvider)->get(app.base())).json();
        Json& list = older["data"]["list"];
        QCOMPARE(list.size(), size_t(4));
        list.erase(size_t(3));
        StandinFault slow;
        slow.delay = 30s;
        slow.jsonBody = QByteArray::fromStdString(older.dump());
        app.server.faults().push("GET", app.base(), slow);
        app.model()->reloadData();
        QVERIFY(app.drive([&] { return app.server.heldAnswers() == 1; }, 0ms));
        QVERIFY(await(app.page()->switchStep(WorkbenchStep::assets)).moved);
        QVERIFY(await(app.page()->switchStep(WorkbenchStep::storyboard)).moved);
        QCOMPARE(app.controller()->state().storyboards.size(), 4);
        app.serverClock.advance(30s);
        QVERIFY(app.drive([&] { return app.server.heldAnswers() == 0; }));
        app.settle([] { return false; });
        QCOMPARE(app.controller()->state().storyboards.size(), 4);
        QCOMPARE(app.model()->displayList().size(), 4);
        QVERIFY(!app.model()->dataFailed());
    }

    // The board's own load fails while the service is out of reach (the project had loaded): once a request is
    // answered again the board loads by itself, no retry pressed.
    void aBoardLoadErrorReloadsOnceTheServiceAnswers() {
        StoryboardScreenApp app;
        QVERIFY(app.openOnBoard());
        StandinFault unreachable;
        unreachable.dropConnection = true;
        app.server.faults().setEveryRequest(unreachable);
        app.model()->reloadData();
        QVERIFY(app.drive([&] { return app.model()->dataFailed(); }, 500ms));
        QVERIFY(app.item(QStringLiteral("storyboard-data-failed")));
        QCOMPARE(app.page()->phase(), QStringLiteral("ready"));
        app.shot(QStringLiteral("storyboard-unreachable-board-error.png"));
        app.server.faults().setEveryRequest(std::nullopt);
        const int lists = app.count("GET", app.base());
        const HttpResponse answered =
            await(app.scope().read(apiClientProvider)->get(QStringLiteral("/api/mobile/user/balance")));
        QVERIFY(answered.statusCode > 0);
        QVERIFY(app.drive([&] {
            return !app.model()->dataFailed() &&
                   !app.scope().read(projectStoryboardDataProvider(app.projectId)).loading;
        }));
        QVERIFY(app.count("GET", app.base()) > lists);
        QVERIFY(!app.item(QStringLiteral("storyboard-data-failed")));
        QCOMPARE(app.model()->displayList().size(), 4);
    }

    // The prompt panel's video settings are the project's, as step 2's footer shows them, before a shot is edited
    // and after a card is chosen; the shot's ✎ puts that shot's prompt into the field and its settings in the bar.
    void thePromptPanelShowsTheProjectsVideoSettings() {
        StoryboardScreenApp app;
        QVERIFY(app.openOnBoard());
        QVERIFY(app.drive([&] { return app.scope().read(workbenchModelOptionsProvider).value.has_value(); }));
        const WorkbenchState state = app.controller()->state();
        QVERIFY(state.projectContext);
        // Step 2's footer label: the model's name, then ratio and resolution.
        const QString footer =
            projectContextSummaries::videoModelLabel(state, app.scope().read(workbenchModelOptionsProvider).value);
        const QString name = footer.section(QStringLiteral(" · "), 0, 0);
        QVERIFY2(!name.startsWith(QStringLiteral("模型 ")), qPrintable(footer));
        const auto modelShown = [&] {
            QQuickItem* select = app.item(QStringLiteral("storyboard-video-model-settings"));
            return select && select->isVisible() && !app.item(QStringLiteral("storyboard-video-config-none")) &&
                   app.model()->promptEditor()->videoConfig()->controls()->modelLabel() ==
                       QStringLiteral("视频模型：") + name;
        };
        QVERIFY2(app.drive(modelShown), qPrintable(app.model()->promptEditor()->videoConfig()->message()));
        QCOMPARE(app.model()->promptEditor()->videoConfig()->current().fitted.videoRatio,
                 state.projectContext->videoRatio);
        app.shot(QStringLiteral("storyboard-panel-project-settings.png"));

        // A card chosen: the board prices it, the panel still shows the project's settings.
        const WorkbenchV2Storyboard shot = state.storyboards.at(1);
        app.click(app.item(QStringLiteral("storyboard-card-") + shot.id));
        QVERIFY(app.drive([&] { return app.model()->hasTargetDetail(); }));
        QVERIFY(modelShown());

        // Its ✎: the field holds that shot's prompt.
        QQuickItem* edit = app.item(QStringLiteral("storyboard-card-edit-prompt-") + shot.id);
        QVERIFY(edit);
        app.click(edit);
        PromptEditorController* editor = app.model()->promptEditor();
        QVERIFY(app.drive([&] { return editor->storyboardId() == shot.id && editor->hasDocument(); }));
        const StoryboardShotDraft draft = app.controller()->state().storyboardDrafts.value(shot.id);
        QCOMPARE(editor->document(), draft.promptDocument());
        QVERIFY(!composeFinalPrompt(draft.promptDocument()).trimmed().isEmpty());
        QQuickItem* input = app.item(QStringLiteral("storyboard-prompt-editor-input"));
        QVERIFY(input);
        QVERIFY(app.drive([&] {
            return !input->property("text").toString().isEmpty() &&
                   input->property("text").toString() == editor->text();
        }));
        QVERIFY(app.drive([&] { return modelShown() && editor->videoConfig()->controls()->isEnabled(); }));
        app.shot(QStringLiteral("storyboard-panel-edited-shot.png"));
    }

    // In small windows the prompt panel's video model and duration fit beside the generate button: neither select
    // is cut off (screenshots at each size).
    void theVideoSettingsFitSmallWindows_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1440x900") << QSize(1440, 900);
        QTest::newRow("1024x700") << QSize(1024, 700);
        QTest::newRow("800x600") << QSize(800, 600);
    }
    void theVideoSettingsFitSmallWindows() {
        QFETCH(QSize, size);
        StoryboardScreenApp app;
        QVERIFY(app.openOnBoard());
        app.window()->resize(size);
        const WorkbenchV2Storyboard target = app.controller()->state().storyboards.at(1);
        QVERIFY(app.drive([&] { return app.item(QStringLiteral("storyboard-card-") + target.id) != nullptr; }));
        // The shot pinned for editing, as its ✎ does: the panel then holds its prompt and video settings.
        app.model()->selectAndPin(target.id);
        const auto configView = [&] {
            QQuickItem* editor = app.item(QStringLiteral("storyboard-video-config-editor"));
            return editor ? editor->property("view").toString() : QStringLiteral("none");
        };
        QVERIFY2(app.drive([&] {
            return app.model()->hasTargetDetail() &&
                   app.item(QStringLiteral("storyboard-video-duration-settings")) != nullptr;
        }),
                 qPrintable(configView()));
        app.shot(QStringLiteral("storyboard-settings-%1x%2.png").arg(size.width()).arg(size.height()));
        QQuickItem* button = app.item(QStringLiteral("storyboard-prompt-generate-video"));
        QQuickItem* panel = app.item(QStringLiteral("workbench-storyboard-reference-panel"));
        QVERIFY(button && panel);
        const QRectF shown = panel->mapRectToScene(QRectF(0, 0, panel->width(), panel->height()));
        const QRectF pressed = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
        for (const char* name : {"storyboard-video-model-settings", "storyboard-video-duration-settings"}) {
            QQuickItem* select = app.item(QLatin1String(name));
            QVERIFY2(select, name);
            const QRectF rect = select->mapRectToScene(QRectF(0, 0, select->width(), select->height()));
            QVERIFY2(shown.contains(rect) && !rect.intersects(pressed),
                     qPrintable(QStringLiteral("%1: %2,%3 %4x%5, button at %6")
                                    .arg(QLatin1String(name))
                                    .arg(rect.x())
                                    .arg(rect.y())
                                    .arg(rect.width())
                                    .arg(rect.height())
                                    .arg(pressed.x())));
        }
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
