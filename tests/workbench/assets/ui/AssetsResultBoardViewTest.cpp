// The wide result board offscreen over its model and the narrow page's rows: the header pill, the outline and
// narrator cards, the three kind sections in order with their cards (a virtualised list), the one-click labels and
// acts, the confirmations (generate a kind, delete an asset), the footer's label and next action, and the video
// settings chip.
#include "support/QuickScene.h"
#include "support/TestSupport.h"

#include "AssetsViewSupport.h"
#include "workbench/operations/FakeQuoteApi.h"

#include "features/workbench/assets/ui/AssetsResultBoardModel.h"
#include "features/workbench/assets/ui/AssetsStepMobileModel.h"

#include "design/KeyedListModel.h"
#include "features/workbench/core/model/AssetKinds.h"
#include "features/workbench/widgets/shots/StoryboardScriptSectionModel.h"

#include <QFuture>
#include <QPromise>
#include <QSignalSpy>

#include <qcoro/qcorofuture.h>

using namespace mz;
using namespace mz::test;

namespace {

using BoardResult = WorkbenchCommandResult<>;

// A started task's value once it ends.
template <class T> std::shared_ptr<mz::test::detail::AwaitState<T>> boardViewStart(QCoro::Task<T> task) {
    // The state is shared between the running task and the caller, so it can still be read after
    // the object that started the task is gone. The tests wait for done before they touch value.
    auto state = std::make_shared<mz::test::detail::AwaitState<T>>();
    mz::test::detail::drive<T>(std::move(task), state);
    return state;
}

// An incomplete model has a name and an id but no ratios, qualities or durations, so there is
// nothing to choose from.
WorkbenchModelOption boardViewVideoModel(qint64 id, const QString& name, bool complete) {
    WorkbenchModelOption model;
    model.modelId = id;
    model.name = name;
    if (complete) {
        model.aspectRatios = {QStringLiteral("16:9")};
        model.qualities = {QStringLiteral("720p")};
        model.durations = {5, 8};
    }
    return model;
}

} // namespace

class AssetsResultBoardViewTest : public QObject {
    Q_OBJECT

    QStringList m_forwarded;
    QStringList m_deleted;
    QStringList m_cancelled;
    QStringList m_regenerated;
    QList<int> m_steps;
    // Counts the starts of the storyboard generation, whatever result they come back with.
    int m_storyboardRuns = 0;
    QList<ScriptVideoSettings> m_saved;
    // What the storyboard generation answers. It is read when the generation runs, so a test sets
    // it before it presses the footer.
    BoardResult m_generation = BoardResult::applied();

    // The usual board: copy 2 at version 4, three characters (one with a picture, one queued, one
    // placeholder), one failed scene and no props. Locked also switches off both kinds of quotes.
    // The callbacks write into the members above.
    AssetsStepBundle bundle(bool locked = false) {
        AssetsStepBundle b;
        b.view.projectId = 7;
        b.view.currentScriptCopyId = 31;
        WorkbenchV2ScriptCopySummary copy;
        copy.scriptCopyId = 31;
        copy.copyNo = 2;
        copy.scriptVersion = 4;
        copy.current = true;
        b.view.scriptCopies = {copy};
        b.view.currentCopy = copy;
        // The pill takes its number from this field and not from currentCopy: a test below clears
        // this field alone and the number disappears.
        b.view.markedCopyNo = 2;
        b.view.footerQuoteEnabled = !locked;
        b.view.kindQuotesEnabled = !locked;
        WorkbenchV2Asset hero =
            assetsViewAsset("11", WorkbenchAssetKind::character, "林风", "assets/images/home/RNU9LFV.png");
        WorkbenchV2Asset queued = assetsViewAsset("12", WorkbenchAssetKind::character, "沈月", {}, "queued");
        WorkbenchV2Asset pending = assetsViewAsset("pending-character-1", WorkbenchAssetKind::character, "新角色");
        pending.isPending = true;
        b.view.characters = {hero, queued, pending};
        // The name itself contains quotation marks, so the delete question shows whether it is
        // used as stored.
        b.view.scenes = {assetsViewAsset("21", WorkbenchAssetKind::scene, "“古镇”", {}, "failed")};
        b.view.characterCount = 3;
        b.view.sceneCount = 1;
        // The prop list stays empty as well, which makes props the kind without assets throughout
        // these tests.
        b.view.propCount = 0;
        b.view.imageQueuedIds = {QStringLiteral("12")};
        b.view.scriptLocked = locked;
        b.view.outline = QStringLiteral("少年离乡，古镇寻亲。");
        b.view.videoModelLabel = QStringLiteral("影像一号");
        b.view.videoModels = {boardViewVideoModel(5, QStringLiteral("影像一号"), true)};
        b.actions.cancelQueuedImageGeneration = [this](const WorkbenchV2Asset& a) { m_cancelled.append(a.id); };
        b.actions.deleteAsset = [this](const WorkbenchV2Asset& a) {
            m_deleted.append(a.id + QLatin1Char('/') + a.name);
        };
        // The kind is noted before the answer is given, so an entry in m_regenerated means that a
        // generation was started.
        b.actions.regenerateKindCommand = [this](WorkbenchAssetKind kind) -> QCoro::Task<BoardResult> {
            m_regenerated.append(assetKindValueName(kind));
            co_return BoardResult::applied();
        };
        b.actions.generateStoryboardsCommand = [this]() -> QCoro::Task<BoardResult> {
            ++m_storyboardRuns;
            co_return m_generation;
        };
        b.actions.selectVideoSettings = [this](const ScriptVideoSettings& s) { m_saved.append(s); };
        // Notes the asset together with the name of the dialog context, for example
        // "21@step-context", so a test can tell that the right context was passed on.
        b.references.forward = [this](QObject* context, const WorkbenchV2Asset& a) {
            m_forwarded.append(a.id + QLatin1Char('@') + (context ? context->objectName() : QStringLiteral("none")));
        };
        return b;
    }
    static QString text(QuickScene& scene, const QString& name) {
        QQuickItem* found = scene.item(name);
        // A missing item gives a readable text, so the comparison fails with its name instead of
        // dereferencing null.
        return found ? found->property("text").toString() : QStringLiteral("<missing %1>").arg(name);
    }
    // The visited steps as one string: one visit to step 3 gives "3", none gives an empty string,
    // as the data rows write them.
    QString stepsText() const {
        QStringList out;
        for (int step : m_steps)
            out.append(QString::number(step));
        return out.join(QLatin1Char(','));
    }
    // Puts the label and whether the button acts into one string such as "一键生成/inert", so one
    // comparison covers both.
    static QString generateButton(QuickScene& scene, const QString& kind) {
        QQuickItem* button = scene.item(QStringLiteral("workbench-assets-section-%1-generate").arg(kind));
        if (!button)
            return QStringLiteral("<missing>");
        return button->property("label").toString() + QLatin1Char('/') +
               (button->property("hasAction").toBool() ? QStringLiteral("acts") : QStringLiteral("inert"));
    }

private slots:
    void init() {
        // Qt Test calls init() before each test function and each data row, all on the same
        // object, so whatever the previous one recorded has to be cleared here.
        m_forwarded.clear();
        m_deleted.clear();
        m_cancelled.clear();
        m_regenerated.clear();
        m_steps.clear();
        m_storyboardRuns = 0;
        m_saved.clear();
        m_generation = BoardResult::applied();
    }

