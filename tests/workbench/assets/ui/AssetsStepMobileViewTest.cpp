// The narrow assets page offscreen: counts, sections, numbered rows with subtitles and status icons, the queued and
// busy rows, the full-screen preview (only with an image), the locked page, and the add-asset dialog it opens.
#include "support/QuickScene.h"
#include "support/TestSupport.h"

#include "AssetsViewSupport.h"

#include "features/workbench/assets/ui/AssetUploadFormModel.h"
#include "features/workbench/assets/ui/AssetsStepMobileModel.h"
#include "features/workbench/core/model/AssetKinds.h"

using namespace mz;
using namespace mz::test;

// Loads the narrow page's QML over an AssetsStepMobileModel and checks what a user would meet:
// items are found by object name, their properties read, and clicks and keys sent to them. The
// bundle built here goes into the model before the scene loads, and its callbacks write into the
// members below, so a click is judged by what it left in those records. The tests share the
// records, which init() empties. No test gives the model a scope, so no price arrives by itself;
// the dialog test hands its form a quote directly.
class AssetsStepMobileViewTest : public QObject {
    Q_OBJECT

    QList<QString> m_cancelled;
    // One entry for each creation asked for, as kind|name|description|reference.
    QList<QString> m_created;
    int m_pickerOpens = 0;
    int m_generated = 0;
    QList<int> m_steps;

    // Gives five assets in different states: one with an image, one queued, one failed, one
    // placeholder and one cancelled. Props stay empty, which is what the zero in the section title
    // and in the dialog's header rests on. The callbacks capture this, so they must not be called
    // after the test object is gone.
    AssetsStepBundle bundle(bool locked = false) {
        AssetsStepBundle b;
        b.view.projectId = 7;
        b.view.currentScriptCopyId = 31;
        WorkbenchV2ScriptCopySummary copy;
        copy.scriptCopyId = 31;
        copy.scriptVersion = 4;
        copy.current = true;
        b.view.scriptCopies = {copy};
        WorkbenchV2Asset hero =
            assetsViewAsset("11", WorkbenchAssetKind::character, "林风", "assets/images/home/RNU9LFV.png");
        // The padding must not reach the page: the subtitle of row 11 is expected as 主角 without
        // the spaces.
        hero.category = QStringLiteral(" 主角 ");
        WorkbenchV2Asset queued = assetsViewAsset("12", WorkbenchAssetKind::character, "沈月", {}, "queued");
        b.view.characters = {hero, queued};
        WorkbenchV2Asset town = assetsViewAsset("21", WorkbenchAssetKind::scene, "古镇", {}, "failed");
        // An atmosphere of spaces counts as none: row 21 is expected to show 描述古镇 as its subtitle,
        // not a blank line.
        town.atmosphere = QStringLiteral("  ");
        WorkbenchV2Asset pending = assetsViewAsset("pending-scene-1", WorkbenchAssetKind::scene, "新场景");
        // This flag makes the row a placeholder. No status is given with it, yet the row must read
        // 生成中, carry the scrim and ignore taps.
        pending.isPending = true;
        WorkbenchV2Asset gate = assetsViewAsset("23", WorkbenchAssetKind::scene, "城门", {}, "cancelled");
        b.view.scenes = {town, pending, gate};
        // The counts are set apart from the lists, so adding an asset above means changing its
        // count here as well.
        b.view.sceneCount = 3;
        b.view.characterCount = 2;
        // Asset 12 is marked twice, by its own status and by this set; keep both on the same id
        // when changing the queued row.
        b.view.imageQueuedIds = {QStringLiteral("12")};
        b.view.imageModelLabel = QStringLiteral("即梦 4.0");
        b.view.scriptLocked = locked;
        b.actions.cancelQueuedImageGeneration = [this](const WorkbenchV2Asset& a) { m_cancelled.append(a.id); };
        b.actions.generateStoryboards = [this] { ++m_generated; };
        b.references.openImageModelPicker = [this](QObject*) { ++m_pickerOpens; };
        // Joining the arguments lets one comparison check them all and their order. A reference
        // that was not given is written as "none", which keeps it apart from one given as an empty
        // string.
        b.references.createAssetAndGenerate = [this](WorkbenchAssetKind kind, const QString& name,
                                                     const QString& description, const std::optional<QString>& ref) {
            m_created.append(assetKindValueName(kind) + QLatin1Char('|') + name + QLatin1Char('|') + description +
                             QLatin1Char('|') + ref.value_or(QStringLiteral("none")));
        };
        return b;
    }
    // A missing item gives a text that names it, so the comparison fails with the name of what was
    // not found instead of reading through a null pointer.
    QString text(QuickScene& scene, const QString& name) {
        QQuickItem* found = scene.item(name);
        return found ? found->property("text").toString() : QStringLiteral("<missing %1>").arg(name);
    }

private slots:
    // Qt Test runs this before each test function and each data row. The dialog test needs it: its
    // second row expects exactly one creation and would otherwise still hold the one from the
    // first.
    void init() {
        m_cancelled.clear();
        m_created.clear();
        m_pickerOpens = 0;
        m_generated = 0;
        m_steps.clear();
    }

