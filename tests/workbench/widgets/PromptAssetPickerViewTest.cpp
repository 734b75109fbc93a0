/*
 * Drives the QML asset picker in a real window against a candidate loader whose fetches the test
 * answers, and checks both what is asked and what is shown. open() builds the picker over the
 * loader; clicks and scrolling lead to requests that the scripted fetch records, and answering one
 * by its index sends pages back through the loader to the view. Items are found by objectName, so
 * those names are part of what the tests pin down. settle() runs between an action and its check
 * so that queued events are handled first. Each test gets its own loader, engine and window, and
 * fails if a warning was caught by the end.
 */
#include "support/TestSupport.h"

#include "account/ViewTestSupport.h"
#include "features/workbench/widgets/mention/MentionCandidateLoader.h"
#include "features/workbench/widgets/mention/PromptAssetPickerModel.h"

#include "ScriptedCandidateFetch.h"

#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

using namespace mz;
using test::ScriptedFetch;

namespace {

using Source = StoryboardPromptAssetCandidateSource;

// Searches depth first, starting with the item itself, and returns the first match or null. It
// walks childItems(), the visual tree, because an item placed inside the picker need not be its
// QObject child.
QQuickItem* findItem(QQuickItem* item, const QString& name) {
    if (!item)
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = findItem(child, name))
            return found;
    return nullptr;
}

// Puts the id in the field that goes with the source: assetId for scriptCopy, sourceAssetId
// otherwise. The view names its rows by source and id, so id 2 from scriptCopy turns up as
// scriptCopy:2.
MentionCandidate candidate(Source source, qint64 id, const QString& name, const QString& description = {}) {
    MentionCandidate out;
    out.source = source;
    if (source == Source::scriptCopy)
        out.assetId = id;
    else
        out.sourceAssetId = id;
    if (source == Source::personalLibrary)
        out.sourceRevision = 1;
    out.kind = WorkbenchAssetKind::character;
    out.name = name;
    out.description = description;
    return out;
}

// Fills a page with consecutive ids: from 20 with count 6 gives 20 to 25. hasMore and next are
// passed on as they are, so the caller has to choose a cursor that fits the ids.
MentionCandidatePage promptAssetPickerViewPageOf(Source source, qint64 from, int count, bool hasMore, qint64 next) {
    MentionCandidatePage page;
    for (int i = 0; i < count; ++i)
        page.items.append(candidate(source, from + i, QStringLiteral("资产 %1").arg(from + i), QStringLiteral("描述")));
    page.hasMore = hasMore;
    page.nextCursorId = next;
    return page;
}

} // namespace

class PromptAssetPickerViewTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::WarningCatcher> m_warnings;
    // The loader gets a function that shares this object's list of calls, so requests made through
    // the loader can be read and answered here.
    std::unique_ptr<ScriptedFetch> m_fetch;
    std::unique_ptr<MentionCandidateLoader> m_loader;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    // Owned by the test and deleted in cleanup(), since setParentItem() sets only the visual
    // parent. Null until open() has run, and item() then finds nothing.
    QQuickItem* m_root = nullptr;

    QQuickItem* item(const QString& name) const { return findItem(m_root, name); }
    // isVisible() takes the ancestors into account, so an item in a hidden panel is not shown. A
    // missing item counts as not shown too, so a negated check passes for an absent item as well
    // as a hidden one.
    bool shown(const QString& name) const {
        QQuickItem* found = item(name);
        return found && found->isVisible();
    }
    // Several passes, because handling one event can queue another.
    void settle() {
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
    }
    // The press goes to the window at the item's centre in scene coordinates, so it takes the
    // normal delivery path and reaches whatever lies on top there.
    void click(QQuickItem* target) {
        QVERIFY(target);
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(m_window.get(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        settle();
    }
    // The values are passed as initial properties so that they are in place before the component
    // completes. With filters shown the picker sends its first request within this call, so the
    // loader must already be in the state the test wants.
    void open(bool showFilters, const QString& keyword = {}) {
        QQmlComponent component(m_engine.get());
        component.setData("import Mozhou.Workbench.Widgets\nPromptAssetSourcePicker {}\n",
                          QUrl(QStringLiteral("qrc:/tests/storyboard/Picker.qml")));
        QObject* object = component.createWithInitialProperties(
            {{QStringLiteral("loader"), QVariant::fromValue(static_cast<QObject*>(m_loader.get()))},
             {QStringLiteral("showFilters"), showFilters},
             {QStringLiteral("keyword"), keyword}});
        QVERIFY2(object, qPrintable(component.errorString()));
        m_root = qobject_cast<QQuickItem*>(object);
        m_root->setParentItem(m_window->contentItem());
        // The same size as the window, so that the picker fills it.
        m_root->setSize(QSizeF(320, 320));
        settle();
    }
    // Saves a picture to look at. Only an empty grab or a failed save fails the test; the pixels
    // are not compared.
    void shoot(const QString& name) {
        const QImage image = m_window->grabWindow();
        QVERIFY(!image.isNull());
        QVERIFY(image.save(test::outputDir() + QLatin1Char('/') + name + QStringLiteral(".png")));
    }
    QQuickItem* list(const QString& source) const {
        return item(QStringLiteral("prompt-asset-candidate-list-") + source);
    }

private slots:
    void init() {
        // Set up before the engine and the window, so that warnings from building them are caught
        // as well.
        m_warnings = std::make_unique<test::WarningCatcher>();
        m_fetch = std::make_unique<ScriptedFetch>();
        m_loader = std::make_unique<MentionCandidateLoader>(m_fetch->function());
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/"));
        m_window = std::make_unique<QQuickWindow>();
        m_window->setColor(QColor(QStringLiteral("#171512")));
        m_window->resize(320, 320);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    // The picker goes before the window and engine it uses, and the loader stays until its open
    // requests are completed.
    void cleanup() {
        delete m_root;
        m_root = nullptr;
        // Completes each request still open with empty pages, so that no task stays waiting.
        // count() is read again on each pass, so a request set off by one of these answers is
        // completed too.
        for (int i = 0; i < m_fetch->count(); ++i)
            if (!m_fetch->calls->at(i)->answer.isDone())
                m_fetch->answer(i, {});
        m_window.reset();
        m_engine.reset();
        m_loader.reset();
        settle();
        // Taken only after the teardown, so that warnings raised while the view is destroyed also
        // fail the test.
        const QStringList warnings = m_warnings->take();
        m_warnings.reset();
        QCOMPARE(warnings, QStringList());
    }

    // The chips start from the default filter and ask for it; a chip press asks again with the new choice and
    // resets the highlight; the chosen chip again does nothing.
    void chipsChooseSourceAndKind() {
        open(true, QStringLiteral("林"));
        // The picker asked by itself; nothing here called load().
        QCOMPARE(m_fetch->count(), 1);
        QCOMPARE(m_fetch->request(0).source, std::optional<Source>(Source::scriptCopy));
        QCOMPARE(m_fetch->request(0).kind, std::optional<WorkbenchAssetKind>(WorkbenchAssetKind::character));
        QCOMPARE(m_fetch->request(0).keyword, QStringLiteral("林"));
        QVERIFY(shown(QStringLiteral("prompt-asset-candidates-loading")));
        QVERIFY(!shown(QStringLiteral("prompt-asset-candidates-empty")));
        for (const char* key : {"prompt-asset-source-scriptCopy", "prompt-asset-source-personalLibrary",
                                "prompt-asset-kind-character", "prompt-asset-kind-scene", "prompt-asset-kind-prop"})
            QVERIFY2(shown(QString::fromLatin1(key)), key);
        QVERIFY(item(QStringLiteral("prompt-asset-source-scriptCopy"))->property("selected").toBool());
        QVERIFY(!item(QStringLiteral("prompt-asset-source-personalLibrary"))->property("selected").toBool());

        MentionCandidatePages pages;
        pages.scriptCopy = promptAssetPickerViewPageOf(Source::scriptCopy, 1, 2, false, 0);
        m_fetch->answer(0, pages);
        settle();
        QVERIFY(shown(QStringLiteral("prompt-asset-candidate-list-scriptCopy")));
        QVERIFY(shown(QStringLiteral("prompt-asset-candidate-scriptCopy:2")));
        shoot(QStringLiteral("prompt-asset-picker-filters"));

        // m_root is a plain QQuickItem pointer with no C++ member for this signal, so the spy has
        // to name it as a string.
        QSignalSpy highlighted(m_root, SIGNAL(candidateHighlighted(int)));
        click(item(QStringLiteral("prompt-asset-source-scriptCopy")));
        QCOMPARE(m_fetch->count(), 1);
        QCOMPARE(highlighted.count(), 0);

        // Only the source changes; the kind carries over into the new request.
        click(item(QStringLiteral("prompt-asset-source-personalLibrary")));
        QCOMPARE(m_fetch->count(), 2);
        QCOMPARE(m_fetch->request(1).source, std::optional<Source>(Source::personalLibrary));
        QCOMPARE(m_fetch->request(1).kind, std::optional<WorkbenchAssetKind>(WorkbenchAssetKind::character));
        QVERIFY(!highlighted.isEmpty());
        QCOMPARE(highlighted.first().at(0).toInt(), 0);
        QVERIFY(item(QStringLiteral("prompt-asset-source-personalLibrary"))->property("selected").toBool());

        // Request 1 is still unanswered, so a chip press does not wait for the answer before it.
        // cleanup() completes both.
        click(item(QStringLiteral("prompt-asset-kind-scene")));
        QCOMPARE(m_fetch->count(), 3);
        QCOMPARE(m_fetch->request(2).source, std::optional<Source>(Source::personalLibrary));
        QCOMPARE(m_fetch->request(2).kind, std::optional<WorkbenchAssetKind>(WorkbenchAssetKind::scene));
        // The choice is the loader's filter now, so a panel built again starts from it.
        QCOMPARE(m_loader->filter(),
                 std::optional(MentionCandidateFilter{Source::personalLibrary, WorkbenchAssetKind::scene}));
    }

    // The panel lives on between showings: its chips follow the loader's filter, also when the owner reset the
    // loader (another project or copy) or loaded with a filter of its own, without asking anything themselves.
    void theChipsFollowTheLoadersFilter() {
        open(true, QStringLiteral("林"));
        click(item(QStringLiteral("prompt-asset-source-personalLibrary")));
        QCOMPARE(m_fetch->count(), 2);
        QCOMPARE(m_root->property("model").value<QObject*>()->property("source").toString(),
                 QStringLiteral("personalLibrary"));
        // The default choice, script copy and character, comes back, while the count staying at 2
        // shows that the chips moved without a fetch.
        m_loader->reset();
        settle();
        QVERIFY(item(QStringLiteral("prompt-asset-source-scriptCopy"))->property("selected").toBool());
        QVERIFY(!item(QStringLiteral("prompt-asset-source-personalLibrary"))->property("selected").toBool());
        QVERIFY(item(QStringLiteral("prompt-asset-kind-character"))->property("selected").toBool());
        QCOMPARE(m_fetch->count(), 2);
        // The third request is this load itself. A count of 4 would mean that the chips had asked
        // again when they moved to prop.
        m_loader->load(QStringLiteral("林"), MentionCandidateFilter{Source::scriptCopy, WorkbenchAssetKind::prop});
        settle();
        QCOMPARE(m_fetch->count(), 3);
        QVERIFY(item(QStringLiteral("prompt-asset-kind-prop"))->property("selected").toBool());
        QVERIFY(!item(QStringLiteral("prompt-asset-kind-character"))->property("selected").toBool());
    }

    void anEmptyPageSaysSo() {
        open(true);
        m_fetch->answer(0, {});
        settle();
        QVERIFY(shown(QStringLiteral("prompt-asset-candidates-empty")));
        QVERIFY(!shown(QStringLiteral("prompt-asset-candidates-loading")));
        QVERIFY(!shown(QStringLiteral("prompt-asset-candidate-list-scriptCopy")));
    }

    // Without filters the personal page shows when it has items, else the copy's page under its own key.
    void withoutFiltersTheOwnerLoads() {
        // Loaded and answered before the picker exists, so open() has to show pages the loader
        // already holds, without a second request.
        m_loader->load(QString(), std::nullopt);
        MentionCandidatePages pages;
        pages.scriptCopy = promptAssetPickerViewPageOf(Source::scriptCopy, 1, 1, false, 0);
        m_fetch->answer(0, pages);
        open(false);
        QCOMPARE(m_fetch->count(), 1);
        QVERIFY(!shown(QStringLiteral("prompt-asset-source-scriptCopy")));
        QVERIFY(shown(QStringLiteral("prompt-asset-candidate-list-scriptCopy")));
        QVERIFY(shown(QStringLiteral("prompt-asset-candidate-scriptCopy:1")));

        m_loader->load(QStringLiteral("a"), std::nullopt);
        // pages still holds the copy's page from above, so both sources have items and the
        // personal one must win.
        pages.personalLibrary = promptAssetPickerViewPageOf(Source::personalLibrary, 7, 1, false, 0);
        m_fetch->answer(1, pages);
        settle();
        QVERIFY(shown(QStringLiteral("prompt-asset-candidate-list-personalLibrary")));
        QVERIFY(shown(QStringLiteral("prompt-asset-candidate-personalLibrary:7")));

        QSignalSpy selected(m_root, SIGNAL(candidateSelected(QString)));
        click(item(QStringLiteral("prompt-asset-candidate-personalLibrary:7")));
        QCOMPARE(selected.count(), 1);
        QCOMPARE(selected.first().at(0).toString(), QStringLiteral("personalLibrary:7"));
    }

    // Scrolled to within 48 px of the end with more to come: one next-page request, a loading row while it runs,
    // the merged rows afterwards.
    void nearTheEndTheNextPageLoads() {
        m_loader->load(QString(), std::nullopt);
        m_fetch->answer(0, [] {
            MentionCandidatePages pages;
            pages.personalLibrary = promptAssetPickerViewPageOf(Source::personalLibrary, 1, 20, true, 20);
            return pages;
        }());
        open(false);
        QQuickItem* view = list(QStringLiteral("personalLibrary"));
        QVERIFY(view);
        QCOMPARE(m_fetch->count(), 1);
        // A ListView's content need not start at 0, so offsets are counted from originY. The
        // greatest offset is the content height less the view's height.
        const qreal origin = view->property("originY").toReal();
        const qreal end = view->property("contentHeight").toReal() - view->height();
        // Makes sure there is room to scroll: with end above 100, end - 60 still lies more than 40
        // px down.
        QVERIFY(end > 100);
        const auto scrollTo = [view, origin](qreal y) { view->setProperty("contentY", origin + y); };
        // 60 px remain, more than the 48 px limit, so nothing may be asked yet; the next step
        // leaves 40 px and must ask.
        scrollTo(end - 60);
        settle();
        QCOMPARE(m_fetch->count(), 1);
        scrollTo(end - 40);
        settle();
        QCOMPARE(m_fetch->count(), 2);
        QCOMPARE(m_fetch->request(1).cursorId, 20);
        QCOMPARE(m_fetch->request(1).source, std::optional<Source>(Source::personalLibrary));
        QVERIFY(shown(QStringLiteral("prompt-asset-candidates-loading-more")));
        shoot(QStringLiteral("prompt-asset-picker-loading-more"));
        // Closer still while request 1 is running: the same page must not be asked for twice.
        scrollTo(end);
        settle();
        QCOMPARE(m_fetch->count(), 2);

        MentionCandidatePages next;
        // This page starts at id 20, which the first page already had. The merge has to drop the
        // duplicate, giving 20 + 6 - 1 = 25 rows.
        next.personalLibrary = promptAssetPickerViewPageOf(Source::personalLibrary, 20, 6, false, 0);
        m_fetch->answer(1, next);
        settle();
        QCOMPARE(m_loader->personalLibraryPage().items.size(), 25);
        QVERIFY(!shown(QStringLiteral("prompt-asset-candidates-loading-more")));
        QCOMPARE(view->property("count").toInt(), 25);
    }
};

MZ_TEST(PromptAssetPickerViewTest)
#include "PromptAssetPickerViewTest.moc"
