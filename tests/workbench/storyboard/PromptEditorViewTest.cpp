// The prompt editor's screens offscreen: the workspace panel with its compact workspace (stack, toggle, input,
// generate bar) and the detail layout's reference row, driven by keyboard: "@" opens the candidates, Down and
// Enter choose, the caret returns to the input, Tab reaches the generate button. Pictures go to the test output.
#include "support/QuickScene.h"

#include "features/workbench/storyboard/data/StoryboardDraftStore.h"
#include "features/workbench/storyboard/ui/prompt/PromptEditorController.h"

#include "features/workbench/widgets/mention/PromptAssetCandidatesApi.h"

#include "features/workbench/core/controller/WorkbenchControllerProviders.h"
#include "features/workbench/core/project/ModelOptionLoader.h"

#include "core/async/ManualClock.h"
#include "core/scope/PlatformProviders.h"

#include <QDir>
#include <QQuickTextDocument>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextDocument>

using namespace mz;
using namespace mz::test;

namespace {

const QByteArray kPromptEditorScene = R"(
import QtQuick
import Mozhou.Workbench.Storyboard

Rectangle {
    color: "#171512"
    StoryboardPromptEditor {
        objectName: "editor"
        anchors.fill: parent
        anchors.margins: 16
        focus: true
    }
}
)";

WorkbenchV2Asset promptViewAsset(const QString& id, const QString& name, WorkbenchAssetKind kind) {
    WorkbenchV2Asset asset;
    asset.id = id;
    asset.name = name;
    asset.kind = kind;
    asset.description = QStringLiteral("港口边长大的少年");
    return asset;
}

MentionCandidate promptViewCandidate(qint64 id, const QString& name) {
    MentionCandidate c;
    c.assetId = id;
    c.name = name;
    c.description = QStringLiteral("角色");
    return c;
}

struct PromptViewScope {
    PromptViewScope()
        : scope{{timerSourceProvider.overrideWithValue(static_cast<TimerSource*>(&clock)),
                 clockProvider.overrideWithValue(static_cast<const Clock*>(&clock)),
                 workbenchModelOptionsProvider.overrideWith([](Ref&) {
                     WorkbenchModelOption model;
                     model.modelId = 2;
                     model.name = QStringLiteral("Vela Pro");
                     model.aspectRatios = {QStringLiteral("16:9")};
                     model.qualities = {QStringLiteral("1080p")};
                     model.durations = {5, 10};
                     model.defaultDuration = 5;
                     WorkbenchModelOptions options;
                     options.videoModels = {model};
                     return asyncData(options);
                 }),
                 promptAssetCandidatesProvider.overrideWith([](Ref&, const PromptAssetCandidatesKey&) {
                     MentionCandidatePages pages;
                     pages.scriptCopy.items = {promptViewCandidate(5, QStringLiteral("林")),
                                               promptViewCandidate(6, QStringLiteral("渔夫")),
                                               promptViewCandidate(8, QStringLiteral("港口"))};
                     return asyncData(pages);
                 })}} {
        WorkbenchController& c = *scope.read(workbenchControllerProvider(7));
        c.beginSessionGeneration();
        c.resetProjectionStore();
        WorkbenchState state = c.state();
        state.projectId = 7;
        WorkbenchProjectContext context;
        context.videoModelId = 2;
        context.videoRatio = QStringLiteral("16:9");
        context.videoResolution = QStringLiteral("1080p");
        context.videoDuration = 5;
        state.projectContext = context;
        c.publish(state);
    }
    ManualClock clock;
    Scope scope;
};

