// A project made from a draft by its first script generation, in the same app session: the page goes on showing it
// on the draft's controller, through the assets step to its storyboards. There a shot pinned in the prompt panel
// shows and edits its prompt, its video is priced and sent with that edit, and its detail makes its draft and opens,
// all on the state the page shows.
#include "IntegrationSupport.h"
#include "StandinTaskEngine.h"
#include "StandinWorkbench.h"

#include "features/workbench/core/controller/WorkbenchController.h"
#include "features/workbench/page/WorkbenchPage.h"
#include "features/workbench/storyboard/ui/StoryboardShotPlayerModel.h"
#include "features/workbench/storyboard/ui/StoryboardStepViewModel.h"
#include "features/workbench/storyboard/ui/detail/StoryboardDetailEditorModel.h"
#include "features/workbench/storyboard/ui/prompt/PromptEditorController.h"
#include "routes/StoryboardRoutes.h"
#include "support/TestSupport.h"

#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <chrono>

using namespace mz;
using namespace mz::test;
using namespace std::chrono_literals;

namespace {

SignedInApp::Options draftProjectStoryboardOptions() {
    SignedInApp::Options options;
    options.phone = QStringLiteral("13800000671");
    options.windowSize = QSize(1440, 900);
    return options;
}

struct DraftProjectStoryboardApp : SignedInApp {
    DraftProjectStoryboardApp() : SignedInApp(draftProjectStoryboardOptions()) {
        fundAndPriceOn(server, userId.toLongLong(), clock);
    }
    StoryboardStepViewModel* board() {
        QQuickItem* view = item(QStringLiteral("storyboard-step-view"));
        return view ? qobject_cast<StoryboardStepViewModel*>(view->property("viewModel").value<QObject*>()) : nullptr;
    }
    void typeInto(QQuickItem* editor, const QString& text) {
        window()->requestActivate();
        editor->forceActiveFocus();
        waitFor([&] { return editor->hasActiveFocus(); });
        for (const QChar ch : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
            QCoreApplication::sendEvent(window(), &press);
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
            QCoreApplication::sendEvent(window(), &release);
        }
    }
};

} // namespace

