/*
 * Checks the text inputs on three levels: the pure style functions, AppTextInputModel alone, and
 * the QML controls in a real window. The window tests each load the same scene into a fresh
 * harness, so text typed in one does not reach another. They find controls by object name, look up
 * the inner pieces with part(), then send real key presses and clicks and read back text, colours
 * and sizes. A recurring rule is that the visible text survives when a control changes between its
 * own controller and one supplied by the screen.
 */
#include "QmlHarness.h"

#include "design/AppTextInputModel.h"
#include "design/InputStyle.h"
#include "design/Palette.h"

#include "support/TestSupport.h"

#include <QSignalSpy>

using namespace mz;

namespace {
// The scene shared by the window tests. `reported` collects every text the search field sends
// through onEdited. It is assigned a new list by concat because a var property notices assignment,
// not a change inside the array.
const QByteArray inputs = R"(
import QtQuick
import Mozhou.Design
Item {
    property var reported: []
    property AppTextController screenController: AppTextController { text: "来自页面" }
    Column {
        x: 20; y: 20; width: 360; spacing: 16
        AppTextField { objectName: "name-input"; width: parent.width; hint: "请输入风格名称"; label: "风格名称"
                       helper: "最长 6 个字符"; maxLength: 6; counterText: ""; initialText: "abc" }
        AppTextField { objectName: "readonly-input"; width: parent.width; initialText: "只读"; readOnly: true }
        AppTextField { objectName: "disabled-input"; width: parent.width; initialText: "禁用"; enabled: false }
        AppTextField { objectName: "error-input"; width: parent.width; error: "请检查填写内容后重试" }
        AppInput { objectName: "prompt-input"; width: parent.width; hint: "请输入描述"; variant: "embedded" }
        AppSearchField { objectName: "asset-library-search"; width: parent.width; hint: "搜索资产名称"
                         onEdited: (text) => reported = reported.concat([text]) }
    }
})";

QQuickItem* part(QQuickItem* input, const char* name) {
    // Searches all descendants, not just direct children, and gives null when no item has that
    // object name.
    return input->findChild<QQuickItem*>(QLatin1String(name));
}
} // namespace

class InputsTest : public QObject {
    Q_OBJECT

private slots:
    void decorationRules() {
        // The state's flags are positional. The checks below show the roles of the last two: the
        // third alone gives the gold border, and the fourth gives the danger border even when the
        // third is set.
        const auto standard = [](AppInputState s) {
            return appInputDecoration(AppInputSize::medium, AppInputVariant::standard, s, false);
        };
        QCOMPARE(standard({true, true, false, false}).fill.rgba(), palette::surface);
        QCOMPARE(standard({true, true, false, false}).textColor.rgba(), palette::textMuted);
        // With the first flag off, the border keeps its width of 1 and is faded to 55 percent
        // opacity.
        QCOMPARE(standard({false, false, false, false}).borderColor.rgba(),
                 palette::withOpacity(palette::border, 0.55).rgba());
        QCOMPARE(standard({false, false, false, false}).borderWidth, 1.0);
        // An error keeps its border with or without focus.
        QCOMPARE(standard({true, false, true, true}).borderColor.rgba(), palette::danger);
        QCOMPARE(standard({true, false, false, true}).borderWidth, 1.5);
        QCOMPARE(standard({true, false, true, false}).borderColor.rgba(), palette::goldLight);
        const AppInputDecoration embedded =
            appInputDecoration(AppInputSize::large, AppInputVariant::embedded, {}, false);
        QCOMPARE(embedded.paddingHorizontal, 0);
        QCOMPARE(embedded.borderWidth, 0.0);
        QCOMPARE(embedded.hintColor.rgba(), palette::textSubtle);
        QCOMPARE(embedded.textSize, 16);
        // The width limit is inclusive: 899 gives no glow and 900 does. Width alone is not enough,
        // as the 1280 case with the first argument false shows.
        QVERIFY(!appInputShowsGlow(true, 899));
        QVERIFY(appInputShowsGlow(true, 900));
        QVERIFY(!appInputShowsGlow(false, 1280));
        QCOMPARE(appInputClamp(QStringLiteral("abcdefg"), 6), QStringLiteral("abcdef"));
        // The emoji takes two UTF-16 units, so this text has four. A cut after three would leave
        // half a surrogate pair, so the whole emoji is dropped and two units remain.
        QCOMPARE(appInputClamp(QStringLiteral("ab😀"), 3), QStringLiteral("ab"));
    }

    void ownedControllerHandOver() {
        AppTextInputModel model;
        model.setInitialText(QStringLiteral("abc"));
        QCOMPARE(model.effectiveController()->text(), QStringLiteral("abc"));
        QVERIFY(model.ownsController());
        AppTextController screen(QStringLiteral("页面的文字"));
        model.setController(&screen);
        QCOMPARE(model.effectiveController(), &screen);
        QVERIFY(!model.ownsController());
        // The text is changed while the screen's controller is attached, so after detaching, the
        // model's own controller must take over this latest text and not the "abc" it held before.
        // The screen's controller keeps its text.
        screen.setText(QStringLiteral("最后显示"));
        model.setController(nullptr);
        QVERIFY(model.ownsController());
        QCOMPARE(model.effectiveController()->text(), QStringLiteral("最后显示"));
        QCOMPARE(screen.text(), QStringLiteral("最后显示"));
    }