PromptEditorInputs promptViewInputs(StoryboardPromptWorkspaceLayout layout) {
    WorkbenchV2Storyboard shot;
    shot.id = QStringLiteral("31");
    shot.shotNo = 4;
    MentionSegment mention;
    mention.mentionId = QStringLiteral("m1");
    mention.scriptAssetId = QStringLiteral("5");
    mention.nameSnapshot = QStringLiteral("林");
    mention.canonicalRefKey = QStringLiteral("script_copy_asset:5:");
    MentionSegment scene = mention;
    scene.mentionId = QStringLiteral("m2");
    scene.scriptAssetId = QStringLiteral("8");
    scene.assetType = WorkbenchAssetKind::scene;
    scene.canonicalRefKey = QStringLiteral("script_copy_asset:8:");
    shot.promptDocument = StoryboardPromptDocument({TextSegment{QStringLiteral("雨夜的港口，")}, mention,
                                                    TextSegment{QStringLiteral("望着远处的灯塔，")}, scene,
                                                    TextSegment{QStringLiteral("的灯光扫过海面。")}});
    PromptEditorInputs inputs;
    inputs.projectId = 7;
    inputs.scriptCopyId = 3;
    inputs.targetStoryboard = shot;
    inputs.storyboard = shot;
    inputs.assets = {promptViewAsset(QStringLiteral("5"), QStringLiteral("林"), WorkbenchAssetKind::character),
                     promptViewAsset(QStringLiteral("8"), QStringLiteral("港口"), WorkbenchAssetKind::scene)};
    inputs.layout = layout;
    inputs.addReference = [] {};
    inputs.generate = [](WorkbenchV2Storyboard,
                         std::optional<StoryboardVideoGenerationRequest>) -> QCoro::Task<WorkbenchCommandResult<>> {
        co_return WorkbenchCommandResult<>::applied();
    };
    return inputs;
}

// The editor's scene at `size` over `editor`, settled; false when it did not load (the scene keeps the warnings).
bool promptViewShow(QuickScene& scene, PromptEditorController& editor, QSize size) {
    if (!scene.load(kPromptEditorScene, size))
        return false;
    scene.object(QStringLiteral("editor"))->setProperty("controller", QVariant::fromValue<QObject*>(&editor));
    scene.settle();
    return true;
}

QString promptViewShot(QuickScene& scene, const QString& name) {
    scene.settle();
    const QString path = outputDir() + QLatin1Char('/') + name;
    return scene.window()->grabWindow().save(path) ? path : QString();
}

} // namespace

