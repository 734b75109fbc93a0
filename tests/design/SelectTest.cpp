/*
 * Checks a drop-down select on three levels: the model that matches a value to an option and
 * decides whether a choice is reported, the numbers behind its look and flyout width, and the real
 * controls in a window. The window tests drive the controls by mouse and keyboard and wait for the
 * open property to change before they go on. Where reported choices matter, the scene's handlers
 * append them to a list called calls, and the test compares that list. Each window test builds its
 * own harness, so that list starts empty.
 */
#include "QmlHarness.h"

#include "design/AppSelectModel.h"
#include "design/Palette.h"

#include "support/TestSupport.h"

#include <QSignalSpy>

using namespace mz;

namespace {
// The selects stand outside and inside a WorkbenchDesktopScope, and the tests look for a flyout
// only in those inside. The first field reports a bare value, while the plain and desktop ones put
// their name before it, so calls tells who reported. No handler writes the value back, so the
// selected option stays the same after a choice.
const QByteArray selects = R"(
import QtQuick
import Mozhou.Design
Item {
    property var calls: []
    property var ab: [{ value: 1, label: "A" }, { value: 2, label: "B" }]
    Column {
        x: 20; y: 20; spacing: 20
        AppSelectField { objectName: "workbench-script-text-model-picker"; value: 2; options: ab; hint: "选择文本模型"
                         onChosen: (v) => calls = calls.concat([v]) }
        AppSelectField { objectName: "empty-select"; value: 1; options: []; hint: "选择图片模型" }
        AppSelect { objectName: "plain-select"; value: 2; options: ab; hint: "选择视频时长"
                    onChosen: (v) => calls = calls.concat(["plain", v]) }
    }
    WorkbenchDesktopScope {
        x: 400; y: 20; width: 400; height: 500
        AppSelectField { objectName: "desktop-select"; width: 200; value: 1; options: ab; hint: "选择视频模型"
                         onChosen: (v) => calls = calls.concat(["desktop", v]) }
        AppSelectField { objectName: "long-select"; y: 60; width: 120; value: 0; hint: "选择视频清晰度"
                         options: Array.from({length: 30}, (_, i) => ({ value: i, label: "清晰度 " + i })) }
    }
})";
} // namespace

class SelectTest : public QObject {
    Q_OBJECT

private slots:
    void matchingAndChoices() {
        AppSelectModel model;
        QSignalSpy chosen(&model, &AppSelectModel::chosen);
        model.setOptions(std::vector<AppSelectOption>{{1, "A"}, {2, "B"}});
        model.setValue(2.0); // QML hands numbers over as doubles
        model.setHasHandler(true);
        QCOMPARE(model.selectedIndex(), 1);
        QCOMPARE(model.triggerText(), QStringLiteral("B"));
        model.opened();
        // Index 1 holds the selected value 2, so choosing it is no change and gives false. Index 0
        // is a change and sends one signal, which carries the option's value 1 and not its index.
        QVERIFY(!model.choose(1));
        QVERIFY(model.choose(0));
        QCOMPARE(chosen.count(), 1);
        QCOMPARE(chosen.at(0).at(0).toInt(), 1);

        // A value that matches no option leaves nothing selected, and the trigger falls back to
        // its text for no options although two are set.
        model.setValue(QStringLiteral("none"));
        QCOMPARE(model.triggerText(), QStringLiteral("暂无可选项"));
        model.opened();
        QVERIFY(model.choose(1)); // with no selected option any choice reports

        // The model is enabled only with at least one option and a handler. Each condition is
        // taken away in turn while the other holds.
        model.setOptions(std::vector<AppSelectOption>{});
        QVERIFY(!model.isEnabled());
        model.setOptions(std::vector<AppSelectOption>{{1, "A"}});
        model.setHasHandler(false);
        QVERIFY(!model.isEnabled());
        QVERIFY(!model.choose(0));

        // Plain mode has no check for an unchanged value, so index 1 is reported although its
        // value 2 is already set. No call of opened() is needed before it.
        AppSelectModel plain;
        QSignalSpy plainChosen(&plain, &AppSelectModel::chosen);
        plain.setMode(QStringLiteral("plain"));
        plain.setOptions(std::vector<AppSelectOption>{{1, "A"}, {2, "B"}});
        plain.setValue(2);
        plain.setHasHandler(true);
        QVERIFY(plain.choose(1)); // the current one still reports
        QCOMPARE(plainChosen.count(), 1);
    }