class DraftProjectStoryboardIntegrationTest : public QObject {
    Q_OBJECT

private slots:
    void aDraftsProjectEditsItsShotsOnTheStateThePageShows() {
        DraftProjectStoryboardApp app;
        app.open(std::nullopt);
        QVERIFY(app.drive([&] {
            WorkbenchPage* shown = app.page();
            return shown && shown->phase() == QLatin1String("ready") && isShown(app.item("workbench-script-step"));
        }));
        app.typeInto(app.item(QStringLiteral("workbench-idea-input"))->property("editor").value<QQuickItem*>(),
                     QStringLiteral("港口的灯塔守望者"));
        QQuickItem* script = app.item(QStringLiteral("workbench-generate-script"));
        QVERIFY(app.drive([&] { return script->isEnabled(); }, 1s, 20));
        // The draft's first press makes the project and shows its price; the next one generates.
        app.click(script);
        QVERIFY(app.drive([&] { return script->property("label").toString().contains(QStringLiteral("消耗")); }, 2s));
        app.click(script);
        WorkbenchController* shown = nullptr;
        QVERIFY(app.drive(
            [&] {
                shown = app.page() ? app.page()->controller() : nullptr;
                return shown && shown->state().currentScriptCopyId && shown->state().busy == WorkbenchBusy::none &&
                       !shown->state().characters.isEmpty();
            },
            5s));
        // The draft's controller shows the project its draft became.
        QVERIFY(shown->state().projectId);
        const qint64 projectId = *shown->state().projectId;

        // Its storyboards, generated from the assets step.
        StandinTaskEngine(app.server).queueScript(StandinTaskScript::success(2));
        QQuickItem* next = nullptr;
        QVERIFY(app.drive(
            [&] {
                next = app.item(QStringLiteral("workbench-assets-next"));
                return next && isShown(next) && next->property("label").toString().contains(QStringLiteral("消耗"));
            },
            2s));
        app.click(next);
        // The board names the price and asks first.
        QVERIFY(app.drive([&] { return app.item(QStringLiteral("app-confirm-ok")) != nullptr; }));
        app.click(app.item(QStringLiteral("app-confirm-ok")));
        QVERIFY(app.drive(
            [&] {
                const WorkbenchState state = app.page()->controller()->state();
                return state.currentStep == WorkbenchStep::storyboard && !state.storyboards.isEmpty() && app.board() &&
                       !app.board()->displayList().isEmpty();
            },
            5s));
        QCOMPARE(app.page()->controller(), shown);
        QCOMPARE(shown->state().projectId, std::optional<qint64>(projectId));

        // Pinned in the panel: its prompt shows and an edit lands in the draft of the state the page shows.
        const WorkbenchV2Storyboard first = app.board()->displayList().first();
        app.board()->selectAndPin(first.id);
        PromptEditorController* editor = nullptr;
        QVERIFY(app.drive(
            [&] {
                editor = app.board()->promptEditor();
                return editor && editor->hasDocument();
            },
            500ms));
        QQuickItem* input = app.item(QStringLiteral("storyboard-prompt-editor-input"));
        QVERIFY(input);
        QVERIFY(!editor->text().isEmpty());
        QVERIFY(app.drive([&] { return input->property("text").toString() == editor->text(); }, 100ms));
        input->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(app.window(), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(app.window(), Qt::Key_Z);
        QVERIFY(app.drive(
            [&] {
                const auto draft = shown->state().storyboardDrafts.constFind(first.id);
                return draft != shown->state().storyboardDrafts.cend() &&
                       composeFinalPrompt(draft->promptDocument()).endsWith(QLatin1Char('z'));
            },
            100ms));

        // Its video goes with the edited prompt.
        QVERIFY(app.drive([&] { return editor->hasGenerateRunner() && !editor->generateBusy(); }, 500ms));
        StandinTaskEngine(app.server).queueScript(StandinTaskScript::success(1));
        app.click(app.item(QStringLiteral("storyboard-prompt-generate-video")));
        QVERIFY(app.drive([&] { return standinShotVideoRequests(app.server).size() == 1; }, 500ms));
        const nlohmann::ordered_json& sent = standinShotVideoRequests(app.server).back()["body"];
        QVERIFY2(QString::fromStdString(sent["draft"]["finalPrompt"].get<std::string>()).endsWith(QLatin1Char('z')),
                 sent.dump().c_str());
        QVERIFY(app.drive([&] { return !editor->generateBusy(); }, 1s));
        QVERIFY(app.drive(
            [&] {
                for (const WorkbenchV2Storyboard& storyboard : shown->state().storyboards)
                    if (storyboard.id == first.id)
                        return storyboard.status == StoryboardStatus::done;
                return false;
            },
            5s));

        // Its detail opens on the same draft.
        app.board()->openDetail(first.id);
        QVERIFY(app.drive([&] { return app.board()->detailEditor() && app.board()->detailEditor()->hasDraft(); }, 1s));
        QVERIFY(composeFinalPrompt(app.board()->detailEditor()->draft()->promptDocument()).endsWith(QLatin1Char('z')));
        // Its video loads before the detail closes: a download still running when the app stops is never finished.
        // mpv opens the file on real time: past the clock's turns, a loaded machine gets the fixture's patience.
        if (StoryboardShotPlayerModel* player = app.board()->detailEditor()->player()) {
            const auto ready = [&] { return player->status() == QLatin1String("ready"); };
            QVERIFY2(app.drive(ready, 100ms) || waitFor(ready), qPrintable(player->status()));
        }
        app.screenshot(QStringLiteral("draft-project-detail.png"));
        app.board()->closeDetail();
        QVERIFY(app.drive([&] { return !app.board()->detailEditor(); }, 100ms));
    }
};

MZ_TEST(DraftProjectStoryboardIntegrationTest)
#include "DraftProjectStoryboardIntegrationTest.moc"
