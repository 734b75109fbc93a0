// The shot detail dialog offscreen: the desktop dialog (three columns at 1440, two at 1000) and the narrow page at
// 390 x 844, the loading and failure frames, the history views, the footer with the shot's settings, and the keys
// (typing into the title goes to the draft, Space plays the focused player, Escape closes). Screenshots go to the
// test output folder.
#include "support/QuickScene.h"
#include "support/TestSupport.h"
#include "workbench/widgets/FakeVideoController.h"

#include "features/workbench/storyboard/ui/detail/StoryboardDetailEditorModel.h"

#include "features/workbench/storyboard/ui/prompt/PromptEditorController.h"

#include "features/workbench/operations/pricing/WorkbenchQuoteProviders.h"
#include "features/workbench/widgets/mention/PromptAssetCandidatesApi.h"
#include "features/workbench/widgets/video/VideoPlayback.h"

#include "features/workbench/core/controller/WorkbenchControllerProviders.h"
#include "features/workbench/core/project/ModelOptionLoader.h"

#include "core/scope/PlatformProviders.h"

using namespace mz;
using namespace mz::test;

namespace {

// Puts a shot detail dialog into an offscreen window over fake services and checks both what the
// views show and what reaches the controller. A test builds one DetailViewRig, usually calls
// open() to make the editor model for shot 31 of project 7, then load() to build the scene. open()
// has to come first, because load() hands the editor pointer to QML; without it the pointer is
// null, which is how the loading and failure frames are reached. The editor and the controller
// share the rig's scope, and timers run on its manual clock, so timed work advances only through
// drain().
const QByteArray kDetailScene = R"(
import QtQuick
import QtQuick.Window
import Mozhou.Workbench.Storyboard

Rectangle {
    color: "#171512"
    property var editorModel: null
    property bool failedLoad: false
    property bool closed: false
    id: sceneRoot
    Loader {
        active: sceneRoot.Window.window !== null
        sourceComponent: StoryboardDetailDialog {
            objectName: "dialog"
            editor: sceneRoot.editorModel
            failed: sceneRoot.failedLoad
            onClosed: sceneRoot.closed = true
            Component.onCompleted: open()
        }
    }
}
)";

// Finishes at once with an applied result, so the generate callback can be wired up without
// starting a generation.
QCoro::Task<WorkbenchCommandResult<>> detailViewApplied() {
    co_return WorkbenchCommandResult<>::applied();
}

// Hands back the same address, only trimmed, so the player gets its path without a download or a
// cache on disk.
QCoro::Task<QString> detailViewResolve(QString url) {
    co_return url.trimmed();
}

// The one model here has to agree with the project context set in start(): id 2, 16:9, 1080p and 5
// seconds all appear in both, so the shot's settings are found among the options.
WorkbenchModelOptions detailViewCatalogue() {
    WorkbenchModelOption model;
    model.modelId = 2;
    model.name = QStringLiteral("Vela Pro");
    model.aspectRatios = {QStringLiteral("16:9")};
    model.qualities = {QStringLiteral("1080p")};
    model.durations = {5, 10};
    model.defaultDuration = 5;
    WorkbenchModelOptions options;
    options.videoModels = {model};
    return options;
}

// Member order matters: the scope's overrides use the clock and the factory, so both are declared
// before it and outlive it. Two overrides also capture this, so a rig must stay where it was
// built.
struct DetailViewRig {
    ManualClock clock;
    std::shared_ptr<FakeVideoControllerFactory> factory = std::make_shared<FakeVideoControllerFactory>();
    // Everything the dialog would fetch is answered here. The quote is a default-constructed value
    // with no pricing session put in it, while the model options and candidates arrive as ready
    // data.
    Scope scope{{workbenchModelOptionsProvider.overrideWith([](Ref&) { return asyncData(detailViewCatalogue()); }),
                 storyboardVideoQuoteProvider.overrideWith(
                     [](Ref&, const ShotVideoQuoteKey&) { return AsyncValue<PricingOperationSession>{}; }),
                 cachedVideoPathProvider.overrideWith([](Ref&) { return VideoPathResolver(&detailViewResolve); }),
                 videoControllerFactoryProvider.overrideWith([this](Ref&) {
                     // The returned function holds its own share of the factory, so it stays valid
                     // by itself, and the players it creates are still listed in the rig's factory
                     // for the tests to inspect.
                     auto made = factory;
                     return VideoControllerCreate([made](const QString& url) { return made->create(url); });
                 }),
                 promptAssetCandidatesProvider.overrideWith([](Ref&, const PromptAssetCandidatesKey&) {
                     // One candidate in the script copy group only: this is why the tests expect a
                     // count of 1 and a row named with scriptCopy:5.
                     MentionCandidate lin;
                     lin.assetId = 5;
                     lin.name = QStringLiteral("林");
                     MentionCandidatePages pages;
                     pages.scriptCopy.items = {lin};
                     return asyncData(pages);
                 }),
                 timerSourceProvider.overrideWith([this](Ref&) { return static_cast<TimerSource*>(&clock); })}};
    QuickScene scene;
    // Owned by the rig. Null until open() sets it, once per rig.
    StoryboardDetailEditorModel* editor = nullptr;

