/*
 * Checks the rule that picks a dialog's form, first as a plain function and then through live
 * AppDialog and AppConfirmDialog controls in a test window. dialogScene supplies a scene that
 * holds both dialogs, while tests with special content load QML of their own. A window test loads
 * its scene, opens a dialog, waits until the dialog reports opened, and then sends clicks or keys
 * and reads properties and geometry back. That wait has to come first, because focus, visibility
 * and positions are compared straight after it. The harness is a local of the test function, so a
 * data row starts with a new scene and an empty answers list.
 */
#include "QmlHarness.h"

#include "design/DialogLogic.h"

#include "support/TestSupport.h"

using namespace mz;

namespace {
// Builds the scene by replacing two markers in a QML template. The props text lands inside the
// AppDialog body, so it has to be valid QML there, and several properties need semicolons between
// them, as in "fullScreenWhenCompact: true; useTactileSurface: true". An empty string leaves a
// blank line and the dialog keeps its defaults.
QByteArray dialogScene(bool desktop, const char* props) {
    // The root collects the confirm dialog's replies in answers. concat builds a new array that is
    // assigned back, so a second reply would give a list of two entries and not overwrite the
    // first.
    QByteArray qml = R"(
import QtQuick
import Mozhou.Design
Item {
    property var answers: []
    function openAll() { dialog.open() }
    %SCOPE% {
        anchors.fill: parent
        AppDialog {
            id: dialog
            objectName: "dialog"
            title: "新建风格"
            %PROPS%
            AppTextField { objectName: "dialog-field"; width: 300; label: "风格名称"; helper: "最长 6 个字符" }
            actions: [ AppButton { objectName: "dialog-cancel"; label: "取消"; variant: "text" },
                       AppButton { objectName: "dialog-create"; label: "确认" } ]
        }
        AppConfirmDialog {
            id: confirm
            objectName: "confirm"
            title: "确认删除素材？"
            message: "删除后不可恢复。"
            confirmLabel: "确认删除"
            destructive: true
            onAnswered: (ok) => answers = answers.concat([ok])
        }
    }
})";
    // Both choices fill the parent, so the dialogs get the same room and differ just in whether a
    // desktop scope surrounds them.
    qml.replace("%SCOPE%", desktop ? "WorkbenchDesktopScope" : "Item");
    qml.replace("%PROPS%", props);
    return qml;
}
} // namespace

// Qt Test runs the private slots and pairs a slot with the function of the same name plus _data.
// The names given to QFETCH have to match those given to addColumn, and the types as well, or the
// fetch fails at run time.
class DialogsTest : public QObject {
    Q_OBJECT

private slots:
    // Pins the boundary at 600 and the order of the flags. In the cases at 599 the second argument
    // alone picks between fullScreen and alert. In the cases at 600 it no longer gives full
    // screen: the third argument gives desktop, else the fourth gives tactile, else the result is
    // alert.
    void formByWidth() {
        QCOMPARE(appDialogForm(599, true, false, true), AppDialogForm::fullScreen);
        QCOMPARE(appDialogForm(599, false, false, true), AppDialogForm::alert);
        // The same three flags give desktop at 600 in the last case, so below the boundary the
        // width outranks the third argument.
        QCOMPARE(appDialogForm(599, false, true, true), AppDialogForm::alert);
        QCOMPARE(appDialogForm(600, true, false, true), AppDialogForm::tactile);
        QCOMPARE(appDialogForm(600, true, false, false), AppDialogForm::alert);
        QCOMPARE(appDialogForm(600, false, true, true), AppDialogForm::desktop);
    }

