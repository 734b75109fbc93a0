// The wide result board offscreen over its model and the narrow page's rows: the three kind sections in order with
// their titles, counts and cards, the one-click label without a quote, a card's preview, edit (the asset detail
// through the forward callback) and delete (asked first; deleted only when confirmed while shown and editable).
#include "support/QuickScene.h"
#include "support/TestSupport.h"

#include "AssetsViewSupport.h"

#include "features/workbench/assets/ui/AssetsResultBoardModel.h"
#include "features/workbench/assets/ui/AssetsStepMobileModel.h"

using namespace mz;
using namespace mz::test;

class AssetsResultBoardViewTest : public QObject {
    Q_OBJECT

    QStringList m_forwarded;
    QStringList m_deleted;
    QStringList m_cancelled;

    AssetsStepBundle bundle(bool locked = false) {
        AssetsStepBundle b;
        b.view.projectId = 7;
        b.view.currentScriptCopyId = 31;
        WorkbenchV2Asset hero =
            assetsViewAsset("11", WorkbenchAssetKind::character, "林风", "assets/images/home/RNU9LFV.png");
        WorkbenchV2Asset queued = assetsViewAsset("12", WorkbenchAssetKind::character, "沈月", {}, "queued");
        WorkbenchV2Asset pending = assetsViewAsset("pending-character-1", WorkbenchAssetKind::character, "新角色");
        pending.isPending = true;
        b.view.characters = {hero, queued, pending};
        b.view.scenes = {assetsViewAsset("21", WorkbenchAssetKind::scene, "“古镇”", {}, "failed")};
        b.view.characterCount = 3;
        b.view.sceneCount = 1;
        b.view.propCount = 0;
        b.view.imageQueuedIds = {QStringLiteral("12")};
        b.view.scriptLocked = locked;
        b.actions.cancelQueuedImageGeneration = [this](const WorkbenchV2Asset& a) { m_cancelled.append(a.id); };
        b.actions.deleteAsset = [this](const WorkbenchV2Asset& a) {
            m_deleted.append(a.id + QLatin1Char('/') + a.name);
        };
        b.references.forward = [this](QObject* context, const WorkbenchV2Asset& a) {
            m_forwarded.append(a.id + QLatin1Char('@') + (context ? context->objectName() : QStringLiteral("none")));
        };
        return b;
    }
    static QString text(QuickScene& scene, const QString& name) {
        QQuickItem* found = scene.item(name);
        return found ? found->property("text").toString() : QStringLiteral("<missing %1>").arg(name);
    }
    static QQuickItem* within(QQuickItem* root, const QString& name) {
        if (!root)
            return nullptr;
        if (root->objectName() == name)
            return root;
        for (QQuickItem* child : root->childItems())
            if (QQuickItem* found = within(child, name))
                return found;
        return nullptr;
    }

private slots:
    void init() {
        m_forwarded.clear();
        m_deleted.clear();
        m_cancelled.clear();
    }

    // Characters, scenes, props top to bottom; each section holds its own kind's cards at 224 x 233; a kind without
    // assets shows "暂无内容" and "当前无资产"; without a watched kind quote the one-click button does not act.
    void theThreeSectionsShowTheirKindsCards() {
        QuickScene scene;
        AssetsStepMobileModel rows;
        AssetsResultBoardModel model(&rows);
        rows.setBundle(bundle());
        QVERIFY2(scene.load(assetsResultBoardScene, {760, 1100}, {{"model", QVariant::fromValue(&model)}}),
                 qPrintable(scene.warnings().join('\n')));
        QQuickItem* characters = scene.item("workbench-assets-section-characters");
        QQuickItem* scenes = scene.item("workbench-assets-section-scenes");
        QQuickItem* props = scene.item("workbench-assets-section-props");
        QVERIFY(characters && scenes && props);
        const auto top = [](QQuickItem* item) { return item->mapToScene({0, 0}).y(); };
        QVERIFY(top(characters) < top(scenes));
        QVERIFY(top(scenes) < top(props));
        QCOMPARE(characters->property("title").toString(), QStringLiteral("人物列表"));
        QCOMPARE(scenes->property("title").toString(), QStringLiteral("场景列表"));
        QCOMPARE(props->property("title").toString(), QStringLiteral("道具列表"));
        for (const char* id : {"11", "12", "pending-character-1"}) {
            QQuickItem* card = within(characters, QStringLiteral("workbench-asset-card-") + id);
            QVERIFY2(card && card->isVisible(), id);
            QCOMPARE(card->size(), QSizeF(224, 233));
        }
        QVERIFY(within(scenes, QStringLiteral("workbench-asset-card-21")));
        QVERIFY(!within(characters, QStringLiteral("workbench-asset-card-21")));
        QVERIFY(!scene.shown("workbench-assets-section-character-empty"));
        QVERIFY(scene.shown("workbench-assets-section-prop-empty"));
        const auto generate = [&](const char* kind) {
            QQuickItem* button = scene.item(QStringLiteral("workbench-assets-section-%1-generate").arg(kind));
            return button->property("label").toString() + QLatin1Char('/') +
                   (button->property("hasAction").toBool() ? QStringLiteral("acts") : QStringLiteral("inert"));
        };
        QCOMPARE(generate("character"), QStringLiteral("一键生成/inert"));
        QCOMPARE(generate("prop"), QStringLiteral("当前无资产/inert"));
        QVERIFY(scene.shown("workbench-assets-section-prop-add"));
        QVERIFY(!scene.save(QStringLiteral("assets-result-board-760.png")).isEmpty());
        QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
    }

