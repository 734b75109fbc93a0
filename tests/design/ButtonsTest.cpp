/*
 * Checks the design buttons at two levels: the style functions that turn size, variant and state
 * into numbers and colours, and the real controls loaded from QML text into a harness window. The
 * window tests find items by objectName, drive them with synthetic mouse and key events, and read
 * the effect back from properties, geometry and counters on the QML root. The names in the QML
 * text and in the lookups therefore have to change together. Each window test loads its own
 * harness, so no focus, hover or counter carries over from one to the next.
 */
#include "QmlHarness.h"

#include "design/ButtonStyle.h"
#include "design/Palette.h"

#include "support/TestSupport.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>

using namespace mz;

namespace {
// The scene for the window, scaling and accessibility tests. On the root, withAction and isLoading
// drive b-primary alone, while presses counts clicks of b-primary and p-on together. The danger
// button sits inside WorkbenchDesktopScope so that its desktop look can be compared with the
// buttons outside.
const QByteArray buttons = R"(
import QtQuick
import Mozhou.Design
Item {
    property int presses: 0
    property bool withAction: true
    property bool isLoading: false
    Column {
        x: 20; y: 20; spacing: 12
        AppButton { objectName: "b-primary"; label: "生成剧本"; hasAction: withAction; loading: isLoading
                    loadingIndicatorKey: "b-primary-loading"; iconName: "add"; onClicked: presses++ }
        AppButton { objectName: "b-small"; label: "小"; size: "small" }
        AppButton { objectName: "b-large"; label: "大按钮"; size: "large"; variant: "secondary" }
        AppButton { objectName: "b-disabled"; label: "不可用"; hasAction: false }
        AppPressable { objectName: "p-on"; semanticLabel: "查看更多灵感作品"; onClicked: presses++
                       Rectangle { width: 120; height: 60; color: "#302C25" } }
        AppPressable { objectName: "p-off"; semanticLabel: "上传剧本文件"; hasAction: false
                       Rectangle { width: 120; height: 60; color: "#302C25" } }
        AppIconButton { objectName: "i-compact"; iconName: "close"; variant: "compact"; tooltip: "关闭" }
        AppIconButton { objectName: "i-44"; iconName: "close"; variant: "compact"; size: 44 }
        AppIconButton { objectName: "i-plain"; iconName: "close" }
    }
    WorkbenchDesktopScope {
        x: 400; y: 20; width: 300; height: 200
        AppButton { objectName: "d-danger"; label: "删除"; variant: "danger" }
    }
})";
}

// One of each focusable control, in a row.
const QByteArray focusables = R"(
            import QtQuick
            import Mozhou.Design
            Row {
                x: 20; y: 20; spacing: 16
                AppButton { objectName: "ring-button"; label: "生成剧本" }
                AppButton { objectName: "ring-off"; label: "不可用"; hasAction: false }
                AppButton { objectName: "ring-link"; label: "用户协议"; variant: "text" }
                AppPressable { objectName: "ring-pressable"; semanticLabel: "查看"
                               Rectangle { width: 80; height: 40; color: "#302C25" } }
                AppIconButton { objectName: "ring-icon"; iconName: "close"; tooltip: "关闭" }
                AppCheckBox { objectName: "ring-check"; label: "我已阅读" }
            })";

// Controls that answer a press, inside a form that also answers Enter.
const QByteArray enterables = R"(
            import QtQuick
            import Mozhou.Design
            FocusScope {
                property int presses: 0
                property int formEnters: 0
                width: 600; height: 200
                Keys.onReturnPressed: formEnters++
                Row {
                    x: 20; y: 20; spacing: 16
                    AppButton { objectName: "enter-button"; label: "获取验证码"; onClicked: presses++ }
                    AppPressable { objectName: "enter-pressable"; semanticLabel: "查看"; onClicked: presses++
                                   Rectangle { width: 80; height: 40; color: "#302C25" } }
                    AppIconButton { objectName: "enter-icon"; iconName: "close"; tooltip: "关闭"
                                    onClicked: presses++ }
                }
            })";

// Searches all descendants of one control. Part names such as app-button-label recur in several
// buttons, so the search must start at the button in question and not at the window's root. The
// result is null when nothing has the name.
QQuickItem* childNamed(QQuickItem* root, const char* name) {
    return root->findChild<QQuickItem*>(QLatin1String(name));
}

