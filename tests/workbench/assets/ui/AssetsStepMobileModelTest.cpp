// The narrow page's model without a screen: the footer follows the storyboard quote only while the page is shown
// and a scope is given; taking the scope away stops following it. A publish changes the rows of what changed only,
// and the rows it keeps are those a model given the same bundle afresh makes.
#include "support/TestSupport.h"

#include "features/workbench/assets/ui/AssetCollectionRows.h"
#include "features/workbench/assets/ui/AssetsResultBoardModel.h"
#include "features/workbench/assets/ui/AssetsStepMobileModel.h"
#include "features/workbench/operations/pricing/WorkbenchQuoteProviders.h"

#include <QSignalSpy>

using namespace mz;
using namespace mz::test;
using namespace Qt::StringLiterals;

namespace {

AssetsStepBundle assetsMobileModelBundle() {
    AssetsStepBundle b;
    b.view.projectId = 7;
    b.view.currentScriptCopyId = 31;
    WorkbenchV2ScriptCopySummary copy;
    copy.scriptCopyId = 31;
    copy.scriptVersion = 4;
    copy.current = true;
    b.view.scriptCopies = {copy};
    return b;
}

AssetsStepBundle assetsMobileModelRows(const QStringList& ids, const QString& generating = QString(),
                                       const QString& renamed = QString()) {
    AssetsStepBundle b = assetsMobileModelBundle();
    for (const QString& id : ids) {
        WorkbenchV2Asset asset;
        asset.id = id;
        asset.kind = WorkbenchAssetKind::character;
        asset.name = id == renamed ? QStringLiteral("改过的名字") : QStringLiteral("角色 ") + id;
        asset.description = QStringLiteral("描述 ") + id;
        b.view.characters.append(asset);
    }
    if (!generating.isEmpty())
        b.view.imageGeneratingIds.insert(generating);
    return b;
}

// The keys and values of the lists that `model` shows.
QList<KeyedListModel::Row> assetsMobileModelShown(const AssetsStepMobileModel& model) {
    return model.characters()->rows() + model.pageRows()->rows();
}

} // namespace

class AssetsStepMobileModelTest : public QObject {
    Q_OBJECT

private slots:
    void aPublishChangesOnlyWhatChanged_data() {
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QString>("generating");
        QTest::addColumn<QString>("renamed");
        QTest::addColumn<int>("changedRows");
        // The new bundle is the old one with only its markers changed, the asset lists shared (as the workbench
        // state hands on what it did not change), rather than a bundle built anew.
        QTest::addColumn<bool>("handedOn");
        QTest::addColumn<QString>("queued");
        const QStringList ids{u"1"_s, u"2"_s, u"3"_s};
        // One changed character: its row in the kind's list and its row on the page.
        QTest::newRow("one starts generating") << ids << u"2"_s << QString() << 2 << false << QString();
        QTest::newRow("one renamed") << ids << QString() << u"2"_s << 2 << false << QString();
        QTest::newRow("nothing changed") << ids << QString() << QString() << 0 << false << QString();
        QTest::newRow("one starts generating, the list handed on")
            << ids << u"2"_s << QString() << 2 << true << QString();
        QTest::newRow("one queued, the list handed on") << ids << QString() << QString() << 2 << true << u"3"_s;
        QTest::newRow("two marked, the list handed on") << ids << u"1"_s << QString() << 4 << true << u"3"_s;
        QTest::newRow("nothing changed, the list handed on") << ids << QString() << QString() << 0 << true << QString();
        // Rows removed or added are no changed rows; the ones after them renumber.
        QTest::newRow("one removed") << QStringList{u"1"_s, u"3"_s} << QString() << QString() << -1 << false
                                     << QString();
        QTest::newRow("one added") << ids + QStringList{u"4"_s} << QString() << QString() << -1 << false << QString();
        QTest::newRow("an id listed twice keeps its first entry")
            << QStringList{u"1"_s, u"2"_s, u"1"_s, u"3"_s} << QString() << u"1"_s << -1 << false << QString();
        QTest::newRow("all replaced") << QStringList{u"7"_s, u"8"_s} << QString() << QString() << -1 << false
                                      << QString();
    }
    void aPublishChangesOnlyWhatChanged() {
        QFETCH(QStringList, ids);
        QFETCH(QString, generating);
        QFETCH(QString, renamed);
        QFETCH(int, changedRows);
        QFETCH(bool, handedOn);
        QFETCH(QString, queued);
        const AssetsStepBundle before = assetsMobileModelRows({u"1"_s, u"2"_s, u"3"_s});
        AssetsStepBundle after = assetsMobileModelRows(ids, generating, renamed);
        if (handedOn) {
            after = before;
            if (!generating.isEmpty())
                after.view.imageGeneratingIds.insert(generating);
            if (!queued.isEmpty())
                after.view.imageQueuedIds.insert(queued);
            QVERIFY(after.view.characters.isSharedWith(before.view.characters));
        }
        AssetsStepMobileModel model;
        model.setBundle(before);
        int changed = 0;
        for (KeyedListModel* list : {model.characters(), model.pageRows()})
            connect(list, &QAbstractItemModel::dataChanged, this,
                    [&changed](const QModelIndex& top, const QModelIndex& bottom) {
                        changed += bottom.row() - top.row() + 1;
                    });
        // There and back: each publish meets what the one before left in the model.
        const AssetsStepBundle& published = after;
        for (const AssetsStepBundle* bundle : {&published, &before, &published}) {
            changed = 0;
            model.setBundle(*bundle);
            AssetsStepMobileModel fresh;
            fresh.setBundle(*bundle);
            QVERIFY(assetsMobileModelShown(model) == assetsMobileModelShown(fresh));
            if (changedRows >= 0)
                QCOMPARE(changed, changedRows);
        }
    }

