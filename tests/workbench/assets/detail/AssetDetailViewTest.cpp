// The asset detail dialog offscreen: wide and narrow frames, the slot tiles' actions, the history panel, the
// generate button by price, the switcher, keyboard, and screenshots.
#include "support/QuickScene.h"
#include "support/TestSupport.h"

#include "features/workbench/assets/ui/detail/AssetDetailHost.h"
#include "features/workbench/assets/ui/detail/AssetDetailLayout.h"
#include "features/workbench/assets/ui/detail/AssetDetailPanel.h"

#include "AssetDetailTestValues.h"

#include <QDir>

using namespace mz;
using namespace mz::test;

namespace {

// The QML every dialog test loads. `panel` is a required property, so the scene can't be created
// unless a panel is passed in with the initial properties, which loadDetail does. The dialog fills
// the root, so the window size given to a test is the space the dialog lays itself out in.
const QByteArray detailScene = R"(
import QtQuick
import Mozhou.Workbench.Assets
Item {
    id: root
    required property AssetDetailPanel panel
    AssetDetailDialog { anchors.fill: parent; panel: root.panel }
}
)";

// One picture stands in for the main image and the filled slots. Because those slots share this
// URL, selecting by URL can't tell them apart; the tests that do so expect position 0, the first
// of them.
const QString sceneImage = QStringLiteral("assets/images/home/RNU9LFV.png");

// Records what the panel asks its host to do. The callbacks capture `this`, so the fakes must
// outlive the panel; the tests declare them before it, and locals are destroyed in reverse order.
// The scene is declared after a local panel for the same reason: its QML items go before the panel
// they are bound to.
struct ViewFakes {
    int generated = 0;
    QList<int> regenerations;
    QList<int> uploads;
    QList<qint64> restores;

    AssetDetailCallbacks callbacks() {
        AssetDetailCallbacks c;
        c.onGenerate = [this](const WorkbenchV2Asset&) { ++generated; };
        c.onPickVoice = [](std::function<void(const VoiceOption&)>) {};
        c.onPickReferenceImage = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
        // Hands back the asset unchanged, as a regeneration that succeeded. The asset is taken by
        // value because a coroutine keeps its own copy of a value parameter, while a reference
        // could dangle once the caller has returned.
        c.onRegenerateGridCell = [this](WorkbenchV2Asset asset,
                                        int grid) -> QCoro::Task<std::optional<WorkbenchV2Asset>> {
            regenerations << grid;
            co_return asset;
        };
        // Returns no asset, as an upload that led to nothing, so a test can see both the grid
        // number sent and that the tiles stay as they were.
        c.onUploadSlot = [this](WorkbenchV2Asset, int grid) -> QCoro::Task<std::optional<WorkbenchV2Asset>> {
            uploads << grid;
            co_return std::nullopt;
        };
        c.onRestoreVersion = [this](WorkbenchV2Asset asset, qint64 id) -> QCoro::Task<std::optional<WorkbenchV2Asset>> {
            restores << id;
            co_return asset;
        };
        c.onLoadDetail = [](WorkbenchV2Asset asset) -> QCoro::Task<WorkbenchV2Asset> { co_return asset; };
        return c;
    }
};

// A prop from the shared test values with its kind swapped, so a character or scene made here
// differs from the prop in nothing else. Slots 1, 2 and 4 have a picture and slot 3 is empty; the
// tile checks, the "3 张可选" count and the regenerate tests that click grid 3 all depend on this
// pattern.
WorkbenchV2Asset viewAsset(WorkbenchAssetKind kind = WorkbenchAssetKind::prop) {
    WorkbenchV2Asset asset = test::assetDetailProp();
    asset.kind = kind;
    asset.mainImageUrl = sceneImage;
    asset.slotImageUrls = {sceneImage, sceneImage, QString(), sceneImage};
    asset.slotThumbnailUrls.clear();
    asset.referenceImageUrl = QStringLiteral("assets/images/home/navigation_logo.png");
    return asset;
}

// The state's list holds the asset itself and then `extraAssets` copies with the ids 100, 101 and
// so on: viewState() gives two props, viewState(10) gives eleven, ending at id 109. The entries
// are props even when the panel under test shows a character or a scene.
WorkbenchState viewState(int extraAssets = 1) {
    WorkbenchState state;
    state.projectId = 7;
    state.currentScriptCopyId = 9;
    state.props << viewAsset();
    for (int i = 0; i < extraAssets; ++i) {
        WorkbenchV2Asset other = viewAsset();
        other.id = QString::number(100 + i);
        other.name = QStringLiteral("道具 %1").arg(i + 1);
        state.props << other;
    }
    return state;
}

// Compiles the scene in a probe component first, so that a QML error is logged with its full text
// and the caller gets false. The real load then builds the same source again with the panel as an
// initial property, which has to be set at creation because it is required.
bool loadDetail(QuickScene& scene, AssetDetailPanel* panel, QSize size) {
    QQmlComponent probe(scene.engine());
    probe.setData(detailScene, QUrl(QStringLiteral("qrc:/tests/Probe.qml")));
    if (!probe.isReady()) {
        qWarning().noquote() << probe.errorString();
        return false;
    }
    return scene.load(detailScene, size, {{QStringLiteral("panel"), QVariant::fromValue(panel)}});
}

// Whether a user could press the control now. Qt's isVisible and isEnabled take the ancestors into
// account, so a button inside a hidden or disabled parent counts as not actionable. An item that
// doesn't exist gives false too, so a negated check accepts both a disabled button and one that
// isn't built.
bool actionable(QuickScene& scene, const QString& name) {
    QQuickItem* item = scene.item(name);
    return item && item->isVisible() && item->isEnabled();
}

} // namespace