    // The pill names the copy marked current; the outline falls back to its own title; characters, scenes, props
    // top to bottom with their own cards at 224 x 233; a kind without assets shows "暂无内容"; the shot script's
    // heading comes last and says it has no shots.
    void theBoardShowsItsRows() {
        QuickScene scene;
        AssetsStepMobileModel rows;
        // The board model gets no bundle of its own; it is built on the rows, and rows.setBundle()
        // feeds both.
        AssetsResultBoardModel model(&rows);
        AssetsStepBundle b = bundle();
        // The common bundle has no narrator voice; it is added here for the narrator card checked
        // below.
        b.view.narratorVoiceDescription = QStringLiteral("低沉温和的男声");
        rows.setBundle(b);
        QVERIFY2(scene.load(assetsResultBoardScene, {760, 1100}, {{"model", QVariant::fromValue(&model)}}),
                 qPrintable(scene.warnings().join('\n')));
        QCOMPARE(text(scene, "workbench-assets-result-pill-text"), QStringLiteral("已生成 · 副本2"));
        QCOMPARE(text(scene, "workbench-assets-outline-title"), QStringLiteral("故事大纲"));
        QCOMPARE(text(scene, "workbench-assets-outline-text"), QStringLiteral("少年离乡，古镇寻亲。"));
        QCOMPARE(text(scene, "workbench-assets-narrator-title"), QStringLiteral("旁白声音"));
        QQuickItem* characters = scene.item("workbench-assets-section-characters");
        QQuickItem* scenes = scene.item("workbench-assets-section-scenes");
        QQuickItem* props = scene.item("workbench-assets-section-props");
        QVERIFY(characters && scenes && props);
        // Positions are mapped to the scene because the items have different parents, so their own
        // y values could not be compared.
        const auto top = [&](const QString& name) { return scene.item(name)->mapToScene({0, 0}).y(); };
        QVERIFY(top("workbench-assets-section-characters") < top("workbench-asset-card-11"));
        QVERIFY(top("workbench-asset-card-11") < top("workbench-assets-section-scenes"));
        QVERIFY(top("workbench-assets-section-scenes") < top("workbench-asset-card-21"));
        QVERIFY(top("workbench-asset-card-21") < top("workbench-assets-section-props"));
        QCOMPARE(characters->property("title").toString(), QStringLiteral("人物列表"));
        QCOMPARE(props->property("title").toString(), QStringLiteral("道具列表"));
        for (const char* id : {"11", "12", "pending-character-1"}) {
            QQuickItem* card = scene.item(QStringLiteral("workbench-asset-card-") + id);
            QVERIFY2(card && card->isVisible(), id);
            // The queued card and the placeholder keep the full size too, so a card does not move
            // its neighbours when its state changes.
            QCOMPARE(card->size(), QSizeF(224, 233));
        }
        // Section items are named with the plural ("characters"), the parts inside them with the
        // singular kind ("character-empty").
        QVERIFY(!scene.shown("workbench-assets-section-character-empty"));
        QVERIFY(scene.shown("workbench-assets-section-prop-empty"));
        QVERIFY(scene.item("workbench-storyboard-script-section"));
        // The order is read from the model, since the list has not necessarily created an item for
        // the last row yet.
        const QStringList& keys = [&model] {
            QStringList out;
            for (const KeyedListModel::Row& row : model.boardRows()->rows())
                out.append(row.key);
            return out;
        }();
        QCOMPARE(keys.last(), QStringLiteral("script-heading"));
        // The heading is the last row, and its item is certain to exist only once the list is
        // scrolled to it and has drawn.
        QMetaObject::invokeMethod(scene.item("workbench-assets-board-scroll"), "positionViewAtEnd");
        scene.frames();
        QQuickItem* heading = scene.item("workbench-storyboard-script-heading");
        QVERIFY(heading && heading->isVisible());
        // Both positions are taken after the scroll, so they share the same offset.
        QVERIFY(top("workbench-assets-section-props") < top("workbench-storyboard-script-heading"));
        QVERIFY(quickSceneFind(heading, QStringLiteral("workbench-storyboard-script-shot-count")));
        QVERIFY(!scene.save(QStringLiteral("assets-result-board-760.png")).isEmpty());

        // Without a marked copy the pill says "已生成"; a count of 0 shows no cards though the list holds some.
        b.view.markedCopyNo.reset();
        b.view.characterCount = 0;
        // With a brief the outline card takes it as its title in place of "故事大纲".
        b.view.brief = QStringLiteral("古镇");
        rows.setBundle(b);
        scene.frames();
        QCOMPARE(text(scene, "workbench-assets-result-pill-text"), QStringLiteral("已生成"));
        QCOMPARE(text(scene, "workbench-assets-outline-title"), QStringLiteral("古镇"));
        QVERIFY(!scene.item("workbench-asset-card-11"));
        QVERIFY(scene.shown("workbench-assets-section-character-empty"));
        // The label follows the list and not the count: three characters are still listed, so it
        // is "一键生成" and not "当前无资产", although the section shows no cards. Only the part before the
        // slash is compared.
        QCOMPARE(generateButton(scene, "character").section('/', 0, 0), QStringLiteral("一键生成"));
        QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
    }