class ButtonsTest : public QObject {
    Q_OBJECT

private slots:
    // Every focusable control shows the ring while the keyboard focused it, in the order they stand, and not after a
    // press of the mouse; a control without an action is skipped.
    void keyboardFocusShowsTheRing() {
        test::QmlHarness h(QSize(900, 500));
        QQuickItem* root = h.load(focusables);
        QVERIFY(root);
        // ring-off stands second in the row but is missing here, so the second Tab has to go from
        // ring-button straight to ring-link.
        const QStringList order{"ring-button", "ring-link", "ring-pressable", "ring-icon", "ring-check"};
        for (const QString& key : order) {
            QTest::keyClick(h.window(), Qt::Key_Tab);
            QCOMPARE(test::focusedKeyOf(h.window()), key);
            QVERIFY2(test::showsFocusRing(h.find(key)), qPrintable(key));
            // Checks the others on each step too, so a ring that stayed behind on the control just
            // left would be caught.
            for (const QString& other : order) {
                if (other != key)
                    QVERIFY2(!test::showsFocusRing(h.find(other)), qPrintable(other));
            }
            // Saves a picture from the middle of the walk for a person to look at; no check
            // depends on it.
            if (key == QLatin1String("ring-pressable"))
                h.grab().save(test::outputDir() + QStringLiteral("/focus-ring.png"));
        }
        // Space on the focused check box ticks it, with the ring still shown; Enter (either key) toggles it too, and
        // each of them reports the user's change.
        QSignalSpy toggled(h.find("ring-check"), SIGNAL(toggled()));
        // The box starts unticked, so the three keys below take it to true, false and true again.
        QTest::keyClick(h.window(), Qt::Key_Space);
        QVERIFY(h.find("ring-check")->property("checked").toBool());
        QTest::keyClick(h.window(), Qt::Key_Return);
        QVERIFY(!h.find("ring-check")->property("checked").toBool());
        // The keypad's Enter has its own key code, apart from Return, so a control has to handle
        // both.
        QTest::keyClick(h.window(), Qt::Key_Enter, Qt::KeypadModifier);
        QVERIFY(h.find("ring-check")->property("checked").toBool());
        // Three keys, three signals: a key that toggled twice or changed the box without reporting
        // it would give another count.
        QCOMPARE(toggled.count(), 3);
        QVERIFY(test::showsFocusRing(h.find("ring-check")));
        // The mouse focuses without the ring.
        h.click(h.find("ring-button"));
        QCOMPARE(test::focusedKeyOf(h.window()), QStringLiteral("ring-button"));
        QVERIFY(!test::showsFocusRing(h.find("ring-button")));
        // This box did show the ring earlier, when Tab reached it; coming back by mouse must not
        // bring the ring back. The click also toggles the box, which is harmless here because the
        // signals have been counted already.
        h.click(h.find("ring-check"));
        QVERIFY(!test::showsFocusRing(h.find("ring-check")));
    }

