// The shot detail editor in the shipped app against the stand-in: a shot's detail opens from the board in its
// dialog, its draft is made, its video settings change (only the shot's draft, never the project), and its video
// is generated from the editor's footer: two quick presses make one submission carrying the chosen settings and
// spend one quote, and the dialog closes at once; a shot already submitting from its card keeps the dialog open
// and says so. Screenshots wide and narrow.
#include "support/TestSupport.h"

#include "IntegrationSupport.h"
#include "StandinTaskEngine.h"
#include "StandinWorkbench.h"
#include "StoryboardBoardApp.h"
#include "app/AppRouter.h"
#include "features/workbench/core/api/WorkbenchRouteData.h"
#include "features/workbench/core/api/WorkbenchStoryboardData.h"
#include "features/workbench/core/controller/WorkbenchController.h"
#include "features/workbench/core/controller/WorkbenchControllerProviders.h"
#include "features/workbench/page/WorkbenchPage.h"
#include "features/workbench/storyboard/ui/StoryboardShotPlayerModel.h"
#include "features/workbench/storyboard/ui/StoryboardStepViewModel.h"
#include "features/workbench/storyboard/ui/detail/StoryboardDetailEditorModel.h"
#include "features/workbench/storyboard/ui/detail/StoryboardVideoConfigEditorModel.h"
#include "routes/StoryboardRoutes.h"

#include <QQuickItem>
#include <QQuickWindow>

using namespace mz;
using namespace mz::test;
using namespace std::chrono_literals;

namespace {

// The demo account's "旧城花事", resumed at the storyboard step with four storyboards.
struct StoryboardDetailApp : StoryboardBoardApp {
    StoryboardDetailApp() : StoryboardBoardApp(heldOptions()) {}
    // A delayed answer waits for `serverClock`.
    static Options heldOptions() {
        Options options = demoOptions(QSize(1440, 900));
        options.manualServerTimers = true;
        return options;
    }

    StoryboardDetailEditorModel* editor() { return model() ? model()->detailEditor() : nullptr; }
    int quotesSpent() {
        int spent = 0;
        for (const nlohmann::ordered_json& quote : server.store().table("pricing_quotes"))
            spent += quote["usedBy"].is_string() ? 1 : 0;
        return spent;
    }
};

} // namespace