    // The one-click button of a kind: "当前无资产" without assets; "一键生成" and inert while no quote is watched
    // (no scope, a script-locked copy); with a watched quote it follows the quote's badge and acts, unless busy.
    void theOneClickLabelFollowsTheKindAndItsQuote_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("character");
        QTest::addColumn<QString>("prop");
        QTest::newRow("no scope") << "none"
                                  << "一键生成/inert"
                                  << "当前无资产/inert";
        QTest::newRow("script-locked copy") << "copy locked"
                                            << "一键生成/inert"
                                            << "当前无资产/inert";
        // This scope has no price to offer, so the watched quote ends as failed. The button still
        // acts, because a press can ask again.
        QTest::newRow("watched") << "scope"
                                 << "报价失败，点击重试/acts"
                                 << "当前无资产/inert";
        // Being busy takes the action away but leaves the quote's label.
        QTest::newRow("busy") << "busy"
                              << "报价失败，点击重试/inert"
                              << "当前无资产/inert";
    }
    void theOneClickLabelFollowsTheKindAndItsQuote() {
        QFETCH(QString, setup);
        QFETCH(QString, character);
        QFETCH(QString, prop);
        // Declared before the rows, which are given its address, so it outlives them even when a
        // failed check returns before setScope(nullptr).
        Scope scope;
        QuickScene scene;
        AssetsStepMobileModel rows;
        AssetsResultBoardModel model(&rows);
        AssetsStepBundle b = bundle();
        if (setup == u"copy locked")
            b.view.kindQuotesEnabled = false;
        if (setup == u"busy")
            b.view.assetsBusy = true;
        // The "copy locked" row gets a scope as well, so its inert button is due to
        // kindQuotesEnabled alone.
        if (setup != u"none")
            rows.setScope(&scope);
        rows.setBundle(b);
        QVERIFY(scene.load(assetsResultBoardScene, {760, 1100}, {{"model", QVariant::fromValue(&model)}}));
        // The quote is fetched asynchronously, so the label may go through other states before it
        // reaches the expected one.
        QTRY_COMPARE(generateButton(scene, "character"), character);
        QCOMPARE(generateButton(scene, "prop"), prop);
        // A kind without assets has no quote key in any of the setups, not even while a scope is
        // set.
        QCOMPARE(model.kindQuoteKey(WorkbenchAssetKind::prop), std::optional<AssetImageQuoteKey>());
        if (setup == u"scope") {
            // The key covers the whole kind (batch) and takes copy 31 and version 4 from the
            // bundle's current copy.
            const std::optional<AssetImageQuoteKey> key = model.kindQuoteKey(WorkbenchAssetKind::character);
            QVERIFY(key && key->batch && key->scriptCopyId == 31 && key->scriptVersion == 4);
        }
        // A press of an inert button asks nothing.
        model.generateKind(QStringLiteral("prop"));
        QVERIFY(!model.confirmOpen());
        rows.setScope(nullptr);
    }

    // The one-click confirmation: its texts name the kind ("人物" for characters); only "确认生成" while the board
    // is shown runs the kind's generation and answers its result; a decline, Escape or a board gone first answer
    // cancelled/cancelled and send nothing.
    // Each kind's one-click confirmation names it: "场景", "人物" (not "角色"); the board's props are none, and an
    // empty kind asks nothing.
    void theOneClickConfirmationNamesTheKind_data() {
        // The kind travels as an int and is cast back in the test, so the enum needs no metatype
        // here.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("word");
        QTest::newRow("scene") << int(WorkbenchAssetKind::scene) << QStringLiteral("场景");
        QTest::newRow("character") << int(WorkbenchAssetKind::character) << QStringLiteral("人物");
    }
    void theOneClickConfirmationNamesTheKind() {
        QFETCH(int, kind);
        QFETCH(QString, word);
        PricedQuoteScope priced;
        AssetsStepMobileModel rows;
        AssetsResultBoardModel model(&rows);
        rows.setScope(&priced.scope);
        rows.setBundle(bundle());
        // No scene is loaded here, so the test itself tells the model that the board is shown. In
        // the tests with a scene, loading it does that.
        model.setShown(true);
        // The task stays open until the question is answered. The question opens only once the
        // price has arrived, hence the wait for confirmOpen().
        const auto result = boardViewStart(model.confirmGenerateKindImages(WorkbenchAssetKind(kind)));
        QTRY_VERIFY(model.confirmOpen());
        QCOMPARE(model.confirmTitle(), QStringLiteral("确认一键生成%1图片？").arg(word));
        // The 120 comes from the priced scope, so the question names the price that was quoted.
        QCOMPARE(model.confirmMessage(),
                 QStringLiteral("将生成当前%1资产的全部图片，并消耗120积分，请确认后继续。").arg(word));
        QCOMPARE(model.confirmLabel(), QStringLiteral("确认生成"));
        // Declining has to end the waiting task as well, as cancelled and without calling the
        // generation.
        model.answerConfirm(false);
        QTRY_VERIFY(result->done);
        QCOMPARE(result->value->status, WorkbenchCommandStatus::cancelled);
        QVERIFY(m_regenerated.isEmpty());
        rows.setScope(nullptr);
    }

    // One question at a time: a second one declines the open one, whose press spends nothing; the board going away
    // declines the one still open.
    void aSecondQuestionDeclinesTheOpenOne() {
        PricedQuoteScope priced;
        AssetsStepMobileModel rows;
        // Held by pointer so that the model can be destroyed in the middle of the test, while a
        // question is open.
        auto model = std::make_unique<AssetsResultBoardModel>(&rows);
        rows.setScope(&priced.scope);
        rows.setBundle(bundle());
        model->setShown(true);
        const auto first = boardViewStart(model->confirmGenerateKindImages(WorkbenchAssetKind::character));
        QTRY_VERIFY(model->confirmOpen());
        const auto second = boardViewStart(model->confirmGenerateKindImages(WorkbenchAssetKind::scene));
        // Opening the second question has to end the first task; otherwise its caller would wait
        // for an answer that can no longer come.
        QTRY_VERIFY(first->done);
        QCOMPARE(first->value->status, WorkbenchCommandStatus::cancelled);
        // The open question is now the second one: its title names the scenes, and its task is not
        // done yet.
        QVERIFY(model->confirmOpen());
        QCOMPARE(model->confirmTitle(), QStringLiteral("确认一键生成场景图片？"));
        QVERIFY(!second->done);
        // Destroying the model is how the board goes away here. The result can still be read
        // afterwards, since its state is shared with the test.
        model.reset();
        QTRY_VERIFY(second->done);
        QCOMPARE(second->value->status, WorkbenchCommandStatus::cancelled);
        QVERIFY(m_regenerated.isEmpty());
        rows.setScope(nullptr);
    }

    // Without a price nothing is asked or spent: the press says the quote failed.
    void aOneClickWithoutAPriceAsksNothing() {
        Scope unpriced;
        AssetsStepMobileModel rows;
        AssetsResultBoardModel model(&rows);
        rows.setScope(&unpriced);
        rows.setBundle(bundle());
        model.setShown(true);
        const auto result = boardViewStart(model.confirmGenerateKindImages(WorkbenchAssetKind::character));
        QTRY_VERIFY(result->done);
        QVERIFY(!model.confirmOpen());
        // The status is failed and not cancelled, since nobody was asked; the message tells the
        // user to try again.
        QCOMPARE(result->value->status, WorkbenchCommandStatus::failed);
        QCOMPARE(result->value->message, std::optional(QStringLiteral("报价获取失败，请重试")));
        QVERIFY(m_regenerated.isEmpty());
        rows.setScope(nullptr);
    }

    void theOneClickConfirmationDecides_data() {
        // An answer is either the object name of a dialog button, which is clicked, or one of the
        // words "escape" and "hide", which the test handles itself.
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("runs");
        QTest::newRow("confirmed") << "app-confirm-ok" << true;
        QTest::newRow("declined") << "app-confirm-cancel" << false;
        QTest::newRow("escape") << "escape" << false;
        QTest::newRow("board gone first") << "hide" << false;
    }
    void theOneClickConfirmationDecides() {
        QFETCH(QString, answer);
        QFETCH(bool, runs);
        PricedQuoteScope priced;
        QuickScene scene;
        AssetsStepMobileModel rows;
        AssetsResultBoardModel model(&rows);
        rows.setScope(&priced.scope);
        rows.setBundle(bundle());
        QVERIFY(scene.load(assetsResultBoardScene, {760, 1100}, {{"model", QVariant::fromValue(&model)}}));
        // Started on the model and not by a click, because the test needs the task to read its
        // result.
        const auto result = boardViewStart(model.confirmGenerateKindImages(WorkbenchAssetKind::character));
        QTRY_VERIFY(model.confirmOpen());
        // Lets the dialog be laid out before its texts are read and a click is aimed at one of its
        // buttons.
        scene.frames();
        QObject* dialog = scene.object("workbench-assets-generate-confirm");
        QVERIFY(dialog);
        QCOMPARE(dialog->property("title").toString(), QStringLiteral("确认一键生成人物图片？"));
        QCOMPARE(text(scene, "app-confirm-message"),
                 QStringLiteral("将生成当前人物资产的全部图片，并消耗120积分，请确认后继续。"));
        QCOMPARE(scene.item("app-confirm-ok")->property("label").toString(), QStringLiteral("确认生成"));
        QVERIFY(!scene.save(QStringLiteral("assets-result-board-generate.png")).isEmpty());
        // Hiding the board item stands for the board going away while the question is open; no
        // button is pressed in that case.
        if (answer == u"escape")
            scene.key(Qt::Key_Escape);
        else if (answer == u"hide")
            scene.item("board")->setVisible(false);
        else
            scene.click(answer);
        // Two separate ends are awaited: the task has its answer, and the dialog is gone from the
        // scene.
        QTRY_VERIFY(result->done);
        QTRY_VERIFY(!scene.object("workbench-assets-generate-confirm"));
        QCOMPARE(result->value->status, runs ? WorkbenchCommandStatus::applied : WorkbenchCommandStatus::cancelled);
        if (!runs)
            QCOMPARE(result->value->reason, std::optional(WorkbenchCommandReason::cancelled));
        // An exact list: confirming runs the generation once, for characters alone, and the other
        // three answers leave it empty.
        QCOMPARE(m_regenerated, runs ? QStringList{QStringLiteral("character")} : QStringList{});
        rows.setScope(nullptr);
    }

    // The delete asks with the asset's name as stored; only a confirmation while the board is shown and the step is
    // editable deletes, once.
    void aDeleteAsksFirst_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("deleted");
        // The entry is id/name, and the name keeps its own quotation marks.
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
        // Loading the scene is what marks the board as shown, which a confirmed delete requires.
        QVERIFY(model.shown());
        scene.click("workbench-asset-delete-21");
        QTRY_VERIFY(model.confirmOpen());
        QVERIFY(scene.object("workbench-assets-delete-confirm"));
        QCOMPARE(scene.object("workbench-assets-delete-confirm")->property("title").toString(),
                 QStringLiteral("确认删除素材？"));
        // The doubled marks are right: the message puts its own pair around the name, and the
        // stored name brings a second one.
        QCOMPARE(text(scene, "app-confirm-message"),
                 QStringLiteral("删除后将从当前副本中移除““古镇””，此操作不可撤销。"));
        QCOMPARE(scene.item("app-confirm-ok")->property("label").toString(), QStringLiteral("确认删除"));
        QVERIFY(!scene.save(QStringLiteral("assets-result-board-delete.png")).isEmpty());
        // While the question is open nothing has been deleted yet.
        QVERIFY(m_deleted.isEmpty());
        if (answer == u"hide") {
            // Hiding the board withdraws the question by itself; nothing is clicked afterwards.
            scene.item("board")->setVisible(false);
            scene.frames();
            QVERIFY(!model.confirmOpen());
        } else if (answer == u"lock") {
            // A locked bundle arrives while the question is open, as when storyboards were made in
            // the meantime. The question has to close, since its delete is no longer allowed.
            rows.setBundle(bundle(true));
            scene.frames();
            QVERIFY(!model.confirmOpen());
        } else {
            scene.click(answer);
        }
        QTRY_VERIFY(!scene.object("workbench-assets-delete-confirm"));
        // Gives a late delete the chance to arrive before the list is compared. The list is
        // compared whole, so a delete that ran twice would fail too.
        scene.frames();
        QCOMPARE(m_deleted, deleted);
        QVERIFY(!model.confirmOpen());
        QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
    }

    // The footer's label: "查看分镜" when locked; "生成分镜" while no quote is watched; the quote's badge of
    // "生成分镜" while one is. The next action: locked goes to the storyboard step without generating; else the
    // generation runs and only an applied one goes on.
    void theFooterLeadsToTheStoryboards_data() {
        QTest::addColumn<bool>("locked");
        QTest::addColumn<bool>("scoped");
        QTest::addColumn<int>("generation");
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("runs");
        QTest::addColumn<QString>("steps");
        const int applied = int(WorkbenchCommandStatus::applied);
        const int blocked = int(WorkbenchCommandStatus::blocked);
        const int failed = int(WorkbenchCommandStatus::failed);
        // A scope is set here too, but the lock comes first: no quote key, no generation, straight
        // on to step 3.
        QTest::newRow("locked") << true << true << applied << "查看分镜" << 0 << "3";
        // No price to name: the press asks nothing and spends nothing.
        QTest::newRow("no quote") << false << false << applied << "生成分镜" << 0 << "";
        // The press asks for the quote again, so no generation runs and no step is taken.
        QTest::newRow("quote failed") << false << true << applied << "报价失败，点击重试" << 0 << "";
        QTest::newRow("priced, applied") << false << true << applied << "生成分镜  消耗120积分" << 1 << "3";
        // A blocked generation was started, so it counts as one run, but the page stays where it
        // is; the failed row behaves the same way.
        QTest::newRow("priced, blocked") << false << true << blocked << "生成分镜  消耗120积分" << 1 << "";
        QTest::newRow("priced, failed") << false << true << failed << "生成分镜  消耗120积分" << 1 << "";
    }
    void theFooterLeadsToTheStoryboards() {
        QFETCH(bool, locked);
        QFETCH(bool, scoped);
        QFETCH(int, generation);
        QFETCH(QString, label);
        QFETCH(int, runs);
        QFETCH(QString, steps);
        // The data row carries the status as an int; here it becomes a full result, with a reason
        // for blocked and failed.
        m_generation = generation == int(WorkbenchCommandStatus::applied)
                           ? BoardResult::applied()
                           : (generation == int(WorkbenchCommandStatus::blocked)
                                  ? BoardResult::blocked(WorkbenchCommandReason::duplicate)
                                  : BoardResult::failed(WorkbenchCommandReason::unknown));
        // Both scopes are made for each row, and the expected label picks one: a label with "消耗"
        // names a price and needs the priced scope, while the other scoped rows take the unpriced
        // one.
        Scope unpriced;
        PricedQuoteScope priced;
        QuickScene scene;
        AssetsStepMobileModel rows;
        AssetsResultBoardModel model(&rows);
        if (scoped)
            rows.setScope(label.contains(QStringLiteral("消耗")) ? &priced.scope : &unpriced);
        // Records the step the board asks for instead of going there.
        rows.setGoToStep([this](int step) { m_steps.append(step); });
        rows.setBundle(bundle(locked));
        QVERIFY(scene.load(assetsResultBoardScene, {760, 1100}, {{"model", QVariant::fromValue(&model)}}));
        QTRY_COMPARE(scene.item("workbench-assets-next")->property("label").toString(), label);
        // The footer has a quote key only with a scope and an unlocked step: "no quote" lacks the
        // first, "locked" the second.
        QCOMPARE(model.footerQuoteKey().has_value(), scoped && !locked);
        // Enter on the focused footer action runs it.
        scene.item("workbench-assets-next")->forceActiveFocus(Qt::TabFocusReason);
        scene.key(Qt::Key_Return);
        // A paid generation names its price and asks first; Enter on the dialog confirms it.
        if (runs > 0) {
            QTRY_VERIFY(model.confirmOpen());
            QCOMPARE(model.confirmTitle(), QStringLiteral("确认生成分镜？"));
            QCOMPARE(model.confirmMessage(),
                     QStringLiteral("将根据当前剧本和资产生成分镜，并消耗120积分，请确认后继续。"));
            // The open question alone has not started the generation; the run is counted only
            // after the confirmation.
            QCOMPARE(m_storyboardRuns, 0);
            QTRY_VERIFY(scene.item("app-confirm-ok"));
            scene.click("app-confirm-ok");
        }
        QTRY_COMPARE(m_storyboardRuns, runs);
        QTRY_COMPARE(stepsText(), steps);
        // The rows without a run must not have asked either, so no question is left open.
        if (runs == 0)
            QVERIFY(!model.confirmOpen());
        rows.setScope(nullptr);
    }

    // The video chip: without a complete video model it reads "暂无可用视频模型" and opens nothing; with one it
    // opens the sheet with the complete models only, and the confirmed choice is saved.
    void theVideoChipOpensOnlyCompleteModels() {
        QuickScene scene;
        AssetsStepMobileModel rows;
        AssetsResultBoardModel model(&rows);
        AssetsStepBundle b = bundle();
        // Replaces the complete model of the common bundle by an incomplete one. The bundle still
        // has "影像一号" as its label, so the chip's text shows that completeness goes before the
        // label.
        b.view.videoModels = {boardViewVideoModel(5, QStringLiteral("影像一号"), false)};
        rows.setBundle(b);
        QVERIFY(scene.load(assetsResultBoardScene, {760, 1100}, {{"model", QVariant::fromValue(&model)}}));
        QQuickItem* chip = scene.item("workbench-assets-footer-model-menu");
        QCOMPARE(chip->property("label").toString(), QStringLiteral("暂无可用视频模型"));
        QVERIFY(!chip->property("hasAction").toBool());
        // Called directly, because the chip has no action to click. The model has to refuse on its
        // own, not merely rely on the inert chip.
        model.showVideoSettings(scene.root());
        scene.frames();
        QVERIFY(!scene.object("workbench-video-settings-sheet"));

        // One incomplete and one complete model together, so the sheet has something to leave out.
        b.view.videoModels = {boardViewVideoModel(5, QStringLiteral("影像一号"), false),
                              boardViewVideoModel(6, QStringLiteral("影像二号"), true)};
        b.view.videoModelLabel = QStringLiteral("影像二号");
        rows.setBundle(b);
        scene.frames();
        // The chip found before is read again: the new bundle changed the same item, without
        // loading the scene anew.
        QCOMPARE(chip->property("label").toString(), QStringLiteral("影像二号"));
        QVERIFY(chip->property("hasAction").toBool());
        scene.click(chip);
        QObject* sheet = nullptr;
        // The assignment sits inside the condition so that the wait also keeps the sheet it found
        // for the lines below.
        QTRY_VERIFY((sheet = scene.object("workbench-video-settings-sheet")) != nullptr);
        // The choices are read from the sheet's own model, each as a map with a label. Only model
        // 6 may be among them.
        const QVariantList offered = sheet->property("model").value<QObject*>()->property("modelOptions").toList();
        QCOMPARE(offered.size(), 1);
        QCOMPARE(offered.first().toMap().value("label").toString(), QStringLiteral("影像二号"));
        QVERIFY(!scene.save(QStringLiteral("assets-result-board-video-sheet.png")).isEmpty());
        // The choice is confirmed on the sheet's model without changing anything, so the values
        // the sheet starts with are the ones saved.
        QMetaObject::invokeMethod(sheet->property("model").value<QObject*>(), "confirm");
        QMetaObject::invokeMethod(sheet, "close");
        QTRY_COMPARE(m_saved.size(), 1);
        // The numeric id 6 becomes the string "6" in the saved settings.
        QCOMPARE(m_saved.first().videoModelId, QStringLiteral("6"));
        // The four values go to the save by their names.
        QCOMPARE(m_saved.first().ratio, QStringLiteral("16:9"));
        QCOMPARE(m_saved.first().resolution, QStringLiteral("720p"));
        // Both durations the model offers are accepted; the test does not fix which one the sheet
        // starts with.
        QVERIFY2(m_saved.first().duration == 5 || m_saved.first().duration == 8,
                 qPrintable(QString::number(m_saved.first().duration)));
    }

    // Escape closes each dialog the board opens: the add-asset dialog, the delete confirmation, the video settings
    // sheet and the full-screen preview.
    void escapeClosesEachDialog_data() {
        // Each row names the item to click and the dialog this has to open. Asset 11 is used for
        // the preview because it has a picture.
        QTest::addColumn<QString>("opener");
        QTest::addColumn<QString>("dialog");
        QTest::newRow("add asset") << "workbench-assets-section-character-add"
                                   << "asset-upload-mobile-layout";
        QTest::newRow("delete") << "workbench-asset-delete-21"
                                << "workbench-assets-delete-confirm";
        QTest::newRow("video settings") << "workbench-assets-footer-model-menu"
                                        << "workbench-video-settings-sheet";
        QTest::newRow("preview") << "workbench-asset-card-surface-11"
                                 << "workbench-asset-fullscreen-11";
    }
    void escapeClosesEachDialog() {
        QFETCH(QString, opener);
        QFETCH(QString, dialog);
        QuickScene scene;
        AssetsStepMobileModel rows;
        AssetsResultBoardModel model(&rows);
        rows.setBundle(bundle());
        QVERIFY(scene.load(assetsResultBoardScene, {760, 1100}, {{"model", QVariant::fromValue(&model)}}));
        scene.click(opener);
        QTRY_VERIFY(scene.object(dialog));
        scene.key(Qt::Key_Escape);
        // A closed dialog may be destroyed or may stay as an invisible object; both count as
        // closed.
        QTRY_VERIFY(!scene.object(dialog) || !scene.object(dialog)->property("visible").toBool());
        // Escape has to count as a refusal: neither a delete nor a save may follow from it.
        QVERIFY(m_deleted.isEmpty());
        QVERIFY(m_saved.isEmpty());
    }

    // A dialog opened from the keyboard gives the focus back to its opener with the ring shown; one opened by a
    // click leaves the ring off.
    void aClosedDialogGivesTheFocusBack_data() {
        QTest::addColumn<QString>("opener");
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<bool>("byKeyboard");
        // Runs each of the three dialogs once by keyboard and once by click, which makes six rows.
        for (const bool byKeyboard : {true, false}) {
            const char* how = byKeyboard ? "keyboard" : "click";
            QTest::addRow("add asset, %s", how) << "workbench-assets-section-character-add"
                                                << "asset-upload-mobile-layout" << byKeyboard;
            QTest::addRow("delete, %s", how) << "workbench-asset-delete-21"
                                             << "workbench-assets-delete-confirm" << byKeyboard;
            QTest::addRow("video settings, %s", how) << "workbench-assets-footer-model-menu"
                                                     << "workbench-video-settings-sheet" << byKeyboard;
        }
    }
    void aClosedDialogGivesTheFocusBack() {
        QFETCH(QString, opener);
        QFETCH(QString, dialog);
        QFETCH(bool, byKeyboard);
        QuickScene scene;
        AssetsStepMobileModel rows;
        AssetsResultBoardModel model(&rows);
        rows.setBundle(bundle());
        QVERIFY(scene.load(assetsResultBoardScene, {760, 1100}, {{"model", QVariant::fromValue(&model)}}));
        QQuickItem* button = scene.item(opener);
        QVERIFY(button);
        if (byKeyboard) {
            // With the tab reason the button takes the focus as if reached by keyboard, which
            // turns its ring on; the next line makes sure of it before Space presses the button.
            button->forceActiveFocus(Qt::TabFocusReason);
            QVERIFY(button->property("visualFocus").toBool());
            scene.key(Qt::Key_Space);
        } else {
            scene.click(opener);
        }
        // Waits until the dialog is visible, not merely created, so that the Escape below reaches
        // it.
        QTRY_VERIFY(scene.object(dialog) && scene.object(dialog)->property("visible").toBool());
        scene.key(Qt::Key_Escape);
        QTRY_VERIFY(!scene.object(dialog) || !scene.object(dialog)->property("visible").toBool());
        // Only the keyboard rows wait for the focus to return. In the click rows this passes at
        // once, since they make no demand on where the focus goes.
        QTRY_VERIFY(button->hasActiveFocus() || !byKeyboard);
        // By keyboard, both the focus and the ring must be back. After a click, a focused opener
        // is fine as long as its ring is off.
        QCOMPARE(button->hasActiveFocus() && button->property("visualFocus").toBool(), byKeyboard);
    }

    // A card opens the preview only with an image; edit forwards the listed asset with the step's dialog context
    // (a placeholder's does nothing); the queued card's cancel reaches the page's action.
    void aCardOpensEditsAndCancels() {
        QuickScene scene;
        AssetsStepMobileModel rows;
        AssetsResultBoardModel model(&rows);
        rows.setBundle(bundle());
        QVERIFY(scene.load(assetsResultBoardScene, {760, 1100}, {{"model", QVariant::fromValue(&model)}}));
        // The root item is the dialog context here; naming it makes it recognisable in the
        // forwarded entry.
        scene.root()->setObjectName(QStringLiteral("step-context"));
        // Asset 12 has no picture, so the click on its card must not open a preview.
        scene.click("workbench-asset-card-surface-12");
        QVERIFY(!scene.item("workbench-asset-fullscreen-image-12"));
        scene.click("workbench-asset-card-surface-11");
        QVERIFY(scene.item("workbench-asset-fullscreen-image-11"));
        // Escape closes the preview.
        scene.key(Qt::Key_Escape);
        QTRY_VERIFY(!scene.item("workbench-asset-fullscreen-image-11"));
        scene.click("workbench-asset-edit-21");
        // Called on the model, past the card's button: a placeholder and an id that is not listed
        // must both be ignored. The comparison below therefore finds only the entry of asset 21.
        model.openDetail(QStringLiteral("pending-character-1"), scene.root());
        model.openDetail(QStringLiteral("99"), scene.root());
        QCOMPARE(m_forwarded, QStringList{QStringLiteral("21@step-context")});
        scene.click("workbench-asset-cancel-queued-12");
        QCOMPARE(m_cancelled, QStringList{QStringLiteral("12")});
        QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
    }

    // Read-only once storyboards exist: no edit or delete on the cards, no add or one-click buttons, a delete asked
    // anyway opens nothing, and the video chip does not act.
    void aLockedBoardOnlyShows() {
        QuickScene scene;
        AssetsStepMobileModel rows;
        AssetsResultBoardModel model(&rows);
        rows.setBundle(bundle(true));
        QVERIFY(scene.load(assetsResultBoardScene, {760, 1100}, {{"model", QVariant::fromValue(&model)}}));
        // The cards themselves stay; the checks below are about what can be done with them.
        QVERIFY(scene.item("workbench-asset-card-11"));
        QVERIFY(!scene.shown("workbench-asset-delete-11"));
        QVERIFY(!scene.shown("workbench-asset-edit-11"));
        QVERIFY(!scene.shown("workbench-assets-section-character-add"));
        QVERIFY(!scene.shown("workbench-assets-section-character-generate"));
        QVERIFY(!scene.item("workbench-assets-footer-model-menu")->property("hasAction").toBool());
        // The delete button is hidden, so the question is asked on the model directly; the lock
        // has to hold there as well.
        model.askDelete(QStringLiteral("11"));
        scene.frames();
        QVERIFY(!model.confirmOpen());
        QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
    }

    // The shot script's rows leave the board's list when it scrolls to the top while a move of its episode is saved:
    // the section stays shown (its questions stay open), the move settles, and the cards come back movable again.
    void theShotScriptOutlivesItsRows() {
        QuickScene scene;
        AssetsStepMobileModel rows;
        AssetsResultBoardModel model(&rows);
        AssetsStepBundle b = bundle();
        b.view.characters.clear();
        // 200 cards put the shot script far below the visible part, so scrolling to the top really
        // removes its rows from the list.
        for (int i = 0; i < 200; ++i)
            b.view.characters.append(
                assetsViewAsset(QString::number(1000 + i), WorkbenchAssetKind::character, QStringLiteral("角色")));
        b.view.characterCount = 200;
        WorkbenchV2ScriptEpisode episode;
        episode.episodeId = 11;
        episode.episodeNo = 1;
        episode.title = QStringLiteral("归港");
        // Shots 101, 102 and 103 get the numbers 1, 2 and 3, so the order that is sent can be read
        // from the ids.
        for (qint64 id : {101, 102, 103}) {
            WorkbenchV2ScriptShot shot;
            shot.shotId = id;
            shot.shotNo = int(id - 100);
            shot.contentVersion = 1;
            episode.shots.append(shot);
        }
        b.view.episodes = {episode};
        // Holds the save of a move open until finish() is called. It is shared because the
        // callback in the bundle and the test both use it.
        auto gate = std::make_shared<QPromise<void>>();
        gate->start();
        QStringList sent;
        b.actions.reorderShots = [gate, &sent](const QString& episodeId,
                                               const QStringList& ids) -> QCoro::Task<BoardResult> {
            // The new order is noted before the wait, so the test can check what was sent while
            // the save is still running.
            sent.append(episodeId + QLatin1Char(':') + ids.join(QLatin1Char(',')));
            const QFuture<void> released = gate->future();
            co_await released;
            co_return BoardResult::applied();
        };
        b.actions.deleteShot = [](const QString&) -> QCoro::Task<BoardResult> { co_return BoardResult::applied(); };
        rows.setBundle(b);
        QVERIFY(scene.load(assetsResultBoardScene, {1100, 900}, {{"model", QVariant::fromValue(&model)}}));
        QQuickItem* scroll = scene.item("workbench-assets-board-scroll");
        QVERIFY(scroll);
        QMetaObject::invokeMethod(scroll, "positionViewAtEnd");
        scene.frames();
        QTRY_VERIFY(scene.item("workbench-storyboard-card-11-101"));
        StoryboardScriptSectionModel* section = model.shotScript();
        QVERIFY(section->shown());
        // Moves the shot at index 0 to index 1: 101, 102, 103 becomes 102, 101, 103. The order has
        // to go out during the call, as the next line compares it without waiting.
        section->moveShot(QStringLiteral("11"), 0, 1);
        QCOMPARE(sent, QStringList{QStringLiteral("11:102,101,103")});
        QVERIFY(section->isReordering("11"));
        // Opens a question in the section while the move is still being saved, so both have to
        // survive the scroll below.
        section->deleteShot(QStringLiteral("103"));
        QVERIFY(scene.shown("workbench-storyboard-delete-confirm"));
        QMetaObject::invokeMethod(scroll, "positionViewAtBeginning");
        scene.frames();
        // The card is really gone from the scene; without this the checks after it would prove
        // nothing about rows that left.
        QTRY_VERIFY(!scene.item("workbench-storyboard-card-11-101"));
        // The state belongs to the section's model and not to the rows, so it is still shown and
        // its question still open.
        QVERIFY(section->shown());
        QVERIFY(scene.shown("workbench-storyboard-delete-confirm"));
        // Declines the question, so no shot is removed and the later move works on the same three
        // shots.
        section->answerConfirm(false);
        // Lets the waiting save return applied; only then may the episode stop counting as being
        // reordered.
        gate->finish();
        QTRY_VERIFY(!section->isReordering("11"));
        QMetaObject::invokeMethod(scroll, "positionViewAtEnd");
        scene.frames();
        QTRY_VERIFY(scene.item("workbench-storyboard-card-11-101"));
        section->moveShot(QStringLiteral("11"), 0, 1);
        // A second entry shows that the episode takes moves again after its rows were removed and
        // created anew.
        QCOMPARE(sent.size(), 2);
    }

    // A thousand assets: only the card rows on screen exist, and one asset's status change updates its card in
    // place (no reset of the board's rows or the kind's rows).
    void aLargeBoardCreatesOnlyTheCardsOnScreen() {
        QuickScene scene;
        AssetsStepMobileModel rows;
        AssetsResultBoardModel model(&rows);
        AssetsStepBundle b = bundle();
        b.view.characters.clear();
        for (int i = 0; i < 1000; ++i)
            b.view.characters.append(
                assetsViewAsset(QString::number(1000 + i), WorkbenchAssetKind::character, QStringLiteral("角色")));
        b.view.characterCount = 1000;
        rows.setBundle(b);
        QVERIFY(scene.load(assetsResultBoardScene, {1100, 900}, {{"model", QVariant::fromValue(&model)}}));
        int cards = 0;
        // Walks the tree of visual items and counts cards by name. A card's surface item starts
        // with the same prefix and is left out, or a card would count twice. It is a std::function
        // so that it can call itself.
        std::function<void(QQuickItem*)> count = [&](QQuickItem* item) {
            if (item->objectName().startsWith(QLatin1String("workbench-asset-card-")) &&
                !item->objectName().contains(QLatin1String("surface")))
                ++cards;
            for (QQuickItem* child : item->childItems())
                count(child);
        };
        count(scene.root());
        // The lower bound keeps an empty board from passing; the upper one is far below the 1000
        // assets listed.
        QVERIFY2(cards > 0 && cards < 60, qPrintable(QString::number(cards)));
        // The spies are attached after the first load, so they see only what the second
        // setBundle() causes.
        QSignalSpy boardResets(model.boardRows(), &QAbstractItemModel::modelReset);
        QSignalSpy kindResets(rows.characters(), &QAbstractItemModel::modelReset);
        QSignalSpy boardChanges(model.boardRows(), &QAbstractItemModel::dataChanged);
        QSignalSpy kindChanges(rows.characters(), &QAbstractItemModel::dataChanged);
        // Id 1000 is the first asset of the list, so the change has to appear in row 0.
        b.view.imageGeneratingIds = {QStringLiteral("1000")};
        rows.setBundle(b);
        scene.frames();
        QCOMPARE(boardResets.count(), 0);
        // A reset would make the view build its cards anew and lose their state, so the new bundle
        // has to be merged into the existing rows.
        QCOMPARE(kindResets.count(), 0);
        // One row of the kind changed, none of the board's own.
        QCOMPARE(boardChanges.count(), 0);
        QCOMPARE(kindChanges.count(), 1);
        // The first two arguments of dataChanged are the first and last changed index. Both are
        // row 0, so no other card was told to update.
        QCOMPARE(kindChanges.first().at(0).toModelIndex().row(), 0);
        QCOMPARE(kindChanges.first().at(1).toModelIndex().row(), 0);
        QQuickItem* first = scene.item("workbench-asset-card-1000");
        QVERIFY(first);
        // The change reached the card on screen: it now counts as busy.
        QCOMPARE(first->property("busy").toBool(), true);
    }
};

MZ_TEST(AssetsResultBoardViewTest)
#include "AssetsResultBoardViewTest.moc"