    // Enter (either key) presses the focused button, pressable or icon button once, as Space does; a form around
    // it that also answers Enter does not see the key.
    void enterPressesTheFocusedControl_data() {
        QTest::addColumn<QString>("key");
        QTest::newRow("button") << QStringLiteral("enter-button");
        QTest::newRow("pressable") << QStringLiteral("enter-pressable");
        QTest::newRow("icon button") << QStringLiteral("enter-icon");
    }
    void enterPressesTheFocusedControl() {
        QFETCH(QString, key);
        test::QmlHarness h(QSize(600, 200));
        QQuickItem* root = h.load(enterables);
        QVERIFY(root);
        // Focus is given with the Tab reason, as keyboard focus would be, so each row starts at
        // its own control without walking through the row.
        h.find(key)->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(h.window(), Qt::Key_Return);
        QCOMPARE(root->property("presses").toInt(), 1);
        QTest::keyClick(h.window(), Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(root->property("presses").toInt(), 2);
        QTest::keyClick(h.window(), Qt::Key_Space);
        QCOMPARE(root->property("presses").toInt(), 3);
        // A Return that the control did not accept would travel up to the surrounding FocusScope
        // and raise this counter.
        QCOMPARE(root->property("formEnters").toInt(), 0);
    }

    // The expected metrics for each size when the second argument of appButtonMetrics is false.
    // The enum is carried as an int column and cast back in the test. Padding does not grow with
    // the size: it runs 19, 12, 18.
    void sizeTable_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("padding");
        QTest::addColumn<int>("label");
        QTest::addColumn<int>("icon");
        QTest::newRow("small") << int(AppButtonSize::small) << 28 << 19 << 12 << 15;
        QTest::newRow("medium") << int(AppButtonSize::medium) << 32 << 12 << 12 << 15;
        QTest::newRow("large") << int(AppButtonSize::large) << 40 << 18 << 13 << 16;
    }
    void sizeTable() {
        QFETCH(int, size);
        QFETCH(int, height);
        QFETCH(int, padding);
        QFETCH(int, label);
        QFETCH(int, icon);
        const AppButtonMetrics m = appButtonMetrics(AppButtonSize(size), false);
        QCOMPARE(m.minHeight, height);
        QCOMPARE(m.paddingHorizontal, padding);
        QCOMPARE(m.labelSize, label);
        QCOMPARE(m.iconSize, icon);
        // With the flag set, the icon size follows the enum's numeric value, one pixel more for
        // each step, so reordering or renumbering AppButtonSize would break this line.
        QCOMPARE(appButtonMetrics(AppButtonSize(size), true).iconSize, 14 + size);
    }

    // Judging by the expected results, the three state flags mean enabled, pressed and hovered, in
    // that order. The palette's opaque colours are plain ARGB numbers, which is why those
    // comparisons go through rgba(), while translucent ones are compared as colours.
    void coloursByState() {
        using V = AppButtonVariant;
        // Pressed and hovered are both set to show that a disabled button ignores them: it keeps
        // the border colour, a faded label and a fully transparent overlay.
        const AppButtonColors disabled = appButtonColors(V::primary, {false, true, true}, false);
        QCOMPARE(disabled.background.rgba(), palette::border);
        QCOMPARE(disabled.label, palette::withOpacity(palette::textMuted, 0.62));
        QVERIFY(disabled.overlay.alpha() == 0);
        // Pressed and hovered together give the pressed gold, so pressed wins; the next line drops
        // pressed and gets the hover gold.
        QCOMPARE(appButtonColors(V::primary, {true, true, true}, false).background.rgba(), palette::goldPressed);
        QCOMPARE(appButtonColors(V::primary, {true, false, true}, false).background.rgba(), palette::goldHover);
        QCOMPARE(appButtonColors(V::primary, {true, true, false}, false).overlay,
                 palette::withOpacity(palette::ink, 0.12));
        QCOMPARE(appButtonColors(V::secondary, {true, false, true}, false).overlay,
                 palette::withOpacity(palette::text, 0.06));
        QCOMPARE(appButtonColors(V::secondary, {false, false, false}, false).outline,
                 palette::withOpacity(palette::white, 0.38));
        QCOMPARE(appButtonColors(V::outline, {true, false, false}, false).outline.rgba(), palette::gold);
        // The last argument selects the desktop look, where danger is a fixed red with a white
        // label; buttonsInAWindow expects the same two values from d-danger.
        const AppButtonColors desktopDanger = appButtonColors(V::danger, {true, false, false}, true);
        QCOMPARE(desktopDanger.background.rgba(), 0xFFE53935u);
        QCOMPARE(desktopDanger.label.rgba(), 0xFFFFFFFFu);
        // Both arguments true means a button that has an action but is loading, and such a button
        // is not enabled.
        QCOMPARE(appButtonEnabled(true, true), false);
        // The compact variant alone gives 28, an explicit size of 44 wins over it, and with
        // neither the side is 40.
        QCOMPARE(appIconButtonSide(AppIconButtonVariant::compact, std::nullopt), 28);
        QCOMPARE(appIconButtonSide(AppIconButtonVariant::compact, 44.0), 44);
        QCOMPARE(appIconButtonSide(std::nullopt, std::nullopt), 40);
    }