// Each dialog test makes its own fakes, panel and scene, drives either the panel or the items
// found by object name, and then reads the other side: the items after a panel change, the panel
// or the fakes after a click or key. A `_data` function supplies the rows for the test of the same
// name. Many tests end by requiring that the scene gave no warnings, which also catches QML
// binding errors that leave the checked items intact.
class AssetDetailViewTest : public QObject {
    Q_OBJECT

private slots:
    // The rows sit on the edges of the rule. At 599 the frame is the whole window; at 600 it loses
    // 12 pixels on each side, giving 576 x 820. 1440 x 900 loses 56 at left and right and 24 at
    // top and bottom, giving 1328 x 852. 2400 x 1400 less those margins would be 2288 x 1352, so
    // both caps apply.
    void framesByTheSpaceGiven_data() {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<bool>("narrow");
        QTest::addColumn<QSizeF>("frame");
        QTest::newRow("599 is narrow") << QSize(599, 844) << true << QSizeF(599, 844);
        QTest::newRow("600 is wide and compact") << QSize(600, 844) << false << QSizeF(576, 820);
        QTest::newRow("1200 x 799 compact") << QSize(1200, 799) << false << QSizeF(1176, 775);
        QTest::newRow("1440 x 900 with wide margins") << QSize(1440, 900) << false << QSizeF(1328, 852);
        QTest::newRow("capped at 1810 x 934") << QSize(2400, 1400) << false << QSizeF(1810, 934);
    }
    // Checks the sizing function first and then the laid-out dialog against the same expected
    // values, so a failure shows whether the rule or the QML that should follow it is off.
    void framesByTheSpaceGiven() {
        QFETCH(QSize, window);
        QFETCH(bool, narrow);
        QFETCH(QSizeF, frame);
        const AssetDetailFrame rule = assetDetailFrame(window.width(), window.height());
        QCOMPARE(rule.narrow, narrow);
        QCOMPARE(rule.size, frame);
        ViewFakes fakes;
        AssetDetailPanel panel(viewAsset(), viewState(), fakes.callbacks());
        QuickScene scene;
        QVERIFY2(loadDetail(scene, &panel, window), qPrintable(scene.warnings().join('\n')));
        QCOMPARE(scene.shown(QStringLiteral("asset-detail-mobile-layout")), narrow);
        QCOMPARE(scene.shown(QStringLiteral("asset-detail-dialog")), !narrow);
        // The dialog item is measured for wide windows alone, since a narrow one shows the mobile
        // layout in its place.
        if (!narrow) {
            QQuickItem* dialog = scene.item(QStringLiteral("asset-detail-dialog"));
            QCOMPARE(QSizeF(dialog->width(), dialog->height()), frame);
        }
        QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
    }

    void slotTilesEnableByQueueAndRegeneration() {
        ViewFakes fakes;
        AssetDetailPanel panel(viewAsset(), viewState(), fakes.callbacks());
        // The status of this record is left at its default, which the test takes to be queued. The
        // target id has to be the id of the asset on show, 41, for the record to affect its tiles.
        // The second record is a copy, so it differs in grid and status and nothing else.
        WorkbenchAiTaskRecord queued;
        queued.taskType = WorkbenchAiTaskType::assetGridRegeneration;
        queued.targetId = QStringLiteral("41");
        queued.grid = 2;
        WorkbenchAiTaskRecord running = queued;
        running.grid = 4;
        running.status = WorkbenchAiTaskStatus::running;
        panel.setTaskRecords({queued, running});
        QuickScene scene;
        QVERIFY2(loadDetail(scene, &panel, {1440, 900}), qPrintable(scene.warnings().join('\n')));
        // Queued grid 2: scrim, cancel shown, select, regenerate and upload disabled, download still there.
        QVERIFY(scene.shown(QStringLiteral("asset-grid-loading-2")));
        QVERIFY(actionable(scene, QStringLiteral("asset-grid-cancel-queued-2")));
        QVERIFY(!actionable(scene, QStringLiteral("asset-grid-select-2")));
        QVERIFY(!actionable(scene, QStringLiteral("asset-grid-regenerate-2")));
        QVERIFY(!actionable(scene, QStringLiteral("asset-grid-upload-2")));
        QVERIFY(actionable(scene, QStringLiteral("asset-grid-download-2")));
        // Regenerating grid 4: scrim, no cancel, select, regenerate and upload disabled.
        QVERIFY(scene.shown(QStringLiteral("asset-grid-loading-4")));
        QVERIFY(!scene.shown(QStringLiteral("asset-grid-cancel-queued-4")));
        QVERIFY(!actionable(scene, QStringLiteral("asset-grid-select-4")));
        QVERIFY(!actionable(scene, QStringLiteral("asset-grid-regenerate-4")));
        QVERIFY(!actionable(scene, QStringLiteral("asset-grid-upload-4")));
        // The empty grid 3: upload and regenerate (there is a main image), no select or download.
        QVERIFY(!scene.shown(QStringLiteral("asset-grid-loading-3")));
        QVERIFY(actionable(scene, QStringLiteral("asset-grid-regenerate-3")));
        QVERIFY(actionable(scene, QStringLiteral("asset-grid-upload-3")));
        QVERIFY(!actionable(scene, QStringLiteral("asset-grid-select-3")));
        QVERIFY(!actionable(scene, QStringLiteral("asset-grid-download-3")));
        // A tile's upload passes its grid number.
        scene.click(QStringLiteral("asset-grid-upload-3"));
        // The upload callback is a coroutine, so its effect is polled for. It returned no asset,
        // and the two checks after this show that the selection stays on the first tile.
        QTRY_COMPARE(fakes.uploads, QList<int>{3});
        QVERIFY(scene.item(QStringLiteral("asset-grid-tile-1"))->property("selected").toBool());
        QVERIFY(!scene.item(QStringLiteral("asset-grid-tile-2"))->property("selected").toBool());
        QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
    }

