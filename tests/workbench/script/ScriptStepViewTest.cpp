/*
 * Drives the script screen's QML view in a real window and checks what it shows and which page
 * actions it calls, on both sides of the 600 pixel layout change. init() builds a fresh engine,
 * window, page double and view model; a test loads a scene, sends mouse, key or wheel input to the
 * window, then reads item properties found by object name, or the calls the page double recorded.
 * Animation time stands still until frames() advances the installed driver, runs the event loop
 * and renders, so checks come after a frames() call. cleanup() takes the scene down before the
 * objects it points at, and then fails the test if QML warned.
 */
#include "support/TestSupport.h"

#include "ScriptStepViewSupport.h"

#include "features/workbench/script/ui/ScriptInspirationGridModel.h"
#include "features/workbench/script/ui/ScriptStepViewModel.h"
#include "features/workbench/widgets/mention/MentionCandidateFetchSource.h"

#include <QAnimationDriver>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>
#include <QWheelEvent>

using namespace mz;
using namespace mz::test;

namespace {

// Qt Quick animations move only when the test says so.
class StepAnimationDriver final : public QAnimationDriver {
public:
    // The counter is raised before advance(), because advance() makes the running animations read
    // elapsed(); the other way round they would lag one step behind.
    void advanceBy(qint64 ms) {
        m_elapsed += ms;
        advance();
    }
    // Replaces the base class's wall clock, so a slow machine cannot push an animation further
    // than the test asked.
    qint64 elapsed() const override { return m_elapsed; }
    void start() override { QAnimationDriver::start(); }

private:
    // Sum of the steps so far in milliseconds. It is not reset between tests: one driver serves
    // the whole class and its time must not run backwards.
    qint64 m_elapsed = 0;
};

// The page's file picker as the screen sees it: pick() answers with a file at once (from the event loop), or, while
// held, when the test answers (a dialog left open).
class FakeFilePicker final : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    // The answer is queued, so picked() arrives after pick() has returned to QML, as it would from
    // a dialog. A test sees the import once the event loop has run. The press is counted even
    // while held.
    Q_INVOKABLE void pick() {
        ++picks;
        if (!held)
            QMetaObject::invokeMethod(this, &FakeFilePicker::answer, Qt::QueuedConnection);
    }
    void answer() { emit picked(QStringLiteral("港口.txt"), QByteArray("第一场 港口 夜")); }
    int picks = 0;
    // Has to be set before the press: pick() reads it once, and an answer already queued is still
    // delivered.
    bool held = false;

signals:
    void picked(const QString& name, const QByteArray& bytes);
    void failed(const QString& message);
};

// Ignores the request, so whatever is typed after "@" is offered the same single candidate. Its
// asset id 3 is what the mention test expects back as sourceAssetId.
QCoro::Task<MentionCandidatePages> personalLin(MentionCandidateRequest) {
    MentionCandidate lin;
    lin.source = StoryboardPromptAssetCandidateSource::personalLibrary;
    lin.sourceAssetId = 3;
    lin.sourceRevision = 1;
    lin.kind = WorkbenchAssetKind::character;
    lin.name = QStringLiteral("林");
    MentionCandidatePages pages;
    // The other pages stay as constructed, so the suggestion list has one entry and Return can
    // pick nothing else.
    pages.personalLibrary.items.append(lin);
    co_return pages;
}

// Depth-first search that returns the first item with the name, or null. A null object is
// accepted, so calls can be nested as search(item(field), name) without checking the outer result.
// Objects that are not items are walked through but not returned.
QQuickItem* search(QObject* object, const QString& name) {
    if (!object)
        return nullptr;
    auto* item = qobject_cast<QQuickItem*>(object);
    if (item && item->objectName() == name)
        return item;
    if (item) {
        for (QQuickItem* child : item->childItems()) {
            if (QQuickItem* found = search(child, name))
                return found;
        }
    }
    // Popups and their content live among the QObject children.
    for (QObject* child : object->children()) {
        // Visual children were searched above already. Without this skip, a child that is both a
        // visual and a QObject child would be walked twice at each level, and the work would
        // double with depth. Under an object that is not an item nothing is skipped.
        auto* childItem = qobject_cast<QQuickItem*>(child);
        if (item && childItem && childItem->parentItem() == item)
            continue;
        if (QQuickItem* found = search(child, name))
            return found;
    }
    return nullptr;
}

// The element key of an item: its own objectName or the nearest ancestor's that starts with "workbench-".
QString keyOf(QQuickItem* item) {
    // The focus often sits on an inner part: an editor named "asset-mention-editor" inside
    // "workbench-idea-input" gives "workbench-idea-input". A null item skips the loop and gives an
    // empty string, which is what focusedKey() returns when nothing has the focus.
    for (QQuickItem* at = item; at; at = at->parentItem()) {
        if (at->objectName().startsWith(QLatin1String("workbench-")))
            return at->objectName();
    }
    return QString();
}

// Whether the item shows whole inside every clipping ancestor (a sideways line scrolls a focused control in).
bool shownWhole(QQuickItem* item) {
    // Starts at the parent, since an item's own clipping does not cut the item itself off.
    // Ancestors that do not clip are passed over, as content may hang out of them and still show.
    for (QQuickItem* at = item->parentItem(); at; at = at->parentItem()) {
        if (!at->clip())
            continue;
        // The item's box in the ancestor's own coordinates, where the visible area runs from 0 to
        // its width and height. Half a pixel is allowed for fractional layouts: in an ancestor 420
        // wide a right edge at 420.4 passes and one at 420.6 fails.
        const QRectF box = item->mapRectToItem(at, QRectF(0, 0, item->width(), item->height()));
        if (box.left() < -0.5 || box.right() > at->width() + 0.5 || box.top() < -0.5 ||
            box.bottom() > at->height() + 0.5)
            return false;
    }
    return true;
}

// Looks for a visible focus ring on the item or below it in the visual tree. isVisible() takes the
// ancestors into account, so a ring inside a hidden parent does not count.
bool ringShownIn(QQuickItem* item) {
    if (!item)
        return false;
    if (item->objectName() == QLatin1String("app-focus-ring") && item->isVisible())
        return true;
    for (QQuickItem* child : item->childItems()) {
        if (ringShownIn(child))
            return true;
    }
    return false;
}

// The view is created without a view model here; loadStep() sets viewModel and filePicker
// afterwards by finding the item named "view". A scene used with loadStep() has to keep that name.
const QByteArray kScene = R"(
import QtQuick
import Mozhou.Workbench.Script

Rectangle {
    color: "#171512"
    ScriptStepView {
        objectName: "view"
        anchors.fill: parent
    }
}
)";

// The view inside the workbench's desktop scope, as the shell shows it from desktop widths.
const QByteArray kDesktopScene = R"(
import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Script

Rectangle {
    color: "#171512"
    WorkbenchDesktopScope {
        anchors.fill: parent
        ScriptStepView {
            objectName: "view"
            anchors.fill: parent
        }
    }
}
)";

// The view as the step screen builds it: its view model is there when the view is created.
const QByteArray kBoundScene = R"(
import QtQuick
import Mozhou.Workbench.Script

Rectangle {
    id: scene
    required property ScriptStepViewModel stepModel
    color: "#171512"
    ScriptStepView {
        objectName: "view"
        anchors.fill: parent
        viewModel: scene.stepModel
    }
}
)";

// The cards' wrap on its own, without the view around it. The alias puts gridModel on the root
// item, so a test can set and clear it through m_root. No height is given: the wrap decides it
// from its cards.
const QByteArray kWrapScene = R"(
import QtQuick
import Mozhou.Workbench.Script

Rectangle {
    color: "#171512"
    property alias gridModel: wrap.gridModel
    ScriptInspirationWrap {
        id: wrap
        objectName: "wrap"
        width: parent.width
    }
}
)";

} // namespace

// Qt Test runs the private slots in the order they are declared, with init() and cleanup() around
// each test function and around each row of its "_data" function. Tests therefore share nothing
// but the animation driver.
class ScriptStepViewTest : public QObject {
    Q_OBJECT

    StepAnimationDriver* m_driver = nullptr;
    // Has to outlive the items made from it, so cleanup() deletes m_root and the window first.
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    // Owned by this class: the component hands the created object to its caller, and
    // setParentItem() makes the window its visual parent without passing ownership. Deleted in
    // load() and cleanup().
    QQuickItem* m_root = nullptr;
    // QML warnings since init(). A test that does everything else right still fails in cleanup()
    // if a binding complained.
    QStringList m_warnings;
    // Holds the two drafts and the call log, so text typed into a field can be compared with what
    // the page received. Released last, after the model that was given its bundle.
    std::unique_ptr<ScriptStepPageDouble> m_page;
    std::unique_ptr<ScriptStepViewModel> m_model;
    // Created for every test but not attached: without setInspirations() or a grid's setSource()
    // the screen knows nothing of it.
    std::unique_ptr<FakeInspirations> m_inspirations;
    // Reaches the view through loadStep(), and not at all when that is called with withPicker
    // false.
    std::unique_ptr<FakeFilePicker> m_picker;