    void buttonsInAWindow() {
        test::QmlHarness h;
        QQuickItem* root = h.load(buttons);
        QVERIFY(root);

        QQuickItem* small = h.find("b-small");
        // The same 28 and 19 as the small row of the size table, read here from the live control
        // to prove that the style numbers reach QML.
        QCOMPARE(small->height(), 28.0);
        QCOMPARE(small->property("leftPadding").toReal(), 19.0);
        QQuickItem* large = h.find("b-large");
        QCOMPARE(large->height(), 40.0);
        QCOMPARE(childNamed(large, "app-button-label")->property("font").value<QFont>().pixelSize(), 13);

        QQuickItem* disabled = h.find("b-disabled");
        // Having no action is what disables this button; its QML does not set enabled itself.
        QVERIFY(!disabled->isEnabled());
        QCOMPARE(test::colorOf(childNamed(disabled, "app-button-background"), "color").rgba(), palette::border);
        QCOMPARE(test::colorOf(childNamed(disabled, "app-button-label"), "color").rgba(),
                 palette::withOpacity(palette::textMuted, 0.62).rgba());

        // Hovering an enabled button nudges it right by 3.5 % of its width.
        QQuickItem* primary = h.find("b-primary");
        // Taken before the pointer arrives, because both the nudge and the later return are
        // measured from this resting place.
        const qreal restX = primary->mapToScene({0, 0}).x();
        h.hover(primary);
        // Polls rather than comparing once, so the move may take time. A button 100 wide would
        // have to end 3.5 to the right, within 0.01.
        QTRY_VERIFY(qAbs(primary->mapToScene({0, 0}).x() - (restX + 0.035 * primary->width())) < 0.01);
        h.click(primary);
        QCOMPARE(root->property("presses").toInt(), 1);

        // Loading: no action, a spinner in the keyed box, no nudge.
        root->setProperty("isLoading", true);
        // withAction is still true at this point, so loading alone takes the button out of use.
        QVERIFY(!primary->isEnabled());
        QQuickItem* spinnerBox = h.find("b-primary-loading");
        QVERIFY(spinnerBox && spinnerBox->isVisible());
        // Equal to the icon size of 15 that the size table gives for small and medium.
        QCOMPARE(spinnerBox->width(), 15.0);
        // The test has not moved the pointer off the button, so the return to the resting place
        // comes from loading and not from the end of a hover.
        QTRY_VERIFY(qAbs(primary->mapToScene({0, 0}).x() - restX) < 0.01);
        h.click(primary);
        // Still 1: the click on the loading button did not reach onClicked.
        QCOMPARE(root->property("presses").toInt(), 1);
        // Loading is switched off first, so the disabled state checked below can come only from
        // the missing action.
        root->setProperty("isLoading", false);
        root->setProperty("withAction", false);
        QVERIFY(!primary->isEnabled());

        // The three ways to a side length, now through QML: 28 from the variant, 44 from an
        // explicit size and 40 from the default.
        QCOMPARE(h.find("i-compact")->width(), 28.0);
        QCOMPARE(h.find("i-44")->height(), 44.0);
        QCOMPARE(h.find("i-plain")->width(), 40.0);

        QQuickItem* desktopDanger = h.find("d-danger");
        // Nothing on the button itself asks for the desktop look; it comes from the surrounding
        // scope. The last check shows that b-primary, outside that scope, does not get it.
        QCOMPARE(desktopDanger->property("desktop").toBool(), true);
        QCOMPARE(test::colorOf(childNamed(desktopDanger, "app-button-background"), "color").rgba(), 0xFFE53935u);
        QCOMPARE(test::colorOf(childNamed(desktopDanger, "app-button-label"), "color").rgba(), 0xFFFFFFFFu);
        QCOMPARE(primary->property("desktop").toBool(), false);
    }

