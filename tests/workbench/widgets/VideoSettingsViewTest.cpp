/*
 * Drives the video settings drop-down and the settings sheet in a real window and checks what they
 * show, report and answer. Each test starts with a new engine, window and panel model, loads a
 * small QML scene and finds its items by object name. Clicks and keys are followed by hand-driven
 * frames, because animations stand still between them. Drop-down choices arrive through the change
 * handler in a list, while the sheet's answer comes from the running task. QML warnings gathered
 * on the way fail the test during cleanup.
 */
#include "support/Running.h"
#include "support/TestSupport.h"

#include "VideoSettingsSupport.h"

#include "features/workbench/widgets/settings/ShowModelSettingsSheet.h"
#include "features/workbench/widgets/settings/VideoSettingsPanelModel.h"

#include <QAnimationDriver>
#include <QFont>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

using namespace mz;
using namespace mz::test;

namespace {

// Qt Quick animations move only when the test says so.
class SettingsAnimationDriver final : public QAnimationDriver {
public:
    // The time has to grow before advance(), which reads elapsed() to move the running animations.
    // In the other order each step would show the previous time.
    void advanceBy(qint64 ms) {
        m_elapsed += ms;
        advance();
    }
    // Replaces the base class's wall clock, so a slow machine sees the same animation times as a
    // fast one.
    qint64 elapsed() const override { return m_elapsed; }

private:
    qint64 m_elapsed = 0;
};

// The first object named `name` below `object`, items and popups alike.
QObject* findObject(QObject* object, const QString& name) {
    // Accepting null lets a lookup inside an item that was not found end in null too.
    if (!object)
        return nullptr;
    if (object->objectName() == name)
        return object;
    auto* item = qobject_cast<QQuickItem*>(object);
    // The visual tree goes first, since an item's visual parent can differ from its QObject
    // parent. The search is depth first, so with repeated names the first branch wins.
    if (item) {
        for (QQuickItem* child : item->childItems()) {
            if (QObject* found = findObject(child, name))
                return found;
        }
    }
    // Popups and their content live among the QObject children.
    for (QObject* child : object->children()) {
        auto* childItem = qobject_cast<QQuickItem*>(child);
        // Such a child was already searched through childItems() above. Without the skip its
        // subtree would be walked again, and the repeats would multiply with each level of
        // nesting.
        if (item && childItem && childItem->parentItem() == item)
            continue;
        if (QObject* found = findObject(child, name))
            return found;
    }
    return nullptr;
}

// Gives null for a match that is not an item. A popup is a plain QObject, so its own state has to
// be read through findObject.
QQuickItem* videoSettingsViewSearch(QObject* object, const QString& name) {
    return qobject_cast<QQuickItem*>(findObject(object, name));
}

// The panel in the menu form, or inside the workbench's desktop scope.
QByteArray panelScene(bool desktop) {
    QByteArray panel = R"(
        Item {
            x: 40
            y: 40
            width: 300
            height: 34
            VideoSettingsPanel { objectName: "workbench-script-video-settings-picker" }
        }
    )";
    // The scope wraps the same panel item, so both forms sit at (40, 40) with a size of 300 by 34
    // and can share the position checks. The brace added here closes the scope; the one at the end
    // of the function closes the Rectangle.
    if (desktop)
        panel = "WorkbenchDesktopScope { anchors.fill: parent\n" + panel + "}\n";
    return R"(
import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Widgets

Rectangle {
    color: "#171512"
)" + panel +
           "}\n";
}

// Gives the sheet an opener that sits in a window and can be deleted by itself while the scene
// stays.
const QByteArray kHostScene = R"(
import QtQuick
import Mozhou.Design

Rectangle {
    color: "#171512"
    Item { objectName: "host"; x: 20; y: 20; width: 100; height: 34 }
}
)";

} // namespace

class VideoSettingsViewTest : public QObject {
    Q_OBJECT

    SettingsAnimationDriver* m_driver = nullptr;
    // The engine is declared before the window and the panel model, but cleanup() resets all three
    // by hand in the order the scene needs.
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    // Owned by the test: the component hands the created object to its caller, and the window's
    // content item becomes only its visual parent.
    QQuickItem* m_root = nullptr;
    QStringList m_warnings;
    std::unique_ptr<VideoSettingsPanelModel> m_panel;
    // One entry for each call of the change handler, in call order, so tests can check both the
    // number of reports and their sequence.
    QList<VideoSettingsSelection> m_reported;

