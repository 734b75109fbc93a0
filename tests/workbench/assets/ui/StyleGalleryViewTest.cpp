// The style gallery offscreen, wide and narrow: the current-section rule, the cards and chips, Enter confirming
// once, Escape, and the deletion of a custom style (asked once, deleting while it runs).
#include "support/QuickScene.h"
#include "support/TestSupport.h"

#include "AssetsViewSupport.h"

#include "features/workbench/assets/ui/StyleDialogs.h"

#include "design/KeyedListModel.h"

#include <stdexcept>

using namespace mz;
using namespace mz::test;

namespace {

// Builds one style for the fixtures. All styles share one image path, and the expected
// SelectedStyle in enterConfirmsOnceAndEscapeCloses repeats it literally, so the two must change
// together.
VisualStyle styleGalleryItem(qint64 id, const QString& name, bool custom = false, std::optional<QString> task = {}) {
    VisualStyle style;
    style.styleId = id;
    style.name = name;
    style.imageUrl = QStringLiteral("assets/images/home/RNU9LFV.png");
    style.isCustom = custom;
    style.taskStatus = task;
    return style;
}

// The tests rely on these exact ids, titles and the order of the sections. Style 12 sits only in
// 国风, so request(12) must open the second section rather than the first, and the Tab test expects
// the chips in the order returned here.
QList<StyleCategory> styleGallerySections() {
    StyleCategory recommended{
        1,
        QStringLiteral("推荐"),
        1,
        true,
        {styleGalleryItem(1, QStringLiteral("电影质感")), styleGalleryItem(2, QStringLiteral("水墨"))}};
    StyleCategory ink{2, QStringLiteral("国风"), 2, false, {styleGalleryItem(12, QStringLiteral("工笔"))}};
    // One running and one succeeded style: 30 must not offer deletion, while 31 is the one the
    // deletion test removes.
    StyleCategory custom{0,
                         customStyleCategoryName,
                         0,
                         false,
                         {styleGalleryItem(30, QStringLiteral("生成中"), true, QStringLiteral("running")),
                          styleGalleryItem(31, QStringLiteral("我的风格"), true, QStringLiteral("succeeded"))}};
    // A section without styles, needed to reach the text for an empty section while the gallery as
    // a whole still has content.
    StyleCategory empty{3, QStringLiteral("空"), 3, false, {}};
    return {recommended, ink, custom, empty};
}

} // namespace

// Each test opens the gallery through open() with callbacks from request(), then drives it by
// clicks, keys or direct model calls. The callbacks only record into the members, so a test reads
// what the gallery reported from m_selected, m_deleted and m_creates, and decides through
// m_deletion when a running deletion ends.
class StyleGalleryViewTest : public QObject {
    Q_OBJECT

    QList<SelectedStyle> m_selected;
    QList<qint64> m_deleted;
    int m_creates = 0;
    // Empty until onDelete runs, so it may be dereferenced only after a deletion was confirmed.
    // Each deletion puts a fresh promise here, and the gallery keeps waiting until the test
    // completes it.
    std::optional<SharedPromise<bool>> m_deletion;