    // A new script version stamps every asset of the copy, which no row shows: the kind's rows are kept as they
    // were made, not made again (and so are the page rows made over them).
    void aNewScriptVersionKeepsTheRows() {
        AssetsStepBundle bundle = assetsMobileModelRows({u"1"_s, u"2"_s, u"3"_s});
        AssetCollectionRowCache cache;
        const QList<KeyedListModel::Row> made = assetCollectionRows(bundle.view.characters, {}, {}, &cache);
        QList<WorkbenchV2Asset> stamped = bundle.view.characters;
        for (WorkbenchV2Asset& asset : stamped)
            asset.scriptVersion = 5;
        const QList<KeyedListModel::Row> kept = assetCollectionRows(stamped, {}, {}, &cache);
        QCOMPARE(kept.size(), made.size());
        for (qsizetype i = 0; i < kept.size(); ++i)
            QCOMPARE(kept.at(i).values.constData(), made.at(i).values.constData());
        // What a row shows is made again.
        stamped[1].description = QStringLiteral("新的描述");
        const QList<KeyedListModel::Row> remade = assetCollectionRows(stamped, {}, {}, &cache);
        QVERIFY(remade.at(1).values.constData() != made.at(1).values.constData());
        QCOMPARE(remade.at(0).values.constData(), made.at(0).values.constData());
        // The keys stayed in order, so the page over the rows updates the one row made again.
        QVERIFY(cache.keysKept);
        QCOMPARE(cache.remade, QList<int>{1});
    }

    // A new script version is priced anew: the page and the wide board each tell it once, with the quotes' first
    // answers in that one change (not once more for each quote followed).
    void aNewScriptVersionIsToldOnce() {
        Scope scope;
        AssetsStepBundle bundle = assetsMobileModelRows({u"1"_s, u"2"_s});
        bundle.view.footerQuoteEnabled = true;
        bundle.view.kindQuotesEnabled = true;
        bundle.view.currentCopy = bundle.view.scriptCopies.constFirst();
        AssetsStepMobileModel model;
        AssetsResultBoardModel board(&model);
        model.setBundle(bundle);
        model.setScope(&scope);
        model.setShown(true);
        board.setShown(true);
        QTRY_VERIFY(model.nextLabel() != QStringLiteral("生成分镜"));
        QCoreApplication::processEvents();
        QSignalSpy pageChanges(&model, &AssetsStepMobileModel::changed);
        QSignalSpy boardChanges(&board, &AssetsResultBoardModel::changed);
        for (WorkbenchV2ScriptCopySummary* copy : {&bundle.view.scriptCopies.first(), &*bundle.view.currentCopy})
            copy->scriptVersion = 5;
        model.setBundle(bundle);
        QCOMPARE(pageChanges.count(), 1);
        QCOMPARE(boardChanges.count(), 1);
        QVERIFY(board.kindQuoteKey(WorkbenchAssetKind::character).has_value());
        QCOMPARE(board.kindQuoteKey(WorkbenchAssetKind::character)->scriptVersion, std::optional<qint64>(5));
        // Later answers are told as they come.
        scope.invalidate(storyboardGenerationQuoteProvider({7, 31, 5, QStringLiteral("storyboard_create")}));
        QTRY_VERIFY(pageChanges.count() > 1);
    }

    void theFooterFollowsItsQuoteOnlyWhileShownWithAScope_data() {
        QTest::addColumn<bool>("byScope");
        QTest::newRow("scope taken away") << true;
        QTest::newRow("page hidden") << false;
    }
    void theFooterFollowsItsQuoteOnlyWhileShownWithAScope() {
        QFETCH(bool, byScope);
        Scope scope;
        const StoryboardGenerationQuoteKey key{7, 31, 4, QStringLiteral("storyboard_create")};
        AssetsStepMobileModel model;
        model.setBundle(assetsMobileModelBundle());
        model.setScope(&scope);
        QSignalSpy changes(&model, &AssetsStepMobileModel::changed);
        // Not shown yet: nothing followed.
        scope.invalidate(storyboardGenerationQuoteProvider(key));
        QCOMPARE(changes.count(), 0);
        QCOMPARE(model.nextLabel(), QStringLiteral("生成分镜"));
        model.setShown(true);
        QTRY_VERIFY(model.nextLabel() != QStringLiteral("生成分镜"));
        if (byScope)
            model.setScope(nullptr);
        else
            model.setShown(false);
        QCOMPARE(model.nextLabel(), QStringLiteral("生成分镜"));
        changes.clear();
        // A new quote of the key reaches no one.
        scope.invalidate(storyboardGenerationQuoteProvider(key));
        QCoreApplication::processEvents();
        QCOMPARE(changes.count(), 0);
    }
};

MZ_TEST(AssetsStepMobileModelTest)
#include "AssetsStepMobileModelTest.moc"