    // Searches the live tree on every call and gives null when nothing has that name. The tests
    // rely on the difference between an item that is not built (null) and one that is built but
    // hidden (isVisible() false). Look an item up again after crossing 600 pixels, since the
    // layout's items are replaced and an old pointer may be dead.
    QQuickItem* item(const QString& name) const { return search(m_window->contentItem(), name); }
    QQuickItem* view() const { return item(QStringLiteral("view")); }
    // The text editor inside a field: a draft field's, or the wide idea field's mention editor.
    QQuickItem* editorOf(const QString& field) const {
        // The idea field has the same object name in both layouts but a different editor inside,
        // so tests can ask for it at any width. A field that is not there gives null from both
        // searches.
        if (QQuickItem* draft = search(item(field), QStringLiteral("script-draft-editor")))
            return draft;
        return search(item(field), QStringLiteral("asset-mention-editor"));
    }
    // Moves the screen on by count steps of step milliseconds. The default is 2 x 16 = 32 ms,
    // enough for bindings to settle; frames(20) is 320 ms and is used where a popup opens or
    // closes.
    void frames(int count = 2, qint64 step = 16) {
        for (int i = 0; i < count; ++i) {
            m_driver->advanceBy(step);
            QCoreApplication::processEvents();
            // Items a loader replaced go away now, not at some later turn.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        // Grabbing renders the window at once, which also runs the pending polish step where Qt
        // Quick positions and sizes items. Geometry read afterwards is up to date.
        m_window->grabWindow();
    }
    // Builds a scene from QML text and makes it fill the window. A failed check leaves this helper
    // only, not the test that called it, though the test is marked as failed.
    void load(const QByteArray& scene, QSize size, const QVariantMap& properties = {}) {
        delete m_root;
        m_window->resize(size);
        QQmlComponent component(m_engine.get());
        // Inline QML has no location of its own; the URL serves as the base for relative paths and
        // as the file name in warnings.
        component.setData(scene, QUrl(QStringLiteral("qrc:/tests/script/Scene.qml")));
        // Initial properties are in place before the scene's bindings first run. The scene with a
        // required stepModel cannot be created without them.
        QObject* object = component.createWithInitialProperties(properties);
        QVERIFY2(object, qPrintable(component.errorString()));
        m_root = qobject_cast<QQuickItem*>(object);
        m_root->setParentItem(m_window->contentItem());
        // The root has no anchors to the window, so its size is set by hand here and again in
        // resize().
        m_root->setSize(m_window->size());
        frames();
    }
    // Loads a scene with the view and then attaches the model, so the view first exists without
    // one. Tests that need the model there from the start use load() with the bound scene instead.
    void loadStep(QSize size, bool withPicker = true, const QByteArray& scene = kScene) {
        load(scene, size);
        view()->setProperty("viewModel", QVariant::fromValue(m_model.get()));
        if (withPicker)
            view()->setProperty("filePicker", QVariant::fromValue(static_cast<QObject*>(m_picker.get())));
        frames();
    }
    // Window and root are sized together because nothing binds one to the other. Going across 600
    // makes the view swap its layout, and frames() then deletes the old one, so item pointers
    // taken earlier must not be used.
    void resize(QSize size) {
        m_window->resize(size);
        m_root->setSize(size);
        frames();
    }
    // Sends a real mouse click to the window at the item's centre instead of calling the item. A
    // disabled, covered or off-screen control therefore gets no press, which is how tests show
    // that a disabled control does nothing.
    void click(QQuickItem* target) {
        QVERIFY2(target, "nothing to click");
        // One frame first, so that a change made just before the click has moved the item to its
        // final place.
        frames(1);
        const QPoint centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centre);
        frames();
    }
    // Writes a screenshot to the output directory for a person to look at. The test fails if the
    // image is empty or cannot be written, but the picture is not compared with anything.
    void save(const QString& name) {
        // 20 steps of 16 ms, so that transitions of up to 320 ms are over and the picture shows
        // the settled state.
        frames(20);
        const QImage image = m_window->grabWindow();
        QVERIFY(!image.isNull());
        QVERIFY(image.save(outputDir() + QLatin1Char('/') + name));
    }
    // Replaces the model's whole bundle, with the same page double behind it, so drafts and
    // recorded calls carry on. The data must describe the complete view: tests start from
    // standardView() and change the fields they care about.
    void setView(const ScriptStepViewData& data) {
        m_model->setBundle(m_page->bundle(data));
        frames();
    }
    // Sends one key click per character, so a field that reports its edits reports one per
    // character. No frame is rendered at the end; callers follow with frames() before they read
    // the screen.
    void type(const QString& text) {
        for (const QChar ch : text) {
            // Qt's key codes for ASCII letters and digits equal the upper-case character, so "a"
            // becomes Qt::Key_A. Other characters, such as "灯" or "@", go out as Key_unknown and
            // are inserted from the event's text.
            const Qt::Key key =
                ch.isLetterOrNumber() && ch.unicode() < 128 ? Qt::Key(ch.toUpper().unicode()) : Qt::Key_unknown;
            QTest::sendKeyEvent(QTest::Click, m_window.get(), key, QString(ch), Qt::NoModifier);
        }
        QCoreApplication::processEvents();
    }
    QString focusedKey() const { return keyOf(m_window->activeFocusItem()); }

private slots:
    // Installed once, before the first window exists, so that no animation ever runs on real time.
    void initTestCase() {
        m_driver = new StepAnimationDriver;
        m_driver->install();
    }
    void init() {
        m_warnings.clear();
        m_engine = std::make_unique<QQmlEngine>();
        // The QML modules are compiled into the program's resources; without this path the scenes'
        // Mozhou imports would not be found.
        m_engine->addImportPath(QStringLiteral("qrc:/"));
        m_engine->setOutputWarningsToStandardError(true);
        // Connected before a scene is loaded, so that warnings raised while the scene is being
        // created are collected too.
        connect(m_engine.get(), &QQmlEngine::warnings, this, [this](const QList<QQmlError>& warnings) {
            for (const QQmlError& warning : warnings)
                m_warnings.append(warning.toString());
        });
        m_window = std::make_unique<QQuickWindow>();
        m_window->setColor(QColor(0x17, 0x15, 0x12));
        m_window->resize(1280, 720);
        m_window->show();
        // Input and rendering need a window that is on screen; without the wait the first click
        // could go nowhere.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_page = std::make_unique<ScriptStepPageDouble>();
        m_model = std::make_unique<ScriptStepViewModel>();
        // The standard view is in place from the start, so a test that never calls setView() works
        // on a saved project with its options loaded.
        m_model->setBundle(m_page->bundle());
        m_inspirations = std::make_unique<FakeInspirations>();
        m_picker = std::make_unique<FakeFilePicker>();
    }
    // The order matters: scene, window and engine go first, so no binding is left to react when
    // the model, the gallery, the picker and at last the page are destroyed.
    void cleanup() {
        delete m_root;
        m_root = nullptr;
        m_window.reset();
        m_engine.reset();
        m_model.reset();
        m_inspirations.reset();
        m_picker.reset();
        m_page.reset();
        // Checked last, so that a warning raised while the scene is taken down, such as a binding
        // that reads a null model, fails the test as well.
        QVERIFY2(m_warnings.isEmpty(), qPrintable(m_warnings.join(QLatin1Char('\n'))));
    }
    void cleanupTestCase() {
        // Uninstalled before it is deleted, since Qt's animation timer would otherwise keep a
        // pointer to it.
        m_driver->uninstall();
        delete m_driver;
    }

    // 600 is the first wide width and 599 the last narrow one. The text survives the switch both
    // ways because it is kept in the page's drafts and each new layout reads it from there.
    void narrowBelow600AndWideFrom600WithTheSameText() {
        loadStep({600, 720});
        QVERIFY(item(QStringLiteral("workbench-script-target-layout")));
        QVERIFY(!item(QStringLiteral("workbench-script-mobile-scroll")));
        click(editorOf(QStringLiteral("workbench-idea-input")));
        type(QStringLiteral("灯塔守望者"));
        frames();
        QCOMPARE(m_page->idea.text(), QStringLiteral("灯塔守望者"));
        // Sets the script as the page would, not by typing, so the narrow editor built after the
        // resize has to show text it never saw being entered.
        m_page->script.replaceText(QStringLiteral("第一场 港口 夜"));

        resize({599, 720});
        QVERIFY(!item(QStringLiteral("workbench-script-target-layout")));
        QVERIFY(item(QStringLiteral("workbench-script-mobile-scroll")));
        QCOMPARE(editorOf(QStringLiteral("workbench-idea-input"))->property("text").toString(),
                 QStringLiteral("灯塔守望者"));
        QCOMPARE(editorOf(QStringLiteral("workbench-script-input"))->property("text").toString(),
                 QStringLiteral("第一场 港口 夜"));
        click(editorOf(QStringLiteral("workbench-script-input")));
        // The click puts the caret wherever the field's centre falls in the text; Ctrl+End moves
        // it to the end, so the two typed characters are appended.
        QTest::keyClick(m_window.get(), Qt::Key_End, Qt::ControlModifier);
        type(QStringLiteral("，雨"));
        frames();
        save(QStringLiteral("s2-narrow.png"));

        resize({600, 720});
        QCOMPARE(editorOf(QStringLiteral("workbench-idea-input"))->property("text").toString(),
                 QStringLiteral("灯塔守望者"));
        QCOMPARE(m_page->script.text(), QStringLiteral("第一场 港口 夜，雨"));
        // Every edit carries the whole text and not just the added characters, so the last one
        // equals the full script.
        QCOMPARE(m_page->calls->scriptTexts.last(), QStringLiteral("第一场 港口 夜，雨"));
    }

