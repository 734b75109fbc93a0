// The picker dialog's frame for wide and compact windows, its header and footer, and the generation footer's
// button states and layout.
#include "WorkbenchHeaderViewSupport.h"

#include <QAccessible>

using namespace mz;
using namespace mz::test;

namespace {

// The root's counters make the dialog's answers readable from C++, and mode feeds bodyMode so that
// a test can choose it. Cancelling also closes the dialog while confirming only counts, so the
// picker stays open after a confirm. The body's implicit height of 240 is what the flexible frame
// height is calculated from.
const QByteArray kPickerScene = R"(
import QtQuick
import Mozhou.Design
import Mozhou.Workbench
import Mozhou.Workbench.Widgets

Item {
    id: root
    property int cancels: 0
    property int confirms: 0
    property int pageEscapes: 0
    property string mode: "flexible"
    function openPicker() { dialog.open() }

    // The workbench page's own Escape (back to home), which an open picker must keep for itself.
    Shortcut {
        sequence: "Esc"
        onActivated: root.pageEscapes++
    }

    WorkbenchPickerDialog {
        id: dialog
        objectName: "picker"
        title: "音色选择"
        bodyMode: root.mode
        desktopWidth: 802
        desktopHeight: 626
        compactBreakpoint: 600
        body: Component {
            Rectangle {
                objectName: "picker-body"
                implicitHeight: 240
                color: "#302C25"
                Text { anchors.centerIn: parent; text: "温柔女声 · 沉稳男声 · 少年音"; color: "#F4F0E6" }
            }
        }
        footerContent: Component {
            WorkbenchPickerDialogFooter {
                onCancelled: { root.cancels++; dialog.close() }
                onConfirmed: root.confirms++
            }
        }
    }
}
)";

} // namespace

// Each test loads the scene into a fresh harness window, opens the picker through openPicker() and
// finds its parts by object name. A test also fails if warnings were caught while it ran.
class WorkbenchHeaderPickerViewTest : public QObject {
    Q_OBJECT

    std::unique_ptr<WarningCatcher> m_warnings;

private slots:
    // Qt Test calls this before every test function and every data row. The catcher exists before
    // the harness, so warnings from loading the scene count as well.
    void init() { m_warnings = std::make_unique<WarningCatcher>(); }
    void cleanup() {
        // The harness is local to the test and already gone by now, so warnings from its teardown
        // are included. The catcher is removed before the check because a failing QVERIFY2 returns
        // at once.
        const QStringList warnings = m_warnings->take();
        m_warnings.reset();
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
    }