    QQuickItem* item(const QString& name) const { return videoSettingsViewSearch(m_window->contentItem(), name); }
    QObject* object(const QString& name) const { return findObject(m_window->contentItem(), name); }
    // A popup that does not exist counts as not shown, so a negative check passes for a closed
    // popup and for one never created. Use object() where the difference matters.
    bool shown(const QString& popup) const {
        QObject* found = object(popup);
        return found && found->property("visible").toBool();
    }
    // What a popup shows on screen: the item that holds its content.
    QQuickItem* surfaceOf(const QString& popup) const {
        // The content item's parent carries the popup's outer size and place, while the content
        // item itself may be inset by padding.
        QObject* found = object(popup);
        auto* content = found ? found->property("contentItem").value<QQuickItem*>() : nullptr;
        return content ? content->parentItem() : nullptr;
    }
    // One pass moves the animations, handles events and then delivers deferred deletes. That last
    // step is explicit because processEvents() does not deliver them when no event loop is
    // running, and closed popups could otherwise linger. Twenty passes of 16 ms make 320 ms of
    // animation time.
    void frames(int count = 2, qint64 step = 16) {
        for (int i = 0; i < count; ++i) {
            m_driver->advanceBy(step);
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        // Grabbing renders the scene at once, so pending layout work is done before a test reads
        // sizes or positions.
        m_window->grabWindow();
    }
    void load(const QByteArray& scene, QSize size) {
        delete m_root;
        m_window->resize(size);
        QQmlComponent component(m_engine.get());
        // The scene is compiled from memory. The URL serves as the base for relative references
        // and as the name in error messages.
        component.setData(scene, QUrl(QStringLiteral("qrc:/tests/storyboard/Scene.qml")));
        QObject* object = component.create();
        QVERIFY2(object, qPrintable(component.errorString()));
        m_root = qobject_cast<QQuickItem*>(object);
        // Without a visual parent in the window the scene would exist but never be drawn or
        // receive input.
        m_root->setParentItem(m_window->contentItem());
        m_root->setSize(m_window->size());
        frames();
    }
    void loadPanel(bool desktop) {
        // The model can be set only once the scene exists, and the frames afterwards let bindings
        // and layout follow it. Changes to the inputs that should be there from the start belong
        // before this call.
        load(panelScene(desktop), {900, 600});
        item(QStringLiteral("workbench-script-video-settings-picker"))
            ->setProperty("model", QVariant::fromValue(m_panel.get()));
        frames();
    }
    void click(QQuickItem* target) {
        QVERIFY2(target, "nothing to click");
        // Lets layout settle first, since the click point is computed from the target's current
        // size and position.
        frames(1);
        // Scene coordinates match window coordinates here. An item of 100 by 34 at (20, 20) is
        // clicked at (70, 37).
        const QPoint centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centre);
        frames(20);
    }
    void key(Qt::Key key) {
        // The key goes to the window, which passes it to whatever has the focus, so the result
        // depends on the preceding steps.
        QTest::keyClick(m_window.get(), key);
        frames(20);
    }
    // Writes a picture for people to look at. It is not compared with a reference; only a failed
    // grab or a failed write fails the test.
    void save(const QString& name) {
        frames(20);
        const QImage image = m_window->grabWindow();
        QVERIFY(!image.isNull());
        QVERIFY(image.save(outputDir() + QLatin1Char('/') + name));
    }
    // Picks the entry `index` of a labelled select of the sheet (its menu or its plain list).
    void choose(const QString& select, int index) {
        // The select has two forms with different object names: the trigger with options when
        // wide, the pressable field with a plain list when narrow. Each lookup tries the wide name
        // first and then the narrow one.
        QQuickItem* field = item(select);
        QVERIFY2(field, qPrintable(select));
        QQuickItem* opener = videoSettingsViewSearch(field, QStringLiteral("app-select-trigger"));
        if (!opener)
            opener = videoSettingsViewSearch(field, QStringLiteral("app-select-field-press"));
        click(opener);
        // Looked up after the opener was clicked, when the entries are on show. The index counts
        // from 0 in list order and is not a model id.
        QQuickItem* entry = videoSettingsViewSearch(field, QStringLiteral("app-select-option-%1").arg(index));
        if (!entry)
            entry = videoSettingsViewSearch(field, QStringLiteral("app-select-plain-item-%1").arg(index));
        click(entry);
    }
    QString shownText(const QString& select) {
        QQuickItem* field = item(select);
        QQuickItem* label = videoSettingsViewSearch(field, QStringLiteral("app-select-trigger-text"));
        if (!label)
            label = videoSettingsViewSearch(field, QStringLiteral("app-select-field-text"));
        // A missing label gives an empty string, which then fails the caller's comparison with the
        // expected text.
        return label ? label->property("text").toString() : QString();
    }

private slots:
    void initTestCase() {
        // Installed once for the whole run, before a window exists, so that animations in each
        // test follow this clock.
        m_driver = new SettingsAnimationDriver;
        m_driver->install();
    }
    void init() {
        m_warnings.clear();
        m_reported.clear();
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/"));
        // Connected before a scene is loaded, so warnings raised while its objects are created are
        // caught as well.
        connect(m_engine.get(), &QQmlEngine::warnings, this, [this](const QList<QQmlError>& warnings) {
            for (const QQmlError& warning : warnings)
                m_warnings.append(warning.toString());
        });
        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(900, 600);
        m_window->show();
        // Rendering and mouse input need an exposed window, so nothing else is attempted before
        // that.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_panel = std::make_unique<VideoSettingsPanelModel>();
        // Set before the inputs, so a report caused by setInputs() itself would be recorded too
        // and would break the exact counts the tests expect.
        m_panel->setChangeHandler([this](const VideoSettingsSelection& selection) { m_reported.append(selection); });
        m_panel->setInputs(videoCatalogue(), videoContext(1, "9:16", "720p", 5), true);
    }
    void cleanup() {
        // The items go first, while their window and engine still live. The panel model goes last
        // because the scene holds it by raw pointer and its bindings may read it until the end.
        // Checking the warnings after that also catches those raised during teardown.
        delete m_root;
        m_root = nullptr;
        m_window.reset();
        m_engine.reset();
        m_panel.reset();
        QVERIFY2(m_warnings.isEmpty(), qPrintable(m_warnings.join(QLatin1Char('\n'))));
    }
    void cleanupTestCase() {
        // The driver is taken out of Qt's animation system before it is deleted, so no pointer to
        // it stays behind.
        m_driver->uninstall();
        delete m_driver;
    }