    // The kind travels through the table as an int and is cast back in the test. Props and
    // characters share one set of names; a scene names its slots by shot distance instead.
    void namesTheSlotsByKind_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("scene") << int(WorkbenchAssetKind::scene) << QStringList{"主视图", "远景", "中景", "近景"};
        QTest::newRow("prop") << int(WorkbenchAssetKind::prop) << QStringList{"主视图", "三视图", "六视图", "九视图"};
        QTest::newRow("character") << int(WorkbenchAssetKind::character)
                                   << QStringList{"主视图", "三视图", "六视图", "九视图"};
    }
    void namesTheSlotsByKind() {
        QFETCH(int, kind);
        QFETCH(QStringList, labels);
        ViewFakes fakes;
        AssetDetailPanel panel(viewAsset(WorkbenchAssetKind(kind)), viewState(), fakes.callbacks());
        QuickScene scene;
        QVERIFY2(loadDetail(scene, &panel, {1440, 900}), qPrintable(scene.warnings().join('\n')));
        // Grids count from 1 and the label list from 0, so grid 4 is compared with labels.at(3).
        for (int grid = 1; grid <= 4; ++grid)
            QCOMPARE(scene.item(QStringLiteral("asset-grid-tile-%1").arg(grid))->property("label").toString(),
                     labels.at(grid - 1));
        // The voice chip belongs to characters; for the prop and scene rows this requires it to be
        // hidden.
        QCOMPARE(scene.shown(QStringLiteral("asset-detail-voice-chip")), kind == int(WorkbenchAssetKind::character));
    }

    // Takes the history panel through its three sources: no history, a plain list of URLs, and
    // version entries with ids. The same asset is filled further from block to block, and each
    // block builds a new panel from it, so the last one has both URLs and entries and shows that
    // the entries win.
    void historyPanelModes() {
        ViewFakes fakes;
        WorkbenchV2Asset asset = viewAsset();
        {
            AssetDetailPanel empty(asset, viewState(), fakes.callbacks());
            QuickScene scene;
            QVERIFY2(loadDetail(scene, &empty, {1440, 900}), qPrintable(scene.warnings().join('\n')));
            QVERIFY(!scene.shown(QStringLiteral("asset-history-panel")));
            QVERIFY(scene.click(QStringLiteral("asset-detail-history-toggle")));
            QVERIFY(scene.shown(QStringLiteral("asset-history-panel")));
            QVERIFY(scene.shown(QStringLiteral("asset-history-empty")));
            // The main view stays usable beside it.
            QVERIFY(actionable(scene, QStringLiteral("asset-grid-regenerate-1")));
            QVERIFY(scene.click(QStringLiteral("asset-history-collapse")));
            QVERIFY(!scene.shown(QStringLiteral("asset-history-panel")));
            QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
        }
        asset.historyImageUrls = {sceneImage, QStringLiteral("assets/images/home/navigation_logo.png")};
        {
            AssetDetailPanel byUrl(asset, viewState(), fakes.callbacks());
            // No slot holds this URL, so the selection isn't first set to a real picture. Tapping
            // history 0, whose URL is sceneImage, must then bring it to position 0. A tap in the
            // URL mode is a selection and no restore, hence the empty list checked at the end of
            // the block.
            byUrl.selectByUrl(QStringLiteral("none"));
            QuickScene scene;
            QVERIFY(loadDetail(scene, &byUrl, {1440, 900}));
            byUrl.toggleHistory();
            // The panel was changed from C++, so the scene gets a few frames to build the history
            // items before they are looked up.
            scene.frames();
            QVERIFY(scene.shown(QStringLiteral("asset-history-1")));
            QVERIFY(scene.click(QStringLiteral("asset-history-0")));
            QCOMPARE(byUrl.validSelection(), 0);
            QVERIFY(fakes.restores.isEmpty());
        }
        // Entry 101 has a picture and entry 102 an empty URL. The pair covers a version that can
        // be restored and one that is listed but disabled.
        asset.historyEntries = {AssetHistoryEntry{101, 2, {sceneImage}, {}, 1, 0, 0},
                                AssetHistoryEntry{102, 1, {QString()}, {}, 1, 0, 0}};
        asset.currentImageId = 101;
        {
            AssetDetailPanel byEntry(asset, viewState(), fakes.callbacks());
            QuickScene scene;
            QVERIFY(loadDetail(scene, &byEntry, {1440, 900}));
            byEntry.toggleHistory();
            scene.frames();
            QVERIFY(scene.shown(QStringLiteral("scene-version-101")));
            QVERIFY(!scene.item(QStringLiteral("scene-version-102"))->isEnabled()); // no URL
            QVERIFY(scene.click(QStringLiteral("scene-version-101")));              // the current entry restores too
            QTRY_COMPARE(fakes.restores, QList<qint64>{101});
            QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
        }
    }

    void generateButtonByPrice_data() {
        QTest::addColumn<bool>("narrow");
        QTest::newRow("wide") << false;
        QTest::newRow("narrow") << true;
    }
    void generateButtonByPrice() {
        QFETCH(bool, narrow);
        ViewFakes fakes;
        AssetDetailPanel panel(viewAsset(), viewState(), fakes.callbacks());
        QuickScene scene;
        QVERIFY(loadDetail(scene, &panel, narrow ? QSize(390, 844) : QSize(1440, 900)));
        // The second argument decides whether the price can be paid. With false the label says the
        // credits are short, and the click that follows must not reach onGenerate: a disabled look
        // alone isn't enough for an action that costs something.
        panel.setMainQuote(QuoteProviderState{test::assetDetailSession(QStringLiteral("12"), false), false, false});
        scene.frames();
        QQuickItem* button = scene.item(QStringLiteral("asset-detail-generate"));
        QVERIFY(button);
        QCOMPARE(panel.generateLabel(), QStringLiteral("生图  积分不足"));
        QVERIFY(!button->isEnabled());
        scene.click(button);
        QCOMPARE(fakes.generated, 0);
        // The same button item is kept from before, so this also checks that a new quote updates
        // the existing button through its bindings.
        panel.setMainQuote(QuoteProviderState{test::assetDetailSession(QStringLiteral("12"), true), false, false});
        scene.frames();
        QVERIFY(button->isEnabled());
        scene.click(button);
        QCOMPARE(fakes.generated, 1);
    }

    // Each slot's regenerate button tells that slot's own price, whichever slot is selected.
    void eachSlotTellsItsOwnPrice() {
        ViewFakes fakes;
        AssetDetailPanel panel(viewAsset(WorkbenchAssetKind::character), viewState(4), fakes.callbacks());
        QuickScene scene;
        QVERIFY(loadDetail(scene, &panel, QSize(1440, 900)));
        // The general regenerate quote is set to 8 as well, the price of the first slot. A tile
        // that showed this one instead of its own would pass for grid 1 and fail for grids 2 to 4,
        // where 16, 24 and 32 are expected.
        panel.setRegenerateQuote(QuoteProviderState{test::assetDetailSession(QStringLiteral("8")), false, false});
        const QStringList prices = {QStringLiteral("8"), QStringLiteral("16"), QStringLiteral("24"),
                                    QStringLiteral("32")};
        // Slot quotes are stored by position from 0, while the buttons are named by grid from 1:
        // the quote at position 2 is the 24 shown on grid 3.
        for (int position = 0; position < prices.size(); ++position)
            panel.setSlotQuote(position,
                               QuoteProviderState{test::assetDetailSession(prices.at(position)), false, false});
        scene.frames();
        for (int grid = 1; grid <= prices.size(); ++grid) {
            QQuickItem* regenerate = scene.item(QStringLiteral("asset-grid-regenerate-%1").arg(grid));
            QVERIFY2(regenerate, qPrintable(QString::number(grid)));
            // The expected text comes from the same label function the application has, so this
            // test covers which quote reaches which button and leaves the wording free to change.
            const QString expected = assetDetailRegenerateLabel(
                true, QuoteProviderState{test::assetDetailSession(prices.at(grid - 1)), false, false});
            QCOMPARE(regenerate->property("tooltip").toString(), expected);
        }
    }

    void aLongDescriptionIsNotCutWhenShown_data() {
        QTest::addColumn<bool>("narrow");
        QTest::newRow("wide") << false;
        QTest::newRow("narrow") << true;
    }
    void aLongDescriptionIsNotCutWhenShown() {
        QFETCH(bool, narrow);
        ViewFakes fakes;
        WorkbenchV2Asset asset = viewAsset();
        // 400 copies of one character and a distinct last one, 401 in all against a limit of 300.
        // The last character is the marker: if the text is cut anywhere on its way through the
        // editor, the endsWith check fails.
        asset.promptText = QString(400, QChar(0x5149)) + QStringLiteral("尾");
        AssetDetailPanel panel(asset, viewState(), fakes.callbacks());
        const QString block = panel.descriptionInput()->text();
        QVERIFY(block.size() > 400);
        QuickScene scene;
        QVERIFY(loadDetail(scene, &panel, narrow ? QSize(390, 844) : QSize(1440, 900)));
        scene.frames();
        // The stored prompt is what the next image action sends: showing it must not shorten it.
        QCOMPARE(panel.descriptionInput()->text(), block);
        QVERIFY(panel.editedAsset(QString()).promptText.endsWith(QStringLiteral("尾")));
        // The counter reports the true length even over the limit, so a 401-character text would
        // read "401/300" and not "300/300".
        QCOMPARE(panel.descriptionCounter(), QString::number(block.size()) + QStringLiteral("/300"));
        // Typing at its end cannot lengthen a text over the limit.
        QQuickItem* input = scene.item(QStringLiteral("asset-detail-prompt-input"));
        QVERIFY(input);
        // The named input is a wrapper; the real text editor sits inside it. Focus and cursor
        // position have to be set on the inner item for the key press to land at the end of the
        // text.
        auto* editor = input->findChild<QQuickItem*>(QStringLiteral("app-text-input-editor"));
        QVERIFY(editor);
        editor->forceActiveFocus();
        editor->setProperty("cursorPosition", block.size());
        scene.key(Qt::Key_A);
        QCOMPARE(panel.descriptionInput()->text(), block);
    }

    void theDescriptionFollowsAnAppliedAssetAfterACutKeystroke() {
        ViewFakes fakes;
        AssetDetailPanel panel(viewAsset(), viewState(), fakes.callbacks());
        QuickScene scene;
        QVERIFY(loadDetail(scene, &panel, {1440, 900}));
        QQuickItem* input = scene.item(QStringLiteral("asset-detail-prompt-input"));
        QVERIFY(input);
        auto* editor = input->findChild<QQuickItem*>(QStringLiteral("app-text-input-editor"));
        QVERIFY(editor);
        // Exactly the limit, so one more character is one too many. The refused keystroke is the
        // point of the setup: it makes the editor and the panel's input disagree for a moment,
        // after which they must still follow each other.
        const QString full(300, QChar(0x5149));
        panel.descriptionInput()->setText(full);
        scene.frames();
        editor->forceActiveFocus();
        editor->setProperty("cursorPosition", 300);
        scene.key(Qt::Key_A); // at the limit: the keystroke is cut off
        QCOMPARE(panel.descriptionInput()->text(), full);
        // A restored version resets the inputs: the input shows the new text, and the next keystroke edits it.
        WorkbenchV2Asset restored = viewAsset();
        restored.promptText = QStringLiteral("新提示");
        // Checked in both directions after this: the editor must show the text the panel now
        // holds, and a key typed into the editor must arrive in the panel. Testing one of them
        // would miss a link that is broken the other way.
        panel.applyInFull(restored);
        scene.frames();
        const QString block = panel.descriptionInput()->text();
        QCOMPARE(editor->property("text").toString(), block);
        editor->forceActiveFocus();
        editor->setProperty("cursorPosition", block.size());
        scene.key(Qt::Key_B);
        QCOMPARE(panel.descriptionInput()->text(), block + QLatin1Char('b'));
        QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
    }

    void narrowPanelsAndSwitcher() {
        ViewFakes fakes;
        AssetDetailPanel panel(viewAsset(), viewState(10), fakes.callbacks());
        QuickScene scene;
        QVERIFY2(loadDetail(scene, &panel, {390, 844}), qPrintable(scene.warnings().join('\n')));
        QVERIFY(scene.shown(QStringLiteral("asset-detail-mobile-editor-panel")));
        // Three of the four slots of viewAsset have a picture, and the empty third one isn't
        // counted.
        QCOMPARE(scene.item(QStringLiteral("asset-detail-mobile-candidate-count"))->property("text").toString(),
                 QStringLiteral("3 张可选"));
        QVERIFY(scene.click(QStringLiteral("asset-detail-mobile-tab-1")));
        QVERIFY(scene.shown(QStringLiteral("asset-detail-mobile-version-panel")));
        QVERIFY(scene.shown(QStringLiteral("asset-detail-mobile-versions-empty")));
        QVERIFY(!scene.shown(QStringLiteral("asset-detail-mobile-navigator-list")));
        QVERIFY(scene.click(QStringLiteral("asset-detail-mobile-navigator-trigger")));
        QQuickItem* list = scene.item(QStringLiteral("asset-detail-mobile-navigator-list"));
        QVERIFY(list && list->isVisible());
        QCOMPARE(list->height(), 168.0); // eleven assets scroll inside 168 pixels
        // The asset on show has its own row in the list, disabled, as there is nothing to switch
        // to. The row for id 100 is the first of the ten copies and can be tapped.
        QVERIFY(!scene.item(QStringLiteral("asset-detail-mobile-navigator-item-41"))->isEnabled());
        QVERIFY(scene.click(QStringLiteral("asset-detail-mobile-navigator-item-100")));
        QTRY_COMPARE(panel.workingAsset().id, QStringLiteral("100"));
        // The hero of an asset whose selection lies outside its slots shows position 0.
        QCOMPARE(panel.heroGrid(), 1);
        QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
    }

    // The narrow hero's picture is clipped to its rounded frame: each corner pixel shows the page behind it, the
    // middle the picture.
    void theNarrowHeroCornersAreRounded() {
        ViewFakes fakes;
        AssetDetailPanel panel(viewAsset(), viewState(), fakes.callbacks());
        QuickScene scene;
        QVERIFY(loadDetail(scene, &panel, {390, 844}));
        QQuickItem* hero = scene.item(QStringLiteral("asset-detail-mobile-hero"));
        QQuickItem* caps = scene.item(QStringLiteral("asset-detail-mobile-hero-corners-top"));
        QVERIFY(hero && caps);
        // The back button's tip opens below it, over the hero's corner, once the pointer has rested on the button
        // for a while in real time: nothing here is under the pointer.
        QVERIFY(!scene.item(QStringLiteral("asset-detail-back"))->property("hovered").toBool());
        // True once a visible picture inside the hero has status 1, which is Image.Ready in QML.
        // Hidden pictures are skipped, since one of them being loaded says nothing about what the
        // grab will contain.
        const auto ready = [&] {
            for (QQuickItem* picture : hero->findChildren<QQuickItem*>(QStringLiteral("app-image-picture")))
                if (picture->isVisible() && picture->property("status").toInt() == 1)
                    return true;
            return false;
        };
        QTRY_VERIFY(ready());
        scene.frames();
        const QImage shot = scene.window()->grabWindow();
        // The expected corner colour is read from the corner pieces themselves, so a change of
        // theme doesn't break the test.
        const QColor backdrop = caps->property("color").value<QColor>();
        // Each colour channel may differ by up to 5, which leaves room for blending at the rounded
        // edge. A difference of 6 in any channel counts as another colour.
        const auto near = [](QColor a, QColor b) {
            return std::abs(a.red() - b.red()) < 6 && std::abs(a.green() - b.green()) < 6 &&
                   std::abs(a.blue() - b.blue()) < 6;
        };
        // Scene coordinates are used directly as pixel positions in the grabbed image, which holds
        // at a device pixel ratio of 1. The offsets stay inside the hero: its last column is at
        // width - 1, as `width` itself would already be the pixel beside it.
        const QPointF origin = hero->mapToScene(QPointF(0, 0));
        for (const QPointF& at : {QPointF(0.5, 0.5), QPointF(hero->width() - 1, 0.5), QPointF(0.5, hero->height() - 1),
                                  QPointF(hero->width() - 1, hero->height() - 1)}) {
            const QColor corner = shot.pixelColor((origin + at).toPoint());
            QVERIFY2(near(corner, backdrop), qPrintable(corner.name() + " " + backdrop.name()));
        }
        // The counterpart to the corner checks. If no picture were drawn, the corners would match
        // the backdrop as well, so the middle has to differ from it.
        const QColor inside = shot.pixelColor((origin + QPointF(hero->width() / 2, hero->height() / 2)).toPoint());
        QVERIFY2(!near(inside, backdrop), qPrintable(inside.name()));
        QVERIFY(!scene.save(QStringLiteral("asset-detail-narrow-hero.png")).isEmpty());
    }

    // An asset with an id, a kind and a name but no pictures; its id 60 isn't in the state's list
    // either. The layout must still load, with full screen and regeneration of the main image not
    // available.
    void narrowHeroWithoutImages() {
        ViewFakes fakes;
        WorkbenchV2Asset blank;
        blank.id = QStringLiteral("60");
        blank.kind = WorkbenchAssetKind::scene;
        blank.name = QStringLiteral("雨巷");
        AssetDetailPanel panel(blank, viewState(), fakes.callbacks());
        QuickScene scene;
        QVERIFY(loadDetail(scene, &panel, {390, 844}));
        QVERIFY(!actionable(scene, QStringLiteral("asset-detail-mobile-fullscreen")));
        QVERIFY(!actionable(scene, QStringLiteral("asset-detail-mobile-regenerate-1")));
        QCOMPARE(scene.item(QStringLiteral("asset-detail-mobile-candidate-count"))->property("text").toString(),
                 QStringLiteral("0 张可选"));
        // The nine candidate places exist even with nothing to fill them, and each is disabled.
        // The items are used without a null check, so a change that stops building empty places
        // has to change this loop too.
        for (int i = 0; i < 9; ++i)
            QVERIFY(!scene.item(QStringLiteral("asset-detail-mobile-candidate-%1").arg(i))->isEnabled());
    }

    void keyboardConfirmsFirstThenCloses() {
        ViewFakes fakes;
        AssetDetailPanel panel(viewAsset(), viewState(), fakes.callbacks());
        // Without a price that can be paid the generate button may refuse the press, so the quote
        // is set before Enter is tried.
        panel.setMainQuote(QuoteProviderState{test::assetDetailSession(QStringLiteral("12")), false, false});
        QuickScene scene;
        QVERIFY(loadDetail(scene, &panel, {1440, 900}));
        // Focus goes to the dialog's outermost item, so the keys reach the dialog's own handling
        // and not a text field or a button that happens to have focus.
        scene.item(QStringLiteral("asset-detail-route"))->forceActiveFocus();
        scene.key(Qt::Key_Return);
        QCOMPARE(fakes.generated, 1); // Enter presses "生图"
        scene.click(QStringLiteral("asset-grid-regenerate-3"));
        QVERIFY(panel.confirming());
        QVERIFY(scene.object(QStringLiteral("asset-detail-confirm")));
        // The first Escape answers the question and nothing more: the dialog stays open and no
        // regeneration is sent. After the focus is put back, the second one closes the dialog at
        // once, as no text was edited.
        scene.key(Qt::Key_Escape);
        QTRY_VERIFY(!panel.confirming());
        QVERIFY(panel.isOpen());
        QVERIFY(fakes.regenerations.isEmpty());
        scene.item(QStringLiteral("asset-detail-route"))->forceActiveFocus();
        scene.key(Qt::Key_Escape);
        QVERIFY(!panel.isOpen());
    }

    // Enter inside the name or the description types there: it neither starts the paid "生图" nor closes the
    // dialog; Escape with an edited name asks before the edit is dropped.
    void enterInATextFieldStaysInIt_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("field");
        QTest::newRow("wide name") << QSize(1440, 900) << "asset-detail-title-name-input";
        QTest::newRow("wide description") << QSize(1440, 900) << "asset-detail-prompt-input";
        QTest::newRow("narrow name") << QSize(420, 860) << "asset-detail-title-name-input";
    }
    void enterInATextFieldStaysInIt() {
        QFETCH(QSize, size);
        QFETCH(QString, field);
        ViewFakes fakes;
        AssetDetailPanel panel(viewAsset(), viewState(), fakes.callbacks());
        // The price makes generating possible, as in the keyboard test above where the same quote
        // lets Enter generate. An Enter leaking out of the field would therefore raise the count,
        // and the zero below means something.
        panel.setMainQuote(QuoteProviderState{test::assetDetailSession(QStringLiteral("12")), false, false});
        QuickScene scene;
        QVERIFY(loadDetail(scene, &panel, size));
        QQuickItem* input = scene.item(field);
        QVERIFY(input);
        input->forceActiveFocus();
        QVERIFY(input->hasActiveFocus());
        // Qt reports the main Return key and the keypad's Enter as two different keys, so both are
        // pressed.
        scene.key(Qt::Key_Return);
        scene.key(Qt::Key_Enter);
        QCOMPARE(fakes.generated, 0);
        QVERIFY(panel.isOpen());
        QVERIFY(!panel.confirming());
        // The edit is made through the panel and not typed, which is enough for the name to differ
        // from the stored one. Escape then has to open the discard question instead of closing.
        panel.nameInput()->setText(QStringLiteral("改过的名字"));
        input->forceActiveFocus();
        scene.key(Qt::Key_Escape);
        QTRY_VERIFY(panel.confirming());
        QVERIFY(panel.isOpen());
        QCOMPARE(panel.confirmationTitle(), AssetDetailPanel::discardTitle);
    }

    // Covers the two ways a regenerate button can go. Grid 3 asks first and, once confirmed, calls
    // onRegenerateGridCell with 3; grid 1 is the main image and goes straight to onGenerate, which
    // is why the main quote is set before that click.
    void confirmingRegenerationSendsTheGrid() {
        ViewFakes fakes;
        AssetDetailPanel panel(viewAsset(), viewState(), fakes.callbacks());
        QuickScene scene;
        QVERIFY(loadDetail(scene, &panel, {1440, 900}));
        scene.click(QStringLiteral("asset-grid-regenerate-3"));
        QVERIFY(scene.click(QStringLiteral("app-confirm-ok")));
        QTRY_COMPARE(fakes.regenerations, QList<int>{3});
        panel.setMainQuote(QuoteProviderState{test::assetDetailSession(QStringLiteral("12")), false, false});
        scene.click(QStringLiteral("asset-grid-regenerate-1")); // the main image: no question
        QVERIFY(!panel.confirming());
        QCOMPARE(fakes.generated, 1);
    }

    // The dialog closed gives the keyboard back to the control that opened it, with its focus ring where the
    // keyboard had reached it.
    void aClosedDialogGivesTheFocusBack_data() {
        QTest::addColumn<bool>("byKeyboard");
        QTest::newRow("keyboard") << true;
        QTest::newRow("click") << false;
    }
    void aClosedDialogGivesTheFocusBack() {
        QFETCH(bool, byKeyboard);
        ViewFakes fakes;
        // Made on the heap because it is handed to showAssetDetailDialog, and the test doesn't
        // delete it. After close() the test looks at the opener alone and leaves the panel pointer
        // untouched.
        auto* panel = new AssetDetailPanel(viewAsset(WorkbenchAssetKind::character), viewState(), fakes.callbacks());
        QuickScene scene;
        QVERIFY(scene.load(R"(
import QtQuick
import Mozhou.Design
Item {
    AppButton { objectName: "opener"; label: "编辑" }
}
)",
                           {1440, 900}));
        QQuickItem* opener = scene.item(QStringLiteral("opener"));
        QVERIFY(opener);
        // The focus reason decides whether the ring shows: Tab counts as the keyboard, a mouse
        // press doesn't. The same value is expected again after the dialog has closed, so the way
        // back must keep the original reason and not pick one of its own.
        opener->forceActiveFocus(byKeyboard ? Qt::TabFocusReason : Qt::MouseFocusReason);
        QCOMPARE(opener->property("visualFocus").toBool(), byKeyboard);
        QVERIFY(showAssetDetailDialog(scene.root(), panel));
        scene.frames();
        QVERIFY(!opener->hasActiveFocus());
        panel->close();
        QTRY_VERIFY(opener->hasActiveFocus());
        QCOMPARE(opener->property("visualFocus").toBool(), byKeyboard);
    }

    // One walk from the name to the history panel: Tab leaves the multi-line description for the image model button
    // (it types no tab character), and goes on through the generate button and the slot tiles.
    void tabFollowsTheVisualOrder() {
        ViewFakes fakes;
        AssetDetailPanel panel(viewAsset(WorkbenchAssetKind::character), viewState(), fakes.callbacks());
        // The history panel is opened so that its collapse button is part of the walk; it is the
        // last stop the test looks for.
        panel.toggleHistory();
        QuickScene scene;
        QVERIFY(loadDetail(scene, &panel, {1440, 900}));
        const QString description = panel.descriptionInput()->text();
        scene.item(QStringLiteral("asset-detail-title-name-input"))->forceActiveFocus();
        QStringList order{QStringLiteral("asset-detail-title-name-input")};
        // Enough presses to get from the name through all four tiles to the history panel. Adding
        // many focusable controls to the dialog may call for a higher number.
        for (int i = 0; i < 44; ++i) {
            scene.key(Qt::Key_Tab);
            // Focus often lies on an inner item with an "app-" name or none, so this climbs to the
            // nearest ancestor with a name of the dialog's own. Two stops in a row inside one
            // control are noted once.
            for (QQuickItem* each = scene.window()->activeFocusItem(); each; each = each->parentItem())
                if (!each->objectName().isEmpty() && !each->objectName().startsWith(QLatin1String("app-"))) {
                    if (order.last() != each->objectName())
                        order << each->objectName();
                    break;
                }
        }
        const QString seen = order.join(QLatin1Char(','));
        QCOMPARE(panel.descriptionInput()->text(), description);
        QVERIFY2(order.mid(0, 6) ==
                     (QStringList{"asset-detail-title-name-input", "asset-detail-reference", "asset-detail-voice-chip",
                                  "asset-detail-prompt-input", "asset-detail-image-model", "asset-detail-generate"}),
                 qPrintable(seen));
        // Gives the place of the first visit, so focus coming round a second time doesn't matter.
        // A name that wasn't reached gives -1, and a comparison with it on the left then fails.
        const auto at = [&order](const char* name) { return int(order.indexOf(QLatin1String(name))); };
        QVERIFY2(at("asset-grid-select-1") > at("asset-detail-generate"), qPrintable(seen));
        QVERIFY2(at("asset-grid-select-2") > at("asset-grid-download-1"), qPrintable(seen));
        QVERIFY2(at("asset-grid-select-4") > at("asset-grid-select-2"), qPrintable(seen));
        QVERIFY2(at("asset-history-collapse") > at("asset-grid-download-4"), qPrintable(seen));
        // Shift+Tab from the image model button comes back into the description.
        scene.item(QStringLiteral("asset-detail-image-model"))->forceActiveFocus();
        // Qt delivers Shift+Tab as its own key, Key_Backtab, with the Shift modifier set.
        scene.key(Qt::Key_Backtab, Qt::ShiftModifier);
        QVERIFY(scene.item(QStringLiteral("asset-detail-prompt-input"))->hasActiveFocus());
    }

    // The voice list: one row per option; a tap passes that option on and closes the list.
    void voicePickerPassesTheTappedOption() {
        QuickScene scene;
        QVERIFY(scene.load("import QtQuick\nItem { objectName: \"host\" }\n", {390, 844}));
        std::optional<VoiceOption> chosen;
        const QList<VoiceOption> voices{
            VoiceOption{QStringLiteral("1"), QStringLiteral("清风"), QStringLiteral("女/成年"), QString(), QString()},
            VoiceOption{QStringLiteral("2"), QStringLiteral("长河"), QStringLiteral("男/老年"), QString(), QString()}};
        // A QPointer, because the picker may be deleted after the tap: the pointer then turns null
        // and the later check can still read it.
        const QPointer<QQuickItem> picker =
            showVoicePicker(scene.root(), voices, [&chosen](const VoiceOption& v) { chosen = v; });
        QVERIFY2(picker, qPrintable(scene.warnings().join('\n')));
        scene.settle();
        QVERIFY(scene.shown(QStringLiteral("voice-option-1")));
        QVERIFY(scene.click(QStringLiteral("voice-option-2")));
        QVERIFY(chosen);
        QCOMPARE(chosen->name, QStringLiteral("长河"));
        QVERIFY(!picker || !picker->isVisible());
        // Runs pending deleteLater calls now. Without this the closed picker could still be
        // waiting for deletion and be found by the lookup that follows.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!scene.object(QStringLiteral("asset-voice-picker")));
        QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
    }

    void screenshots_data() {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QString>("file");
        QTest::newRow("wide") << QSize(1440, 900) << "asset-detail-wide-1440x900.png";
        QTest::newRow("compact") << QSize(1199, 800) << "asset-detail-compact-1199x800.png";
        QTest::newRow("1024x700") << QSize(1024, 700) << "asset-detail-1024x700.png";
        QTest::newRow("800x600") << QSize(800, 600) << "asset-detail-800x600.png";
        QTest::newRow("narrow") << QSize(390, 844) << "asset-detail-narrow-390x844.png";
    }
    void screenshots() {
        QFETCH(QSize, window);
        QFETCH(QString, file);
        ViewFakes fakes;
        WorkbenchV2Asset asset = viewAsset(WorkbenchAssetKind::character);
        asset.voiceName = QStringLiteral("清风");
        asset.historyImageUrls = {sceneImage, sceneImage};
        AssetDetailPanel panel(asset, viewState(4), fakes.callbacks());
        panel.setMainQuote(QuoteProviderState{test::assetDetailSession(QStringLiteral("12")), false, false});
        panel.setRegenerateQuote(QuoteProviderState{test::assetDetailSession(QStringLiteral("8")), false, false});
        // Of the sizes in the table, the 1440 one alone is taken with the history panel open; the
        // others show the dialog without it.
        if (window.width() >= 1440)
            panel.toggleHistory();
        QuickScene scene;
        QVERIFY(loadDetail(scene, &panel, window));
        // Pictures decode off the UI thread: wait until the hero (or main image) shows before the picture.
        const QString hero = window.width() < 600 ? QStringLiteral("asset-detail-mobile-hero")
                                                  : QStringLiteral("asset-grid-image-1-") + sceneImage;
        // The wide name contains the picture's URL, so this also confirms that the first tile was
        // built for the asset's main image.
        QVERIFY(scene.item(hero));
        // The main image keeps room for its picture and toolbar however small the wide frame is.
        if (window.width() >= 600) {
            QQuickItem* main = scene.item(QStringLiteral("asset-detail-main-view"));
            QVERIFY(main);
            QVERIFY2(main->width() >= 260, qPrintable(QString::number(main->width())));
        }
        // The lambda is called anew on each try and lets one frame pass first, so loading can go
        // on between tries. Status 2 is Image.Loading in QML: a visible asset image in that state
        // holds the screenshot back, while one that failed to load doesn't. After five seconds the
        // test fails.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&scene] {
                scene.frames(1);
                for (QQuickItem* image : scene.window()->contentItem()->findChildren<QQuickItem*>())
                    if (image->objectName().startsWith(QLatin1String("workbench-asset-image-")) && image->isVisible() &&
                        image->property("status").toInt() == 2)
                        return false;
                return true;
            }(),
            5000);
        const QString path = scene.save(file);
        QVERIFY(!path.isEmpty());
    }
};

// The test class has Q_OBJECT and is defined in a .cpp, so the moc output has to be included here,
// after the class. Without it the meta-object code is missing, and with it the slots QTest runs.
MZ_TEST(AssetDetailViewTest)
#include "AssetDetailViewTest.moc"