    void thePickerFitsTheWindow_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<double>("frameWidth");
        QTest::addColumn<double>("frameHeight");
        // Flexible: as high as header, divider, body and footer; expanded: the full height allowed.
        QTest::newRow("wide, flexible") << 1200 << 800 << "flexible" << 802.0 << 56.0 + 1 + 240 + 64;
        // The same window as the flexible row, where 56 + 1 + 240 + 64 gives 361; expanded ignores
        // the body's height and takes all 626.
        QTest::newRow("wide, expanded") << 1200 << 800 << "expanded" << 802.0 << 626.0;
        // The scene sets no insets, so the expected size rests on the dialog's defaults: 599 - 24
        // = 575 and 700 - 24 = 676.
        QTest::newRow("compact, expanded") << 599 << 700 << "expanded" << 575.0 << 676.0;
    }
    void thePickerFitsTheWindow() {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QString, mode);
        QFETCH(double, frameWidth);
        QFETCH(double, frameHeight);
        WorkbenchShellHarness h(kPickerScene, {width, height});
        QVERIFY(h.root());
        // The mode is set before opening, so the frame is laid out for it from the start.
        h.root()->setProperty("mode", mode);
        QMetaObject::invokeMethod(h.root(), "openPicker");
        QTRY_VERIFY(h.findAnywhere("workbench-picker-dialog-surface"));
        QQuickItem* frame = h.findAnywhere("workbench-picker-dialog-frame");
        QVERIFY(frame);
        // The size is polled, since it may settle only after the surface has appeared.
        QTRY_COMPARE(frame->width(), frameWidth);
        QTRY_COMPARE(frame->height(), frameHeight);
        QVERIFY(h.findAnywhere("picker-body")->isVisible());
        // Limited to one row, so that no other row writes to the same image name.
        if (width >= 600 && mode == QLatin1String("flexible"))
            h.shoot(QStringLiteral("p3-picker-dialog-wide.png"));
    }

    void theHeaderCloseAndTheFooterAnswer() {
        WorkbenchShellHarness h(kPickerScene, {1200, 800});
        QVERIFY(h.root());
        QObject* dialog = h.root()->findChild<QObject*>(QStringLiteral("picker"));
        QVERIFY(dialog);
        QMetaObject::invokeMethod(h.root(), "openPicker");
        // "opened" turns true only once any opening transition has ended, so the click doesn't
        // land on a moving dialog.
        QTRY_VERIFY(dialog->property("opened").toBool());
        QAccessibleInterface* close =
            QAccessible::queryAccessibleInterface(h.findAnywhere("workbench-picker-dialog-close"));
        QVERIFY(close);
        // The button's accessible name is the text a screen reader gets for it.
        QCOMPARE(close->text(QAccessible::Name), QStringLiteral("关闭"));
        h.click("workbench-picker-dialog-close");
        QTRY_VERIFY(!dialog->property("visible").toBool());
        // Closing from the header is not an answer: the dialog goes away without the footer's
        // cancel signal.
        QCOMPARE(h.root()->property("cancels").toInt(), 0);

        QMetaObject::invokeMethod(h.root(), "openPicker");
        QTRY_VERIFY(dialog->property("opened").toBool());
        QQuickItem* cancel = h.findAnywhere("workbench-picker-dialog-cancel");
        QQuickItem* confirm = h.findAnywhere("workbench-picker-dialog-confirm");
        QCOMPARE(cancel->property("label").toString(), QStringLiteral("取消"));
        QCOMPARE(confirm->property("label").toString(), QStringLiteral("确定"));
        QCOMPARE(cancel->property("variant").toString(), QStringLiteral("secondary"));
        QCOMPARE(confirm->property("variant").toString(), QStringLiteral("primary"));
        QCOMPARE(cancel->width(), confirm->width());
        QCOMPARE(cancel->height(), confirm->height());
        // Both positions are mapped to the scene, so they compare correctly whatever items the
        // buttons sit in. Cancel has to be on the left.
        QVERIFY(cancel->mapToScene({0, 0}).x() < confirm->mapToScene({0, 0}).x());
        h.click("workbench-picker-dialog-confirm");
        // The scene leaves the dialog open after a confirm, so the cancel button can be clicked
        // next without reopening.
        QCOMPARE(h.root()->property("confirms").toInt(), 1);
        h.click("workbench-picker-dialog-cancel");
        QCOMPARE(h.root()->property("cancels").toInt(), 1);
        QTRY_VERIFY(!dialog->property("visible").toBool());
    }

    // Enter confirms (a focused cancel button cancels instead), Escape closes without an answer and without reaching
    // the page's own Escape.
    void thePickerAnswersTheKeyboard() {
        WorkbenchShellHarness h(kPickerScene, {1200, 800});
        QVERIFY(h.root());
        QObject* dialog = h.root()->findChild<QObject*>(QStringLiteral("picker"));
        QVERIFY(dialog);
        QMetaObject::invokeMethod(h.root(), "openPicker");
        QTRY_VERIFY(dialog->property("opened").toBool());
        // Qt reports the main key as Key_Return and the keypad key as Key_Enter; both must
        // confirm, which gives a count of 2.
        QTest::keyClick(&h.window(), Qt::Key_Return);
        QTest::keyClick(&h.window(), Qt::Key_Enter);
        QCOMPARE(h.root()->property("confirms").toInt(), 2);
        QVERIFY(dialog->property("visible").toBool());

        QQuickItem* cancel = h.findAnywhere("workbench-picker-dialog-cancel");
        QVERIFY(cancel);
        // Focus is given with the Tab reason, as from the keyboard, and the button must then show
        // its focus ring.
        cancel->forceActiveFocus(Qt::TabFocusReason);
        QVERIFY(showsFocusRing(cancel));
        QTest::keyClick(&h.window(), Qt::Key_Return);
        QCOMPARE(h.root()->property("cancels").toInt(), 1);
        // Still 2: the focused button consumed the key, so one press doesn't cancel and confirm
        // together.
        QCOMPARE(h.root()->property("confirms").toInt(), 2);
        QTRY_VERIFY(!dialog->property("visible").toBool());

        // The picker is opened again for Escape. The counters carry on from the steps above, so 1
        // and 2 mean that nothing was added.
        QMetaObject::invokeMethod(h.root(), "openPicker");
        QTRY_VERIFY(dialog->property("opened").toBool());
        QTest::keyClick(&h.window(), Qt::Key_Escape);
        QTRY_VERIFY(!dialog->property("visible").toBool());
        QCOMPARE(h.root()->property("cancels").toInt(), 1);
        QCOMPARE(h.root()->property("confirms").toInt(), 2);
        // The scene's own Esc shortcut would have raised this counter had the key got past the
        // open picker.
        QCOMPARE(h.root()->property("pageEscapes").toInt(), 0);
    }
};

MZ_TEST(WorkbenchHeaderPickerViewTest)
#include "WorkbenchHeaderPickerViewTest.moc"