    void thePanelReportsEachTapWithTheFourValues_data() {
        QTest::addColumn<bool>("desktop");
        QTest::newRow("menu") << false;
        QTest::newRow("desktop flyout") << true;
    }
    void thePanelReportsEachTapWithTheFourValues() {
        QFETCH(bool, desktop);
        loadPanel(desktop);
        QQuickItem* trigger = item(QStringLiteral("workbench-video-settings-trigger"));
        // Model 1 from init() is complete and the panel is enabled, so the trigger can be used and
        // carries that model's name.
        QVERIFY(trigger && trigger->isEnabled());
        QCOMPARE(trigger->property("text").toString(), QStringLiteral("Seedance Pro"));
        QCOMPARE(trigger->property("semanticLabel").toString(), QStringLiteral("选择视频生成设置"));
        QVERIFY(!shown(QStringLiteral("workbench-video-settings-panel")));
        click(trigger);
        QVERIFY(shown(QStringLiteral("workbench-video-settings-panel")));
        QVERIFY(trigger->property("open").toBool());
        QVERIFY(item(QStringLiteral("workbench-video-settings-model-list")));
        QQuickItem* drop = surfaceOf(QStringLiteral("workbench-video-settings-panel"));
        QVERIFY(drop);
        QCOMPARE(drop->width(), 650.0);
        // Below the trigger, at its left edge.
        const QPointF dropAt = drop->mapToScene(QPointF(0, 0));
        // Measured on the panel: the trigger itself grows a little under the pointer.
        QQuickItem* panel = item(QStringLiteral("workbench-script-video-settings-picker"));
        const QPointF triggerAt = panel->mapToScene(QPointF(0, 0));
        QCOMPARE(dropAt.x(), triggerAt.x());
        QVERIFY(dropAt.y() >= triggerAt.y() + panel->height());
        if (!desktop)
            save(QStringLiteral("video-settings-panel.png"));

        // Each tap changes one value and reports the full set at once. The ratio tap keeps 720p,
        // and the resolution tap keeps the new 16:9.
        click(item(QStringLiteral("workbench-video-settings-ratio-16:9")));
        click(item(QStringLiteral("workbench-video-settings-resolution-1080p")));
        // Tiles leave the drop-down open.
        QVERIFY(shown(QStringLiteral("workbench-video-settings-panel")));
        click(item(QStringLiteral("workbench-video-settings-model-2")));
        QCOMPARE(m_reported.size(), 3);
        // The values are duration, model id, ratio and resolution. The duration stays at the
        // project's 5 although model 1 has a default of 10.
        QCOMPARE(m_reported.at(0).toString(), VideoSettingsSelection({5, 1, "16:9", "720p"}).toString());
        QCOMPARE(m_reported.at(1).toString(), VideoSettingsSelection({5, 1, "16:9", "1080p"}).toString());
        // Model 2 does not list 1080p, so its first quality, 480p, is taken. Its default of 6 is
        // missing from its durations {4, 8}, so the first of them, 4, is reported.
        QCOMPARE(m_reported.at(2).toString(), VideoSettingsSelection({4, 2, "16:9", "480p"}).toString());
        QCOMPARE(trigger->property("text").toString(), QStringLiteral("墨舟 Mini"));
        // A model choice closes the menu; the flyout stays for more.
        QCOMPARE(shown(QStringLiteral("workbench-video-settings-panel")), desktop);
        if (desktop) {
            // A second tap on the trigger leaves the flyout as it is; Escape closes it.
            click(trigger);
            QVERIFY(shown(QStringLiteral("workbench-video-settings-panel")));
            key(Qt::Key_Escape);
        } else {
            // The model choice has already closed the menu, so the first click opens it again and
            // the second one closes it.
            click(trigger);
            QVERIFY(shown(QStringLiteral("workbench-video-settings-panel")));
            click(trigger);
        }
        QVERIFY(!shown(QStringLiteral("workbench-video-settings-panel")));
        QVERIFY(!trigger->property("open").toBool());
    }