    void pressableScalesOnlyWithAnAction() {
        test::QmlHarness h;
        QQuickItem* root = h.load(buttons);
        QVERIFY(root);
        QQuickItem* on = h.find("p-on");
        QQuickItem* off = h.find("p-off");
        // The software renderer takes the step at once.
        h.hover(on);
        QCOMPARE(on->scale(), 1.006);
        // Press and release are sent separately so that the scale can be read while the button is
        // held down.
        QTest::mousePress(h.window(), Qt::LeftButton, {}, test::QmlHarness::centreOf(on));
        // The pointer is still over the control, so the pressed scale replaces the hover scale of
        // 1.006 rather than combining with it.
        QCOMPARE(on->scale(), 0.985);
        QTest::mouseRelease(h.window(), Qt::LeftButton, {}, test::QmlHarness::centreOf(on));
        QCOMPARE(root->property("presses").toInt(), 1);

        h.hover(off);
        QTest::mousePress(h.window(), Qt::LeftButton, {}, test::QmlHarness::centreOf(off));
        // The check below expects no change, so it first leaves time for a wrong one to appear;
        // reading at once could pass too early.
        QTest::qWait(200);
        QCOMPARE(off->scale(), 1.0);
        QTest::mouseRelease(h.window(), Qt::LeftButton, {}, test::QmlHarness::centreOf(off));
        // Without an action the control also drops out of focus handling, which is how Tab comes
        // to pass over it.
        QCOMPARE(off->property("focusPolicy").toInt(), int(Qt::NoFocus));
        QCOMPARE(on->property("focusPolicy").toInt(), int(Qt::StrongFocus));
        QVERIFY(!off->isEnabled());
    }

    void pressablesAreAnnouncedAsButtons() {
        test::QmlHarness h;
        QVERIFY(h.load(buttons));
        // p-off is included because a control without an action must still be announced as a
        // button, even though it cannot be used.
        for (const char* name : {"p-on", "p-off", "b-primary"}) {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(h.find(name));
            QVERIFY2(a, name);
            QCOMPARE(a->role(), QAccessible::Button);
        }
        QAccessibleInterface* on = QAccessible::queryAccessibleInterface(h.find("p-on"));
        QCOMPARE(on->text(QAccessible::Name), QStringLiteral("查看更多灵感作品"));
        // Qt 6.4's accessible items carry no disabled flag: the enabled state is the item's own.
        QVERIFY(h.find("p-on")->isEnabled());
        QVERIFY(!h.find("p-off")->isEnabled());
        QVERIFY(on->state().focusable);
        // This button shows just an icon, so its spoken name has to come from the tooltip text.
        QCOMPARE(QAccessible::queryAccessibleInterface(h.find("i-compact"))->text(QAccessible::Name),
                 QStringLiteral("关闭"));
    }

    // A control that a Loader lets go while its tip's hover delay runs keeps living until its deferred deletion,
    // without its QML context: the delay must end with the window, not in an open that finds none.
    void aTipWhoseControlIsLetGoDoesNotOpen() {
        test::QmlHarness h(QSize(300, 200));
        QVERIFY(h.load(R"(
            import QtQuick
            import QtQuick.Templates as T
            import Mozhou.Design
            Item {
                property bool held: true
                Loader {
                    objectName: "host"
                    active: parent.held
                    sourceComponent: T.AbstractButton {
                        width: 100; height: 40
                        AppToolTip { objectName: "tip"; text: "提示"; delay: 50 }
                    }
                }
            })"));
        h.settle();
        // Reached through the Loader's item property, since the button inside has no objectName to
        // look up.
        QObject* button = h.find(QStringLiteral("host"))->property("item").value<QObject*>();
        QVERIFY(button);
        // A QPointer turns null when its object is deleted, so the test can tell a tip that stayed
        // closed from one that is gone.
        QPointer<QObject> tip = button->findChild<QObject*>(QStringLiteral("tip"));
        QVERIFY(tip);
        // As a hover does: the delay starts.
        tip->setProperty("visible", true);
        // Asking for visible has only started the 50 ms delay; if the tip were open already, the
        // rest of the test would prove nothing.
        QVERIFY(!tip->property("opened").toBool());
        // Set before the control is let go, so that a matching warning from any moment after that
        // fails the test.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("cannot find any window")));
        h.root()->setProperty("held", false);
        // Events run, deferred deletions not (as inside a long handler of the app): well past the delay.
        QElapsedTimer passed;
        passed.start();
        // Runs for 400 ms, eight times the tip's delay, so a delay that was still alive would have
        // fired by the end.
        while (passed.elapsed() < 400)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // The tip must still exist here: the case under test is a control that lives on until its
        // deferred deletion, and the next line reads from it.
        QVERIFY(tip);
        QVERIFY(!tip->property("opened").toBool());
    }
};
MZ_TEST(ButtonsTest)
#include "ButtonsTest.moc"
