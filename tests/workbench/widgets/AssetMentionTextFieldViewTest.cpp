/*
 * Drives the QML mention field in a shown QQuickWindow: key events go in through the window, and
 * the checks read the editor's text, the field model, the controller's plain text and the reported
 * edits. A test may first seed the controller, then calls load(), which wires the scene to the
 * objects init() made. Candidates come from an in-process coroutine that filters a fixed list and
 * logs what it was asked. The editor's text and the controller's text differ on purpose: each chip
 * adds one character to the first that the second must not contain.
 */
#include "support/TestSupport.h"

#include "features/workbench/core/api/DraftTextController.h"
#include "features/workbench/widgets/mention/AssetMentionFieldModel.h"
#include "features/workbench/widgets/mention/MentionCandidateFetchSource.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace mz;

namespace {

// U+FFFC, Unicode's object replacement character. The editor is expected to hold one per chip,
// directly behind the chip's "@name".
const QChar assetMentionTextFieldViewChip(0xFFFC);

// The root has no size of its own; load() gives it the window's. The dark colour matters to the
// pixel count in backspaceDeletesAChipAsAUnit: its grey value is about 21, so the background
// cannot pass the test for more than 128.
const QByteArray kScene = R"(
import QtQuick
import Mozhou.Workbench.Widgets

Rectangle {
    color: "#171512"
    AssetMentionTextField {
        objectName: "field"
        inputKey: "test-mention-input"
        x: 20
        y: 20
        width: 420
        height: 140
    }
}
)";

// The id goes into sourceAssetId, the field that identifies a personal library candidate. The
// picture address points at the local machine, so a chip or list row asks no outside host for it.
MentionCandidate personal(qint64 id, const QString& name, WorkbenchAssetKind kind) {
    MentionCandidate candidate;
    candidate.source = StoryboardPromptAssetCandidateSource::personalLibrary;
    candidate.sourceAssetId = id;
    candidate.sourceRevision = 1;
    candidate.kind = kind;
    candidate.name = name;
    candidate.imageUrl = QStringLiteral("http://127.0.0.1:9/asset-%1.png").arg(id);
    return candidate;
}

// Depth-first search by objectName that walks the visual children first and the QObject children
// second. Both trees are needed because an item's visual parent and its QObject owner can differ.
// Null comes back for a null object as well as for no match, so the tests also use it to check
// that a chip is gone.
QQuickItem* assetMentionTextFieldViewSearch(QObject* object, const QString& name) {
    if (!object)
        return nullptr;
    auto* item = qobject_cast<QQuickItem*>(object);
    if (item && item->objectName() == name)
        return item;
    if (item) {
        for (QQuickItem* child : item->childItems()) {
            if (QQuickItem* found = assetMentionTextFieldViewSearch(child, name))
                return found;
        }
    }
    for (QObject* child : object->children()) {
        auto* childItem = qobject_cast<QQuickItem*>(child);
        // This child was already searched through childItems() above; going down again would
        // repeat the whole subtree, and do so at each level.
        if (item && childItem && childItem->parentItem() == item)
            continue;
        if (QQuickItem* found = assetMentionTextFieldViewSearch(child, name))
            return found;
    }
    return nullptr;
}

} // namespace

class AssetMentionTextFieldViewTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<DraftTextController> m_controller;
    std::unique_ptr<MentionCandidateFetchSource> m_fetch;
    // Owned by the test: the component hands the created object to its caller, and setParentItem()
    // sets only the visual parent. Hence the explicit delete in cleanup().
    QQuickItem* m_root = nullptr;
    // Filled by the fetch coroutine in init(), so an empty list shows that the field asked for no
    // candidates.
    QList<MentionCandidateRequest> m_requests;
    // One entry for each edited signal of the field: the plain text and the tokens sent with it.
    QList<QPair<QString, QVariantList>> m_reports;

    QQuickItem* field() const { return assetMentionTextFieldViewSearch(m_root, QStringLiteral("field")); }
    QQuickItem* editor() const {
        return assetMentionTextFieldViewSearch(m_root, QStringLiteral("asset-mention-editor"));
    }
    // Goes through the field's QML property, so it works only after load(); before that field()
    // finds nothing and returns null.
    AssetMentionFieldModel* model() const {
        return qobject_cast<AssetMentionFieldModel*>(field()->property("fieldModel").value<QObject*>());
    }
    // Starts at the window's content item and not at m_root, so the list is found even if it is
    // parented outside the field. Null if there is no such item, which is why callers test the
    // pointer before asking for visibility.
    QQuickItem* list() const {
        return assetMentionTextFieldViewSearch(m_window->contentItem(),
                                               QStringLiteral("asset-mention-autocomplete-list"));
    }

    // Creation is split into beginCreate() and completeCreate() so that the controller, the fetch
    // source, the tokens and the read-only flag are set before the components complete. Text meant
    // to be there from the start has to be put into the controller before this call.
    void load(const QVariantList& tokens = {}, bool readOnly = false) {
        QQmlComponent component(m_engine.get());
        component.setData(kScene, QUrl(QStringLiteral("qrc:/tests/storyboard/MentionScene.qml")));
        QObject* object = component.beginCreate(m_engine->rootContext());
        QVERIFY2(object, qPrintable(component.errorString()));
        m_root = qobject_cast<QQuickItem*>(object);
        QQuickItem* f = assetMentionTextFieldViewSearch(m_root, QStringLiteral("field"));
        f->setProperty("controller", QVariant::fromValue(m_controller.get()));
        f->setProperty("fetchSource", QVariant::fromValue(m_fetch.get()));
        f->setProperty("tokens", tokens);
        f->setProperty("readOnly", readOnly);
        component.completeCreate();
        // Without a visual parent in the window the scene would neither be drawn nor receive key
        // events.
        m_root->setParentItem(m_window->contentItem());
        m_root->setSize(m_window->size());
        // The field is held as a plain QQuickItem, a type with no edited signal at compile time,
        // so the connection is made by signature text at run time. Both signatures must match
        // exactly.
        connect(f, SIGNAL(edited(QString, QVariant)), this, SLOT(onEdited(QString, QVariant)));
        QCoreApplication::processEvents();
    }
    // Key events sent to the window go to its active focus item, so type() and key() need this
    // call first.
    void focusEditor() {
        editor()->forceActiveFocus();
        QVERIFY(editor()->hasActiveFocus());
    }
    // Sends one click per character that carries the character as its text and no real key code,
    // so Chinese letters work without an input method. The editor gets one edit per letter, as
    // with a person typing.
    void type(const QString& text) {
        for (const QChar ch : text)
            QTest::sendKeyEvent(QTest::Click, m_window.get(), Qt::Key_unknown, QString(ch), Qt::NoModifier);
        QCoreApplication::processEvents();
    }
    void key(Qt::Key k) {
        QTest::keyClick(m_window.get(), k);
        QCoreApplication::processEvents();
    }
    // Includes the chip characters, unlike m_controller->text().
    QString shown() const { return editor()->property("text").toString(); }