    // The drop-down closed gives the keyboard back to the trigger, with its focus ring where the keyboard had
    // reached it.
    void theTriggerGetsTheKeyboardBack_data() {
        QTest::addColumn<bool>("byKeyboard");
        QTest::newRow("keyboard") << true;
        QTest::newRow("click") << false;
    }
    void theTriggerGetsTheKeyboardBack() {
        QFETCH(bool, byKeyboard);
        loadPanel(true);
        QQuickItem* trigger = item(QStringLiteral("workbench-video-settings-trigger"));
        QVERIFY(trigger);
        if (byKeyboard) {
            // The focus reason decides the ring: Tab counts as keyboard use and turns visualFocus
            // on, which a mouse click does not.
            trigger->forceActiveFocus(Qt::TabFocusReason);
            QVERIFY(trigger->property("visualFocus").toBool());
            key(Qt::Key_Space);
        } else {
            click(trigger);
        }
        // QTRY_VERIFY handles events while it waits but does not move the animation driver.
        // Animation time comes only from the frames run by click() and key().
        QTRY_VERIFY(shown(QStringLiteral("workbench-video-settings-panel")));
        key(Qt::Key_Escape);
        QTRY_VERIFY(!shown(QStringLiteral("workbench-video-settings-panel")));
        QTRY_VERIFY(trigger->hasActiveFocus());
        // Focus returns in both rows, but the ring returns only in the keyboard row, so
        // visualFocus has to equal byKeyboard.
        QCOMPARE(trigger->property("visualFocus").toBool(), byKeyboard);
    }

    void theModelListMarksTheSelectedModel() {
        loadPanel(false);
        click(item(QStringLiteral("workbench-video-settings-trigger")));
        QQuickItem* first = item(QStringLiteral("workbench-video-settings-model-1"));
        QQuickItem* second = item(QStringLiteral("workbench-video-settings-model-4"));
        QVERIFY(first && second);
        // The check mark has the same name in both rows, so the search starts at the row. It
        // exists in the unselected row as well and is merely hidden there, hence the visibility
        // test.
        QVERIFY(videoSettingsViewSearch(first, QStringLiteral("workbench-video-settings-model-check"))->isVisible());
        QVERIFY(!videoSettingsViewSearch(second, QStringLiteral("workbench-video-settings-model-check"))->isVisible());
        QCOMPARE(first->property("semanticLabel").toString(), QStringLiteral("选择Seedance Pro"));
        // The incomplete model is not offered.
        QVERIFY(!item(QStringLiteral("workbench-video-settings-model-3")));
        // Only model 1 lists 1:1 in the catalogue, so this tile shows that the ratios come from
        // the selected model. The chosen tile is the 9:16 of the project context.
        QVERIFY(item(QStringLiteral("workbench-video-settings-ratio-1:1")));
        QVERIFY(item(QStringLiteral("workbench-video-settings-ratio-9:16"))->property("chosen").toBool());
    }