    void theNarrowPageShowsCountsRowsAndStatuses() {
        QuickScene scene;
        AssetsStepMobileModel model;
        model.setBundle(bundle());
        QVERIFY2(scene.load(assetsMobilePageScene, {599, 1400}, {{"model", QVariant::fromValue(&model)}}),
                 qPrintable(scene.warnings().join('\n')));
        // 2 characters + 3 scenes + 0 props = 5, so the queued, failed, cancelled and placeholder
        // rows are counted too.
        QCOMPARE(text(scene, "workbench-assets-mobile-ready-text"), QStringLiteral("5 个素材已就绪"));
        QCOMPARE(text(scene, "workbench-assets-mobile-section-title-character"), QStringLiteral("人物 2"));
        QCOMPARE(text(scene, "workbench-assets-mobile-section-title-scene"), QStringLiteral("场景 3"));
        QCOMPARE(text(scene, "workbench-assets-mobile-section-title-prop"), QStringLiteral("道具 0"));
        // Sections in the order 人物, 场景, 道具.
        const auto top = [&](const QString& name) { return scene.item(name)->mapToScene({0, 0}).y(); };
        // The tops are compared in scene coordinates, so the order is checked whatever parents the
        // sections have.
        QVERIFY(top("workbench-assets-mobile-section-character") < top("workbench-assets-mobile-section-scene"));
        QVERIFY(top("workbench-assets-mobile-section-scene") < top("workbench-assets-mobile-section-prop"));
        // Numbers start again in each section: 11 and 12 are 01 and 02 of the characters, while 23
        // is 03 because the placeholder before it takes 02 of the scenes.
        QCOMPARE(text(scene, "workbench-asset-row-number-11"), QStringLiteral("01"));
        QCOMPARE(text(scene, "workbench-asset-row-number-12"), QStringLiteral("02"));
        QCOMPARE(text(scene, "workbench-asset-row-number-23"), QStringLiteral("03"));
        QCOMPARE(text(scene, "workbench-asset-row-subtitle-11"), QStringLiteral("主角"));
        QCOMPARE(text(scene, "workbench-asset-row-subtitle-21"), QStringLiteral("描述古镇"));
        // The height of 88 and the gap of 8 make the step of 96 checked below; a change to either
        // moves that number too.
        QCOMPARE(scene.item("workbench-asset-card-11")->height(), 88.0);
        QCOMPARE(scene.item("workbench-asset-card-11")->width(), 599.0 - 32);
        // Rows 8 apart.
        QCOMPARE(top("workbench-asset-card-12") - top("workbench-asset-card-11"), 96.0);
        // Puts label and icon into one text so that both are checked together. Queued, generating
        // and cancelled share the hourglass, so only the label tells those apart.
        const auto status = [&](const QString& id) {
            QQuickItem* pill = scene.item("workbench-asset-row-status-" + id);
            return pill ? pill->property("label").toString() + QLatin1Char('/') + pill->property("icon").toString()
                        : QStringLiteral("<none>");
        };
        QCOMPARE(status("11"), QStringLiteral("已生成/check"));
        QCOMPARE(status("12"), QStringLiteral("排队中/hourglass"));
        QCOMPARE(status("21"), QStringLiteral("生成失败/error_outline"));
        QCOMPARE(status("pending-scene-1"), QStringLiteral("生成中/hourglass"));
        QCOMPARE(status("23"), QStringLiteral("已取消/hourglass"));
        // The queued row: cancel button, no scrim; the placeholder: scrim.
        QVERIFY(scene.shown("workbench-asset-cancel-queued-12"));
        QVERIFY(!scene.shown("workbench-asset-generating-12"));
        QVERIFY(scene.shown("workbench-asset-generating-pending-scene-1"));
        QVERIFY(!scene.shown("workbench-asset-cancel-queued-11"));
        // Editable: add icons and add rows.
        QVERIFY(scene.shown("workbench-assets-mobile-section-add-prop"));
        QVERIFY(scene.item("workbench-assets-mobile-footer"));
        QCOMPARE(text(scene, "workbench-assets-mobile-footer-model-menu-text"), QStringLiteral("图片 即梦 4.0"));
        // Without a scope there is no quote, so the label is the bare one with no price.
        QCOMPARE(scene.item("workbench-assets-next")->property("label").toString(), QStringLiteral("生成分镜"));
        // Checked last, so that QML warnings from anything the test did above also fail it.
        QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
    }