    void inputsInAWindow() {
        // The width of 1280 is above the glow's limit of 900, so focus alone decides whether the
        // glow shows at first.
        test::QmlHarness h(QSize(1280, 720));
        QQuickItem* root = h.load(inputs);
        QVERIFY(root);

        QQuickItem* name = h.find("name-input");
        QCOMPARE(name->property("text").toString(), QStringLiteral("abc"));
        QVERIFY(!part(name, "app-text-input-counter")->isVisible());
        // Typing is limited to 6 characters.
        name->forceActiveFocus();
        // The field already holds "abc", so five more characters would make eight. Only the first
        // three of them fit the limit of 6.
        h.type("defgh");
        QCOMPARE(name->property("text").toString(), QStringLiteral("abcdef"));

        // Glow only while focused on a wide window.
        QVERIFY(part(name, "app-text-input-glow")->isVisible());
        // Retried because the border may reach its focused colour only some time after the focus
        // change.
        QTRY_COMPARE(test::grouped(part(name, "app-text-input-box"), "border", "color").value<QColor>().rgba(),
                     palette::goldLight);
        // Focus stays in the field during both resizes, so only the width can switch the glow: off
        // at 800, on again at exactly 900.
        h.resize(QSize(800, 720));
        QVERIFY(!part(name, "app-text-input-glow")->isVisible());
        h.resize(QSize(900, 720));
        QVERIFY(part(name, "app-text-input-glow")->isVisible());

        QQuickItem* readOnly = h.find("readonly-input");
        QCOMPARE(test::colorOf(part(readOnly, "app-text-input-box"), "color").rgba(), palette::surface);
        QCOMPARE(test::colorOf(part(readOnly, "app-text-input-editor"), "color").rgba(), palette::textMuted);
        QCOMPARE(test::colorOf(part(h.find("disabled-input"), "app-text-input-editor"), "color").rgba(),
                 palette::textMuted);
        QTRY_COMPARE(
            test::grouped(part(h.find("error-input"), "app-text-input-box"), "border", "color").value<QColor>().rgba(),
            palette::danger);
        QVERIFY(part(h.find("error-input"), "app-text-input-error")->isVisible());

        // The embedded multi-line preset: no border, no padding, 3 to 6 lines.
        QQuickItem* prompt = h.find("prompt-input");
        QQuickItem* box = part(prompt, "app-text-input-box");
        QCOMPARE(test::grouped(box, "border", "width").toReal(), 0.0);
        QCOMPARE(test::colorOf(part(prompt, "app-text-input-hint"), "color").rgba(), palette::textSubtle);
        // Taken while the input is empty, so it is the minimum height of three lines. With no
        // padding or border, the height grows in proportion to the lines.
        const qreal threeLines = box->height();
        prompt->forceActiveFocus();
        // Nine returns make ten lines, more than the maximum of six. Six lines are twice the
        // height of three, so the box must end between 1.9 and 2.1 times the first height. The
        // upper bound is what shows that growth stops.
        for (int i = 0; i < 9; ++i)
            QTest::keyClick(h.window(), Qt::Key_Return);
        QTRY_VERIFY(box->height() > threeLines * 1.9);
        QVERIFY(box->height() < threeLines * 2.1);
    }

    void controllerHandOverKeepsTheText() {
        test::QmlHarness h;
        QQuickItem* root = h.load(inputs);
        QVERIFY(root);
        QQuickItem* name = h.find("name-input");
        auto* screen = root->property("screenController").value<AppTextController*>();
        QVERIFY(screen);
        name->setProperty("controller", QVariant::fromValue(screen));
        QCOMPARE(name->property("text").toString(), QStringLiteral("来自页面"));
        name->forceActiveFocus();
        // Moves the cursor behind the last character, so the "!" is appended wherever the cursor
        // stood after the text was replaced.
        QTest::keyClick(h.window(), Qt::Key_End);
        h.type("!");
        QCOMPARE(screen->text(), QStringLiteral("来自页面!"));
        // The null is wrapped as an AppTextController pointer, so the variant has the property's
        // own type. The field must then go on with the text last typed into the screen's
        // controller.
        name->setProperty("controller", QVariant::fromValue<AppTextController*>(nullptr));
        QCOMPARE(name->property("text").toString(), QStringLiteral("来自页面!"));
        // The control's text property and the inner editor are read separately, since the editor
        // could still show an older text.
        QCOMPARE(part(name, "app-text-input-editor")->property("text").toString(), QStringLiteral("来自页面!"));
    }

    void searchClearReportsEmpty() {
        test::QmlHarness h;
        QQuickItem* root = h.load(inputs);
        QVERIFY(root);
        QQuickItem* search = h.find("asset-library-search");
        // The clear button cannot be found while the field is empty, so its pointer is fetched
        // only after typing.
        QVERIFY(!h.find("app-search-clear"));
        search->forceActiveFocus();
        h.type("ab");
        QQuickItem* clear = h.find("app-search-clear");
        QVERIFY(clear && clear->isVisible());
        h.click(clear);
        QCOMPARE(search->property("text").toString(), QString());
        // Looked up by name again instead of through `clear`, because the item goes away after the
        // click and may take a moment to do so.
        QTRY_VERIFY(!h.find("app-search-clear"));
        const QVariantList reported = root->property("reported").toList();
        // The reports are "a", "ab" and the empty text: one for each key and exactly one for the
        // click on clear.
        QCOMPARE(reported.size(), 3);
        QCOMPARE(reported.last().toString(), QString());
        QCOMPARE(reported.at(1).toString(), QStringLiteral("ab"));
    }
};

MZ_TEST(InputsTest)
#include "InputsTest.moc"