    // The drop-down's section titles are the design system's settings section labels: 11 px, extra bold, muted.
    void theSectionTitlesAreTheSettingsSectionLabels() {
        loadPanel(false);
        click(item(QStringLiteral("workbench-video-settings-trigger")));
        // The titles are siblings of the current model item, so its parent is the column that
        // holds them all.
        QQuickItem* column = item(QStringLiteral("workbench-video-settings-current-model"))->parentItem();
        QStringList titles;
        for (QQuickItem* child : column->childItems()) {
            // The class name of a QML type can carry a generated suffix such as _QMLTYPE_12, so
            // only the start is compared.
            if (!QByteArray(child->metaObject()->className()).startsWith("SettingsSectionLabel"))
                continue;
            titles << child->property("text").toString();
            const QFont font = child->property("font").value<QFont>();
            QCOMPARE(font.pixelSize(), 11);
            QCOMPARE(font.weight(), QFont::ExtraBold);
        }
        // Comparing the whole list fixes the order and also proves that labels were found. With
        // none, the font checks in the loop would never have run.
        QCOMPARE(titles,
                 QStringList({QStringLiteral("视频模型"), QStringLiteral("画面比例"), QStringLiteral("分辨率")}));
    }

    void aDisabledOrEmptyPanelDoesNotOpen_data() {
        QTest::addColumn<bool>("empty");
        QTest::addColumn<QString>("text");
        QTest::newRow("disabled") << false << "Seedance Pro";
        QTest::newRow("no complete model") << true << "暂无可用视频模型";
    }
    void aDisabledOrEmptyPanelDoesNotOpen() {
        QFETCH(bool, empty);
        QFETCH(QString, text);
        WorkbenchModelOptions options = videoCatalogue();
        // Index 2 is model 3, which has no durations, so the catalogue has an entry but none that
        // can be offered.
        if (empty)
            options.videoModels = {options.videoModels.at(2)};
        // The panel is enabled in the empty row and disabled in the other, so each row has a
        // single reason for staying closed.
        m_panel->setInputs(options, videoContext(1, "9:16", "720p", 5), !empty ? false : true);
        loadPanel(false);
        QQuickItem* trigger = item(QStringLiteral("workbench-video-settings-trigger"));
        QCOMPARE(trigger->property("text").toString(), text);
        QVERIFY(!trigger->isEnabled());
        QVERIFY(!item(QStringLiteral("workbench-script-video-settings-picker"))->isEnabled());
        // The click is sent to the window at the trigger's place, as a user's would be, so the
        // disabled state itself has to stop it.
        click(trigger);
        QVERIFY(!shown(QStringLiteral("workbench-video-settings-panel")));
        QVERIFY(m_reported.isEmpty());
    }

    // The sheet, opened the way its callers open it.