    // No stored picture is compared: the test passes when the page loads at phone size, the
    // picture is saved and QML gives no warnings.
    void theScreenshotAt390() {
        QuickScene scene;
        AssetsStepMobileModel model;
        model.setBundle(bundle());
        QVERIFY(scene.load(assetsMobilePageScene, {390, 844}, {{"model", QVariant::fromValue(&model)}}));
        QVERIFY(!scene.save(QStringLiteral("assets-mobile-390x844.png")).isEmpty());
        QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
    }

    void rowsOpenThePreviewOnlyWithAnImageAndCancelQueued() {
        QuickScene scene;
        AssetsStepMobileModel model;
        model.setBundle(bundle());
        QVERIFY(scene.load(assetsMobilePageScene, {599, 1400}, {{"model", QVariant::fromValue(&model)}}));
        // No main image: nothing opens.
        scene.click("workbench-asset-card-12");
        // Asks for the item itself, not whether it is shown: the preview must not exist at all,
        // even hidden.
        QVERIFY(!scene.item("workbench-asset-fullscreen-image-12"));
        // The placeholder cannot be tapped.
        scene.click("workbench-asset-card-pending-scene-1");
        QVERIFY(!scene.item("workbench-asset-fullscreen-image-pending-scene-1"));
        scene.click("workbench-asset-cancel-queued-12");
        // Exactly one entry, so the earlier taps on rows 12 and pending-scene-1 cancelled nothing.
        // The callback only records and leaves the bundle alone, so the page keeps its rows for
        // the next click.
        QCOMPARE(m_cancelled, QList<QString>{QStringLiteral("12")});
        scene.click("workbench-asset-card-11");
        QQuickItem* image = scene.item("workbench-asset-fullscreen-image-11");
        QVERIFY(image);
        // The preview asks for the original image and fits it whole, without cropping.
        QCOMPARE(image->property("useCase").toString(), QStringLiteral("original"));
        QCOMPARE(image->property("fit").toString(), QStringLiteral("contain"));
        QVERIFY(!scene.save(QStringLiteral("assets-mobile-preview.png")).isEmpty());
        scene.click("workbench-asset-fullscreen-close-11");
        // Polled, since the preview may take some turns of the event loop to go after the click.
        QTRY_VERIFY(!scene.item("workbench-asset-fullscreen-image-11"));
        QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
    }

    void aLockedPageOffersNoAddingAndItsChipDoesNothing() {
        QuickScene scene;
        AssetsStepMobileModel model;
        // Set because the locked page's next button moves to another step instead of generating.
        model.setGoToStep([this](int step) { m_steps.append(step); });
        model.setBundle(bundle(true));
        QVERIFY(scene.load(assetsMobilePageScene, {599, 1400}, {{"model", QVariant::fromValue(&model)}}));
        for (const char* kind : {"character", "scene", "prop"})
            QVERIFY(!scene.shown(QStringLiteral("workbench-assets-mobile-section-add-") + kind));
        QVERIFY(!scene.shown("workbench-assets-mobile-add-row"));
        QCOMPARE(scene.item("workbench-assets-next")->property("label").toString(), QStringLiteral("查看分镜"));
        scene.click("workbench-assets-mobile-footer-model-menu");
        QCOMPARE(m_pickerOpens, 0);
        scene.click("workbench-assets-next");
        // The same button that generates on an editable page must here only go to step 3, once,
        // and start nothing.
        QCOMPARE(m_steps, QList<int>{3});
        QCOMPARE(m_generated, 0);
        // The model refuses by itself when asked directly, so the lock does not rest on the add
        // buttons being hidden.
        QVERIFY(!model.openUploadForm(QStringLiteral("prop")));
    }

    void theChipAndNextRunTheirActions() {
        QuickScene scene;
        AssetsStepMobileModel model;
        model.setBundle(bundle());
        QVERIFY(scene.load(assetsMobilePageScene, {599, 1400}, {{"model", QVariant::fromValue(&model)}}));
        scene.click("workbench-assets-mobile-footer-model-menu");
        QCOMPARE(m_pickerOpens, 1);
        // bundle() gives generateStoryboards but not generateStoryboardsCommand, so the click is
        // expected to run the plain callback, once and without a confirmation.
        scene.click("workbench-assets-next");
        QCOMPARE(m_generated, 1);
    }