    // The callbacks capture this and write to the members, so the request must not be used after
    // the test object is gone.
    StyleGalleryRequest request(std::optional<qint64> currentStyleId = 12) {
        StyleGalleryRequest r;
        r.currentStyleId = currentStyleId;
        r.onSelected = [this](const SelectedStyle& style) { m_selected.append(style); };
        // The lambda is not itself a coroutine: the id is recorded and the promise created as soon
        // as it is called, and only styleGalleryAwait suspends. That way no suspended frame
        // depends on the lambda's captures.
        r.onDelete = [this](qint64 id) -> QCoro::Task<bool> {
            m_deleted.append(id);
            m_deletion.emplace();
            const SharedFuture<bool> done = m_deletion->future();
            return styleGalleryAwait(done);
        };
        r.onCreate = [this] { ++m_creates; };
        return r;
    }
    // Takes the future by value so that the coroutine frame owns its copy. A reference would
    // dangle, because the local in onDelete is gone before the test completes the promise.
    static QCoro::Task<bool> styleGalleryAwait(SharedFuture<bool> done) { co_return co_await done; }
    // Returns null if the host scene does not load. With loaded false the model gets no sections,
    // which leaves it in its loading state until the test calls setSections itself. Callers keep
    // the result in a QPointer, because the model is destroyed once the dialog has closed.
    StyleGalleryModel* open(QuickScene& scene, QSize size, StyleGalleryRequest r, bool loaded = true) {
        if (!scene.load(assetsDialogHostScene, size))
            return nullptr;
        StyleGalleryModel* model = openStyleGallery(scene.item("host"), nullptr, std::move(r), {});
        if (model && loaded) {
            SharedPromise<QList<StyleCategory>> sections;
            // The promise is completed before its future is handed over, so the sections are
            // available at once and the settle below is enough to bring them on screen.
            sections.complete(styleGallerySections());
            model->setSections(sections.future());
        }
        scene.settle();
        return model;
    }
    // Keeps the order of the rows, so a comparison checks the position of each key as well as its
    // presence.
    QStringList keys(const KeyedListModel* list) {
        QStringList out;
        for (const KeyedListModel::Row& row : list->rows())
            out << row.key;
        return out;
    }

private slots:
    // Qt Test calls this before every test function and every data row, all on the same object.
    // Without the reset, selections and deletions of one row would be counted in the next. It does
    // not run between the blocks inside one test.
    void init() {
        m_selected.clear();
        m_deleted.clear();
        m_creates = 0;
        m_deletion.reset();
    }

    void theGalleryStartsOnTheSectionOfTheCurrentStyle() {
        QuickScene scene;
        // Style 12 belongs to 国风, which is not the section shown without a current style, so the
        // title below proves that the current style decided.
        QPointer<StyleGalleryModel> model = open(scene, {1280, 800}, request(12));
        QVERIFY(model);
        QCOMPARE(model->currentSectionTitle(), QStringLiteral("国风"));
        QCOMPARE(model->selectedStyleIdText(), QStringLiteral("12"));
        QVERIFY(scene.shown("storyboard-desktop-style-gallery"));
        QVERIFY(scene.item("storyboard-desktop-style-card-12")->property("selected").toBool());
        QVERIFY(scene.shown("storyboard-desktop-style-marker-12"));
        QVERIFY(scene.item("style-gallery-category-国风")->property("selected").toBool());
        QCOMPARE(scene.item("style-gallery-category-国风")->property("semanticLabel").toString(),
                 QStringLiteral("选择风格分类 国风"));
        // Without a current style: the default section; a chosen section wins over both.
        QVERIFY(!scene.save(QStringLiteral("style-gallery-wide-1280x800.png")).isEmpty());
        // Checked last so that warnings raised while rendering and saving the image count too.
        QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
    }

    void withoutACurrentStyleTheDefaultSectionShowsUntilAChipIsChosen() {
        QuickScene scene;
        QPointer<StyleGalleryModel> model = open(scene, {1280, 800}, request(std::nullopt));
        QCOMPARE(model->currentSectionTitle(), QStringLiteral("推荐"));
        scene.click("style-gallery-category-空");
        QCOMPARE(model->currentSectionTitle(), QStringLiteral("空"));
        QVERIFY(scene.shown("style-gallery-section-empty"));
    }