class PromptEditorViewTest : public QObject {
    Q_OBJECT

private slots:
    void workspaceLayoutAndKeyboardRoad() {
        PromptViewScope s;
        PromptEditorController editor(s.scope, promptViewInputs(StoryboardPromptWorkspaceLayout::workspace));
        QuickScene scene;
        QVERIFY2(promptViewShow(scene, editor, QSize(472, 760)), qPrintable(scene.warnings().join('\n')));
        for (const char* key :
             {"workbench-storyboard-prompt-panel", "storyboard-prompt-collapsed", "storyboard-reference-stack",
              "storyboard-reference-trigger", "storyboard-prompt-expand-toggle", "storyboard-prompt-loaded-state",
              "storyboard-prompt-generate-video", "storyboard-reference-tile-5", "storyboard-reference-hover-5",
              "storyboard-reference-asset-5"})
            QVERIFY2(scene.item(QString::fromLatin1(key)), key);
        QVERIFY(scene.item(QStringLiteral("storyboard-reference-position-5")));
        QQuickItem* image = scene.item(QStringLiteral("storyboard-inline-mention-image-m1"));
        QVERIFY(image);
        // The chip's picture goes through the design system's image, which loads only http(s) URLs.
        QVERIFY(image->findChild<QQuickItem*>(QStringLiteral("app-image-picture")));
        {
            // The slot of the chip is wide enough for its 16 px image: the next letter starts after it.
            QQuickItem* area = scene.item(QStringLiteral("storyboard-prompt-editor-input"));
            const int slot = image->property("offset").toInt();
            QRectF at, next;
            QMetaObject::invokeMethod(area, "positionToRectangle", Q_RETURN_ARG(QRectF, at), Q_ARG(int, slot));
            QMetaObject::invokeMethod(area, "positionToRectangle", Q_RETURN_ARG(QRectF, next), Q_ARG(int, slot + 1));
            QVERIFY2(next.x() - at.x() >= 16, "the chip's slot has no room for its image");
        }
        QCOMPARE(scene.item(QStringLiteral("storyboard-reference-stack"))->width(), 102.0);
        {
            // A shown prompt is idle: laying out its chips is no edit that lays them out again.
            QQuickItem* area = scene.item(QStringLiteral("storyboard-prompt-editor-input"));
            QSignalSpy changes(area, SIGNAL(textChanged()));
            QSignalSpy values(&editor, &PromptEditorController::valueChanged);
            scene.settle();
            QCOMPARE(changes.count(), 0);
            QCOMPARE(values.count(), 0);
        }
        {
            // 13 px text whose lines stand 1.75 times apart.
            QQuickItem* area = scene.item(QStringLiteral("storyboard-prompt-editor-input"));
            auto* quickDocument = area->property("textDocument").value<QQuickTextDocument*>();
            for (QTextBlock block = quickDocument->textDocument()->begin(); block.isValid(); block = block.next()) {
                QCOMPARE(block.blockFormat().lineHeightType(), int(QTextBlockFormat::ProportionalHeight));
                QCOMPARE(block.blockFormat().lineHeight(), 175.0);
            }
            QCOMPARE(area->property("font").value<QFont>().pixelSize(), 13);
        }
        {
            // The fixed places inside the workspace: body from 42, toggle at (right 8, top 50), the text area full
            // width from 104 to 48 above the bottom, the bar 48 high at the bottom inside 12 each side.
            QQuickItem* area = scene.item(QStringLiteral("storyboard-prompt-loaded-state"));
            QQuickItem* workspace = area->parentItem();
            QCOMPARE(area->x(), 0.0);
            QCOMPARE(area->y(), 104.0);
            QCOMPARE(area->width(), workspace->width());
            QCOMPARE(area->height(), workspace->height() - 104 - 48);
            QCOMPARE(scene.item(QStringLiteral("storyboard-prompt-body"))->y(), 42.0);
            QQuickItem* toggle = scene.item(QStringLiteral("storyboard-prompt-expand-toggle"));
            QCOMPARE(toggle->y(), 50.0);
            QCOMPARE(toggle->x() + toggle->width(), workspace->width() - 8);
            QQuickItem* bar = scene.item(QStringLiteral("storyboard-prompt-generate-video"))->parentItem();
            QCOMPARE(bar->x(), 12.0);
            QCOMPARE(bar->width(), workspace->width() - 24);
            QCOMPARE(bar->height(), 48.0);
            QCOMPARE(bar->y() + bar->height(), workspace->height());
        }
        // The generate bar holds the shot's video model and duration.
        QTRY_VERIFY(scene.shown(QStringLiteral("storyboard-video-model-settings")));
        QVERIFY(scene.shown(QStringLiteral("storyboard-video-duration-settings")));
        QVERIFY(!promptViewShot(scene, "prompt-workspace-collapsed.png").isEmpty());

        // Keyboard: into the input, "@" opens the list, Down moves, Enter chooses, the caret stays in the input.
        QQuickItem* input = scene.item(QStringLiteral("storyboard-prompt-editor-input"));
        QVERIFY(input);
        input->forceActiveFocus(Qt::TabFocusReason);
        scene.settle();
        QTest::keyClick(scene.window(), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(scene.window(), '@');
        scene.settle();
        QTRY_VERIFY(editor.listShown());
        QTRY_COMPARE(editor.candidateCount(), 3);
        QVERIFY(scene.item(QStringLiteral("prompt-asset-candidate-scriptCopy:6")));
        QVERIFY(!promptViewShot(scene, "prompt-workspace-candidates.png").isEmpty());
        scene.key(Qt::Key_Down);
        QCOMPARE(editor.highlightedIndex(), 1);
        scene.key(Qt::Key_Return);
        QVERIFY(!editor.listShown());
        QVERIFY(editor.text().contains(QStringLiteral("@渔夫") + QChar(0xFFFC)));
        QVERIFY(input->hasActiveFocus());
        QCOMPARE(input->property("text").toString(), editor.text());
        {
            // The caret is drawn after the chosen chip, not where the text stood before its slot got its width.
            QQuickItem* chip = scene.item(QStringLiteral("storyboard-inline-mention-image-user:31:0"));
            QVERIFY(chip);
            QQuickItem* caret = scene.item(QStringLiteral("storyboard-prompt-caret"));
            QVERIFY(caret);
            QTRY_VERIFY2(caret->x() >= chip->x() + chip->width(),
                         qPrintable(QStringLiteral("caret %1, chip %2").arg(caret->x()).arg(chip->x())));
        }
        // The choice spread the stack.
        QVERIFY(editor.referencesActive());
        QVERIFY(!promptViewShot(scene, "prompt-workspace-chosen.png").isEmpty());
        // The add button's list inserts at the caret, twice in a row.
        PromptEditorInputs withPicker = editor.inputs();
        withPicker.addReference = [&editor] { editor.openPickerAtCaret(); };
        editor.setInputs(withPicker);
        for (int i = 0; i < 2; ++i) {
            QVERIFY(scene.click(QStringLiteral("storyboard-reference-trigger")));
            QTRY_VERIFY(editor.listShown());
            scene.key(Qt::Key_Return);
        }
        QVERIFY(!promptViewShot(scene, "prompt-workspace-added-twice.png").isEmpty());
        {
            // Only the chips' slots are inline objects: text set or typed beside a slot keeps the plain format.
            auto* quickDocument = input->property("textDocument").value<QQuickTextDocument*>();
            QTextDocument* document = quickDocument->textDocument();
            int objects = 0;
            for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
                for (auto it = block.begin(); !it.atEnd(); ++it) {
                    const QTextFragment fragment = it.fragment();
                    if (fragment.charFormat().objectType() == QTextFormat::NoObject)
                        continue;
                    ++objects;
                    QCOMPARE(fragment.text(), QString(QChar(0xFFFC)));
                }
            QCOMPARE(objects, editor.chips()->count());
            QCOMPARE(objects, 5);
        }

        // Escape with no trigger and a collapsed panel passes on; expanded, it collapses.
        editor.toggleExpanded();
        scene.settle();
        QVERIFY(scene.item(QStringLiteral("storyboard-prompt-expanded")));
        QVERIFY(!promptViewShot(scene, "prompt-workspace-expanded.png").isEmpty());
        scene.key(Qt::Key_Escape);
        QVERIFY(!editor.expanded());

        // Tab from the input reaches the generate button, which shows its focus (once the edited prompt is priced,
        // typing having paused).
        s.clock.advance(ShotVideoAction::defaultQuotePause);
        scene.settle();
        QQuickItem* generate = scene.item(QStringLiteral("storyboard-prompt-generate-video"));
        for (int i = 0; i < 8 && !generate->hasActiveFocus(); ++i)
            scene.key(Qt::Key_Tab);
        QVERIFY(generate->hasActiveFocus());
        QVERIFY(generate->property("visualFocus").toBool());
        QVERIFY(!promptViewShot(scene, "prompt-workspace-generate-focus.png").isEmpty());

        // Another target with nothing pinned: the input is empty and disabled, and no chip image stays behind.
        PromptEditorInputs unpinned = editor.inputs();
        unpinned.storyboard.reset();
        editor.setInputs(unpinned);
        scene.settle();
        QCOMPARE(input->property("text").toString(), QString());
        QVERIFY(!input->isEnabled());
        QCOMPARE(editor.chips()->count(), 0);
        QVERIFY(!scene.item(QStringLiteral("storyboard-inline-mention-image-m1")));
    }

    // Pointing spreads the stack and opens a tile's preview; a tap pins it, its remove button takes the reference
    // out of the prompt; the filters of the list switch the source.
    void referenceStackPointerAndPin() {
        PromptViewScope s;
        PromptEditorController editor(s.scope, promptViewInputs(StoryboardPromptWorkspaceLayout::workspace));
        QuickScene scene;
        QVERIFY2(promptViewShow(scene, editor, QSize(472, 760)), qPrintable(scene.warnings().join('\n')));
        QQuickItem* tile = scene.item(QStringLiteral("storyboard-reference-asset-5"));
        QVERIFY(tile);
        scene.hover(tile);
        QVERIFY(editor.referencesActive());
        QVERIFY(editor.isPreviewShown(QStringLiteral("5")));
        scene.settle();
        QTRY_VERIFY(scene.shown(QStringLiteral("storyboard-reference-preview-5")));
        QCOMPARE(scene.item(QStringLiteral("storyboard-reference-stack"))->width(), 210.0);
        QVERIFY(!scene.shown(QStringLiteral("storyboard-reference-remove-5")));
        QVERIFY(!promptViewShot(scene, "prompt-stack-spread-preview.png").isEmpty());

        {
            // Each showing fades the card in anew.
            QQuickItem* card = scene.item(QStringLiteral("storyboard-reference-preview-5"))->childItems().value(0);
            QVERIFY(card && card->property("pinned").isValid());
            QCOMPARE(card->opacity(), 1.0);
            // Pinned and unpinned: hidden; pinned again: shown anew.
            editor.tileTapped(QStringLiteral("5"));
            editor.tileTapped(QStringLiteral("5"));
            scene.settle();
            QVERIFY(!scene.shown(QStringLiteral("storyboard-reference-preview-5")));
            editor.tileTapped(QStringLiteral("5"));
            scene.frames(1);
            QVERIFY(scene.shown(QStringLiteral("storyboard-reference-preview-5")));
            QVERIFY2(card->opacity() < 1.0, "the card showed without fading in");
            scene.settle();
            QCOMPARE(card->opacity(), 1.0);
            editor.tileTapped(QStringLiteral("5"));
            scene.settle();
        }
        scene.click(tile);
        QVERIFY(editor.isPinned(QStringLiteral("5")));
        QTRY_VERIFY(scene.shown(QStringLiteral("storyboard-reference-remove-5")));
        // Away from stack and preview: the pinned preview stays, the stack folds after 150 ms.
        QTest::mouseMove(scene.window(), QPoint(400, 300));
        scene.settle();
        s.clock.advance(std::chrono::milliseconds(150));
        scene.settle();
        QVERIFY(!editor.referencesActive());
        QVERIFY(scene.shown(QStringLiteral("storyboard-reference-preview-5")));
        QVERIFY(!promptViewShot(scene, "prompt-stack-pinned.png").isEmpty());

        QVERIFY(scene.click(QStringLiteral("storyboard-reference-remove-5")));
        QVERIFY(!editor.isPinned(QStringLiteral("5")));
        QCOMPARE(editor.referenceCount(), 1);
        QVERIFY(!editor.text().contains(QStringLiteral("@林")));
        QVERIFY(!scene.item(QStringLiteral("storyboard-reference-preview-5")) ||
                !scene.shown(QStringLiteral("storyboard-reference-preview-5")));
    }

    // From a tile straight up into its preview, and through the gap between them: the preview stays open and the
    // stack spread, whichever region hears the pointer first.
    void pointerFromTileIntoPreview_data() {
        QTest::addColumn<bool>("throughTheGap");
        QTest::newRow("one jump") << false;
        QTest::newRow("through the gap") << true;
    }
    void pointerFromTileIntoPreview() {
        QFETCH(bool, throughTheGap);
        PromptViewScope s;
        PromptEditorController editor(s.scope, promptViewInputs(StoryboardPromptWorkspaceLayout::workspace));
        QuickScene scene;
        QVERIFY2(promptViewShow(scene, editor, QSize(472, 760)), qPrintable(scene.warnings().join('\n')));
        QQuickItem* tile = scene.item(QStringLiteral("storyboard-reference-asset-5"));
        scene.hover(tile);
        QTRY_VERIFY(scene.shown(QStringLiteral("storyboard-reference-preview-5")));
        QQuickItem* preview = scene.item(QStringLiteral("storyboard-reference-preview-5"));
        const QPointF tileTop = tile->mapToScene(QPointF(tile->width() / 2, 0));
        if (throughTheGap) {
            QTest::mouseMove(scene.window(), QPoint(int(tileTop.x()), int(tileTop.y()) - 5));
            scene.frames(1);
        }
        scene.hover(preview);
        s.clock.advance(std::chrono::milliseconds(200));
        scene.settle();
        QVERIFY(editor.isPreviewShown(QStringLiteral("5")));
        QVERIFY(scene.shown(QStringLiteral("storyboard-reference-preview-5")));
        QVERIFY(editor.referencesActive());
        // Leaving the preview for the empty panel closes it and folds the stack.
        QTest::mouseMove(scene.window(), QPoint(400, 400));
        scene.settle();
        s.clock.advance(std::chrono::milliseconds(200));
        scene.settle();
        QVERIFY(!editor.isPreviewShown(QStringLiteral("5")));
        QVERIFY(!editor.referencesActive());
    }

    void listFiltersAndEscape() {
        PromptViewScope s;
        PromptEditorController editor(s.scope, promptViewInputs(StoryboardPromptWorkspaceLayout::detailDialog));
        QuickScene scene;
        QVERIFY2(promptViewShow(scene, editor, QSize(760, 420)), qPrintable(scene.warnings().join('\n')));
        QQuickItem* input = scene.item(QStringLiteral("storyboard-prompt-editor-input"));
        input->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(scene.window(), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(scene.window(), '@');
        scene.settle();
        QTRY_COMPARE(editor.candidateCount(), 3);
        scene.key(Qt::Key_Down);
        QCOMPARE(editor.highlightedIndex(), 1);
        // The personal chip: highlight back to the first row, the list of that source (empty here).
        QVERIFY(scene.click(QStringLiteral("prompt-asset-source-personalLibrary")));
        QCOMPARE(editor.highlightedIndex(), 0);
        QCOMPARE(editor.loader()->filter()->source,
                 std::optional(StoryboardPromptAssetCandidateSource::personalLibrary));
        QVERIFY(editor.listShown());
        QTRY_VERIFY(scene.shown(QStringLiteral("prompt-asset-candidates-empty")));
        QVERIFY(!promptViewShot(scene, "prompt-detail-personal-empty.png").isEmpty());
        // Escape closes the list and leaves the key to the dialog the next time.
        input->forceActiveFocus(Qt::TabFocusReason);
        QVERIFY(editor.keyPressed(Qt::Key_Escape));
        QVERIFY(!editor.listShown());
        QVERIFY(!editor.keyPressed(Qt::Key_Escape));
    }

    void emptyWorkspace() {
        PromptViewScope s;
        PromptEditorInputs inputs = promptViewInputs(StoryboardPromptWorkspaceLayout::workspace);
        inputs.storyboard.reset();
        inputs.targetStoryboard.reset();
        PromptEditorController editor(s.scope, inputs);
        QuickScene scene;
        QVERIFY2(promptViewShow(scene, editor, QSize(312, 600)), qPrintable(scene.warnings().join('\n')));
        QVERIFY(scene.item(QStringLiteral("storyboard-prompt-empty-state")));
        QVERIFY(!scene.item(QStringLiteral("storyboard-prompt-editor-input"))->isEnabled());
        QCOMPARE(scene.item(QStringLiteral("storyboard-prompt-generate-price"))->property("text").toString(),
                 QStringLiteral("--"));
        QCOMPARE(editor.generateTooltip(), QStringLiteral("请先选择分镜"));
        // Before a shot is chosen the project's own video settings show, read-only.
        QVERIFY(scene.shown(QStringLiteral("storyboard-video-model-settings")));
        QVERIFY(!scene.item(QStringLiteral("storyboard-video-model-settings"))->isEnabled());
        QVERIFY(!scene.item(QStringLiteral("storyboard-video-duration-settings"))->isEnabled());
        QVERIFY(!scene.shown(QStringLiteral("storyboard-video-config-none")));
        QVERIFY(!promptViewShot(scene, "prompt-workspace-empty.png").isEmpty());
    }

    void detailLayout_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("shot");
        QTest::newRow("desktop") << QSize(760, 320) << "prompt-detail-desktop.png";
        QTest::newRow("narrow") << QSize(360, 420) << "prompt-detail-narrow.png";
    }
    void detailLayout() {
        QFETCH(QSize, size);
        QFETCH(QString, shot);
        PromptViewScope s;
        PromptEditorController editor(s.scope, promptViewInputs(StoryboardPromptWorkspaceLayout::detailDialog));
        QuickScene scene;
        QVERIFY2(promptViewShow(scene, editor, size), qPrintable(scene.warnings().join('\n')));
        QVERIFY(scene.item(QStringLiteral("storyboard-detail-prompt-layout")));
        QVERIFY(scene.item(QStringLiteral("storyboard-detail-prompt-surface")));
        QVERIFY(scene.item(QStringLiteral("storyboard-detail-reference-5")));
        QVERIFY(scene.item(QStringLiteral("storyboard-detail-reference-8")));
        QVERIFY(!scene.shown(QStringLiteral("workbench-storyboard-prompt-panel")));
        QVERIFY(!promptViewShot(scene, shot).isEmpty());
    }
};

MZ_TEST(PromptEditorViewTest)
#include "PromptEditorViewTest.moc"