    void pillDecoration() {
        const AppSelectPill idle = selectPillDecoration();
        // rgba() brings both sides to 8 bits per channel, so a tiny rounding difference in how a
        // colour was built does not fail the comparison.
        QCOMPARE(idle.fill.rgba(), palette::withOpacity(palette::white, 0.12).rgba());
        QCOMPARE(idle.shadow.alpha(), 0);
        const AppSelectPill open = selectPillDecoration(false, false, true);
        QCOMPARE(open.border.rgba(), palette::goldLight);
        QCOMPARE(open.borderWidth, 1.5);
        QCOMPARE(open.shadowSpread, 2.0);
        // The third flag, the open state, is off here, so the gold fill and border come from the
        // first two flags alone.
        const AppSelectPill focusedHovered = selectPillDecoration(true, true, false);
        QCOMPARE(focusedHovered.fill.rgba(), palette::withOpacity(palette::gold, 0.14).rgba());
        QCOMPARE(focusedHovered.border.rgba(), palette::withOpacity(palette::gold, 0.72).rgba());
        // The trigger's width is the lower bound. The upper bound is 280 unless the trigger is
        // wider: 200 gives 200 to 280, 0 still gives 280 at the top, and 360 raises it to 360.
        QCOMPARE(selectFlyoutBounds(200).minWidth, 200.0);
        QCOMPARE(selectFlyoutBounds(200).maxWidth, 280.0);
        QCOMPARE(selectFlyoutBounds(0).maxWidth, 280.0);
        QCOMPARE(selectFlyoutBounds(360).maxWidth, 360.0);
    }

    void fieldMenuInAWindow() {
        test::QmlHarness h(QSize(900, 700));
        QQuickItem* root = h.load(selects);
        QVERIFY(root);
        QQuickItem* field = h.find("workbench-script-text-model-picker");
        // Searched from the field and not from the window, because the selects in the scene use
        // the same inner names.
        QQuickItem* trigger = field->findChild<QQuickItem*>("app-select-trigger");
        QCOMPARE(trigger->findChild<QQuickItem*>("app-select-trigger-text")->property("text").toString(),
                 QStringLiteral("B"));
        h.click(trigger);
        QTRY_VERIFY(field->property("open").toBool());
        // Half a turn marks the open state. It is waited for, as the arrow may still be on its way
        // when open turns true.
        QTRY_COMPARE(trigger->findChild<QQuickItem*>("app-select-arrow")->rotation(), 180.0);
        // The options belong to a drop-down, so the search has to follow both visual and QObject
        // children, which findIn() does.
        QQuickItem* optionB = test::QmlHarness::findIn(field, "app-select-option-1");
        QVERIFY(optionB && optionB->property("selected").toBool());
        h.click(optionB); // the selected one again: nothing
        QTRY_VERIFY(!field->property("open").toBool());
        QCOMPARE(root->property("calls").toList().size(), 0);
        h.click(trigger);
        QTRY_VERIFY(field->property("open").toBool());
        // The option at index 0 has the value 1, and that value is what the list must hold.
        h.click(test::QmlHarness::findIn(field, "app-select-option-0"));
        QCOMPARE(root->property("calls").toList(), QVariantList{1});
        QTRY_COMPARE(trigger->findChild<QQuickItem*>("app-select-arrow")->rotation(), 0.0);

        // Escape closes it too.
        h.click(trigger);
        QTRY_VERIFY(field->property("open").toBool());
        QTest::keyClick(h.window(), Qt::Key_Escape);
        QTRY_VERIFY(!field->property("open").toBool());

        QQuickItem* empty = h.find("empty-select");
        QQuickItem* emptyTrigger = empty->findChild<QQuickItem*>("app-select-trigger");
        QCOMPARE(emptyTrigger->findChild<QQuickItem*>("app-select-trigger-text")->property("text").toString(),
                 QStringLiteral("暂无可选项"));
        h.click(emptyTrigger);
        // Nothing should happen here, so there is no change to wait for. The pause gives an
        // unwanted opening time to show before the check.
        QTest::qWait(50);
        QVERIFY(!empty->property("open").toBool());

        // The plain select reports the current value again.
        QQuickItem* plain = h.find("plain-select");
        h.click(plain);
        QTRY_VERIFY(plain->property("open").toBool());
        h.click(test::QmlHarness::findIn(plain, "app-select-plain-item-1"));
        // The leading 1 is still there from the first field. The plain select adds its name and
        // the value 2, which it had from the start.
        QCOMPARE(root->property("calls").toList(), (QVariantList{1, "plain", 2}));
    }