    // A card opens the preview only with an image; edit forwards the listed asset with the step's dialog context
    // (a placeholder's does nothing); the queued card's cancel reaches the page's action.
    void aCardOpensEditsAndCancels() {
        QuickScene scene;
        AssetsStepMobileModel rows;
        AssetsResultBoardModel model(&rows);
        rows.setBundle(bundle());
        QVERIFY(scene.load(assetsResultBoardScene, {760, 1100}, {{"model", QVariant::fromValue(&model)}}));
        scene.root()->setObjectName(QStringLiteral("step-context"));
        scene.click("workbench-asset-card-surface-12");
        QVERIFY(!scene.item("workbench-asset-fullscreen-image-12"));
        scene.click("workbench-asset-card-surface-11");
        QVERIFY(scene.item("workbench-asset-fullscreen-image-11"));
        scene.click("workbench-asset-fullscreen-close-11");
        QTRY_VERIFY(!scene.item("workbench-asset-fullscreen-image-11"));
        scene.click("workbench-asset-edit-21");
        model.openDetail(QStringLiteral("pending-character-1"), scene.root());
        model.openDetail(QStringLiteral("99"), scene.root());
        QCOMPARE(m_forwarded, QStringList{QStringLiteral("21@step-context")});
        scene.click("workbench-asset-cancel-queued-12");
        QCOMPARE(m_cancelled, QStringList{QStringLiteral("12")});
        QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
    }

    // The delete asks with the asset's name as stored; only a confirmation while the board is shown and the step is
    // editable deletes, once.
    void aDeleteAsksFirst_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("deleted");
        QTest::newRow("confirmed") << "app-confirm-ok" << QStringList{QStringLiteral("21/“古镇”")};
        QTest::newRow("cancelled") << "app-confirm-cancel" << QStringList{};
        QTest::newRow("board gone first") << "hide" << QStringList{};
        QTest::newRow("storyboards made first") << "lock" << QStringList{};
    }
    void aDeleteAsksFirst() {
        QFETCH(QString, answer);
        QFETCH(QStringList, deleted);
        QuickScene scene;
        AssetsStepMobileModel rows;
        AssetsResultBoardModel model(&rows);
        rows.setBundle(bundle());
        QVERIFY(scene.load(assetsResultBoardScene, {760, 1100}, {{"model", QVariant::fromValue(&model)}}));
        QVERIFY(model.shown());
        scene.click("workbench-asset-delete-21");
        QVERIFY(model.deleteConfirmOpen());
        QVERIFY(scene.object("workbench-assets-delete-confirm"));
        QCOMPARE(scene.object("workbench-assets-delete-confirm")->property("title").toString(),
                 QStringLiteral("确认删除素材？"));
        QCOMPARE(text(scene, "app-confirm-message"),
                 QStringLiteral("删除后将从当前副本中移除““古镇””，此操作不可撤销。"));
        QCOMPARE(scene.item("app-confirm-ok")->property("label").toString(), QStringLiteral("确认删除"));
        QVERIFY(!scene.save(QStringLiteral("assets-result-board-delete.png")).isEmpty());
        QVERIFY(m_deleted.isEmpty());
        if (answer == u"hide") {
            scene.item("board")->setVisible(false);
            scene.frames();
            QVERIFY(!model.deleteConfirmOpen());
            model.answerDelete(true);
        } else if (answer == u"lock") {
            rows.setBundle(bundle(true));
            scene.frames();
            QVERIFY(!model.deleteConfirmOpen());
            model.answerDelete(true);
        } else {
            scene.click(answer);
        }
        QTRY_VERIFY(!scene.object("workbench-assets-delete-confirm"));
        QCOMPARE(m_deleted, deleted);
        QVERIFY(!model.deleteConfirmOpen());
        QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
    }

    // Read-only once storyboards exist: no edit or delete on the cards, no add or one-click buttons, and a delete
    // asked anyway opens nothing.
    void aLockedBoardOnlyShows() {
        QuickScene scene;
        AssetsStepMobileModel rows;
        AssetsResultBoardModel model(&rows);
        rows.setBundle(bundle(true));
        QVERIFY(scene.load(assetsResultBoardScene, {760, 1100}, {{"model", QVariant::fromValue(&model)}}));
        QVERIFY(scene.item("workbench-asset-card-11"));
        QVERIFY(!scene.shown("workbench-asset-delete-11"));
        QVERIFY(!scene.shown("workbench-asset-edit-11"));
        QVERIFY(!scene.shown("workbench-assets-section-character-add"));
        model.askDelete(QStringLiteral("11"));
        QVERIFY(!model.deleteConfirmOpen());
        QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
    }
};

MZ_TEST(AssetsResultBoardViewTest)
#include "AssetsResultBoardViewTest.moc"