    // The two widths pick the two kinds of idea editor: from 600 the one with mentions, below it
    // the plain draft editor.
    void typingInTheIdeaFieldReachesEditIdeaText_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("mentions");
        QTest::newRow("wide") << 600 << true;
        QTest::newRow("narrow") << 599 << false;
    }
    void typingInTheIdeaFieldReachesEditIdeaText() {
        QFETCH(int, width);
        QFETCH(bool, mentions);
        loadStep({width, 720});
        click(editorOf(QStringLiteral("workbench-idea-input")));
        type(QStringLiteral("ab"));
        frames();
        // Two key presses give two calls, the first with "a" and the second with "ab".
        QCOMPARE(m_page->calls->ideaTexts, (QStringList{QStringLiteral("a"), QStringLiteral("ab")}));
        // The narrow field has no mentions, so it must not report any, not even an empty list.
        QCOMPARE(m_page->calls->log.contains(QStringLiteral("setIdeaReferences")), mentions);
        // A draft value from outside moves the caret to its end.
        m_page->idea.replaceText(QStringLiteral("恢复的想法"));
        frames();
        QQuickItem* editor = editorOf(QStringLiteral("workbench-idea-input"));
        QCOMPARE(editor->property("text").toString(), QStringLiteral("恢复的想法"));
        // The new text has 5 characters, so a caret at its end is at position 5.
        QCOMPARE(editor->property("cursorPosition").toInt(), 5);
        // Still the two calls from typing: text that came from the page must not be sent back to
        // it as an edit.
        QCOMPARE(m_page->calls->ideaTexts.size(), 2);
    }

    // The wide idea field mentions personal assets: a chosen candidate reaches the idea text, then its mentions.
    void aMentionChosenInTheWideIdeaFieldReachesBothActions() {
        // Records which candidate sources the field asks for. Declared before the fetch source
        // whose callback refers to it, so it outlives that callback.
        QList<AssetMentionCandidateSourceKind> kinds;
        MentionCandidateFetchSource fetch(
            [&kinds](const MentionCandidateSourceConfig& source, std::shared_ptr<MentionFieldSearchSlot>) {
                kinds.append(source.sourceKind);
                return MentionCandidateFetch(personalLin);
            });
        // Attached before the view is loaded, so the field has its candidates from the moment it
        // is built.
        m_model->setMentionCandidates(&fetch);
        loadStep({900, 720});
        click(editorOf(QStringLiteral("workbench-idea-input")));
        type(QStringLiteral("看@"));
        // The candidates come from a coroutine, so the list appears some event loop turns later;
        // this waits for it without a fixed delay.
        QTRY_VERIFY(item(QStringLiteral("asset-mention-autocomplete-list")) &&
                    item(QStringLiteral("asset-mention-autocomplete-list"))->isVisible());
        // Makes the next check mean something: an empty list of sources would pass it without
        // anything having been asked.
        QVERIFY(!kinds.isEmpty());
        QVERIFY(!kinds.contains(AssetMentionCandidateSourceKind::projectPromptAssets));
        // Return takes the highlighted candidate instead of starting a new line.
        QTest::keyClick(m_window.get(), Qt::Key_Return);
        frames();
        QCOMPARE(m_page->idea.text(), QStringLiteral("看@林"));
        QCOMPARE(m_page->calls->ideaTexts.last(), QStringLiteral("看@林"));
        // The text has to come first: the mentions refer to names in it, so the page must already
        // hold "看@林" when they arrive.
        QCOMPARE(m_page->calls->log.mid(m_page->calls->log.size() - 2),
                 (QStringList{QStringLiteral("editIdeaText"), QStringLiteral("setIdeaReferences")}));
        const QList<QVariantMap> mentions = m_page->calls->ideaReferences.last();
        QCOMPARE(mentions.size(), 1);
        QCOMPARE(mentions.first().value(QStringLiteral("sourceAssetId")).toLongLong(), 3);
        QCOMPARE(mentions.first().value(QStringLiteral("nameSnapshot")).toString(), QStringLiteral("林"));
        // The editor holds one character more than the draft: U+FFFC, the object replacement
        // character, keeps room for the mention's image. It must not reach the page, whose text
        // stays "看@林".
        QCOMPARE(editorOf(QStringLiteral("workbench-idea-input"))->property("text").toString(),
                 QStringLiteral("看@林") + QChar(0xFFFC));
        // The fetch source lives on this function's stack while the model lives until cleanup(),
        // so it is detached before it goes out of scope.
        m_model->setMentionCandidates(nullptr);
    }

    // A project reopened with an idea saved with mentions: the wide idea field is built with the view model already
    // holding the text and its mentions (or again when the window widens), and shows each mention as a chip, its
    // image on the chip's slot, without reporting anything back.
    void anIdeaSavedWithMentionsShowsItsChips_data() {
        QTest::addColumn<bool>("widened");
        QTest::newRow("reopened") << false;
        QTest::newRow("widened") << true;
    }
    void anIdeaSavedWithMentionsShowsItsChips() {
        QFETCH(bool, widened);
        // No image slot is looked up before the text it sits in is shown.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("QTextCursor::setPosition")));
        const QString idea = QStringLiteral("看@林走");
        ScriptStepViewData data = ScriptStepPageDouble::standardView();
        data.ideaText = idea;
        // One mention whose name occurs in the text as "@林", so the field can match the saved
        // reference to its place.
        data.ideaReferences = {QVariantMap{{QStringLiteral("sourceAssetId"), 3},
                                           {QStringLiteral("kind"), QStringLiteral("person")},
                                           {QStringLiteral("nameSnapshot"), QStringLiteral("林")}}};
        m_page->idea.replaceText(idea);
        m_model->setBundle(m_page->bundle(data));
        // The bound scene is the point here: the view is created with the model already set. In
        // the widened case it starts narrow, and the mention editor is first built by the resize
        // to 900.
        load(kBoundScene, widened ? QSize(599, 720) : QSize(900, 720),
             {{QStringLiteral("stepModel"), QVariant::fromValue(m_model.get())}});
        if (widened)
            resize({900, 720});
        QQuickItem* editor = editorOf(QStringLiteral("workbench-idea-input"));
        // The saved text has no placeholder; the field adds U+FFFC right after the mention's name,
        // before "走".
        QCOMPARE(editor->property("text").toString(), QStringLiteral("看@林") + QChar(0xFFFC) + QStringLiteral("走"));
        QQuickItem* image = item(QStringLiteral("asset-mention-inline-image-personalLibrary:3"));
        QVERIFY(image);
        QRectF slot;
        // Counting 看, @, 林 as 0, 1 and 2, the placeholder is at position 3, so this is the
        // rectangle the image has to sit on.
        QVERIFY(QMetaObject::invokeMethod(editor, "positionToRectangle", Q_RETURN_ARG(QRectF, slot), Q_ARG(int, 3)));
        // A rectangle left at zero would mean that the text is not laid out yet; the next
        // comparison would then prove little.
        QVERIFY(slot.x() > 0);
        // The image starts 3 pixels inside its slot.
        QCOMPARE(image->x(), slot.x() + 3);
        QCOMPARE(m_page->idea.text(), idea);
        // Turning saved mentions into chips changes the editor's text, but that is no edit by the
        // user, so no action may be called.
        QVERIFY(m_page->calls->log.isEmpty());
    }

    // The button follows the quote and then the page's busy state. The item is looked up once and
    // kept, which works because the width, and so the layout, does not change.
    void theWideButtonShowsTheQuoteAndItsProgress() {
        loadStep({900, 720});
        QQuickItem* button = item(QStringLiteral("workbench-generate-script"));
        QCOMPARE(button->property("label").toString(), QStringLiteral("报价加载中…"));
        // A quote that is still missing changes the label but does not disable the button.
        QVERIFY(button->isEnabled());
        PricingQuote quote;
        quote.payablePointsText = QStringLiteral("30");
        quote.enough = true;
        m_model->setQuote({PricingOperationSession(PricingOperationRequest(PricingTask::scriptGeneration, 7), quote,
                                                   QStringLiteral("k"), QStringLiteral("t"), TimePoint{}),
                           false, false});
        frames();
        QCOMPARE(button->property("label").toString(), QStringLiteral("生成剧本  消耗30积分"));
        click(button);
        QCOMPARE(m_page->calls->log, QStringList{QStringLiteral("generateScript")});

        ScriptStepViewData data = ScriptStepPageDouble::standardView();
        data.busy = WorkbenchBusy::script;
        setView(data);
        QCOMPARE(button->property("label").toString(), QStringLiteral("生成中…"));
        QVERIFY(!button->isEnabled());
        QVERIFY(item(QStringLiteral("workbench-script-generation-loading")));
        QVERIFY(!item(QStringLiteral("workbench-script-upload"))->isEnabled());
        // The page is still busy with the script, but once it names a blocking task the screen's
        // own loading indicator goes away.
        data.blockingTask = WorkbenchBlockingTask::scriptGeneration;
        setView(data);
        QVERIFY(!item(QStringLiteral("workbench-script-generation-loading")));
    }

    // Both layouts name the price of the press before it is made.
    void eachLayoutsButtonShowsThePrice_data() {
        QTest::addColumn<int>("width");
        QTest::newRow("wide") << 900;
        QTest::newRow("narrow") << 420;
    }
    // The two layouts use the same object name for their generate button, so one body checks both:
    // first the label without a quote, then with one of 20 points.
    void eachLayoutsButtonShowsThePrice() {
        QFETCH(int, width);
        loadStep({width, 720});
        QQuickItem* button = item(QStringLiteral("workbench-generate-script"));
        QVERIFY(button && button->isVisible());
        QCOMPARE(button->property("label").toString(), QStringLiteral("报价加载中…"));
        PricingQuote quote;
        quote.payablePointsText = QStringLiteral("20");
        quote.enough = true;
        m_model->setQuote({PricingOperationSession(PricingOperationRequest(PricingTask::scriptGeneration, 7), quote,
                                                   QStringLiteral("k"), QStringLiteral("t"), TimePoint{}),
                           false, false});
        frames();
        QCOMPARE(button->property("label").toString(), QStringLiteral("生成剧本  消耗20积分"));
    }

    void whileTheContextSavesThePickersAreDisabled_data() {
        QTest::addColumn<int>("width");
        QTest::newRow("wide") << 600;
        QTest::newRow("narrow") << 599;
    }
    void whileTheContextSavesThePickersAreDisabled() {
        QFETCH(int, width);
        loadStep({width, 900});
        const QStringList pickers{QStringLiteral("workbench-script-style-picker"),
                                  QStringLiteral("workbench-script-text-model-picker"),
                                  QStringLiteral("workbench-script-image-model-picker"),
                                  QStringLiteral("workbench-script-video-settings-picker")};
        // Checked enabled first, so that the disabled state below is known to come from
        // contextSaving and not from the standard view.
        for (const QString& key : pickers) {
            QVERIFY2(item(key), qPrintable(key));
            QVERIFY2(item(key)->isEnabled(), qPrintable(key));
        }
        ScriptStepViewData data = ScriptStepPageDouble::standardView();
        data.contextSaving = true;
        setView(data);
        for (const QString& key : pickers)
            QVERIFY2(!item(key)->isEnabled(), qPrintable(key));
        // A click at the disabled picker must reach neither it nor another control beneath it: the
        // log stays empty.
        click(item(QStringLiteral("workbench-script-style-picker")));
        QCOMPARE(m_page->calls->log, QStringList());
        // The failed options' retry chip is not affected; the style picker stays and stays disabled.
        data.modelOptionsFailed = true;
        // contextSaving is still true here. The failed options replace the text model picker with
        // the retry chip, which stays usable, while the style picker is still held back by the
        // save.
        setView(data);
        QVERIFY(!item(QStringLiteral("workbench-script-text-model-picker")));
        QVERIFY(item(QStringLiteral("workbench-script-model-options-retry"))->isEnabled());
        QVERIFY(!item(QStringLiteral("workbench-script-style-picker"))->isEnabled());
        click(item(QStringLiteral("workbench-script-model-options-retry")));
        QCOMPARE(m_page->calls->log, QStringList{QStringLiteral("reloadModelOptions")});
    }

    void loadingOptionsShowThreePlaceholders() {
        loadStep({900, 720});
        ScriptStepViewData data = ScriptStepPageDouble::standardView();
        // The model options are there but the project's context is not, which counts as still
        // loading. The placeholders use the object names of the pickers they stand in for.
        data.projectContext.reset();
        setView(data);
        for (const QString& key : {QStringLiteral("workbench-script-text-model-picker"),
                                   QStringLiteral("workbench-script-image-model-picker"),
                                   QStringLiteral("workbench-script-video-settings-picker")}) {
            QQuickItem* placeholder = item(key);
            QVERIFY2(placeholder, qPrintable(key));
            QCOMPARE(placeholder->property("text").toString(), QStringLiteral("模型加载中…"));
            QVERIFY(!placeholder->isEnabled());
        }
    }

    // Each list names the focus stops from first to last as focusedKey() reports them. In the wide
    // layout the video stop is the inner trigger, because keyOf() stops at the nearest
    // "workbench-" name.
    void tabFollowsTheVisualOrderWithAFocusRing_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("wide") << 1280 << 900
                              << QStringList{"workbench-idea-input",
                                             "workbench-script-upload",
                                             "workbench-script-style-picker",
                                             "workbench-script-text-model-picker",
                                             "workbench-script-image-model-picker",
                                             "workbench-video-settings-trigger",
                                             "workbench-generate-script"};
        QTest::newRow("narrow") << 420 << 900
                                << QStringList{"workbench-script-tab-idea",
                                               "workbench-script-tab-import",
                                               "workbench-script-style-picker",
                                               "workbench-script-text-model-picker",
                                               "workbench-script-image-model-picker",
                                               "workbench-script-video-settings-picker",
                                               "workbench-idea-input",
                                               "workbench-generate-script",
                                               "workbench-script-edit",
                                               "workbench-script-copy",
                                               "workbench-script-clear",
                                               "workbench-script-input",
                                               "workbench-script-polish",
                                               "workbench-script-next"};
        // Below the fold: each stop scrolls into view.
        QTest::newRow("narrow, short") << 420 << 600
                                       << QStringList{"workbench-script-tab-idea",
                                                      "workbench-script-tab-import",
                                                      "workbench-script-style-picker",
                                                      "workbench-script-text-model-picker",
                                                      "workbench-script-image-model-picker",
                                                      "workbench-script-video-settings-picker",
                                                      "workbench-idea-input",
                                                      "workbench-generate-script",
                                                      "workbench-script-edit",
                                                      "workbench-script-copy",
                                                      "workbench-script-clear",
                                                      "workbench-script-input",
                                                      "workbench-script-polish",
                                                      "workbench-script-next"};
    }
    void tabFollowsTheVisualOrderWithAFocusRing() {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QStringList, order);
        loadStep({width, height});
        // Qt Quick gives an item the active focus, which focusedKey() reads, only in an active
        // window.
        m_window->requestActivate();
        frames();
        QQuickItem* first = item(order.first());
        QVERIFY(first);
        // The first stop is reached by Tab from the stop before it.
        first->nextItemInFocusChain(false)->forceActiveFocus(Qt::TabFocusReason);
        QStringList seen;
        for (int i = 0; i < order.size(); ++i) {
            // Every stop must have the focus, show its ring and lie whole inside the areas that
            // clip it. The order itself is compared after the loop, so that a failure can be seen
            // against the full list.
            QTest::keyClick(m_window.get(), Qt::Key_Tab);
            frames();
            seen.append(focusedKey());
            QVERIFY2(ringShownIn(item(seen.last())), qPrintable(QStringLiteral("no focus ring on ") + seen.last()));
            QVERIFY2(shownWhole(m_window->activeFocusItem()), qPrintable(seen.last() + QStringLiteral(" is cut off")));
        }
        QCOMPARE(seen, order);
        // Enter presses the focused control (the generate button spends only a price it shows).
        PricingQuote quote;
        quote.payablePointsText = QStringLiteral("30");
        quote.enough = true;
        m_model->setQuote({PricingOperationSession(PricingOperationRequest(PricingTask::scriptGeneration, 7), quote,
                                                   QStringLiteral("k"), QStringLiteral("t"), TimePoint{}),
                           false, false});
        frames();
        // The loop ended on the last stop of the list, so Return presses that one: the next button
        // in the narrow layout, the generate button in the wide one.
        QTest::keyClick(m_window.get(), Qt::Key_Return);
        frames();
        QVERIFY(!m_page->calls->log.isEmpty());
        QCOMPARE(m_page->calls->log.last(),
                 width < 600 ? QStringLiteral("continueToAssets") : QStringLiteral("generateScript"));
        save(QStringLiteral("s2-focus-%1x%2.png").arg(width).arg(height));
    }

    // Below desktop widths the wide composer's row of pickers is wider than the composer: the mouse wheel moves it
    // sideways (down and right towards its end), the edge where more is hidden fades, and every picker can be
    // brought whole into view and pressed.
    void theWideModelRowScrollsByTheWheel_data() {
        QTest::addColumn<int>("width");
        QTest::newRow("700") << 700;
        QTest::newRow("600") << 600;
    }
    void theWideModelRowScrollsByTheWheel() {
        QFETCH(int, width);
        loadStep({width, 720});
        QQuickItem* row = item(QStringLiteral("workbench-script-composer-row"));
        QVERIFY(row);
        const auto contentX = [row] { return row->property("contentX").toReal(); };
        // How far the row can scroll, and so the largest contentX. At zero there would be nothing
        // to scroll and the test would prove nothing, hence the check that follows.
        const qreal overflow = row->property("contentWidth").toReal() - row->width();
        QVERIFY2(overflow > 0, qPrintable(QString::number(overflow)));
        // The composer row's own wheel (the model pickers' inner row has one without fades).
        QQuickItem* rowWheel = item(QStringLiteral("workbench-script-composer-row-wheel"));
        QVERIFY(rowWheel);
        QQuickItem* fadeStart = search(rowWheel, QStringLiteral("app-sideways-fade-start"));
        QQuickItem* fadeEnd = search(rowWheel, QStringLiteral("app-sideways-fade-end"));
        QVERIFY(fadeStart && fadeEnd);
        QVERIFY(!fadeStart->isVisible());
        QVERIFY(fadeEnd->isVisible());
        save(QStringLiteral("s1-model-row-%1-start.png").arg(width));
        const QPointF over = row->mapToScene(QPointF(row->width() / 2, row->height() / 2));
        // Sends one wheel event over the middle of the row. An angle of 120 is one notch of a
        // common mouse wheel; the pixel delta is left empty, so the row has to work from the
        // angle.
        auto turn = [&](QPoint angle) {
            QWheelEvent wheel(over, m_window->mapToGlobal(over), QPoint(), angle, Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(m_window.get(), &wheel);
            frames();
        };
        turn(QPoint(0, -120));
        // One notch moves the row 90 pixels, or to its end if that is nearer: with an overflow of
        // 60 the result is 60.
        QCOMPARE(contentX(), std::min<qreal>(90, overflow));
        QVERIFY(fadeStart->isVisible());
        // To the end, where the last picker shows whole.
        for (int i = 0; i < 30 && contentX() < overflow; ++i)
            turn(QPoint(0, -120));
        QCOMPARE(contentX(), overflow);
        QVERIFY(!fadeEnd->isVisible());
        QQuickItem* video = item(QStringLiteral("workbench-video-settings-trigger"));
        QVERIFY(video);
        // The row's visible window and the last trigger, both in scene coordinates so that they
        // can be compared directly, with half a pixel of tolerance for rounding.
        const QRectF shown = row->mapRectToScene(QRectF(0, 0, row->width(), row->height()));
        const QRectF trigger = video->mapRectToScene(QRectF(0, 0, video->width(), video->height()));
        QVERIFY2(shown.adjusted(-0.5, -0.5, 0.5, 0.5).contains(trigger), "the last picker is cut off at the row's end");
        save(QStringLiteral("s1-model-row-%1-end.png").arg(width));
        // A sideways turn (a tilting wheel or a touchpad) moves it back as well.
        turn(QPoint(120, 0));
        // Back by one notch from the end: an overflow of 200 gives 110, and one below 90 gives 0.
        QCOMPARE(contentX(), std::max<qreal>(0, overflow - 90));
        for (int i = 0; i < 30 && contentX() > 0; ++i)
            turn(QPoint(0, 120));
        QCOMPARE(contentX(), 0.0);
        QVERIFY(!fadeStart->isVisible());
    }

    // From 1024 wide the whole row shows beside the generate button, whatever its label: no picker lies under the
    // fade or needs the row scrolled.
    void everyComposerControlShowsFromDesktopWidths_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("priced");
        QTest::addColumn<QString>("label");
        // Two label cases at each of three widths, six rows in all. The labels differ in length,
        // and with them the space the button leaves to the row.
        for (const int width : {1024, 1280, 1600}) {
            QTest::addRow("%d no idea", width) << width << false << QStringLiteral("请先输入创意或上传剧本");
            QTest::addRow("%d priced", width) << width << true << QStringLiteral("生成剧本  消耗20积分");
        }
    }
    void everyComposerControlShowsFromDesktopWidths() {
        QFETCH(int, width);
        QFETCH(bool, priced);
        QFETCH(QString, label);
        // View data and quote are set before the scene is loaded, so the row is laid out beside
        // the final label from its first frame.
        ScriptStepViewData data = ScriptStepPageDouble::standardView();
        if (!priced)
            data.ideaText.clear();
        m_model->setBundle(m_page->bundle(data));
        if (priced) {
            PricingQuote quote;
            quote.payablePointsText = QStringLiteral("20");
            quote.enough = true;
            m_model->setQuote({PricingOperationSession(PricingOperationRequest(PricingTask::scriptGeneration, 7), quote,
                                                       QStringLiteral("k"), QStringLiteral("t"), TimePoint{}),
                               false, false});
        }
        // Uses the scene with the desktop scope, since the widths tested here are those where the
        // shell puts the view inside it.
        loadStep({width, 1000}, true, kDesktopScene);
        QQuickItem* generate = item(QStringLiteral("workbench-generate-script"));
        QVERIFY(generate);
        QCOMPARE(generate->property("label").toString(), label);
        QQuickItem* row = item(QStringLiteral("workbench-script-composer-row"));
        QVERIFY(row);
        QCOMPARE(row->property("contentX").toReal(), 0.0);
        QVERIFY(!search(item(QStringLiteral("workbench-script-composer-row-wheel")),
                        QStringLiteral("app-sideways-fade-end"))
                     ->isVisible());
        // The part of the row that is on screen, widened by half a pixel for rounding. With
        // contentX at 0 and the end fade hidden, every control below has to fit into it.
        const QRectF shown =
            row->mapRectToScene(QRectF(0, 0, row->width(), row->height())).adjusted(-0.5, -0.5, 0.5, 0.5);
        for (const QString& key :
             {QStringLiteral("workbench-script-upload"), QStringLiteral("workbench-script-style-picker"),
              QStringLiteral("workbench-script-text-model-picker"),
              QStringLiteral("workbench-script-image-model-picker"),
              QStringLiteral("workbench-video-settings-trigger")}) {
            QQuickItem* control = item(key);
            QVERIFY2(control && control->isVisible(), qPrintable(key));
            const QRectF box = control->mapRectToScene(QRectF(0, 0, control->width(), control->height()));
            QVERIFY2(shown.contains(box), qPrintable(QStringLiteral("%1 at %2..%3, the row shows %4..%5")
                                                         .arg(key)
                                                         .arg(box.left())
                                                         .arg(box.right())
                                                         .arg(shown.left())
                                                         .arg(shown.right())));
        }
        const QRectF button = generate->mapRectToScene(QRectF(0, 0, generate->width(), generate->height()));
        // The button must begin where the row ends: a button lying over the row would cover
        // controls that the loop above counted as shown.
        QVERIFY(button.left() >= shown.right() - 0.5);
        QQuickItem* composer = item(QStringLiteral("workbench-script-reference-composer"));
        QVERIFY(composer->mapRectToScene(QRectF(0, 0, composer->width(), composer->height())).contains(button));
        save(QStringLiteral("s1-composer-%1-%2.png").arg(width).arg(priced ? "priced" : "no-idea"));
    }

    // The wide composer takes a picked file only while it is still shown; the narrow zone's import goes on.
    void aPickedFileReachesTheWideComposerOnlyWhileItIsShown_data() {
        // "resizes" are the widths passed through while the dialog is open. In the third case the
        // screen ends wide again, but that is a new composer, which must not take the file the old
        // one asked for, so nothing is imported.
        QTest::addColumn<int>("from");
        QTest::addColumn<QList<int>>("resizes");
        QTest::addColumn<int>("imports");
        QTest::newRow("wide, still shown") << 900 << QList<int>{} << 1;
        QTest::newRow("wide, narrowed meanwhile") << 900 << QList<int>{599} << 0;
        QTest::newRow("wide, shown afresh") << 900 << QList<int>{599, 900} << 0;
        QTest::newRow("narrow, widened meanwhile") << 420 << QList<int>{900} << 1;
    }
    void aPickedFileReachesTheWideComposerOnlyWhileItIsShown() {
        QFETCH(int, from);
        QFETCH(QList<int>, resizes);
        QFETCH(int, imports);
        loadStep({from, 900});
        // Set before the click, so that the answer waits until the resizes are done.
        m_picker->held = true;
        if (from < 600) {
            click(item(QStringLiteral("workbench-script-tab-import")));
            click(item(QStringLiteral("workbench-script-mobile-upload-zone-press")));
        } else {
            click(item(QStringLiteral("workbench-script-upload")));
        }
        QCOMPARE(m_picker->picks, 1);
        for (const int width : resizes)
            resize({width, 900});
        // Answers as a dialog closed late would, to whichever layout exists now.
        m_picker->answer();
        frames();
        QCOMPARE(m_page->calls->imports.size(), imports);
    }

    // While a generation runs the narrow idea card's button shows its progress, import and polish are disabled,
    // "复制剧本" still copies and both fields stay editable.
    void aRunningGenerationOnTheNarrowPanel() {
        loadStep({420, 900});
        ScriptStepViewData data = ScriptStepPageDouble::standardView();
        data.busy = WorkbenchBusy::script;
        setView(data);
        QQuickItem* generate = item(QStringLiteral("workbench-generate-script"));
        QCOMPARE(generate->property("label").toString(), QStringLiteral("生成中…"));
        QVERIFY(generate->property("loading").toBool());
        QVERIFY(!generate->isEnabled());
        QVERIFY(!item(QStringLiteral("workbench-script-polish"))->isEnabled());
        // Going on to the next step does not depend on the generation and stays possible.
        QVERIFY(item(QStringLiteral("workbench-script-next"))->isEnabled());

        click(editorOf(QStringLiteral("workbench-idea-input")));
        type(QStringLiteral("ab"));
        click(editorOf(QStringLiteral("workbench-script-input")));
        type(QStringLiteral("c"));
        frames();
        QCOMPARE(m_page->calls->ideaTexts.last(), QStringLiteral("ab"));
        // The script field reports its edit even though the page is busy with the script.
        QCOMPARE(m_page->calls->scriptTexts, QStringList{QStringLiteral("c")});
        click(item(QStringLiteral("workbench-script-copy")));
        // Copy takes the text as it is now, with the character just typed.
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("c"));

        click(item(QStringLiteral("workbench-script-tab-import")));
        QQuickItem* zone = item(QStringLiteral("workbench-script-mobile-upload-zone-press"));
        QVERIFY(!zone->isEnabled());
        // Clicked although it is disabled: the count of 0 shows that the press really goes
        // nowhere.
        click(zone);
        QCOMPARE(m_picker->picks, 0);
        QVERIFY(!m_page->calls->log.contains(QStringLiteral("generateScript")));
    }

    void theNarrowTabsSwapTheIdeaCardAndTheUploadZone() {
        loadStep({420, 900});
        QVERIFY(item(QStringLiteral("workbench-script-mobile-idea-card")));
        QCOMPARE(item(QStringLiteral("workbench-script-idea-limit"))->property("text").toString(),
                 QStringLiteral("最多 500 字"));
        click(item(QStringLiteral("workbench-script-tab-import")));
        QVERIFY(!item(QStringLiteral("workbench-script-mobile-idea-card")));
        QQuickItem* zone = item(QStringLiteral("workbench-script-mobile-upload-zone-press"));
        QVERIFY(zone && zone->isEnabled());
        click(zone);
        QCOMPARE(m_picker->picks, 1);
        // The picker's answer is queued, so the event loop has to run before the import is
        // recorded.
        frames();
        QCOMPARE(m_page->calls->imports.size(), 1);
        QCOMPARE(m_page->calls->imports.first().first, QStringLiteral("港口.txt"));

        // The page double records the import but does not act on it, so the test hands over the
        // view that a page would show after the upload.
        ScriptStepViewData data = ScriptStepPageDouble::standardView();
        data.inputFile = WorkbenchInputFile{91, QStringLiteral("港口.txt"), 120, std::nullopt};
        setView(data);
        QCOMPARE(item(QStringLiteral("workbench-script-mobile-file-name"))->property("text").toString(),
                 QStringLiteral("港口.txt"));
        QQuickItem* remove = item(QStringLiteral("workbench-script-mobile-remove-file"));
        QCOMPARE(remove->property("label").toString(), QStringLiteral("移除文件"));
        // The file has to be removed before another can be imported.
        click(item(QStringLiteral("workbench-script-mobile-upload-zone")));
        QCOMPARE(m_picker->picks, 1);
        click(remove);
        QCOMPARE(m_page->calls->log.last(), QStringLiteral("removeScriptFile"));
        save(QStringLiteral("s2-narrow-import.png"));
        // While the page works on the file, the button says so and cannot be pressed a second
        // time.
        data.scriptFileBusy = true;
        setView(data);
        QCOMPARE(remove->property("label").toString(), QStringLiteral("处理中…"));
        QVERIFY(!remove->isEnabled());
        // A new panel starts on the idea tab whatever file is uploaded.
        resize({700, 900});
        resize({420, 900});
        QVERIFY(item(QStringLiteral("workbench-script-mobile-idea-card")));
    }

    void withoutAPickerTheUploadControlsAreDisabled() {
        // With filePicker never set there is nothing to press for, in either layout; the resize
        // checks the narrow one without loading again.
        loadStep({900, 720}, false);
        QVERIFY(!item(QStringLiteral("workbench-script-upload"))->isEnabled());
        resize({420, 900});
        click(item(QStringLiteral("workbench-script-tab-import")));
        QVERIFY(!item(QStringLiteral("workbench-script-mobile-upload-zone-press"))->isEnabled());
    }

    void theWideComposerShowsTheFileChipInsteadOfTheUploadButton() {
        loadStep({900, 720});
        click(item(QStringLiteral("workbench-script-upload")));
        frames();
        QCOMPARE(m_page->calls->imports.size(), 1);
        ScriptStepViewData data = ScriptStepPageDouble::standardView();
        // A name too long for the chip, so that the limit of 130 pixels below is really put to
        // use.
        data.inputFile = WorkbenchInputFile{91, QStringLiteral("港口的灯塔守望者（第一稿）.md"), 120, std::nullopt};
        setView(data);
        QVERIFY(!item(QStringLiteral("workbench-script-upload")));
        QVERIFY(item(QStringLiteral("workbench-script-uploaded-file")));
        QVERIFY(item(QStringLiteral("workbench-script-uploaded-file-name"))->width() <= 130);
        click(item(QStringLiteral("workbench-script-uploaded-file-remove")));
        QCOMPARE(m_page->calls->log.last(), QStringLiteral("removeScriptFile"));
        save(QStringLiteral("s2-wide-file.png"));
        // While a file operation runs the chip's close button is disabled.
        data.scriptFileBusy = true;
        setView(data);
        QQuickItem* close = item(QStringLiteral("workbench-script-uploaded-file-remove"));
        QVERIFY(!close->isEnabled());
        // The number of calls before the press, so that the check does not depend on what the
        // steps above recorded.
        const int calls = m_page->calls->log.size();
        click(close);
        QCOMPARE(m_page->calls->log.size(), calls);
    }

    void theFullScreenEditorPutsTheCaretAtTheEnd_data() {
        // The object name of the control that closes the editor; an empty name stands for the
        // Escape key.
        QTest::addColumn<QString>("closer");
        QTest::newRow("back") << "workbench-script-editor-back";
        QTest::newRow("完成") << "workbench-script-editor-done";
        QTest::newRow("Escape") << "";
    }
    void theFullScreenEditorPutsTheCaretAtTheEnd() {
        QFETCH(QString, closer);
        loadStep({420, 900});
        // 19 characters with the line break, repeated 60 times, give 1140, so the caret is
        // expected at 1140 and not at the start or at a clicked place.
        const QString script = QStringLiteral("第一场 港口 夜。老船长站在灯塔下。\n").repeated(60);
        m_page->script.replaceText(script);
        frames();
        click(item(QStringLiteral("workbench-script-edit")));
        frames(4);
        QQuickItem* popup = item(QStringLiteral("workbench-script-editor"));
        QVERIFY(popup);
        // Searched inside the popup, because the panel behind it has editors with the same object
        // name and a search from the window could find one of those.
        QQuickItem* editor = search(popup, QStringLiteral("script-draft-editor"));
        QVERIFY(editor);
        QVERIFY(editor->hasActiveFocus());
        QCOMPARE(editor->property("cursorPosition").toInt(), script.size());
        type(QStringLiteral("完"));
        frames();
        QCOMPARE(m_page->calls->scriptTexts.last(), script + QStringLiteral("完"));
        save(QStringLiteral("s2-editor.png"));
        // Typing has been reported already; the count is kept to show that closing adds no further
        // edit.
        const int edits = m_page->calls->scriptTexts.size();
        if (closer.isEmpty())
            QTest::keyClick(m_window.get(), Qt::Key_Escape);
        else
            click(item(closer));
        // 320 ms for the closing transition; until it is over the popup may still count as
        // visible.
        frames(20);
        QVERIFY(!popup->isVisible());
        // Closing saves nothing itself.
        QCOMPARE(m_page->calls->scriptTexts.size(), edits);
        QCOMPARE(editorOf(QStringLiteral("workbench-script-input"))->property("text").toString(),
                 script + QStringLiteral("完"));
    }

    void theNarrowRowOpensTheSheetAndTheWideRowShowsThePanel_data() {
        QTest::addColumn<int>("width");
        QTest::newRow("wide") << 600;
        QTest::newRow("narrow") << 599;
    }
    void theNarrowRowOpensTheSheetAndTheWideRowShowsThePanel() {
        QFETCH(int, width);
        loadStep({width, 900});
        const bool wide = width >= 600;
        // The picker line scrolls the trigger in when it takes the focus.
        QQuickItem* picker = item(QStringLiteral("workbench-script-video-settings-picker"));
        QVERIFY(picker && picker->isEnabled());
        // In the wide row the picker holds a separate trigger with a name of its own; in the
        // narrow row the picker itself is pressed.
        QQuickItem* trigger = wide ? item(QStringLiteral("workbench-video-settings-trigger")) : picker;
        QVERIFY(trigger);
        // The wide trigger names the model alone; the narrow one adds the ratio and the
        // resolution.
        QCOMPARE(trigger->property("text").toString(),
                 wide ? QStringLiteral("墨舟影像") : QStringLiteral("墨舟影像 · 9:16 · 720p"));
        trigger->forceActiveFocus(Qt::TabFocusReason);
        frames();
        click(trigger);
        frames(20);
        if (wide) {
            // The wide drop-down has a model list and no confirm button, the sheet the reverse, so
            // the two absence checks tell which one opened.
            QQuickItem* list = item(QStringLiteral("workbench-video-settings-model-list"));
            QVERIFY(list && list->isVisible());
            QVERIFY(!item(QStringLiteral("workbench-video-settings-confirm")));
            save(QStringLiteral("s2-video-panel.png"));
            // Escape closes the drop-down with nothing applied; a ratio tile applies the four values at once.
            QTest::keyClick(m_window.get(), Qt::Key_Escape);
            frames(20);
            QVERIFY(!list->isVisible());
            QCOMPARE(m_page->calls->videoSettings.size(), 0);
            click(trigger);
            frames(20);
            click(item(QStringLiteral("workbench-video-settings-ratio-16:9")));
        } else {
            QQuickItem* confirm = item(QStringLiteral("workbench-video-settings-confirm"));
            QVERIFY(confirm && confirm->isVisible());
            QVERIFY(!item(QStringLiteral("workbench-video-settings-model-list")));
            save(QStringLiteral("s2-video-sheet.png"));
            // Escape changes nothing.
            QTest::keyClick(m_window.get(), Qt::Key_Escape);
            frames(20);
            // Escape takes the sheet down entirely, so its confirm button is gone and not merely
            // hidden.
            QVERIFY(!item(QStringLiteral("workbench-video-settings-confirm")));
            QCOMPARE(m_page->calls->videoSettings.size(), 0);
            click(trigger);
            frames(20);
            // Opens the ratio field inside the sheet, whose list then offers the option chosen
            // next. That choice alone applies nothing; the sheet waits for Enter.
            click(
                search(item(QStringLiteral("workbench-video-ratio-select")), QStringLiteral("app-select-field-press")));
            frames(20);
            click(search(item(QStringLiteral("workbench-video-ratio-select")),
                         QStringLiteral("app-select-plain-item-1")));
            frames(20);
            // Enter confirms.
            QTest::keyClick(m_window.get(), Qt::Key_Return);
            frames(20);
            QVERIFY(!item(QStringLiteral("workbench-video-settings-confirm")));
        }
        // Both ways lead to exactly one call. Only the ratio was chosen, but the action takes the
        // four values together, so model, resolution and duration must come along unchanged.
        QCOMPARE(m_page->calls->videoSettings.size(), 1);
        const ScriptVideoSettings chosen = m_page->calls->videoSettings.first();
        QCOMPARE(chosen.videoModelId, QStringLiteral("31"));
        QCOMPARE(chosen.ratio, QStringLiteral("16:9"));
        QCOMPARE(chosen.resolution, QStringLiteral("720p"));
        QCOMPARE(chosen.duration, 5);
    }

    void withoutVideoModelsTheNarrowTriggerIsDisabled() {
        loadStep({420, 900});
        ScriptStepViewData data = ScriptStepPageDouble::standardView();
        // The options are loaded but hold no video model, which is a different case from options
        // still loading: the trigger stays and says there is nothing to choose.
        data.modelOptions->videoModels.clear();
        setView(data);
        QQuickItem* trigger = item(QStringLiteral("workbench-script-video-settings-picker"));
        QVERIFY(trigger);
        QVERIFY(trigger->property("text").toString().startsWith(QStringLiteral("暂无可选视频模型")));
        QVERIFY(!trigger->isEnabled());
    }

    void copyAndClearFromTheEditorCard() {
        loadStep({420, 900});
        m_page->script.replaceText(QStringLiteral("第一场"));
        frames();
        click(item(QStringLiteral("workbench-script-copy")));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("第一场"));
        click(item(QStringLiteral("workbench-script-clear")));
        QCOMPARE(editorOf(QStringLiteral("workbench-script-input"))->property("text").toString(), QString());
        // Clearing is reported as one edit with an empty text. The text set by replaceText()
        // before is not in the list, since it did not come from the user.
        QCOMPARE(m_page->calls->scriptTexts, QStringList{QString()});
    }

    void theInspirationSectionShowsOnlyWithAList() {
        loadStep({1280, 720});
        // The section is built even without a list and only hidden, so the item is found here.
        QVERIFY(!item(QStringLiteral("workbench-script-inspiration-grid"))->isVisible());
        QList<ScriptInspirationWork> works;
        // 24 cards make the page tall enough to be scrolled more than 600 pixels before its end,
        // which the next page check needs.
        for (int i = 1; i <= 24; ++i)
            works.append(FakeInspirations::work(i, QStringLiteral("灯塔守望者 第%1部").arg(i)));
        works[1].episodeTexts = {QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三")};
        works[2].episodes = {ScriptInspirationEpisode{65400}};
        m_inspirations->setItems(works);
        m_model->setInspirations(m_inspirations.get());
        frames();
        QVERIFY(item(QStringLiteral("workbench-script-inspiration-grid"))->isVisible());
        QVERIFY(item(QStringLiteral("workbench-inspiration-card-12")));
        m_page->idea.replaceText(QStringLiteral("雨夜的港口小镇，一位老灯塔守望者收到一封来自失散多年女儿的信。"));
        PricingQuote quote;
        quote.payablePointsText = QStringLiteral("30");
        quote.enough = true;
        m_model->setQuote({PricingOperationSession(PricingOperationRequest(PricingTask::scriptGeneration, 7), quote,
                                                   QStringLiteral("k"), QStringLiteral("t"), TimePoint{}),
                           false, false});
        save(QStringLiteral("s2-wide.png"));

        auto* scroll = item(QStringLiteral("workbench-script-target-scroll"));
        // The largest contentY, where the bottom of the content meets the bottom of the view.
        const qreal end = scroll->property("contentHeight").toReal() - scroll->height();
        QVERIFY(end > 600);
        // The next page is asked for by the distance left to the end: at 600 pixels there is no
        // request yet, at 500 there is one. The limit lies between the two.
        scroll->setProperty("contentY", end - 600);
        frames();
        QCOMPARE(m_inspirations->loadMoreCalls, 0);
        scroll->setProperty("contentY", end - 500);
        frames();
        QCOMPARE(m_inspirations->loadMoreCalls, 1);

        click(item(QStringLiteral("workbench-inspiration-card-12")));
        QCOMPARE(m_inspirations->opened, QStringList{QStringLiteral("work-12")});
        // A card reached by keyboard far above the view scrolls into it.
        item(QStringLiteral("workbench-inspiration-card-3"))->forceActiveFocus(Qt::TabFocusReason);
        frames();
        QVERIFY(shownWhole(item(QStringLiteral("workbench-inspiration-card-3"))));
    }

    // The section shows one area by the gallery's state: the first page's spinner, its failure with "重试" or the
    // empty view while there are no cards; under the cards the next page's spinner, or after its failure the
    // button that asks for it again. A first page loading again over cards keeps the cards.
    void theInspirationSectionShowsItsStates_data() {
        // "shown" is the ending of the one area's object name that has to be visible; an empty
        // string means that none of the five may show.
        QTest::addColumn<bool>("loading");
        QTest::addColumn<bool>("loadingMore");
        QTest::addColumn<QString>("loadError");
        QTest::addColumn<QString>("loadMoreError");
        QTest::addColumn<int>("cards");
        QTest::addColumn<QString>("shown");
        const QString failed = QStringLiteral("网络不给力，请稍后重试");
        QTest::newRow("first page loading") << true << false << QString() << QString() << 0 << "loading";
        QTest::newRow("first page failed") << false << false << failed << QString() << 0 << "error";
        QTest::newRow("nothing published") << false << false << QString() << QString() << 0 << "empty";
        QTest::newRow("cards") << false << false << QString() << QString() << 3 << "";
        QTest::newRow("reloading over cards") << true << false << QString() << QString() << 3 << "";
        QTest::newRow("next page loading") << false << true << QString() << QString() << 3 << "more-loading";
        QTest::newRow("next page failed") << false << false << QString() << failed << 3 << "more-retry";
    }
    void theInspirationSectionShowsItsStates() {
        QFETCH(bool, loading);
        QFETCH(bool, loadingMore);
        QFETCH(QString, loadError);
        QFETCH(QString, loadMoreError);
        QFETCH(int, cards);
        QFETCH(QString, shown);
        loadStep({1280, 720});
        QList<ScriptInspirationWork> works;
        for (int i = 1; i <= cards; ++i)
            works.append(FakeInspirations::work(i, QStringLiteral("作品%1").arg(i)));
        // The whole state is set before the gallery is attached, so the section has to read it
        // then and cannot rely on a later change signal. Empty error texts become "no error".
        m_inspirations->setItems(works);
        m_inspirations->setLoading(loading);
        m_inspirations->setLoadingMore(loadingMore);
        m_inspirations->setLoadError(loadError.isEmpty() ? std::nullopt : std::optional<QString>(loadError));
        m_inspirations->setLoadMoreError(loadMoreError.isEmpty() ? std::nullopt
                                                                 : std::optional<QString>(loadMoreError));
        m_model->setInspirations(m_inspirations.get());
        frames();
        const QString prefix = QStringLiteral("workbench-script-inspiration-grid-");
        for (const QString& area : {QStringLiteral("loading"), QStringLiteral("error"), QStringLiteral("empty"),
                                    QStringLiteral("more-loading"), QStringLiteral("more-retry")}) {
            QQuickItem* found = item(prefix + area);
            QVERIFY2(found, qPrintable(area));
            // Compares both ways: the expected area must be visible and the other four hidden.
            // With an empty "shown" no area matches, so all five must be hidden.
            QVERIFY2(found->isVisible() == (area == shown), qPrintable(area));
        }
        QCOMPARE(item(QStringLiteral("workbench-inspiration-card-1")) != nullptr, cards > 0);
        // The section's end in view (a press reaches only what is on screen).
        auto* scroll = item(QStringLiteral("workbench-script-target-scroll"));
        // Content shorter than the view would give a negative position, hence the lower limit of
        // 0.
        scroll->setProperty("contentY", std::max(0.0, scroll->property("contentHeight").toReal() - scroll->height()));
        frames();
        if (shown == QLatin1String("error")) {
            QQuickItem* error = item(prefix + shown);
            QCOMPARE(search(error, QStringLiteral("app-status-title"))->property("text").toString(), loadError);
            click(search(error, QStringLiteral("app-status-action")));
            QCOMPARE(m_inspirations->retryCalls, 1);
        } else if (shown == QLatin1String("empty")) {
            QCOMPARE(item(prefix + shown)->property("title").toString(), QStringLiteral("暂无灵感"));
        } else if (shown == QLatin1String("more-retry")) {
            QCOMPARE(item(prefix + shown)->property("label").toString(), QStringLiteral("加载失败，重试"));
            // Scrolling to the end may itself have asked for a page, so the count is taken just
            // before the press and only the press is measured.
            const int asked = m_inspirations->loadMoreCalls;
            click(item(prefix + shown));
            QCOMPARE(m_inspirations->loadMoreCalls, asked + 1);
        }
        m_model->setInspirations(nullptr);
    }

    // A card's cover and avatar keep their rounded corners: their corner pixels show the card behind them, their
    // middles the picture.
    void theCardPicturesAreRounded() {
        load(kWrapScene, {1280, 720});
        ScriptInspirationGridModel grid;
        grid.setSource(m_inspirations.get());
        m_root->setProperty("gridModel", QVariant::fromValue(&grid));
        ScriptInspirationWork work = FakeInspirations::work(1, QStringLiteral("作品1"));
        work.coverUrl = QStringLiteral("assets/images/home/RNU9LFV.png");
        // The same picture serves as cover and avatar, which is why two pictures are expected in
        // the card.
        work.creatorAvatarUrl = work.coverUrl;
        m_inspirations->setItems({work});
        frames();
        QQuickItem* card = item(QStringLiteral("workbench-inspiration-card-1"));
        QVERIFY(card);
        const auto pictures = card->findChildren<QQuickItem*>(QStringLiteral("app-image-picture"));
        QCOMPARE(pictures.size(), 2);
        // Pictures load asynchronously; status 1 is Image.Ready. A grab taken earlier could show
        // an empty box.
        QTRY_VERIFY(std::all_of(pictures.begin(), pictures.end(),
                                [](QQuickItem* p) { return p->property("status").toInt() == 1; }));
        frames();
        const QImage shot = m_window->grabWindow();
        const QColor behind =
            search(card, QStringLiteral("workbench-inspiration-card-frame"))->property("behind").value<QColor>();
        // Colours count as equal when each channel differs by less than 8, which leaves room for
        // smoothing at the edges: 23 and 30 match, 23 and 31 do not.
        const auto near = [](QColor a, QColor b) {
            return std::abs(a.red() - b.red()) < 8 && std::abs(a.green() - b.green()) < 8 &&
                   std::abs(a.blue() - b.blue()) < 8;
        };
        for (QQuickItem* picture : pictures) {
            // The box whose corners are rounded is two levels above the picture in the visual
            // tree; a change to that nesting has to be followed here.
            QQuickItem* box = picture->parentItem()->parentItem();
            const QPointF origin = box->mapToScene(QPointF(0, 0));
            // Sampled just inside the box: with square corners this pixel would belong to the
            // picture, with rounded ones it shows the card's colour.
            const QColor corner = shot.pixelColor((origin + QPointF(0.5, 0.5)).toPoint());
            const QColor farCorner = shot.pixelColor((origin + QPointF(box->width() - 1, box->height() - 1)).toPoint());
            const QColor middle = shot.pixelColor((origin + QPointF(box->width() / 2, box->height() / 2)).toPoint());
            QVERIFY2(near(corner, behind), qPrintable(corner.name() + QLatin1Char(' ') + behind.name()));
            QVERIFY2(near(farCorner, behind), qPrintable(farCorner.name()));
            // The counterpart of the corner checks: a picture that was not drawn at all would pass
            // those, but its middle would show the card as well.
            QVERIFY2(!near(middle, behind), qPrintable(middle.name()));
        }
        // The grid is a local object while the scene lives until cleanup(), so the scene lets go
        // of it before it goes out of scope.
        grid.setSource(nullptr);
        m_root->setProperty("gridModel", QVariant());
    }

    // The columns change at 820 and 1100. With a gap of 14 the widths are (819 - 14) / 2 = 402.5,
    // (820 - 28) / 3 = 264, (1099 - 28) / 3 = 357 and (1100 - 42) / 4 = 264.5.
    void theWrapLaysCardsInColumns_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        QTest::addColumn<qreal>("cardWidth");
        QTest::newRow("819") << 819 << 2 << 402.5;
        QTest::newRow("820") << 820 << 3 << 264.0;
        QTest::newRow("1099") << 1099 << 3 << 357.0;
        QTest::newRow("1100") << 1100 << 4 << 264.5;
    }
    void theWrapLaysCardsInColumns() {
        QFETCH(int, width);
        QFETCH(int, columns);
        QFETCH(qreal, cardWidth);
        load(kWrapScene, {width, 720});
        ScriptInspirationGridModel grid;
        grid.setSource(m_inspirations.get());
        m_root->setProperty("gridModel", QVariant::fromValue(&grid));
        QList<ScriptInspirationWork> works;
        // Five cards are enough for the widest case: four fill the first row and the fifth starts
        // the second.
        for (int i = 1; i <= 5; ++i)
            works.append(FakeInspirations::work(i, QStringLiteral("作品%1").arg(i)));
        m_inspirations->setItems(works);
        frames();
        // The last card of the first row and the first of the second; together their places fix
        // the number of columns.
        QQuickItem* last = item(QStringLiteral("workbench-inspiration-card-%1").arg(columns));
        QQuickItem* next = item(QStringLiteral("workbench-inspiration-card-%1").arg(columns + 1));
        QCOMPARE(last->width(), cardWidth);
        QCOMPARE(last->y(), 0.0);
        // Each column before it takes a card and a gap: at 820 the third card is at 2 x (264 + 14)
        // = 556.
        QCOMPARE(last->x(), (columns - 1) * (cardWidth + 14));
        QCOMPARE(next->x(), 0.0);
        // Cards are 236 high, so the second row starts at 250.
        QCOMPARE(next->y(), 236.0 + 14);

        // The border turns gold under the pointer over 160 ms.
        QQuickItem* frame = search(item(QStringLiteral("workbench-inspiration-card-1")),
                                   QStringLiteral("workbench-inspiration-card-frame"));
        const QPoint centre = frame->mapToScene(QPointF(frame->width() / 2, frame->height() / 2)).toPoint();
        QTest::mouseMove(m_window.get(), centre);
        // 12 steps of 16 ms make 192 ms, past the end of the 160 ms transition, so the final
        // colour can be compared exactly.
        frames(12, 16);
        QCOMPARE(frame->property("border").value<QObject*>()->property("color").value<QColor>(),
                 QColor(0xC9, 0xA5, 0x6A));
        // Same as for the rounded pictures: the local grid is detached before this function ends.
        grid.setSource(nullptr);
        m_root->setProperty("gridModel", QVariant());
    }
};

// The include that follows is needed because classes with Q_OBJECT are declared in this source
// file and not in a header.
MZ_TEST(ScriptStepViewTest)
#include "ScriptStepViewTest.moc"