    void desktopFlyoutBounds() {
        test::QmlHarness h(QSize(900, 700));
        QQuickItem* root = h.load(selects);
        QVERIFY(root);
        QQuickItem* desktop = h.find("desktop-select");
        QVERIFY(desktop->property("desktop").toBool());
        h.click(desktop->findChild<QQuickItem*>("app-select-trigger"));
        QTRY_VERIFY(desktop->property("open").toBool());
        // Asked for as a QObject, since a Qt Quick popup is not an item and a search for
        // QQuickItem would miss it.
        QObject* flyout = desktop->findChild<QObject*>("app-select-flyout");
        QVERIFY(flyout);
        const qreal width = flyout->property("width").toReal();
        // The trigger is 200 wide, so the limits are those of selectFlyoutBounds(200). Only the
        // range is fixed, not the exact width.
        QVERIFY2(width >= 200 && width <= 280, qPrintable(QString::number(width)));
        h.click(test::QmlHarness::findIn(flyout, "app-select-flyout-item-1"));
        QCOMPARE(root->property("calls").toList(), (QVariantList{"desktop", 2}));
        QTRY_VERIFY(!desktop->property("open").toBool());

        QQuickItem* longSelect = h.find("long-select");
        h.click(longSelect->findChild<QQuickItem*>("app-select-trigger"));
        QTRY_VERIFY(longSelect->property("open").toBool());
        QObject* longFlyout = longSelect->findChild<QObject*>("app-select-flyout");
        // Thirty options do not make the flyout grow past a height of 320. Its trigger is 120
        // wide, which gives a width between 120 and 280.
        QCOMPARE(longFlyout->property("height").toReal(), 320.0);
        QVERIFY(longFlyout->property("width").toReal() >= 120);
        QVERIFY(longFlyout->property("width").toReal() <= 280);
    }