class StoryboardDetailIntegrationTest : public QObject {
    Q_OBJECT

private slots:
    void aShotIsEditedAndGeneratedFromItsDetail() {
        StoryboardDetailApp app;
        fundAndPriceOn(app.server, app.userId.toLongLong(), app.clock);
        StandinTaskEngine(app.server).queueScript(StandinTaskScript::success(2));
        QVERIFY(app.openOnBoard());
        app.recordToasts();
        const WorkbenchV2Storyboard target = app.controller()->state().storyboards.at(1);
        QCOMPARE(target.status, StoryboardStatus::pending);

        // The detail opens in its dialog; the shot's draft is made after the first frame.
        app.model()->openDetail(target.id);
        // The loading frame while the detail loads, then the editor in its place.
        QVERIFY(app.model()->detailLoading());
        QVERIFY(
            app.drive([&] { return app.item(QStringLiteral("storyboard-detail-loading-dialog")) != nullptr; }, 10ms));
        QVERIFY(app.drive([&] { return app.editor() && app.item(QStringLiteral("storyboard-detail-dialog")); }));
        QVERIFY(!app.model()->detailLoading());
        QVERIFY(app.count("GET", app.base() + QLatin1Char('/') + target.id) >= 1);
        StoryboardDetailEditorModel* editor = app.editor();
        QVERIFY(app.drive([&] { return editor->hasDraft() && editor->videoConfig()->viewName() == "controls"; }));
        QVERIFY(app.item(QStringLiteral("storyboard-detail-three-column")));
        QVERIFY(app.drive([&] { return editor->generateEnabled(); }));
        const std::optional<ShotVideoQuoteKey> firstOperation = editor->action()->pricingOperation();
        QVERIFY(firstOperation);
        QCOMPARE(editor->videoConfig()->controls()->durationLabel(), QStringLiteral("时长：5秒"));

        // The prompt is edited in the hosted prompt editor: each keystroke goes into the shot's draft.
        QQuickItem* dialog = app.item(QStringLiteral("storyboard-detail-dialog"));
        QQuickItem* input = findIn(dialog, QStringLiteral("storyboard-prompt-editor-input"));
        QVERIFY(input);
        input->forceActiveFocus();
        QTest::keyClick(app.window(), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(app.window(), Qt::Key_Comma);
        QTest::keyClick(app.window(), Qt::Key_A);
        QVERIFY(app.drive(
            [&] {
                return composeFinalPrompt(app.controller()->state().storyboardDrafts.value(target.id).promptDocument())
                    .endsWith(QStringLiteral(",a"));
            },
            10ms));

        // The settings change: all four values go into the shot's draft; the project keeps its own.
        const int projectDuration = app.controller()->state().projectContext->videoDuration;
        editor->videoConfig()->controls()->chooseDuration(10);
        const StoryboardShotDraft draft = app.controller()->state().storyboardDrafts.value(target.id);
        QCOMPARE(draft.videoDuration(), std::optional<qint64>(10));
        QVERIFY(draft.videoModelId().has_value());
        QVERIFY(draft.videoRatio().has_value());
        QVERIFY(draft.videoResolution().has_value());
        QCOMPARE(app.controller()->state().projectContext->videoDuration, projectDuration);
        QVERIFY(app.drive([&] { return app.item(QStringLiteral("storyboard-video-duration-settings")); }));
        // The new settings are priced again before the footer can send them.
        QVERIFY(app.drive(
            [&] { return editor->generateEnabled() && editor->action()->pricingOperation() != firstOperation; }));
        QVERIFY(!editor->generateLabel().isEmpty());
        app.shot(QStringLiteral("detail-app-wide.png"));

        // Two quick presses of the footer (before the closing dialog goes away): one submission, one charge, and
        // the dialog closes at once.
        QQuickItem* button = app.item(QStringLiteral("storyboard-detail-generate-video"));
        QVERIFY(button);
        QVERIFY(button->property("hasAction").toBool());
        QVERIFY(button->property("actionable").toBool());
        QVERIFY(QMetaObject::invokeMethod(button, "clicked"));
        QVERIFY(QMetaObject::invokeMethod(button, "clicked"));
        QVERIFY(app.drive([&] { return !app.model()->detailOpen(); }, 50ms));
        QVERIFY(app.drive([&] { return standinShotVideoRequests(app.server).size() >= 1; }, 100ms));
        // The supervised task ends and the reloaded list brings the shot's new state.
        QVERIFY(app.drive([&] { return app.cardStatus(target.id) == QStringLiteral("已完成"); }, 1s));
        QCOMPARE(standinShotVideoRequests(app.server).size(), size_t(1));
        QCOMPARE(app.count("POST", app.base() + QLatin1Char('/') + target.id + QStringLiteral("/video/generate")), 1);
        QCOMPARE(app.quotesSpent(), 1);
        const nlohmann::ordered_json& body = standinShotVideoRequests(app.server).at(0)["body"];
        QVERIFY2(body.contains("draft") && body["draft"].value("videoDuration", 0) == 10, body.dump().c_str());
        QVERIFY2(app.toasts.filter(QStringLiteral("失败")).isEmpty(), qPrintable(app.toasts.join('\n')));

        // Narrow: the full-screen page over the step.
        app.window()->resize(390, 844);
        app.model()->openDetail(app.controller()->state().storyboards.at(2).id);
        QVERIFY(app.drive([&] { return app.item(QStringLiteral("storyboard-mobile-detail-layout")) != nullptr; }));
        QVERIFY(app.drive([&] { return app.editor() && app.editor()->hasDraft(); }));
        app.shot(QStringLiteral("detail-app-narrow.png"));
    }

    // The shot is already being submitted from its card when its detail's footer is pressed: the dialog stays
    // open and says so, and the one submission goes on alone.
    void aShotAlreadySubmittingKeepsItsDetailOpen() {
        StoryboardDetailApp app;
        fundAndPriceOn(app.server, app.userId.toLongLong(), app.clock);
        StandinTaskEngine(app.server).queueScript(StandinTaskScript::success(2));
        QVERIFY(app.openOnBoard());
        app.recordToasts();
        const WorkbenchV2Storyboard target = app.controller()->state().storyboards.at(1);
        app.model()->select(target.id);
        QVERIFY(app.drive([&] { return app.model()->panelGenerateEnabled(); }));
        app.model()->openDetail(target.id);
        QVERIFY(app.drive([&] { return app.editor() && app.item(QStringLiteral("storyboard-detail-dialog")); }));
        StoryboardDetailEditorModel* editor = app.editor();
        QVERIFY(app.drive([&] { return editor->hasDraft() && editor->generateEnabled(); }));

        // The card's submission is held by the stand-in while the detail's footer is pressed.
        const QString generate = app.base() + QLatin1Char('/') + target.id + QStringLiteral("/video/generate");
        StandinFault slow;
        slow.delay = 400ms;
        app.server.faults().push("POST", generate, slow);
        app.model()->generate(target.id);
        QVERIFY(app.drive([&] { return app.model()->panelGenerateBusy() && !app.idle(); }, 10ms));
        QQuickItem* button = app.item(QStringLiteral("storyboard-detail-generate-video"));
        QVERIFY(button);
        QVERIFY(QMetaObject::invokeMethod(button, "clicked"));
        QVERIFY2(app.drive([&] { return app.toasts.contains(QStringLiteral("该镜头正在生成中")); }, 10ms),
                 qPrintable(app.toasts.join('\n')));
        QVERIFY(app.model()->detailOpen());
        QVERIFY(app.item(QStringLiteral("storyboard-detail-dialog")));
        QVERIFY(app.drive([&] { return app.server.heldAnswers() == 1; }));
        app.serverClock.advance(400ms);
        QVERIFY(app.drive([&] { return app.cardStatus(target.id) == QStringLiteral("已完成"); }, 1s));
        QCOMPARE(app.count("POST", generate), 1);
    }

    // A generated shot's detail plays its video (the stand-in's clip through the cache and the player).
    void theDetailPlaysTheShotsVideo() {
        StoryboardDetailApp app;
        QVERIFY(app.openOnBoard());
        const WorkbenchV2Storyboard done = app.controller()->state().storyboards.at(0);
        QVERIFY(!done.playableVideoUrl().isEmpty());
        app.model()->openDetail(done.id);
        QVERIFY(app.drive([&] { return app.editor() && app.editor()->player(); }));
        StoryboardShotPlayerModel* player = app.editor()->player();
        // mpv opens the file on real time: past the clock's turns, a loaded machine gets the fixture's patience.
        const auto opened = [&] { return player->status() != QLatin1String("loading"); };
        QVERIFY2(app.drive(opened, 100ms) || waitFor(opened), qPrintable(player->status()));
        QCOMPARE(player->status(), QStringLiteral("ready"));
        QVERIFY(app.item(QStringLiteral("storyboard-detail-player")));
        player->togglePlayback();
        QVERIFY(app.drive([&] { return player->positionMs() > 300; }, 100ms));
        app.shot(QStringLiteral("detail-app-player.png"));
        // Closing releases the editor with its player.
        app.model()->closeDetail();
        QVERIFY(!app.model()->detailOpen());
        QVERIFY(!app.editor());
    }
};

MZ_TEST(StoryboardDetailIntegrationTest)
#include "StoryboardDetailIntegrationTest.moc"