    // Repeats the form rule with real windows, 599 and 600 pixels wide, to show that the control
    // feeds its own properties and surroundings into it. The form column holds the text that the
    // dialog's form property must return.
    void dialogsInAWindow_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("desktop");
        QTest::addColumn<QByteArray>("props");
        QTest::addColumn<QString>("form");
        QTest::newRow("599 full screen") << 599 << false << QByteArray("fullScreenWhenCompact: true") << "fullScreen";
        QTest::newRow("599 alert") << 599 << false << QByteArray("useTactileSurface: true") << "alert";
        // Sets both properties. At 600 the full-screen wish has no effect and the tactile one
        // wins, while the 599 row shows full screen one pixel below.
        QTest::newRow("600 tactile") << 600 << false
                                     << QByteArray("fullScreenWhenCompact: true; useTactileSurface: true") << "tactile";
        QTest::newRow("600 alert") << 600 << false << QByteArray("") << "alert";
        // The row asks for the tactile surface too, so it shows that the desktop scope takes
        // precedence over that property.
        QTest::newRow("desktop 1280") << 1280 << true << QByteArray("useTactileSurface: true") << "desktop";
    }
    // Opens the dialog at the row's width and compares its form, then checks what the forms share
    // (button order, title above the actions, helper line) before it branches on what differs: the
    // width limits and the close button.
    void dialogsInAWindow() {
        QFETCH(int, width);
        QFETCH(bool, desktop);
        QFETCH(QByteArray, props);
        QFETCH(QString, form);
        test::QmlHarness h(QSize(width, 720));
        QQuickItem* root = h.load(dialogScene(desktop, props.constData()));
        QVERIFY(root);
        // The dialog's id is known inside the QML document alone, so C++ opens it through a
        // function on the root item.
        QMetaObject::invokeMethod(root, "openAll");
        QObject* dialog = root->findChild<QObject*>("dialog");
        // Keeps the event loop running until opened turns true, as a dialog need not be open when
        // the call returns.
        QTRY_VERIFY(dialog->property("opened").toBool());
        QCOMPARE(dialog->property("form").toString(), form);
        const qreal w = dialog->property("width").toReal();
        // The actions sit in the bar, in the order given, the last one at the right.
        h.settle();
        QQuickItem* cancel = h.find("dialog-cancel");
        QQuickItem* create = h.find("dialog-create");
        QVERIFY(cancel->isVisible() && create->isVisible());
        // mapToScene of an empty point gives an item's top left corner in window coordinates. The
        // right edge of cancel may touch the left edge of create but must not pass it.
        QVERIFY(cancel->mapToScene({}).x() + cancel->width() <= create->mapToScene({}).x());
        QVERIFY(create->mapToScene({}).y() > h.find("app-dialog-title")->mapToScene({}).y());
        // Built while the dialog was hidden, the field still shows its helper line once the dialog opens.
        QVERIFY(test::QmlHarness::findIn(h.find("dialog-field"), "app-text-input-helper")->isVisible());
        // The lookup may give null. The checks below treat a button that does not exist and one
        // that is hidden alike, so a form without a close button may be built either way.
        QQuickItem* close = h.find("app-dialog-close");
        if (form == "fullScreen") {
            QCOMPARE(w, qreal(width));
            QVERIFY(close && close->isVisible());
        } else if (form == "alert") {
            QVERIFY(!close || !close->isVisible());
            // The 599 row enters here. The alert row at 600 has the same form but is no longer
            // tied to the window's width.
            if (width < 600)
                QCOMPARE(w, qreal(width)); // edge to edge, square corners
        } else if (form == "tactile") {
            // In the window of 600 this leaves at least 12 pixels of its width uncovered, in
            // contrast to the full-screen form, which must match the width exactly.
            QVERIFY(w <= 588);
            QVERIFY(h.find("app-dialog-tactile-surface"));
            QVERIFY(close && close->isVisible());
        } else if (form == "desktop") {
            // The window is 1280 wide in this row, so the limit shows that a desktop dialog does
            // not grow with its window.
            QVERIFY(w <= 368);
            QVERIFY(!close || !close->isVisible());
        }
        // The full-screen and tactile rows get here, since their branches demanded a visible
        // button. The alert and desktop rows demanded the opposite and end without closing the
        // dialog.
        if (close && close->isVisible()) {
            h.click(close);
            QTRY_VERIFY(!dialog->property("visible").toBool());
        }
    }

    // The dialog has no actions and fills its header with a badge. Unlike the tactile row of
    // dialogsInAWindow, which must show a close button, this one must not.
    void tactileWithoutActionsHasNoActionBar() {
        test::QmlHarness h(QSize(1280, 720));
        QQuickItem* root = h.load(R"(
            import QtQuick
            import Mozhou.Design
            Item {
                AppDialog { id: d; objectName: "dialog"; title: "导出成功"; useTactileSurface: true
                            headerTrailing: Component { AppBadge { label: "已完成"; tone: "success" } }
                            Text { text: "视频已保存"; color: "white" } }
                Component.onCompleted: d.open()
            })");
        QVERIFY(root);
        QObject* dialog = root->findChild<QObject*>("dialog");
        QTRY_VERIFY(dialog->property("opened").toBool());
        // The bar is expected to exist and be hidden, so the lookup has to return an item here.
        QVERIFY(!h.find("app-dialog-actions")->isVisible());
        QQuickItem* close = h.find("app-dialog-close");
        QVERIFY(!close || !close->isVisible());
    }

    // A dialog opens with the focus on its first field; Enter presses its main action, or the button that has the
    // keyboard focus; Escape closes it.
    void dialogsWorkByKeyboard() {
        // Two counters on the root tell the buttons apart: a key press that reached the wrong one
        // would raise the other count.
        test::QmlHarness h(QSize(1280, 720));
        QQuickItem* root = h.load(R"(
            import QtQuick
            import Mozhou.Design
            Item {
                property int created: 0
                property int cancelled: 0
                AppDialog {
                    id: d
                    objectName: "dialog"
                    title: "新建风格"
                    defaultButton: create
                    Column {
                        width: 300
                        AppButton { objectName: "dialog-help"; label: "说明"; variant: "text" }
                        AppTextField { objectName: "dialog-field"; width: 300; label: "风格名称" }
                    }
                    actions: [ AppButton { objectName: "dialog-cancel"; label: "取消"; variant: "text"
                                           onClicked: { cancelled += 1; d.close() } },
                               AppButton { id: create; objectName: "dialog-create"; label: "确认"
                                           onClicked: created += 1 } ]
                }
                Component.onCompleted: d.open()
            })");
        QVERIFY(root);
        QObject* dialog = root->findChild<QObject*>("dialog");
        QTRY_VERIFY(dialog->property("opened").toBool());
        // The help button stands before the field in the column, so this shows that the opening
        // focus goes to the text field and not simply to the first control.
        QCOMPARE(test::focusedKeyOf(h.window()), QStringLiteral("dialog-field"));
        h.type(QStringLiteral("abc"));
        // The focus is still in the field, so the press has to reach create by way of
        // defaultButton. The handler of create does not close the dialog, which lets the test go
        // on in it.
        QTest::keyClick(h.window(), Qt::Key_Return);
        QCOMPARE(root->property("created").toInt(), 1);
        QTest::keyClick(h.window(), Qt::Key_Tab);
        QCOMPARE(test::focusedKeyOf(h.window()), QStringLiteral("dialog-cancel"));
        // Uses the keypad's Enter where the press above used Return, so both keys are covered.
        // created has to stay at 1, which proves that the focused button took the key and the
        // default one did not.
        QTest::keyClick(h.window(), Qt::Key_Enter);
        QCOMPARE(root->property("cancelled").toInt(), 1);
        QCOMPARE(root->property("created").toInt(), 1);
        QTRY_VERIFY(!dialog->property("visible").toBool());

        // Opens the same dialog a second time, after the wait above has seen it hidden, so that
        // Escape is tried on a dialog that has been used before.
        QMetaObject::invokeMethod(dialog, "open");
        QTRY_VERIFY(dialog->property("opened").toBool());
        QTest::keyClick(h.window(), Qt::Key_Escape);
        QTRY_VERIFY(!dialog->property("visible").toBool());
    }

    // The control that opened a dialog has the keyboard again once the dialog has closed, whether Escape or a button
    // closed it.
    void theOpenerHasTheKeyboardAgainAfterClosing() {
        test::QmlHarness h(QSize(1000, 760));
        QQuickItem* root = h.load(R"(
            import QtQuick
            import Mozhou.Design
            Item {
                WorkbenchDesktopScope {
                    anchors.fill: parent
                    AppButton { objectName: "opener"; label: "打开"; onClicked: d.open() }
                    AppButton { objectName: "other"; y: 60; label: "其他" }
                    AppDialog {
                        id: d
                        objectName: "dialog"
                        title: "新建风格"
                        AppTextField { objectName: "dialog-field"; width: 300; label: "风格名称" }
                        actions: [ AppButton { objectName: "dialog-cancel"; label: "取消"; onClicked: d.close() } ]
                    }
                }
            })");
        QVERIFY(root);
        QObject* dialog = root->findChild<QObject*>("dialog");
        // Puts the focus on the opener as the Tab key would, so that Space can press it. The
        // second button in the scene gives the focus somewhere wrong to go.
        root->findChild<QQuickItem*>("opener")->forceActiveFocus(Qt::TabFocusReason);
        // Both passes run in one scene. The second starts with Space and does not set the focus
        // again, so it works just because the first gave the keyboard back to the opener.
        for (const bool byEscape : {true, false}) {
            QTest::keyClick(h.window(), Qt::Key_Space);
            QTRY_VERIFY(dialog->property("opened").toBool());
            QCOMPARE(test::focusedKeyOf(h.window()), QStringLiteral("dialog-field"));
            if (byEscape) {
                QTest::keyClick(h.window(), Qt::Key_Escape);
            } else {
                // Tab moves from the field to the cancel button and Space presses it, which calls
                // close on the dialog.
                QTest::keyClick(h.window(), Qt::Key_Tab);
                QTest::keyClick(h.window(), Qt::Key_Space);
            }
            QTRY_VERIFY(!dialog->property("visible").toBool());
            QCOMPARE(test::focusedKeyOf(h.window()), QStringLiteral("opener"));
        }
    }

    // Edge to edge the barrier is hidden: a narrow dialog without actions still has its close button.
    void aNarrowDialogWithoutActionsCanBeClosed() {
        test::QmlHarness h(QSize(420, 760));
        QQuickItem* root = h.load(R"(
            import QtQuick
            import Mozhou.Design
            Item {
                AppDialog { id: d; objectName: "dialog"; title: "用户协议"; useTactileSurface: true
                            Text { text: "协议正文"; color: "white" } }
                Component.onCompleted: d.open()
            })");
        QVERIFY(root);
        QObject* dialog = root->findChild<QObject*>("dialog");
        QTRY_VERIFY(dialog->property("opened").toBool());
        // 420 is below 600, so the wish for a tactile surface has no effect. An alert with actions
        // must not show a close button, but this one has no actions and needs it.
        QCOMPARE(dialog->property("form").toString(), QStringLiteral("alert"));
        QQuickItem* close = h.find("app-dialog-close");
        QVERIFY(close && close->isVisible());
        h.click(close);
        QTRY_VERIFY(!dialog->property("visible").toBool());
    }

    // A long question without spaces wraps inside the confirm dialog, desktop or alert, and the dialog stays inside
    // the window; one longer than the window is high scrolls in its body.
    void aLongConfirmMessageStaysInside_data() {
        // The repeat column sets the length. The sentence has 33 characters, so 10 gives 330,
        // which must fit without scrolling, and 200 gives 6600, which must overflow both the
        // window 900 high and the one 480 high.
        QTest::addColumn<bool>("desktop");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("repeat");
        QTest::newRow("desktop 1440x900") << true << QSize(1440, 900) << 10;
        QTest::newRow("desktop very long") << true << QSize(1440, 900) << 200;
        QTest::newRow("alert 1440x900") << false << QSize(1440, 900) << 10;
        QTest::newRow("alert 640x480 very long") << false << QSize(640, 480) << 200;
        QTest::newRow("alert 390x844") << false << QSize(390, 844) << 10;
    }
    // Compares rectangles in window coordinates: the frame within the window, the text within the
    // frame's left and right edges, and the confirm button within the frame.
    void aLongConfirmMessageStaysInside() {
        QFETCH(bool, desktop);
        QFETCH(QSize, size);
        QFETCH(int, repeat);
        test::QmlHarness h(size);
        QQuickItem* root = h.load(dialogScene(desktop, ""));
        QVERIFY(root);
        QObject* confirm = root->findChild<QObject*>("confirm");
        const QString sentence = QStringLiteral("删除后该素材的全部图片、历史版本与引用关系都将一并移除且无法恢复，");
        // Replaces the scene's short message before opening, so the dialog is laid out with the
        // long text from the start.
        confirm->setProperty("message", sentence.repeated(repeat));
        QMetaObject::invokeMethod(confirm, "open");
        QTRY_VERIFY(confirm->property("opened").toBool());
        h.settle();
        // The scene holds a second dialog, so the frame and the body are looked up under confirm
        // and not in the whole window.
        QQuickItem* frame = test::QmlHarness::findIn(confirm, "app-dialog-frame");
        QQuickItem* message = h.find("app-confirm-message");
        QQuickItem* body = test::QmlHarness::findIn(confirm, "app-dialog-body");
        QVERIFY(frame && message && body);
        const QRectF window(QPointF(0, 0), QSizeF(size));
        const QRectF dialog = frame->mapRectToScene(QRectF(0, 0, frame->width(), frame->height()));
        const QRectF text = message->mapRectToScene(QRectF(0, 0, message->width(), message->height()));
        const QString where = QStringLiteral("dialog %1,%2 %3x%4, message %5 wide")
                                  .arg(dialog.x())
                                  .arg(dialog.y())
                                  .arg(dialog.width())
                                  .arg(dialog.height())
                                  .arg(text.width());
        // contains accepts shared edges, so a dialog exactly as wide as the window passes.
        QVERIFY2(window.contains(dialog), qPrintable(where));
        QVERIFY2(text.left() >= dialog.left() && text.right() <= dialog.right(), qPrintable(where));
        QVERIFY2(message->property("lineCount").toInt() > 1, qPrintable(where));
        // Every line fits: nothing is laid out wider than the text's own width.
        QVERIFY2(message->property("contentWidth").toReal() <= message->width() + 0.5, qPrintable(where));
        // The body scrolls exactly when the question does not fit in it; a very long one does not.
        const bool tall = body->property("contentHeight").toReal() > body->height();
        // A body that fits must not be interactive, and one that overflows must be, so both
        // directions are checked by one comparison.
        QCOMPARE(body->property("interactive").toBool(), tall);
        // Ties the result to the rows: 10 repeats count as short and 200 as long. A new row
        // between them needs a look at this limit of 100.
        QCOMPARE(tall, repeat > 100);
        QVERIFY(h.find("app-confirm-ok")->isVisible());
        // Takes one pixel at the button's top left corner to stand for its position. In the very
        // long rows this shows that the button stays in the frame while the text scrolls.
        const QRectF ok = h.find("app-confirm-ok")->mapRectToScene(QRectF(0, 0, 1, 1));
        QVERIFY2(dialog.contains(ok), qPrintable(where));
        // Keeps a picture to look at, for example confirm-long-alert-640x480-200.png. The result
        // of save is not checked, so a failed write does not fail the test.
        h.grab().save(test::outputDir() + QStringLiteral("/confirm-long-%1-%2x%3-%4.png")
                                              .arg(desktop ? QStringLiteral("desktop") : QStringLiteral("alert"))
                                              .arg(size.width())
                                              .arg(size.height())
                                              .arg(repeat));
    }

    // The press column holds one of three things: the object name of a button, a text that starts
    // with "key:", or an empty string for a click beside the dialog.
    void confirmAnswers_data() {
        QTest::addColumn<QString>("press");
        QTest::addColumn<bool>("answer");
        QTest::newRow("confirm") << "app-confirm-ok" << true;
        QTest::newRow("cancel") << "app-confirm-cancel" << false;
        QTest::newRow("barrier") << "" << false;
        QTest::newRow("Enter") << "key:enter" << true;
        QTest::newRow("Escape") << "key:escape" << false;
    }
    // Opens the confirm dialog, answers it in the row's way and compares what onAnswered reported.
    // Leaving by the barrier or by Escape has to report false, not stay silent.
    void confirmAnswers() {
        QFETCH(QString, press);
        QFETCH(bool, answer);
        test::QmlHarness h(QSize(1280, 720));
        QQuickItem* root = h.load(dialogScene(false, ""));
        QVERIFY(root);
        QObject* confirm = root->findChild<QObject*>("confirm");
        QMetaObject::invokeMethod(confirm, "open");
        QTRY_VERIFY(confirm->property("opened").toBool());
        QCOMPARE(confirm->property("form").toString(), QStringLiteral("alert"));
        QQuickItem* ok = h.find("app-confirm-ok");
        // The scene sets destructive, and the confirm button has to show it through its variant.
        QCOMPARE(ok->property("variant").toString(), QStringLiteral("danger"));
        if (press.isEmpty()) {
            // Lets the layout come to rest before input is sent at a fixed point. (10, 10) is near
            // the corner of a window of 1280 by 720, away from the dialog.
            h.settle();
            QTest::mouseClick(h.window(), Qt::LeftButton, {}, QPoint(10, 10)); // the barrier
        } else if (press.startsWith(QLatin1String("key:"))) {
            h.settle();
            QTest::keyClick(h.window(), press == QLatin1String("key:enter") ? Qt::Key_Return : Qt::Key_Escape);
        } else {
            // A button that never reached the action bar would let the press fall on the barrier.
            QQuickItem* button = h.find(press);
            QVERIFY(button->parentItem() && button->isVisible());
            h.click(button);
        }
        // Compares the whole list, so exactly one answer is needed. An empty list keeps the wait
        // going, and a list with two entries does not match.
        QTRY_COMPARE(root->property("answers").toList(), QVariantList{answer});
    }
};

// The class is defined in a .cpp file, so the moc output has to be included below it. The included
// name follows the name of this source file.
MZ_TEST(DialogsTest)
#include "DialogsTest.moc"