    // A drop-down opened and closed from the keyboard hands the keyboard back to its trigger, ring and all, so the
    // next Tab goes on to the control after it instead of starting over at the window's first one.
    void escapeGivesTheKeyboardBackToTheTrigger_data() {
        QTest::addColumn<QString>("select");
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<QString>("after");
        // Escape is really pressed to close. Space only marks the row in which the drop-down is
        // closed by choosing an option with the mouse.
        QTest::addColumn<Qt::Key>("closeKey");
        QTest::newRow("menu, Escape") << "menu-select"
                                      << "app-select-trigger"
                                      << "after-menu" << Qt::Key_Escape;
        QTest::newRow("flyout, Escape") << "flyout-select"
                                        << "app-select-trigger"
                                        << "after-flyout" << Qt::Key_Escape;
        // The plain select has a different inner name for the part that takes the focus, which is
        // why the trigger is a column of its own.
        QTest::newRow("plain, Escape") << "plain-select"
                                       << "app-select-field-press"
                                       << "after-plain" << Qt::Key_Escape;
        QTest::newRow("flyout, a choice") << "flyout-select"
                                          << "app-select-trigger"
                                          << "after-flyout" << Qt::Key_Space;
    }
    void escapeGivesTheKeyboardBackToTheTrigger() {
        QFETCH(QString, select);
        QFETCH(QString, trigger);
        QFETCH(QString, after);
        QFETCH(Qt::Key, closeKey);
        test::QmlHarness h(QSize(800, 600));
        // Each select is followed by a button that the next Tab must reach. The button named first
        // comes before them all, so a focus that was lost and starts over would land there and not
        // on the expected one.
        const QByteArray scene = R"(
            import QtQuick
            import Mozhou.Design
            Item {
                property var ab: [{ value: 1, label: "A" }, { value: 2, label: "B" }]
                AppButton { objectName: "first"; x: 20; y: 20; label: "首个" }
                Row {
                    x: 20; y: 80; spacing: 12
                    AppSelectField { objectName: "menu-select"; value: 1; options: ab; hint: "选择文本模型" }
                    AppButton { objectName: "after-menu"; label: "后" }
                }
                WorkbenchDesktopScope {
                    x: 20; y: 200; width: 600; height: 200
                    Row {
                        spacing: 12
                        AppSelectField { objectName: "flyout-select"; value: 1; options: ab; hint: "选择图片模型" }
                        AppButton { objectName: "after-flyout"; label: "后" }
                    }
                }
                Row {
                    x: 20; y: 440; spacing: 12
                    AppSelect { objectName: "plain-select"; value: 1; options: ab; hint: "选择视频时长" }
                    AppButton { objectName: "after-plain"; label: "后" }
                }
            })";
        QVERIFY(h.load(scene));
        QQuickItem* field = h.find(select);
        // Searched below the chosen select only, since two of the three share the trigger name and
        // a search of the whole scene would return the first.
        QQuickItem* opener = test::QmlHarness::findIn(field, trigger);
        QVERIFY(opener);
        // The reason matters: the ring belongs to keyboard focus, so the trigger has to be reached
        // as if by Tab for the ring to show.
        opener->forceActiveFocus(Qt::TabFocusReason);
        QVERIFY(test::showsFocusRing(opener));
        QTest::keyClick(h.window(), Qt::Key_Space);
        QTRY_VERIFY(field->property("open").toBool());
        // The drop-down was opened from the keyboard, so the ring has to come back even when the
        // choice is made with the mouse.
        if (closeKey == Qt::Key_Space) {
            // A choice by mouse in the open flyout.
            h.click(test::QmlHarness::findIn(field, "app-select-flyout-item-1"));
        } else {
            QTest::keyClick(h.window(), closeKey);
        }
        QTRY_VERIFY(!field->property("open").toBool());
        // Checked without a wait: the focus has to be back on the trigger by the time open has
        // turned false.
        QVERIFY(opener->hasActiveFocus());
        QVERIFY(test::showsFocusRing(opener));
        QTest::keyClick(h.window(), Qt::Key_Tab);
        // focusedKeyOf() climbs to the nearest named ancestor, so the button's name is found even
        // if an inner part of it holds the focus.
        QCOMPARE(test::focusedKeyOf(h.window()), after);
    }

    // Opened by the mouse and closed by Escape: the trigger has the keyboard again, without the ring.
    void escapeAfterAPressGivesTheFocusWithoutTheRing() {
        test::QmlHarness h(QSize(900, 700));
        QVERIFY(h.load(selects));
        QQuickItem* field = h.find("workbench-script-text-model-picker");
        QQuickItem* trigger = field->findChild<QQuickItem*>("app-select-trigger");
        h.click(trigger);
        QTRY_VERIFY(field->property("open").toBool());
        QTest::keyClick(h.window(), Qt::Key_Escape);
        QTRY_VERIFY(!field->property("open").toBool());
        QVERIFY(trigger->hasActiveFocus());
        // Escape is a key press too, yet the ring depends on how the drop-down was opened and not
        // on how it was closed.
        QVERIFY(!test::showsFocusRing(trigger));
    }
};

MZ_TEST(SelectTest)
#include "SelectTest.moc"