    // The first call starts a session generation and creates the projection store; later calls
    // find the store and skip both steps, so state published earlier in the test is not reset.
    WorkbenchController& controller() {
        WorkbenchController& c = *scope.read(workbenchControllerProvider(7));
        if (!c.projectionStore()) {
            c.beginSessionGeneration();
            c.resetProjectionStore();
        }
        return c;
    }
    // Publishes a changed copy of the whole state. It has to run before the editor model is built,
    // since open() passes the model a snapshot of that state.
    void start() {
        WorkbenchState state = controller().state();
        state.projectId = 7;
        state.currentScriptCopyId = 3;
        WorkbenchProjectContext context;
        context.videoModelId = 2;
        context.videoRatio = QStringLiteral("16:9");
        context.videoResolution = QStringLiteral("1080p");
        context.videoDuration = 5;
        state.projectContext = context;
        controller().publish(state);
    }
    // The status follows from the video: an empty address gives a generating shot, any other a
    // finished one. The history may hold blank entries, which are passed on untouched.
    void open(const QString& video, const QStringList& history) {
        start();
        WorkbenchV2Storyboard s;
        s.id = QStringLiteral("31");
        s.shotNo = 3;
        s.title = QStringLiteral("雨夜港口，林望向灯塔");
        s.finalPrompt = QStringLiteral("雨夜的港口，林站在码头尽头望着远处的灯塔，镜头缓慢推近，雨丝在灯光里闪烁。");
        s.status = video.isEmpty() ? StoryboardStatus::generating : StoryboardStatus::done;
        s.videoUrl = video;
        s.contentVersion = 6;
        s.historyCoverUrls = history;
        StoryboardDetailEditorModel::Inputs inputs;
        inputs.storyboard = s;
        // Read after start(), so the snapshot already carries the project and its video settings.
        inputs.state = controller().state();
        inputs.onGenerate = [](WorkbenchV2Storyboard, std::optional<StoryboardVideoGenerationRequest>) {
            return detailViewApplied();
        };
        editor = new StoryboardDetailEditorModel(scope, std::move(inputs));
    }
    // Returns whether the QML loaded, but runs the pending work in either case. The failed flag
    // matters to the tests that load without an editor.
    bool load(QSize size, bool failed = false) {
        const bool loaded =
            scene.load(kDetailScene, size,
                       {{QStringLiteral("editorModel"), QVariant::fromValue(static_cast<QObject*>(editor))},
                        {QStringLiteral("failedLoad"), failed}});
        // Pending work first, then the scene: what the drained tasks change is then laid out
        // before the test looks at any item.
        drain(clock);
        scene.settle();
        return loaded;
    }
    bool visible(const QString& name) const { return scene.shown(name); }
    // QVERIFY leaves only this helper when it fails; the failure is recorded, but the calling test
    // runs on.
    void shot(const QString& name) {
        scene.settle();
        const QString dir = outputDir();
        QVERIFY(scene.window()->grabWindow().save(dir + QLatin1Char('/') + name));
    }
    // The body runs before the members are destroyed, so the editor goes while the scope it was
    // built with still exists. Deleting null is fine for the tests that never call open().
    ~DetailViewRig() { delete editor; }
};

} // namespace