    void theSheetAnswersOnlyWhatIsConfirmed_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("close");
        QTest::addColumn<bool>("answered");
        QTest::newRow("enter, narrow") << 420 << "enter" << true;
        QTest::newRow("confirm, wide") << 900 << "confirm" << true;
        QTest::newRow("escape") << 420 << "escape" << false;
        QTest::newRow("cancel") << 900 << "cancel" << false;
    }
    void theSheetAnswersOnlyWhatIsConfirmed() {
        QFETCH(int, width);
        QFETCH(QString, close);
        QFETCH(bool, answered);
        load(kHostScene, {width, 700});
        // The context fits model 1 only in its ratio: 99 is no known id, 480p is not among its
        // qualities and 7 is not among its durations.
        auto running = startRunning(
            showModelSettingsSheet(item(QStringLiteral("host")), videoCatalogue(), videoContext(99, "1:1", "480p", 7)));
        frames(20);
        QVERIFY(shown(QStringLiteral("workbench-video-settings-sheet")));
        QVERIFY(item(QStringLiteral("workbench-video-settings-confirm")));
        // Unknown model: the first, with the ratio it lists and its own resolution and default duration.
        QCOMPARE(shownText(QStringLiteral("workbench-video-model-select")), QStringLiteral("Seedance Pro"));
        QCOMPARE(shownText(QStringLiteral("workbench-video-ratio-select")), QStringLiteral("1:1"));
        QCOMPARE(shownText(QStringLiteral("workbench-video-resolution-select")), QStringLiteral("720p"));
        QCOMPARE(shownText(QStringLiteral("workbench-video-duration-select")), QStringLiteral("10秒"));
        // The selects take their wide form from 600.
        QCOMPARE(videoSettingsViewSearch(item(QStringLiteral("workbench-video-model-select")),
                                         QStringLiteral("app-select-trigger")) != nullptr,
                 width >= 600);
        if (width < 600 && answered)
            save(QStringLiteral("video-settings-sheet.png"));

        // Another model brings its own first values; then a duration of it.
        choose(QStringLiteral("workbench-video-model-select"), 3);
        // Index 3 is the fourth entry, model 4, so the sheet's list also counts the incomplete
        // model 3 that the drop-down leaves out. The ratio moves from 1:1 to 9:16, and the
        // resolution becomes 1080p, which this model lists before 720p.
        QCOMPARE(shownText(QStringLiteral("workbench-video-ratio-select")), QStringLiteral("9:16"));
        QCOMPARE(shownText(QStringLiteral("workbench-video-resolution-select")), QStringLiteral("1080p"));
        // Index 1 of {5, 10} is 10. Model 4 has no default, so this value is picked explicitly.
        choose(QStringLiteral("workbench-video-duration-select"), 1);
        QCOMPARE(shownText(QStringLiteral("workbench-video-duration-select")), QStringLiteral("10秒"));
        // Changing the selects must not end the task; only closing the sheet may.
        QVERIFY(!running->done);

        if (close == QLatin1String("enter"))
            key(Qt::Key_Return);
        else if (close == QLatin1String("escape"))
            key(Qt::Key_Escape);
        else
            click(item(close == QLatin1String("confirm") ? QStringLiteral("workbench-video-settings-confirm")
                                                         : QStringLiteral("workbench-video-settings-cancel")));
        frames(20);
        QVERIFY(running->done);
        QVERIFY(!running->error);
        // There are two optionals: the outer one says that the task finished with a result, the
        // inner one whether the user confirmed. Escape and cancel therefore end normally with an
        // empty inner value, not with an error.
        QVERIFY(running->value.has_value());
        QCOMPARE(running->value->has_value(), answered);
        if (answered)
            QCOMPARE((*running->value)->toString(), VideoSettingsSelection({10, 4, "9:16", "1080p"}).toString());
        // Asks for the object itself, which is stricter than shown(): the closed sheet must be
        // destroyed, not just hidden.
        QVERIFY(!object(QStringLiteral("workbench-video-settings-sheet")));
    }

    void theSheetAnswersNothingWhenItsOpenerGoes() {
        load(kHostScene, {420, 700});
        auto running = startRunning(
            showModelSettingsSheet(item(QStringLiteral("host")), videoCatalogue(), videoContext(1, "9:16", "720p", 5)));
        frames(20);
        QVERIFY(shown(QStringLiteral("workbench-video-settings-sheet")));
        // Deleted directly while the sheet is open. The task must then finish with an empty
        // answer, so that a caller waiting for it is not left hanging.
        delete item(QStringLiteral("host"));
        frames(20);
        QVERIFY(running->done);
        QVERIFY(running->value.has_value());
        QVERIFY(!running->value->has_value());
    }

    void withoutAWindowNoSheetIsShown() {
        // A plain QObject is not an item and belongs to no window, so there is nowhere to place a
        // sheet. The task still has to finish, again with an empty answer.
        QObject plain;
        auto running =
            startRunning(showModelSettingsSheet(&plain, videoCatalogue(), videoContext(1, "9:16", "720p", 5)));
        frames();
        QVERIFY(running->done);
        QVERIFY(!running->value->has_value());
    }
};

// The moc file is included after this because the Q_OBJECT class is defined in a source file, and
// its generated code needs the full class above it.
MZ_TEST(VideoSettingsViewTest)
#include "VideoSettingsViewTest.moc"