    // Loading, a failed load with its retry, no sections at all, and a section without tiles; Enter confirms none
    // of the first three.
    void theGalleryShowsItsLoadStates_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("wide") << QSize(1280, 800);
        QTest::newRow("narrow") << QSize(390, 844);
    }
    void theGalleryShowsItsLoadStates() {
        QFETCH(QSize, size);
        QuickScene scene;
        // Opened without sections, then the same model is taken through loading, failure, an empty
        // result and real sections. Each setSections call must replace the state left by the one
        // before.
        QPointer<StyleGalleryModel> model = open(scene, size, request(std::nullopt), false);
        QVERIFY(model);
        QVERIFY(scene.shown("style-gallery-loading"));
        QCOMPARE(scene.item("style-gallery-loading")->property("label").toString(), QStringLiteral("正在加载画面风格"));
        scene.key(Qt::Key_Return);
        // The pointer is tested first because a closed dialog would have cleared it. The check
        // then fails instead of dereferencing null.
        QVERIFY(model && model->isShown());
        SharedPromise<QList<StyleCategory>> failed;
        // The exception text is "offline", yet the message expected below is the fixed one, so the
        // reason for a failure must not reach the user here.
        failed.fail(std::make_exception_ptr(std::runtime_error("offline")));
        model->setSections(failed.future());
        scene.settle();
        QVERIFY(!scene.shown("style-gallery-loading"));
        QVERIFY(scene.shown("style-gallery-error"));
        QCOMPARE(scene.item("style-gallery-error")->property("message").toString(), QStringLiteral("画面风格加载失败"));
        QCOMPARE(scene.item("style-gallery-error")->property("actionLabel").toString(), QStringLiteral("重试"));
        scene.key(Qt::Key_Return);
        QVERIFY(model && model->isShown());
        SharedPromise<QList<StyleCategory>> none;
        // A load that succeeds with no sections is not an error: it gets its own state and title.
        none.complete(QList<StyleCategory>{});
        model->setSections(none.future());
        scene.settle();
        QVERIFY(!scene.shown("style-gallery-error"));
        QVERIFY(scene.shown("style-gallery-empty"));
        QCOMPARE(scene.item("style-gallery-empty")->property("title").toString(), QStringLiteral("暂无可用画面风格"));
        scene.key(Qt::Key_Return);
        QVERIFY(model && model->isShown());
        // Covers all three Enter presses above, made while loading, after the failure and with no
        // sections.
        QVERIFY(m_selected.isEmpty());
        SharedPromise<QList<StyleCategory>> sections;
        sections.complete(styleGallerySections());
        model->setSections(sections.future());
        scene.settle();
        QVERIFY(!scene.shown("style-gallery-empty"));
        QVERIFY(!scene.shown("style-gallery-section-empty"));
        scene.click(QStringLiteral("style-gallery-category-空"));
        QVERIFY(scene.shown("style-gallery-section-empty"));
        QCOMPARE(scene.item("style-gallery-section-empty")->property("text").toString(),
                 QStringLiteral("该分类暂无画面风格"));
        // The custom section always has its create tile.
        scene.click(QStringLiteral("style-gallery-category-") + customStyleCategoryName);
        QVERIFY(!scene.shown("style-gallery-section-empty"));
        QVERIFY(scene.item("create-custom-style-card"));
    }

    // The three blocks use separate scenes but share m_selected, since init() runs once for the
    // whole test. The first block adds one selection, the unchanged confirm and the Escape add
    // none, so the size stays 1 to the end.
    void enterConfirmsOnceAndEscapeCloses() {
        {
            QuickScene scene;
            QPointer<StyleGalleryModel> model = open(scene, {1280, 800}, request(12), false);
            QVERIFY(model);
            QCOMPARE(model->status(), QStringLiteral("loading"));
            scene.key(Qt::Key_Return);
            QVERIFY(model && model->isShown());
            SharedPromise<QList<StyleCategory>> sections;
            sections.complete(styleGallerySections());
            model->setSections(sections.future());
            scene.settle();
            scene.click("style-gallery-category-推荐");
            scene.click("storyboard-desktop-style-card-2");
            QCOMPARE(model->selectedStyleIdText(), QStringLiteral("2"));
            // Enter on a focused card picks it; elsewhere in the dialog it confirms.
            scene.item("workbench-picker-dialog-frame")->forceActiveFocus();
            // The frame now has the focus rather than the card just clicked, so this Enter reaches
            // the dialog and confirms.
            scene.key(Qt::Key_Return);
            QCOMPARE(m_selected.size(), 1);
            // The selection carries the id as text, the style's name, the title of its section and
            // the image path.
            QCOMPARE(m_selected.first(), (SelectedStyle{"2", "水墨", "推荐", "assets/images/home/RNU9LFV.png"}));
            // The model goes away through the event loop rather than during the key press, hence
            // the retrying check.
            QTRY_VERIFY(!model);
            QVERIFY(!scene.item("storyboard-desktop-style-gallery"));
        }
        {
            QuickScene scene;
            QPointer<StyleGalleryModel> model = open(scene, {1280, 800}, request(12));
            model->confirm();
            // Goes through the same pointer, so the first confirm must not destroy the model at
            // once: closing has to be deferred.
            model->confirm();
            // The project's style was not changed: nothing is selected, and a second confirm does nothing.
            QVERIFY(m_selected.size() == 1);
        }
        {
            QuickScene scene;
            QPointer<StyleGalleryModel> model = open(scene, {1280, 800}, request(12));
            QVERIFY(scene.item("storyboard-desktop-style-gallery"));
            scene.key(Qt::Key_Escape);
            QTRY_VERIFY(!model);
            QCOMPARE(m_selected.size(), 1);
        }
    }

    // The card's object name differs between the two layouts, so each row supplies its prefix, and
    // the test appends the id: "storyboard-mobile-style-card-" and "31".
    void deletingACustomStyleAsksOnceAndShowsDeleting_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("card");
        QTest::newRow("wide") << QSize(1280, 800) << "storyboard-desktop-style-card-";
        QTest::newRow("narrow") << QSize(390, 844) << "storyboard-mobile-style-card-";
    }
    void deletingACustomStyleAsksOnceAndShowsDeleting() {
        QFETCH(QSize, size);
        QFETCH(QString, card);
        QuickScene scene;
        QPointer<StyleGalleryModel> model = open(scene, size, request(12));
        QVERIFY(model);
        // The gallery opens on 国风 because of style 12, so the custom section has to be chosen
        // before its cards exist.
        scene.click("style-gallery-category-" + customStyleCategoryName);
        // The create tile is a row of the same model, placed before the styles, whose keys are
        // their ids as text.
        QCOMPARE(keys(model->cards()), (QStringList{"create", "30", "31"}));
        QVERIFY(scene.item("create-custom-style-card"));
        // A running style has no delete button.
        QVERIFY(!scene.shown("delete-custom-style-30"));
        QVERIFY(scene.shown("style-card-running-30"));
        scene.click("delete-custom-style-31");
        QVERIFY(scene.shown("style-gallery-delete-confirm"));
        // A second press while the question is open asks nothing more.
        QVERIFY(!model->requestDelete(QStringLiteral("31")));
        scene.click("app-confirm-ok");
        // The confirmation has called onDelete, but its promise is still open. The gallery
        // therefore stays in the deleting state for all checks up to the completion below.
        QCOMPARE(m_deleted, QList<qint64>{31});
        QVERIFY(model->deletingStyleIds().contains(31));
        QVERIFY(scene.item(card + "31")->property("deleting").toBool());
        // Separates the two data rows: 390 takes this branch, 1280 does not. Only the narrow
        // layout is checked for the hourglass and the missing action.
        if (size.width() < 600) {
            QCOMPARE(scene.item("delete-custom-style-31")->property("iconName").toString(),
                     QStringLiteral("hourglass"));
            QVERIFY(!scene.item("delete-custom-style-31")->property("hasAction").toBool());
            QVERIFY(!scene.save(QStringLiteral("style-gallery-narrow-390x844.png")).isEmpty());
        }
        // Pressing delete again while it runs asks nothing.
        scene.click("delete-custom-style-31");
        QVERIFY(!scene.shown("style-gallery-delete-confirm"));
        QCOMPARE(m_deleted.size(), 1);
        // Resumes styleGalleryAwait, which returns true to the gallery. The settle that follows
        // lets the model drop the id and the card update.
        m_deletion->complete(true);
        scene.settle();
        QVERIFY(!model->deletingStyleIds().contains(31));
        // No new sections are set after the deletion, so card 31 is still there to be looked up
        // and must merely have left its deleting state.
        QVERIFY(!scene.item(card + "31")->property("deleting").toBool());
        // The create tile runs the opener's create.
        scene.click("create-custom-style-card");
        QCOMPARE(m_creates, 1);
        QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
    }

    void theNarrowSheetUsesTwoColumnsAndNamesTheChoice() {
        QuickScene scene;
        QPointer<StyleGalleryModel> model = open(scene, {390, 844}, request(12));
        QVERIFY(scene.item("storyboard-mobile-style-gallery"));
        QVERIFY(scene.item("storyboard-mobile-style-category-chips"));
        QCOMPARE(scene.item("storyboard-mobile-style-confirm")->property("label").toString(),
                 QStringLiteral("使用「工笔」"));
        scene.click("style-gallery-category-推荐");
        scene.click("storyboard-mobile-style-card-1");
        // The second click replaces the first choice, so the button names 水墨 and one style is
        // confirmed in the end.
        scene.click("storyboard-mobile-style-card-2");
        QCOMPARE(scene.item("storyboard-mobile-style-confirm")->property("label").toString(),
                 QStringLiteral("使用「水墨」"));
        // A card's own x and y are relative to the cell that holds it, so the comparison below
        // uses the parents' positions.
        const QQuickItem* first = scene.item("storyboard-mobile-style-card-1");
        const QQuickItem* second = scene.item("storyboard-mobile-style-card-2");
        // Two columns: both cells on one row.
        QCOMPARE(first->parentItem()->y(), second->parentItem()->y());
        QVERIFY(first->parentItem()->x() < second->parentItem()->x());
        // Width to height must be 0.82 within 0.01: a card 164 wide fits a height of 200, while a
        // height of 196 gives about 0.837 and fails.
        QVERIFY(qAbs(first->width() / first->height() - 0.82) < 0.01);
        scene.click("storyboard-mobile-style-confirm");
        QCOMPARE(m_selected.size(), 1);
        QTRY_VERIFY(!model);
        QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
    }

    // Tab walks the chips, then the cards, in their visual order, each showing its focus ring; Enter on a focused
    // card picks it.
    void tabWalksChipsThenCardsAndEnterPicks() {
        QuickScene scene;
        QPointer<StyleGalleryModel> model = open(scene, {1280, 800}, request(std::nullopt));
        // Gives Tab a known starting point, so the walk does not depend on what had the focus
        // after opening.
        scene.item("workbench-picker-dialog-frame")->forceActiveFocus();
        QStringList order;
        // Twelve presses are an upper limit that leaves room for other focus stops besides the six
        // expected ones, which are skipped by name. It also ends the loop if the last card is
        // never reached.
        for (int press = 0; press < 12; ++press) {
            scene.key(Qt::Key_Tab);
            QQuickItem* focused = scene.window()->activeFocusItem();
            if (!focused)
                break;
            const QString name = focused->objectName();
            if (name.startsWith(QLatin1String("style-gallery-category-")) ||
                name.startsWith(QLatin1String("storyboard-desktop-style-card-"))) {
                // A name seen before means the focus has gone round. Stopping here leaves the
                // order short, and the comparison after the loop reports it.
                if (order.contains(name))
                    break;
                order << name;
                QCOMPARE(focused->property("visualFocus").toBool(), true);
                // Stops with the focus still on this card. One more Tab would move it on, and the
                // Enter below would no longer act on card 2.
                if (name == QLatin1String("storyboard-desktop-style-card-2"))
                    break;
            }
        }
        QCOMPARE(order, (QStringList{"style-gallery-category-推荐", "style-gallery-category-国风",
                                     "style-gallery-category-自定义", "style-gallery-category-空",
                                     "storyboard-desktop-style-card-1", "storyboard-desktop-style-card-2"}));
        // The last card has the focus: Enter picks it.
        scene.key(Qt::Key_Return);
        QCOMPARE(model->selectedStyleIdText(), QStringLiteral("2"));
        // Enter on a card only changes the choice; unlike Enter on the frame, it leaves the dialog
        // open.
        QVERIFY(model->isShown());
    }
};

// The Q_OBJECT class is defined in this source file rather than in a header, so its generated moc
// code has to be included after it.
MZ_TEST(StyleGalleryViewTest)
#include "StyleGalleryViewTest.moc"