    // The dialog's layout by width, its header and labels, and the submit through the page's create action.
    void theAddAssetDialogOpensNarrowOrWideAndSubmits_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("layout");
        // The two widths lie on either side of the change: 839 is the last narrow one, 840 the
        // first wide one. The page behind the dialog is the same scene in both rows.
        QTest::newRow("839 narrow") << 839 << "asset-upload-mobile-layout";
        QTest::newRow("840 wide") << 840 << "asset-upload-dialog";
    }
    void theAddAssetDialogOpensNarrowOrWideAndSubmits() {
        QFETCH(int, width);
        QFETCH(QString, layout);
        QuickScene scene;
        AssetsStepMobileModel model;
        // A title of spaces counts as none, so the dialog's header must fall back to 未命名短剧.
        model.setProjectTitle(QStringLiteral("  "));
        model.setBundle(bundle());
        QVERIFY(scene.load(assetsMobilePageScene, {width, 1000}, {{"model", QVariant::fromValue(&model)}}));
        QQuickItem* scroll = scene.item("workbench-assets-mobile-scroll");
        // Props are the last section, so the list is scrolled to its end (content height less view
        // height) to bring the add button into view. Settling afterwards lets the click meet the
        // button at its new place.
        scroll->setProperty("contentY", scroll->property("contentHeight").toReal() - scroll->height());
        scene.settle();
        scene.click("workbench-assets-mobile-section-add-prop");
        // The model gives the form up once the creation starts, so this pointer must not be used
        // after the last submit below.
        AssetUploadFormModel* form = model.uploadForm();
        QVERIFY(form);
        QVERIFY(scene.item(layout));
        // Looks for the layout of the other row, so that both can never be present at once.
        QVERIFY(!scene.item(layout == u"asset-upload-dialog" ? QStringLiteral("asset-upload-mobile-layout")
                                                             : QStringLiteral("asset-upload-dialog")));
        QCOMPARE(text(scene, "asset-upload-header-title"), QStringLiteral("未命名短剧，共 0 个道具"));
        QCOMPARE(scene.item("asset-upload-title-input")->property("hint").toString(), QStringLiteral("请输入道具标题"));
        QVERIFY(!scene.item("asset-upload-reference-tile")->property("hasAction").toBool());
        // No scope: no quote yet, so the bar is disabled.
        QCOMPARE(scene.item("asset-upload-submit")->property("label").toString(), QStringLiteral("新增道具并生成主图"));
        QVERIFY(!scene.item("asset-upload-submit")->property("hasAction").toBool());
        // Stands in for the answer a scope would bring. From here the bar has its price and its
        // action, so the clicks below reach the form's own check of the title.
        form->setQuote(assetsViewQuote(true));
        scene.settle();
        QCOMPARE(scene.item("asset-upload-submit")->property("label").toString(),
                 QStringLiteral("新增道具并生成主图  消耗40积分"));
        QVERIFY(!scene.save(QStringLiteral("asset-upload-%1.png").arg(width)).isEmpty());
        // A blank title: the error, nothing sent.
        form->titleInput()->setText(QStringLiteral("   "));
        scene.click("asset-upload-submit");
        QCOMPARE(text(scene, "asset-upload-error-text"), QStringLiteral("请输入道具标题"));
        QVERIFY(scene.shown("asset-upload-error-text"));
        QVERIFY(m_created.isEmpty());
        form->titleInput()->setText(QStringLiteral(" 玉佩 "));
        scene.click("asset-upload-description-input");
        // Typed as key events into the field focused by the click, unlike the title, which is set
        // on its input directly. The spaces at both ends must be gone from what is sent.
        for (const char c : QByteArrayLiteral(" jade "))
            QTest::keyClick(scene.window(), c);
        scene.settle();
        scene.click("asset-upload-submit");
        // A single entry shows that the blank attempt sent nothing. Title and description arrive
        // trimmed, and no reference was chosen.
        QCOMPARE(m_created, QList<QString>{QStringLiteral("prop|玉佩|jade|none")});
        // The dialog closed once the creation started.
        QTRY_VERIFY(!scene.item(layout));
        // The view and the model are checked separately: the layout is gone from the scene and the
        // form is gone from the model.
        QVERIFY(!model.uploadForm());
        QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
    }

    void escapeClosesTheAddAssetDialog() {
        QuickScene scene;
        AssetsStepMobileModel model;
        model.setBundle(bundle());
        QVERIFY(scene.load(assetsMobilePageScene, {599, 1000}, {{"model", QVariant::fromValue(&model)}}));
        scene.click("workbench-assets-mobile-section-add-character");
        QVERIFY(model.uploadForm());
        QVERIFY(scene.item("asset-upload-mobile-layout"));
        scene.key(Qt::Key_Escape);
        // Escape has to end the form in the model as well as remove the layout; both are polled
        // because closing may take some turns of the event loop.
        QTRY_VERIFY(!model.uploadForm());
        QTRY_VERIFY(!scene.item("asset-upload-mobile-layout"));
        QVERIFY(m_created.isEmpty());
    }
};

// The class with Q_OBJECT is defined in this .cpp, so its .moc has to be included after it, or the
// meta-object code would be missing at link time.
MZ_TEST(AssetsStepMobileViewTest)
#include "AssetsStepMobileViewTest.moc"
