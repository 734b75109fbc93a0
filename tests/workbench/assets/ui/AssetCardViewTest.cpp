// The wide asset cards offscreen on the result board: the queued card, the placeholder, a card that may not be
// edited, and hover.
#include "support/QuickScene.h"
#include "support/TestSupport.h"

#include "AssetsViewSupport.h"

#include "features/workbench/assets/ui/AssetsResultBoardModel.h"
#include "features/workbench/assets/ui/AssetsStepMobileModel.h"

using namespace mz;
using namespace mz::test;

// The cards as the wide result board shows them, over its models.
class AssetCardViewTest : public QObject {
    Q_OBJECT

    std::unique_ptr<AssetsStepMobileModel> m_rows;
    // The board model keeps working on the raw pointer it gets from m_rows, so it is declared
    // after it: members are destroyed in reverse order, and at the end the board goes before the
    // rows. Both are members because the scene still uses the board after fill() has returned.
    std::unique_ptr<AssetsResultBoardModel> m_board;
    // The actions that ran, in call order, as "verb id". The tests compare slices of it, so an
    // unexpected extra call shows up as well as a missing one.
    QStringList m_events;

    // Loads one asset per state into the board: id 1 queued, a placeholder prop, and a finished
    // scene with a picture. The two modes differ in scriptLocked alone, so what changes between
    // the tests comes from that flag.
    void fill(bool editable, QuickScene& scene) {
        m_events.clear();
        m_rows = std::make_unique<AssetsStepMobileModel>();
        m_board = std::make_unique<AssetsResultBoardModel>(m_rows.get());
        AssetsStepBundle b;
        b.view.projectId = 7;
        b.view.currentScriptCopyId = 31;
        b.view.scriptLocked = !editable;
        WorkbenchV2Asset queued = assetsViewAsset("1", WorkbenchAssetKind::character, "沈月");
        WorkbenchV2Asset pending = assetsViewAsset("pending-prop-9", WorkbenchAssetKind::prop, "新道具");
        pending.isPending = true;
        WorkbenchV2Asset done =
            assetsViewAsset("3", WorkbenchAssetKind::scene, "古镇", "assets/images/home/RNU9LFV.png", "READY");
        b.view.characters = {queued};
        b.view.scenes = {done};
        b.view.props = {pending};
        // The counts are set along with the lists because a section whose count is 0 shows no
        // cards, even if its list holds some.
        b.view.characterCount = 1;
        b.view.sceneCount = 1;
        b.view.propCount = 1;
        // An asset counts as queued by having its id in this list; nothing on the asset itself
        // says so.
        b.view.imageQueuedIds = {QStringLiteral("1")};
        b.actions.cancelQueuedImageGeneration = [this](const WorkbenchV2Asset& a) {
            m_events.append("cancel " + a.id);
        };
        b.references.forward = [this](QObject*, const WorkbenchV2Asset& a) { m_events.append("edit " + a.id); };
        b.actions.deleteAsset = [this](const WorkbenchV2Asset& a) { m_events.append("delete " + a.id); };
        // The bundle goes into the rows model, and the board model reads it from there. It is set
        // before the scene loads, so the cards are there from the first layout.
        m_rows->setBundle(b);
        // The board's list creates only the rows near the visible part, so the window is tall
        // enough for the cards of all three sections to exist without scrolling.
        QVERIFY2(scene.load(assetsResultBoardScene, {1000, 1400}, {{"model", QVariant::fromValue(m_board.get())}}),
                 qPrintable(scene.warnings().join('\n')));
    }

private slots:
    void theCardsShowTheirStates() {
        QuickScene scene;
        fill(true, scene);
        QCOMPARE(scene.item("workbench-asset-card-1")->size(), QSizeF(224, 233));
        // Three sources lead to the three labels: the queued id list for card 1, isPending for the
        // placeholder, and the finished asset's own image and status for card 3.
        QCOMPARE(scene.item("workbench-asset-status-1")->property("label").toString(), QStringLiteral("排队中"));
        QCOMPARE(scene.item("workbench-asset-status-pending-prop-9")->property("label").toString(),
                 QStringLiteral("生成中"));
        QCOMPARE(scene.item("workbench-asset-status-3")->property("label").toString(), QStringLiteral("已生成"));
        // The image item's name contains the asset id and the image path, so finding it also
        // proves which picture the card was given.
        QVERIFY(scene.item("workbench-asset-card-image-3-assets/images/home/RNU9LFV.png"));
        // The description shows without the spaces around it.
        QCOMPARE(scene.item("workbench-asset-description-3")->property("text").toString(), QStringLiteral("描述古镇"));
        // Queued: cancel, no scrim, edit and delete disabled, and it opens.
        QVERIFY(scene.shown("workbench-asset-cancel-queued-1"));
        QVERIFY(!scene.shown("workbench-asset-generating-1"));
        // On an editable step the buttons of a busy card lose their action; on a locked step they
        // are not shown at all, which the next test checks.
        QVERIFY(!scene.item("workbench-asset-edit-1")->property("hasAction").toBool());
        QVERIFY(!scene.item("workbench-asset-delete-1")->property("hasAction").toBool());
        scene.click("workbench-asset-cancel-queued-1");
        QCOMPARE(m_events, QStringList{"cancel 1"});
        // The placeholder: scrim, nothing opens, no edit or delete.
        QVERIFY(scene.shown("workbench-asset-generating-pending-prop-9"));
        QVERIFY(!scene.item("workbench-asset-edit-pending-prop-9")->property("hasAction").toBool());
        scene.click("workbench-asset-card-pending-prop-9");
        // The size is still 1, so the click on the placeholder ran neither edit nor delete. The
        // closed confirmation rules out a delete that is merely waiting for an answer.
        QCOMPARE(m_events.size(), 1);
        QVERIFY(!m_board->confirmOpen());
        // The finished card opens its picture, edits and asks before it deletes.
        scene.click("workbench-asset-card-3");
        QTRY_VERIFY(scene.item("workbench-asset-fullscreen-image-3"));
        scene.key(Qt::Key_Escape);
        // The preview has to be gone before the next clicks, which are meant for the buttons of
        // the card beneath it.
        QTRY_VERIFY(!scene.item("workbench-asset-fullscreen-image-3"));
        scene.click("workbench-asset-edit-3");
        // mid(1) skips "cancel 1" from above; the delete check further down uses mid(2) to skip
        // "edit 3" too.
        QCOMPARE(m_events.mid(1), QStringList{"edit 3"});
        scene.click("workbench-asset-delete-3");
        QTRY_VERIFY(m_board->confirmOpen());
        // The question is answered on the model, without the dialog's buttons; the board's own
        // test presses those.
        m_board->answerConfirm(true);
        QTRY_COMPARE(m_events.mid(2), QStringList{"delete 3"});
        QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
    }