// Each test makes its own rig, so drafts, players and the clock start fresh for every data row.
class StoryboardDetailViewTest : public QObject {
    Q_OBJECT

private slots:
    // Each row names the frame, columns and history view expected at that size. The 600 row pins
    // the dialog at a small width, so the change to the page has to fall below it.
    void theLayoutForTheWidth_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("frame");
        QTest::addColumn<QString>("columns");
        QTest::addColumn<QString>("history");
        QTest::addColumn<QString>("shot");
        QTest::newRow("1440: three columns") << QSize(1440, 900) << "storyboard-detail-dialog"
                                             << "storyboard-detail-three-column"
                                             << "storyboard-detail-history-column"
                                             << "detail-desktop-1440.png";
        QTest::newRow("1000: two columns with the strip") << QSize(1000, 760) << "storyboard-detail-dialog"
                                                          << "storyboard-detail-compact-columns"
                                                          << "storyboard-detail-history-strip"
                                                          << "detail-desktop-1000.png";
        QTest::newRow("600: still the dialog") << QSize(600, 760) << "storyboard-detail-dialog"
                                               << "storyboard-detail-compact-columns"
                                               << "storyboard-detail-history-strip"
                                               << "detail-desktop-600.png";
        QTest::newRow("390 x 844: the page") << QSize(390, 844) << "storyboard-mobile-detail-layout"
                                             << "storyboard-mobile-detail-preview"
                                             << "storyboard-detail-history-strip"
                                             << "detail-narrow-390.png";
    }
    void theLayoutForTheWidth() {
        QFETCH(QSize, size);
        QFETCH(QString, frame);
        QFETCH(QString, columns);
        QFETCH(QString, history);
        QFETCH(QString, shot);
        DetailViewRig rig;
        // The covers use port 1 of the local machine, so their loading fails without leaving it.
        // The blank entry sits in the middle to show that the covers after it move up.
        rig.open(QStringLiteral("https://cdn.example/31.mp4"),
                 {QStringLiteral("https://127.0.0.1:1/v1.png"), QStringLiteral(" "),
                  QStringLiteral("https://127.0.0.1:1/v2.png")});
        // The QML warnings go into the message, because a failed load returns only false.
        QVERIFY2(rig.load(size), qPrintable(rig.scene.warnings().join('\n')));
        QVERIFY(rig.visible(frame));
        QVERIFY(rig.visible(columns));
        QVERIFY(rig.visible(history));
        QVERIFY(!rig.visible(QStringLiteral("storyboard-detail-loading-dialog")));
        // The draft was made after the first frame: the prompt editor shows, the player plays the shot's video.
        QVERIFY(rig.editor->hasDraft());
        QVERIFY(rig.visible(QStringLiteral("storyboard-detail-prompt-editor")));
        QVERIFY(rig.visible(QStringLiteral("storyboard-detail-player")));
        // Exactly one player, whichever layout is shown: a second one would mean that a view was
        // built twice or that its player was replaced.
        QCOMPARE(rig.factory->made.size(), size_t(1));
        QVERIFY(rig.visible(QStringLiteral("storyboard-video-model-settings")));
        QVERIFY(rig.visible(QStringLiteral("storyboard-video-duration-settings")));
        QVERIFY(rig.visible(QStringLiteral("storyboard-detail-generate-video")));
        QCOMPARE(rig.scene.object(QStringLiteral("storyboard-title-input"))->property("text").toString(),
                 QStringLiteral("雨夜港口，林望向灯塔"));
        // Two shown covers of three: the blank one is skipped.
        const bool strip = history.endsWith(QLatin1String("strip"));
        // The two history views name their covers differently: thumbs in the strip, tiles in the
        // column.
        const QString tile = strip ? QStringLiteral("storyboard-detail-history-thumb-")
                                   : QStringLiteral("storyboard-detail-history-tile-");
        // Numbers count the covers that are shown, from one: v2.png is third in the list but is
        // expected as 2, and no 3 may exist.
        QVERIFY(rig.scene.object(tile + QLatin1Char('2')));
        QVERIFY(!rig.scene.object(tile + QLatin1Char('3')));
        if (frame == QLatin1String("storyboard-detail-dialog")) {
            QQuickItem* dialog = rig.scene.item(frame);
            // A margin of 42 in all, up to a largest size of 1260 x 752. A 1440 x 900 window
            // reaches both limits, 1000 x 760 gives 958 x 718, and 600 x 760 gives 558 x 718.
            QCOMPARE(dialog->width(), std::min(1260.0, size.width() - 42.0));
            QCOMPARE(dialog->height(), std::min(752.0, size.height() - 42.0));
        }
        // Taken before the warnings are read, so that those raised while drawing the picture count
        // too.
        rig.shot(shot);
        // The covers point nowhere; anything else the views warn about is a fault.
        QStringList warnings = rig.scene.warnings();
        warnings.removeIf([](const QString& w) { return w.contains(QLatin1String("QQuickImage")); });
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
    }

    // An empty address makes the shot generating: the placeholder stands in for the player, and no
    // video controller may be created at all.
    void withoutVideoTheStatusShows() {
        DetailViewRig rig;
        rig.open(QString(), {});
        QVERIFY(rig.load(QSize(1440, 900)));
        QVERIFY(rig.visible(QStringLiteral("storyboard-detail-status-placeholder")));
        QVERIFY(!rig.visible(QStringLiteral("storyboard-detail-player")));
        QCOMPARE(rig.factory->made.size(), size_t(0));
        // No covers: the titles with empty lists.
        QVERIFY(rig.visible(QStringLiteral("storyboard-detail-history-column")));
        QVERIFY(!rig.scene.object(QStringLiteral("storyboard-detail-history-tile-1")));
        rig.shot(QStringLiteral("detail-desktop-generating.png"));
    }

    void theLoadingAndFailureFrames_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<QString>("frame");
        QTest::addColumn<QString>("shot");
        QTest::newRow("loading, desktop") << QSize(1440, 900) << false << "storyboard-detail-loading-dialog"
                                          << "detail-loading-1440.png";
        QTest::newRow("failed, desktop") << QSize(1440, 900) << true << "storyboard-detail-failure-dialog"
                                         << "detail-failed-1440.png";
        QTest::newRow("loading, narrow") << QSize(390, 844) << false << "storyboard-detail-loading-dialog"
                                         << "detail-loading-390.png";
        QTest::newRow("failed, narrow") << QSize(390, 844) << true << "storyboard-detail-failure-dialog"
                                        << "detail-failed-390.png";
    }
    // open() is not called, so the editor is null and the failed flag alone decides between the
    // two frames.
    void theLoadingAndFailureFrames() {
        QFETCH(QSize, size);
        QFETCH(bool, failed);
        QFETCH(QString, frame);
        QFETCH(QString, shot);
        DetailViewRig rig;
        QVERIFY2(rig.load(size, failed), qPrintable(rig.scene.warnings().join('\n')));
        QVERIFY(rig.visible(frame));
        QVERIFY(!rig.visible(QStringLiteral("storyboard-detail-dialog")));
        QQuickItem* item = rig.scene.item(frame);
        // These frames keep a margin of 68 in all, up to 1512 x 820: 1372 x 820 in the 1440 x 900
        // window, 322 x 776 at 390 x 844.
        QCOMPARE(item->width(), std::min(1512.0, size.width() - 68.0));
        QCOMPARE(item->height(), std::min(820.0, size.height() - 68.0));
        rig.shot(shot);
        // The failure's button and the frame's close both close the dialog.
        QVERIFY(rig.scene.click(rig.scene.item(QStringLiteral("storyboard-detail-frame-close"))));
        // Set by the scene's onClosed handler, so it proves that the dialog sent its signal and
        // not merely that it was hidden.
        QVERIFY(rig.scene.root()->property("closed").toBool());
    }

    void theKeys() {
        DetailViewRig rig;
        rig.open(QStringLiteral("https://cdn.example/31.mp4"), {});
        QVERIFY(rig.load(QSize(1440, 900)));
        // Typing into the title stores each keystroke in the draft.
        QQuickItem* title = rig.scene.item(QStringLiteral("storyboard-title-input"));
        title->forceActiveFocus();
        // Moves the caret behind the title, so that the two letters are appended.
        rig.scene.key(Qt::Key_End);
        rig.scene.key(Qt::Key_A);
        rig.scene.key(Qt::Key_B);
        // Read from the controller under the shot's id, which shows that the typing went past the
        // text field into the shared state.
        const StoryboardShotDraft draft = rig.controller().state().storyboardDrafts.value(QStringLiteral("31"));
        QCOMPARE(draft.title(), QStringLiteral("雨夜港口，林望向灯塔ab"));
        // One revision for each letter typed. Moving the caret with End adds none, and neither
        // does making the draft.
        QCOMPARE(draft.draftRevision(), qint64(2));
        // Space plays and pauses the focused player.
        rig.scene.item(QStringLiteral("storyboard-detail-player"))->forceActiveFocus();
        rig.scene.key(Qt::Key_Space);
        // The player's pending work has to run before its state is read, here and after the second
        // Space.
        drain(rig.clock);
        QVERIFY(rig.factory->made.at(0)->state().playing);
        rig.scene.key(Qt::Key_Space);
        drain(rig.clock);
        QVERIFY(!rig.factory->made.at(0)->state().playing);
        // Escape closes the dialog.
        rig.scene.key(Qt::Key_Escape);
        QVERIFY(rig.scene.root()->property("closed").toBool());
    }

    // In the prompt, "@" opens the candidates: the first Escape closes only the list, the second the dialog.
    void escapeClosesTheCandidatesBeforeTheDialog() {
        DetailViewRig rig;
        rig.open(QStringLiteral("https://cdn.example/31.mp4"), {});
        QVERIFY(rig.load(QSize(1440, 900)));
        auto* prompt = qobject_cast<PromptEditorController*>(rig.editor->promptEditor());
        QVERIFY(prompt);
        QQuickItem* input = rig.scene.item(QStringLiteral("storyboard-prompt-editor-input"));
        QVERIFY(input && input->isEnabled());
        input->forceActiveFocus(Qt::TabFocusReason);
        // With Control, End goes to the end of the whole text and not just of the current line,
        // which matters in a prompt that can wrap.
        rig.scene.key(Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(rig.scene.window(), '@');
        rig.scene.settle();
        // The list may need further turns of the event loop, so both checks are repeated until
        // they hold or time out.
        QTRY_VERIFY(prompt->listShown());
        QTRY_COMPARE(prompt->candidateCount(), 1);
        rig.scene.key(Qt::Key_Escape);
        QVERIFY(!prompt->listShown());
        QVERIFY(!rig.scene.root()->property("closed").toBool());
        // The prompt must keep the focus after the list closes, so that the next Escape starts
        // from the same place and reaches the dialog.
        QVERIFY(input->hasActiveFocus());
        rig.scene.key(Qt::Key_Escape);
        QVERIFY(rig.scene.root()->property("closed").toBool());
    }

    // Over the modal dialog the candidate list takes the pointer: a row clicked becomes a mention, the caret back
    // in the prompt behind it.
    void aCandidateIsClickedInTheDialog() {
        DetailViewRig rig;
        rig.open(QStringLiteral("https://cdn.example/31.mp4"), {});
        QVERIFY(rig.load(QSize(1440, 900)));
        auto* prompt = qobject_cast<PromptEditorController*>(rig.editor->promptEditor());
        QQuickItem* input = rig.scene.item(QStringLiteral("storyboard-prompt-editor-input"));
        input->forceActiveFocus(Qt::TabFocusReason);
        rig.scene.key(Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(rig.scene.window(), '@');
        rig.scene.settle();
        // The row exists only once the candidates have arrived, so the click has to wait for the
        // count.
        QTRY_COMPARE(prompt->candidateCount(), 1);
        QVERIFY(rig.scene.click(QStringLiteral("prompt-asset-candidate-scriptCopy:5")));
        QVERIFY(!prompt->listShown());
        // A mention in the text is "@", the name and the object replacement character U+FFFC,
        // which marks its end: three UTF-16 units for this one.
        QVERIFY(prompt->text().endsWith(QStringLiteral("@林") + QChar(0xFFFC)));
        QVERIFY(input->hasActiveFocus());
        // The caret counts UTF-16 units as the text's size does, so equal values mean it stands
        // right behind the mention.
        QCOMPARE(input->property("cursorPosition").toInt(), int(prompt->text().size()));
        // The text alone is not enough: the draft must also list the asset as linked, with the
        // numeric id 5 kept as the string "5".
        QVERIFY(rig.controller()
                    .state()
                    .storyboardDrafts.value(QStringLiteral("31"))
                    .linkedAssetIds()
                    .contains(QStringLiteral("5")));
        rig.shot(QStringLiteral("detail-desktop-mention-clicked.png"));
    }
};

// The moc output is included below because the Q_OBJECT class is declared in this source file and
// not in a header.
MZ_TEST(StoryboardDetailViewTest)
#include "StoryboardDetailViewTest.moc"