private slots:
    // Has to be a slot for the signature-based connect in load(). Qt Test does not run it as a
    // test because it takes arguments.
    void onEdited(const QString& text, const QVariant& tokens) { m_reports.append({text, tokens.toList()}); }

    // Qt Test calls this before each test function and again before each data row, so no text,
    // request or report carries over.
    void init() {
        // A chip's image slot is never looked up past the input's text.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("QTextCursor::setPosition")));
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/"));
        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(640, 480);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_controller = std::make_unique<DraftTextController>();
        m_requests.clear();
        m_reports.clear();
        // The outer function receives the source configuration and returns the fetcher proper. The
        // fetcher logs into this test object, which outlives the fetch source.
        m_fetch = std::make_unique<MentionCandidateFetchSource>(
            [this](const MentionCandidateSourceConfig&, std::shared_ptr<MentionFieldSearchSlot>) {
                return [this](MentionCandidateRequest request) -> QCoro::Task<MentionCandidatePages> {
                    m_requests.append(request);
                    MentionCandidatePages pages;
                    const QList<MentionCandidate> all{personal(1, QStringLiteral("林"), WorkbenchAssetKind::character),
                                                      personal(2, QStringLiteral("古堡"), WorkbenchAssetKind::scene),
                                                      personal(3, QStringLiteral("灯"), WorkbenchAssetKind::prop)};
                    for (const MentionCandidate& candidate : all) {
                        // An empty keyword is contained in each name, so a bare "@" gets all three
                        // candidates, while "古" leaves only 古堡.
                        if (candidate.name.contains(request.keyword))
                            pages.personalLibrary.items.append(candidate);
                    }
                    co_return pages;
                };
            });
    }
    // The order follows who points at whom. The scene holds raw pointers to the controller and the
    // fetch source and lives in the window and the engine, so it goes first, and the two objects
    // it points to go last.
    void cleanup() {
        delete m_root;
        m_root = nullptr;
        m_window.reset();
        m_engine.reset();
        m_fetch.reset();
        m_controller.reset();
    }

    void typingAtOpensTheListAndEnterInsertsAChip() {
        load();
        focusEditor();
        type(QStringLiteral("走向@"));
        // Polls, because the candidates come through a coroutine and may need further turns of the
        // event loop.
        QTRY_VERIFY(model()->listShown());
        QTRY_VERIFY(list() && list()->isVisible());
        QCOMPARE(model()->candidateCount(), 3);
        QVERIFY(!m_requests.isEmpty());
        // The first request goes out for the bare "@", before there is any letter to search for.
        QCOMPARE(m_requests.first().keyword, QString());
        // Wraps at both ends.
        key(Qt::Key_Up);
        // Up from the first row wraps to the last: index 0 becomes 2 with three candidates.
        QCOMPARE(model()->highlightedIndex(), 2);
        key(Qt::Key_Down);
        key(Qt::Key_Down);
        // Two steps down from 2: the first wraps to 0, the second reaches 1, which is 古堡.
        QCOMPARE(model()->highlightedIndex(), 1);
        key(Qt::Key_Return);

        // 走向@古堡 has five characters and the chip adds one, so the shown text is six long and the
        // caret has to stand at 6, behind the chip.
        QCOMPARE(shown(), QStringLiteral("走向@古堡") + assetMentionTextFieldViewChip);
        QCOMPARE(editor()->property("cursorPosition").toInt(), shown().size());
        QVERIFY(!model()->listShown());
        QCOMPARE(m_controller->text(), QStringLiteral("走向@古堡"));
        QVERIFY(!m_reports.isEmpty());
        QCOMPARE(m_reports.last().first, QStringLiteral("走向@古堡"));
        QCOMPARE(m_reports.last().second.size(), 1);
        // The token stores the name without its "@". Its canonicalRefKey "personal::2" is spelled
        // differently from the key in the chip's object name, "personalLibrary:2", so the two
        // cannot be swapped.
        const QVariantMap token = m_reports.last().second.first().toMap();
        QCOMPARE(token.value("sourceAssetId").toLongLong(), 2);
        QCOMPARE(token.value("kind").toString(), QStringLiteral("scene"));
        QCOMPARE(token.value("nameSnapshot").toString(), QStringLiteral("古堡"));
        QCOMPARE(token.value("canonicalRefKey").toString(), QStringLiteral("personal::2"));
        QVERIFY(
            assetMentionTextFieldViewSearch(m_root, QStringLiteral("asset-mention-inline-image-personalLibrary:2")));
        // Choosing from the list must not take the focus away, or the next letter typed below
        // would be lost.
        QVERIFY(editor()->hasActiveFocus());

        // Typing on after the chip keeps it; the plain text follows.
        type(QStringLiteral("里"));
        QCOMPARE(m_controller->text(), QStringLiteral("走向@古堡里"));
        QCOMPARE(m_reports.last().second.size(), 1);
    }

    void lettersNarrowTheListAndEscapeClosesIt() {
        load();
        focusEditor();
        type(QStringLiteral("@古"));
        QTRY_COMPARE(model()->candidateCount(), 1);
        QVERIFY(model()->listShown());
        QCOMPARE(model()->query(), QStringLiteral("古"));
        key(Qt::Key_Escape);
        QVERIFY(!model()->listShown());
        // Escape ends the trigger itself and not just the list, yet the letters already typed stay
        // in the text.
        QVERIFY(!model()->activeTrigger());
        QCOMPARE(shown(), QStringLiteral("@古"));
        // A space ends the trigger; nothing reopens.
        type(QStringLiteral(" "));
        QVERIFY(!model()->listShown());
    }

    // The "@" is in the controller before load(), so it counts as existing text and not as one
    // just typed. One letter behind it makes a trigger but keeps the list shut, and the second
    // letter opens it. A freshly typed "@" opens the list at once, as the first test shows.
    void anExistingAtAndLettersOpenOnlyFromTheSecondLetter() {
        m_controller->edit(QStringLiteral("@"));
        load();
        focusEditor();
        // Puts the caret behind the "@"; at 0 the letter would land in front of it and make no
        // mention.
        editor()->setProperty("cursorPosition", 1);
        type(QStringLiteral("古"));
        QVERIFY(model()->activeTrigger());
        QVERIFY(!model()->listShown());
        type(QStringLiteral("堡"));
        QTRY_VERIFY(model()->listShown());
        QCOMPARE(model()->candidateCount(), 1);
    }

    void backspaceDeletesAChipAsAUnit() {
        m_controller->edit(QStringLiteral("看@林走"));
        // The token gives no offset, so the chip's place has to come from finding "@" plus the
        // name snapshot in the text.
        load({QVariantMap{
            {"sourceAssetId", 1}, {"kind", "person"}, {"nameSnapshot", "林"}, {"imageUrl", "http://x/1.png"}}});
        // The caller's plain text stays; the input shows a chip.
        QCOMPARE(m_controller->text(), QStringLiteral("看@林走"));
        QCOMPARE(shown(), QStringLiteral("看@林") + assetMentionTextFieldViewChip + QStringLiteral("走"));
        QVERIFY(
            assetMentionTextFieldViewSearch(m_root, QStringLiteral("asset-mention-inline-image-personalLibrary:1")));
        // The text around the chip is drawn: the first letter's place holds light pixels.
        {
            // Leaves time for a frame to be rendered before the window is grabbed.
            QTest::qWait(50);
            const QImage shot = m_window->grabWindow();
            // A strip 17 wide and one caret line high at the editor's left edge, where 看 stands,
            // mapped from the editor's coordinates to the scene's.
            const QRectF first =
                editor()->mapRectToScene(QRectF(0, 0, 17, editor()->property("cursorRectangle").toRectF().height()));
            int light = 0;
            for (int y = int(first.top()); y < int(first.bottom()); ++y)
                for (int x = int(first.left()); x < int(first.right()); ++x)
                    light += qGray(shot.pixel(x, y)) > 128 ? 1 : 0;
            QVERIFY2(light > 5, "the text around a chip is not drawn");
        }
        focusEditor();
        // 看@林 and the chip character make four characters, so 4 is the place directly behind the
        // chip.
        editor()->setProperty("cursorPosition", 4);
        key(Qt::Key_Backspace);
        // One key press takes out "@", 林 and the chip character together, and the caret moves from
        // 4 to 1, where the mention began.
        QCOMPARE(shown(), QStringLiteral("看走"));
        QCOMPARE(editor()->property("cursorPosition").toInt(), 1);
        QCOMPARE(m_controller->text(), QStringLiteral("看走"));
        QCOMPARE(m_reports.last().first, QStringLiteral("看走"));
        QVERIFY(m_reports.last().second.isEmpty());
        QVERIFY(
            !assetMentionTextFieldViewSearch(m_root, QStringLiteral("asset-mention-inline-image-personalLibrary:1")));
    }

    // A chip's picture is a URL from the service: only http(s) (or the app's own pictures) reaches the loader.
    void aChipLoadsOnlyWebPictures_data() {
        QTest::addColumn<QString>("url");
        // The address expected in the picture's source; empty means that the picture is given
        // none.
        QTest::addColumn<QString>("loaded");
        QTest::newRow("http") << "http://127.0.0.1:9/a.png"
                              << "http://127.0.0.1:9/a.png";
        QTest::newRow("https") << "https://cdn.example.com/a.png"
                               << "https://cdn.example.com/a.png";
        QTest::newRow("file") << "file:///etc/passwd"
                              << "";
        QTest::newRow("data") << "data:image/png;base64,iVBORw0KGgo="
                              << "";
        QTest::newRow("ftp") << "ftp://example.com/a.png"
                             << "";
        QTest::newRow("qrc") << "qrc:/qt-project.org/imports/QtQuick/Controls/x.png"
                             << "";
        // A relative path without a scheme whose ".." steps climb out of the directory it starts
        // in.
        QTest::newRow("a path up") << "assets/../../home/user/.ssh/id"
                                   << "";
    }
    void aChipLoadsOnlyWebPictures() {
        QFETCH(QString, url);
        QFETCH(QString, loaded);
        m_controller->edit(QStringLiteral("看@林"));
        load({QVariantMap{{"sourceAssetId", 1}, {"kind", "person"}, {"nameSnapshot", "林"}, {"imageUrl", url}}});
        QQuickItem* chip =
            assetMentionTextFieldViewSearch(m_root, QStringLiteral("asset-mention-inline-image-personalLibrary:1"));
        // The chip has to exist even when its picture address is refused; only the picture inside
        // stays empty.
        QVERIFY(chip);
        QQuickItem* picture = assetMentionTextFieldViewSearch(chip, QStringLiteral("app-image-picture"));
        QVERIFY(picture);
        // Compares the source property and waits for no download, so the test does not depend on a
        // picture arriving.
        QCOMPARE(picture->property("source").toUrl().toString(), loaded);
    }

    void theCallersTextAndTokensComeBackIn() {
        load();
        m_controller->replaceText(QStringLiteral("新的@林"));
        // "@林" in the text alone makes no chip; that takes a token, which follows in the next
        // step.
        QCOMPARE(shown(), QStringLiteral("新的@林"));
        // This token has neither kind nor imageUrl: the id and the name are enough for a chip.
        field()->setProperty("tokens", QVariantList{QVariantMap{{"sourceAssetId", 1}, {"nameSnapshot", "林"}}});
        QCOMPARE(shown(), QStringLiteral("新的@林") + assetMentionTextFieldViewChip);
        {
            // A shown chip is idle: laying it out is no edit that lays it out again.
            for (int i = 0; i < 5; ++i)
                QCoreApplication::processEvents();
            // Starts after a few turns of the event loop so that work left over from setting the
            // tokens is not counted as a new edit.
            QSignalSpy changes(editor(), SIGNAL(textChanged()));
            const qsizetype reports = m_reports.size();
            for (int i = 0; i < 20; ++i)
                QCoreApplication::processEvents();
            QCOMPARE(changes.count(), 0);
            QCOMPARE(m_reports.size(), reports);
        }
        // The caller emptying its text clears the chips and the next report's tokens.
        m_controller->replaceText(QString());
        QCOMPARE(shown(), QString());
        focusEditor();
        type(QStringLiteral("a"));
        QCOMPARE(m_reports.last().first, QStringLiteral("a"));
        // A token kept from before would show up here, next to a text that no longer holds its
        // name.
        QVERIFY(m_reports.last().second.isEmpty());
    }

    // Checks two barriers: the editor ignores typed keys, and the model itself refuses to open
    // when an edit is handed to it directly. That second text is five characters long and ends in
    // a new "@", which would open the list in a writable field.
    void readOnlyNeverOpensTheList() {
        m_controller->edit(QStringLiteral("@林"));
        load({QVariantMap{{"sourceAssetId", 1}, {"nameSnapshot", "林"}}}, true);
        QCOMPARE(shown(), QStringLiteral("@林") + assetMentionTextFieldViewChip);
        focusEditor();
        type(QStringLiteral("@"));
        QCOMPARE(shown(), QStringLiteral("@林") + assetMentionTextFieldViewChip);
        // Even an edit that reaches the model opens nothing.
        model()->edited(QStringLiteral("@林") + assetMentionTextFieldViewChip + QStringLiteral(" @"), 5, 5, 5);
        QCoreApplication::processEvents();
        QVERIFY(!model()->listShown());
        QVERIFY(m_requests.isEmpty());
    }

    void theListOpensAboveTheCaretNearTheBottom() {
        load();
        const QRectF below = model()->listGeometry(100, 40, 60, 640, 480);
        // There is room below: the top is 60 + 4 = 64, and 64 + 320 = 384 still fits into the
        // height of 480.
        QCOMPARE(below, QRectF(100, 64, 320, 320));
        const QRectF above = model()->listGeometry(600, 400, 420, 640, 480);
        // Below, the list would end at 420 + 4 + 320 = 744, past 480, so it goes above: 400 - 320
        // - 4 = 76.
        QCOMPARE(above.top(), 400.0 - 320 - 4);
        // Near the right edge the list narrows from 320 to 220 and moves left to 412, so it ends
        // at 632, 8 short of the window's 640.
        QCOMPARE(above.left(), 640.0 - 228);
        QCOMPARE(above.width(), 220.0);
    }
};

MZ_TEST(AssetMentionTextFieldViewTest)
#include "AssetMentionTextFieldViewTest.moc"