    void aCardThatMayNotBeEditedKeepsItsChipScrimAndCancel() {
        QuickScene scene;
        fill(false, scene);
        QVERIFY(!scene.shown("workbench-asset-edit-3"));
        QVERIFY(!scene.shown("workbench-asset-delete-3"));
        QVERIFY(scene.shown("workbench-asset-status-3"));
        QVERIFY(scene.shown("workbench-asset-generating-pending-prop-9"));
        QVERIFY(scene.shown("workbench-asset-cancel-queued-1"));
    }

    void hoverShadesTheCardAndGildsItsBorder() {
        QuickScene scene;
        fill(true, scene);
        QQuickItem* shade = scene.item("workbench-asset-hover-shade-3");
        QQuickItem* frame = scene.item("workbench-asset-frame-3");
        // The resting values are read first, so the values after the hover are known to be a
        // change and not the card's normal look.
        QCOMPARE(shade->opacity(), 0.0);
        QCOMPARE(scene.item("workbench-asset-actions-3")->opacity(), 0.74);
        scene.hover(scene.item("workbench-asset-card-3"));
        QCOMPARE(shade->opacity(), 0.36);
        QCOMPARE(scene.item("workbench-asset-actions-3")->opacity(), 1.0);
        // A rectangle's border is a grouped property: reading "border" gives an object, and the
        // colour is a property of that object.
        QCOMPARE(frame->property("border").value<QObject*>()->property("color").value<QColor>(), QColor("#C9A56A"));
        // The picture is saved for a person to look at; the test checks only that save() gave back
        // a non-empty result.
        QVERIFY(!scene.save(QStringLiteral("asset-cards-hover.png")).isEmpty());
    }

    // The picture's top corners are rounded with its frame: the corner pixel shows what is behind the card, a
    // pixel inside the radius's reach the picture, and the frame's edge shows beside the picture.
    void thePictureTopCornersAreRounded() {
        QuickScene scene;
        fill(true, scene);
        QQuickItem* card = scene.item("workbench-asset-card-surface-3");
        QQuickItem* caps = scene.item("workbench-asset-corners-3");
        QVERIFY(card && caps);
        QQuickItem* image = scene.item("workbench-asset-card-image-3-assets/images/home/RNU9LFV.png");
        QVERIFY(image);
        // Ready means that at least one picture inside the image item reports status 1. No picture
        // at all counts as not ready, so the grab below cannot run before the picture item exists.
        const auto ready = [&] {
            for (QQuickItem* picture : image->findChildren<QQuickItem*>(QStringLiteral("app-image-picture")))
                if (picture->property("status").toInt() == 1)
                    return true;
            return false;
        };
        QTRY_VERIFY(ready());
        // A ready picture still has to be painted; without these frames the grab could show the
        // card before it.
        scene.frames();
        const QImage shot = scene.window()->grabWindow();
        // Scene coordinates are used directly as pixel positions in the grabbed image, which holds
        // while one scene unit is one pixel.
        const QPointF origin = card->mapToScene(QPointF(0, 0));
        // The expected corner colour is read from the item that draws the corners, so a change of
        // the backdrop does not need a new number here.
        const QColor backdrop = caps->property("color").value<QColor>();
        // Allows a difference of up to 5 per channel: a red of 60 matches 65 but not 66. Drawn
        // colours can be slightly off the nominal ones.
        const auto near = [](QColor a, QColor b) {
            return std::abs(a.red() - b.red()) < 6 && std::abs(a.green() - b.green()) < 6 &&
                   std::abs(a.blue() - b.blue()) < 6;
        };
        // toPoint() rounds, so with a whole-number origin the sample lies one pixel in from the
        // top and left edges: origin (20, 40) gives (21, 41). The other corner is read at width -
        // 1, which is 223 units from the left of a 224 wide card.
        const QColor corner = shot.pixelColor((origin + QPointF(0.5, 0.5)).toPoint());
        const QColor otherCorner = shot.pixelColor((origin + QPointF(card->width() - 1, 0.5)).toPoint());
        QVERIFY2(near(corner, backdrop), qPrintable(corner.name() + " " + backdrop.name()));
        QVERIFY2(near(otherCorner, backdrop), qPrintable(otherCorner.name()));
        // The middle of the card, 30 units down, must differ from the backdrop; otherwise a
        // picture that was not drawn at all would pass the two corner checks.
        const QColor inside = shot.pixelColor((origin + QPointF(card->width() / 2, 30)).toPoint());
        QVERIFY2(!near(inside, backdrop), qPrintable(inside.name()));
        // Nothing has been hovered here, so the left edge has the border's resting colour and not
        // the gold of the hover test.
        const QColor edge = shot.pixelColor((origin + QPointF(0, 60)).toPoint());
        QVERIFY2(near(edge, QColor("#3C372E")), qPrintable(edge.name()));
        QVERIFY(!scene.save(QStringLiteral("asset-card-corners.png")).isEmpty());
    }

    // A wide section with no assets shows "暂无内容" beside its buttons; the one-click button follows its flag;
    // neither button shows when the step may not be edited.
    void aWideSectionWithoutAssetsSaysSo_data() {
        QTest::addColumn<bool>("editable");
        QTest::addColumn<bool>("canRegenerate");
        QTest::newRow("editable, may not regenerate") << true << false;
        QTest::newRow("editable, may regenerate") << true << true;
        // canRegenerate stays true here on purpose: the button is hidden by the lock, while its
        // hasAction still follows the flag.
        QTest::newRow("locked") << false << true;
    }
    void aWideSectionWithoutAssetsSaysSo() {
        QFETCH(bool, editable);
        QFETCH(bool, canRegenerate);
        QuickScene scene;
        QVERIFY(
            scene.load(assetsKindSectionScene, {800, 300}, {{"editable", editable}, {"canRegenerate", canRegenerate}}));
        QVERIFY(scene.shown("workbench-assets-section-prop-empty"));
        // Showing the two buttons depends on editable alone. With "editable, may not regenerate"
        // the one-click button is visible but has no action.
        QCOMPARE(scene.shown("workbench-assets-section-prop-add"), editable);
        QCOMPARE(scene.shown("workbench-assets-section-prop-generate"), editable);
        QCOMPARE(scene.item("workbench-assets-section-prop-generate")->property("hasAction").toBool(), canRegenerate);
    }
};

MZ_TEST(AssetCardViewTest)
#include "AssetCardViewTest.moc"
