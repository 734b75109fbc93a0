/*
 * Draws groups of design components in a test window and writes the pictures as PNG files, without
 * comparing them with stored ones. A slot loads a QML snippet, brings some controls into a state
 * by pointer, key or toast call, and passes the harness to save, which waits, grabs and writes.
 * What can fail is thus the loading, the opening and closing of selects, and the writing of an
 * image, not the look. The toast queue is one instance shared by the slots, so init and cleanup
 * set it up and empty it around them.
 */
#include "QmlHarness.h"

#include "core/async/ManualClock.h"
#include "design/AppToastQueue.h"

#include "support/TestSupport.h"

#include <QDir>

using namespace mz;

// Renders every component in its states to PNG files (build/test-output/gallery-*.png) for a person to look at.
// The QML below writes "//" as "\/\/": moc takes a "//" inside a raw string for a comment and then loses the
// slots that follow.
class GalleryTest : public QObject {
    Q_OBJECT

    ManualClock clock;

    // Writes the window's present look to gallery-NAME.png, so "buttons" becomes
    // gallery-buttons.png, and a name used twice overwrites the earlier picture. The QVERIFY
    // macros return from this helper alone: a failure is recorded, but the calling slot goes on
    // with its next line. They also need the helper to return void.
    void save(test::QmlHarness& h, const char* name) {
        // qWait keeps handling events, so animations go on during the pause, which a plain sleep
        // would stop. The time is spent again for each picture.
        QTest::qWait(350); // entrance animations and colour transitions settle
        const QImage image = h.grab();
        QVERIFY(!image.isNull());
        const QString path =
            QDir(test::outputDir()).filePath(QStringLiteral("gallery-%1.png").arg(QLatin1String(name)));
        // Prints the full path on failure, as the usual cause lies in the folder or its rights and
        // not in the components.
        QVERIFY2(image.save(path), qPrintable(path));
    }

private slots:
    // Qt Test calls this before a test function, and for a data-driven one before each row. The
    // queue takes its timers from the member clock, which nothing in this class moves on, so the
    // real pause in save is not what ends a toast.
    void init() { AppToastQueue::instance().setTimerSource(clock); }
    // Qt Test runs this after a slot even if the slot failed. The queue outlives the window, so a
    // toast left in it could otherwise turn up in a later picture.
    void cleanup() { AppToastQueue::instance().clear(); }

    // Shows the button variants by size and state, then the icon buttons, a pressable card and the
    // desktop look, all in one picture. Two states need a pointer, so the slot makes them by hand
    // after loading.
    void buttons() {
        test::QmlHarness h(QSize(1100, 560));
        {
            // The Repeater turns the three size names into three rows of seven buttons, 21 in all,
            // and modelData serves both as the row's caption and as the size. The unavailable look
            // comes from hasAction: false and not from enabled. The object names hovered and
            // pressed are the handles that the pointer calls below use.
            const QByteArray snippet = R"(
import QtQuick
import Mozhou.Design
Rectangle {
    color: Theme.ink
    Column {
        x: 24; y: 20; spacing: 14
        Text { text: "按钮 AppButton：主要 / 次要 / 描边 / 危险 / 文字"; color: Theme.textMuted; font.family: Theme.fontFamily; font.pixelSize: 13 }
        Repeater {
            model: ["small", "medium", "large"]
            Row {
                required property string modelData
                spacing: 12
                Text { width: 60; text: modelData; color: Theme.textSubtle; font.pixelSize: 12; anchors.verticalCenter: parent.verticalCenter }
                AppButton { label: "生成剧本"; size: modelData; iconName: "add" }
                AppButton { label: "取消"; size: modelData; variant: "secondary" }
                AppButton { label: "选择图片"; size: modelData; variant: "outline"; iconName: "image" }
                AppButton { label: "确认删除"; size: modelData; variant: "danger" }
                AppButton { label: "查看全部"; size: modelData; variant: "text" }
                AppButton { label: "不可用"; size: modelData; hasAction: false }
                AppButton { label: "生成中"; size: modelData; loading: true }
            }
        }
        Row {
            spacing: 12
            Text { width: 60; text: "states"; color: Theme.textSubtle; font.pixelSize: 12; anchors.verticalCenter: parent.verticalCenter }
            AppButton { objectName: "hovered"; label: "悬停"; }
            AppButton { objectName: "pressed"; label: "按下"; }
            AppButton { label: "禁用描边"; variant: "outline"; hasAction: false }
            AppButton { label: "禁用次要"; variant: "secondary"; hasAction: false }
            AppButton { label: "禁用危险"; variant: "danger"; hasAction: false }
        }
        Row {
            spacing: 12
            Text { width: 60; text: "icons"; color: Theme.textSubtle; font.pixelSize: 12; anchors.verticalCenter: parent.verticalCenter }
            AppIconButton { iconName: "close"; tooltip: "关闭" }
            AppIconButton { iconName: "close"; variant: "compact"; iconSize: 18 }
            AppIconButton { iconName: "search"; size: 44; iconSize: 22; color: Theme.gold }
            AppIconButton { iconName: "upload"; hasAction: false }
            AppPressable { objectName: "card"; semanticLabel: "查看更多灵感作品"
                Rectangle { width: 180; height: 44; radius: 8; color: Theme.surface; border.color: Theme.border
                    Text { anchors.centerIn: parent; text: "可按压卡片 AppPressable"; color: Theme.text; font.family: Theme.fontFamily; font.pixelSize: 12 } } }
        }
        Text { text: "桌面外观 WorkbenchDesktopScope"; color: Theme.textMuted; font.family: Theme.fontFamily; font.pixelSize: 13 }
        WorkbenchDesktopScope {
            width: 1000; height: 100
            Column {
                spacing: 10
                Row {
                    spacing: 12
                    AppButton { label: "生成剧本"; size: "small" }
                    AppButton { label: "生成剧本"; iconName: "add" }
                    AppButton { label: "生成剧本"; size: "large" }
                    AppButton { label: "取消"; variant: "secondary" }
                    AppButton { label: "描边"; variant: "outline" }
                    AppButton { label: "删除"; variant: "danger" }
                    AppButton { label: "了解详情"; variant: "text" }
                    AppButton { label: "生成中"; loading: true; loadingIndicatorKey: "desktop-loading" }
                    AppButton { label: "不可用"; hasAction: false }
                }
                Row {
                    spacing: 12
                    AppIconButton { iconName: "close"; tooltip: "关闭" }
                    AppIconButton { iconName: "search"; variant: "compact"; iconSize: 15 }
                }
            }
        }
    }
})";
            // Stops the slot if the scene did not load, since the lookups below would then have no
            // items to work on.
            QVERIFY(h.load(snippet));
        }
        h.hover(h.find("hovered"));
        // A press without a release keeps the button down while the picture is taken. A full click
        // would be over before save has waited.
        QTest::mousePress(h.window(), Qt::LeftButton, {}, test::QmlHarness::centreOf(h.find("pressed")));
        save(h, "buttons");
        // Lets go at the same point once the picture is written, so that no mouse button stays
        // held when the next slot starts.
        QTest::mouseRelease(h.window(), Qt::LeftButton, {}, test::QmlHarness::centreOf(h.find("pressed")));
    }

    // Shows the text fields with labels, hints, helper lines, errors and limits, in the ordinary
    // and the desktop look. One field also gets the focus and typed text, so its active look is in
    // the picture too.
    void inputs() {
        test::QmlHarness h(QSize(1200, 760));
        {
            // The raw string hands the backslash and the n in the description on as they are, and
            // the QML string turns them into a line break, so that input starts with two lines.
            // The hero search field lies on an image under a layer of ink at 0.72 opacity, which
            // shows it against a busy background.
            const QByteArray snippet = R"(
import QtQuick
import Mozhou.Design
Rectangle {
    color: Theme.ink
    Row {
        x: 24; y: 20; spacing: 32
        Column {
            width: 360; spacing: 16
            AppTextField { objectName: "focused"; width: parent.width; label: "风格名称"; hint: "请输入风格名称"; helper: "最长 6 个字符"; maxLength: 6; counterText: "" }
            AppTextField { width: parent.width; label: "短信验证码"; hint: "请输入 4-6 位数字验证码"; initialText: "12a"; error: "请检查填写内容后重试" }
            AppTextField { width: parent.width; hint: "禁用的输入"; initialText: "已禁用"; enabled: false }
            AppTextField { width: parent.width; initialText: "只读内容"; readOnly: true; size: "small" }
            AppTextField { width: parent.width; hint: "大号输入 large"; size: "large"; maxLength: 80 }
            AppInput { width: parent.width; label: "描述"; hint: "请输入场景描述"; maxLength: 300; initialText: "夜色中的江南小镇，\n石桥下有一盏渔灯。" }
        }
        Column {
            width: 380; spacing: 16
            Rectangle {
                width: parent.width; height: 170; radius: 10; color: Theme.surface
                AppInput { x: 16; y: 16; width: parent.width - 32; variant: "embedded"; hint: "请输入角色描述（嵌入式，无边框）"; textSize: 14; textLineHeight: 1.6 }
            }
            AppSearchField { width: parent.width; hint: "搜索资产名称"; initialText: "竹林"; onEdited: {} }
            Item {
                width: parent.width; height: 150
                AppImage { anchors.fill: parent; url: "assets/images/home/RNU9LFV.png"; fit: "cover"; decodeWidth: 800 }
                Rectangle { anchors.fill: parent; color: Theme.alpha(Theme.ink, 0.72) }
                AppSearchField { x: 20; y: 50; width: parent.width - 40; appearance: "hero"; hint: "输入关键词"; onEdited: {} }
            }
            Text { text: "桌面外观"; color: Theme.textMuted; font.family: Theme.fontFamily; font.pixelSize: 13 }
            WorkbenchDesktopScope {
                width: parent.width; height: 160
                Column {
                    width: parent.width; spacing: 12
                    AppTextField { width: parent.width; label: "项目名称"; hint: "请输入项目名称"; helper: "最多 80 个字符" }
                    AppTextField { width: parent.width; hint: "提示词"; error: "内容不能为空" }
                }
            }
        }
    }
})";
            QVERIFY(h.load(snippet));
        }
        // The focus has to be set first, because type is given no target of its own. The two
        // characters typed stay below the field's maxLength of 6, so nothing is cut off.
        h.find("focused")->forceActiveFocus();
        h.type(QStringLiteral("水墨"));
        save(h, "inputs");
    }

    // Writes four pictures of the same scene: the first with a success toast, then one for each of
    // the other three tones. The components below the toast stay the same throughout.
    void statusAndFeedback() {
        test::QmlHarness h(QSize(1200, 900));
        {
            // In a QML string a backslash before a slash yields the slash alone, so the escaped
            // addresses come out normal. One AppImage gets a scheme with no host after it, which
            // leaves nothing to load and calls for its fallback. The box around the compact
            // loading indicator takes its height from the indicator, so it follows that
            // component's own size, while the boxes around the others have fixed heights.
            const QByteArray snippet = R"(
import QtQuick
import Mozhou.Design
Rectangle {
    color: Theme.ink
    AppToastHost { anchors.fill: parent }
    Row {
        x: 24; y: 90; spacing: 32
        Column {
            width: 520; spacing: 12
            Row { spacing: 8
                AppBadge { label: "草稿"; tone: "neutral" } AppBadge { label: "生成中"; tone: "info" }
                AppBadge { label: "已完成"; tone: "success" } AppBadge { label: "排队中"; tone: "warning" }
                AppBadge { label: "失败"; tone: "danger" } AppBadge { label: "12"; tone: "info"; size: "medium" }
                AppBadge { label: "中号徽标"; tone: "success"; size: "medium" } }
            AppInlineNotice { width: parent.width; message: "连接失败，请重试"; tone: "danger"; actionLabel: "重试"; hasAction: true }
            AppInlineNotice { width: parent.width; message: "配置加载失败，当前显示默认值"; tone: "warning"; size: "compact"; actionLabel: "重试"; hasAction: true }
            AppInlineNotice { width: parent.width; message: "已保存到资产库"; tone: "success" }
            AppInlineNotice { width: parent.width; message: "实名认证审核中，通常需要 1-3 个工作日。这是一条较长的说明，用来检查换行是否整齐。"; tone: "info" }
            AppErrorNotice { width: parent.width; message: "该身份证号已绑定其他账号" }
            Row { spacing: 12
                Rectangle { width: 150; height: 82; color: Theme.surface; radius: 16
                    DashedTileBorderPainter { anchors.fill: parent }
                    Text { anchors.centerIn: parent; text: "新增场景"; color: Theme.text; font.family: Theme.fontFamily; font.pixelSize: 13 } }
                Rectangle { width: 120; height: 82; color: Theme.surface
                    DashedRectPainter { anchors.fill: parent }
                    AppIcon { anchors.centerIn: parent; name: "image"; size: 24; color: Theme.textSubtle } }
                Item { width: 140; height: 82
                    DashedRoundedBorderPainter { anchors.fill: parent; color: Theme.outline; radius: 8 }
                    AppIcon { anchors.centerIn: parent; name: "upload"; size: 22; color: Theme.textMuted } }
                Column { spacing: 8; anchors.verticalCenter: parent.verticalCenter
                    BrandShimmerPainter { width: 60; height: 3; progress: 0.5 }
                    BrandShimmerPainter { width: 60; height: 3; progress: 0.2 }
                    BrandShimmerPainter { width: 44; height: 2; progress: 0.8 } }
            }
            Row { spacing: 12
                AppImage { width: 96; height: 64; url: "assets/images/home/RNU9LFV.png"; decodeWidth: 192
                           fallback: Component { Rectangle { color: "#28251F" } } }
                AppImage { width: 96; height: 64; url: "https:\/\/"; fallback: Component { Rectangle { color: "#28251F"
                    AppIcon { anchors.centerIn: parent; name: "image"; size: 22; color: Theme.textSubtle } } } }
                CardCoverImage { width: 21; height: 21; url: "assets/images/home/navigation_logo.png"
                                 fallback: Component { Rectangle { color: "#302C25" } } }
                Column { spacing: 6
                    CardCountLabel { iconName: "visibility_outline"; text: "1.2万" }
                    CardCountLabel { iconName: "copy"; text: "356"; compact: true } }
                AppSelectableCard { width: 90; height: 64; selected: true
                    Text { text: "水墨风"; color: Theme.text; font.family: Theme.fontFamily; font.pixelSize: 12 } }
                AppSelectableCard { width: 90; height: 64
                    Text { text: "赛博朋克"; color: Theme.text; font.family: Theme.fontFamily; font.pixelSize: 12 } }
            }
            SettingsSectionLabel { text: "视频模型" }
        }
        Column {
            width: 560; spacing: 12
            Rectangle { width: parent.width; height: 170; color: Theme.surface; radius: 10
                AppLoadingIndicator { label: "正在加载订单详情" } }
            Rectangle { width: parent.width; height: compactLoading.height; color: Theme.surface; radius: 10
                AppLoadingIndicator { id: compactLoading; label: "正在获取账号信息"; compact: true; size: 40 } }
            Rectangle { width: parent.width; height: 210; color: Theme.surface; radius: 10
                AppEmptyState { title: "暂无作品"; iconName: "movie"; description: "开始创作后，作品会出现在这里" } }
            Rectangle { width: parent.width; height: 230; color: Theme.surface; radius: 10
                AppErrorState { message: "订单详情加载失败，请稍后重试"; actionLabel: "重试"; hasAction: true } }
        }
    }
})";
            QVERIFY(h.load(snippet));
        }
        // The toast is raised after loading, so that the AppToastHost in the scene exists by then.
        // The root item tells the call which scene the toast belongs to.
        showAppToast(h.root(), {AppFeedbackTone::success, QStringLiteral("保存成功")});
        save(h, "status");
        // success is left out here because the status picture above already shows it.
        for (AppFeedbackTone tone : {AppFeedbackTone::info, AppFeedbackTone::warning, AppFeedbackTone::error}) {
            // Removes the toast of the previous pass first. Otherwise the earlier one could still
            // be on show, or ahead in the queue, when the picture is taken.
            AppToastQueue::instance().clear();
            // The nested condition picks a text by tone. The error text is by far the longest, so
            // it shows how a toast copes with a long message. info takes the last branch, and so
            // would a further tone if the loop were given one.
            showAppToast(
                h.root(),
                {tone, tone == AppFeedbackTone::error
                           ? QStringLiteral("网络连接失败，请检查网络后重试。若问题持续出现，请稍后再试或联系客服。")
                       : tone == AppFeedbackTone::warning ? QStringLiteral("用户名不能为空")
                                                          : QStringLiteral("验证码已发送")});
            // The text made by qPrintable lives until the end of this statement, which covers the
            // whole call to save. Kept in a pointer variable for later use, it would dangle.
            save(h, qPrintable(QStringLiteral("toast-") + memberName(tone)));
        }
    }

    // Photographs an open select twice, first in the ordinary look and then inside the desktop
    // scope. The closed ones around it show the other states in both pictures.
    void selects() {
        test::QmlHarness h(QSize(1000, 520));
        {
            // The options are plain objects with a value and a label, and value selects by the
            // first. Value 9 matches no entry and the third select has an empty list, so both show
            // a field without a matching choice. The third label is long enough to test how an
            // entry is shortened.
            const QByteArray snippet = R"(
import QtQuick
import Mozhou.Design
Rectangle {
    color: Theme.ink
    property var models: [{value: 1, label: "墨舟文本 Pro"}, {value: 2, label: "墨舟文本 Lite"}, {value: 3, label: "一个名字非常长的实验模型选项用于截断"}]
    Row {
        x: 24; y: 24; spacing: 40
        Column { spacing: 16
            AppSelectField { objectName: "menu-select"; value: 2; options: models; hint: "选择文本模型"; leadingIconName: "movie" }
            AppSelectField { value: 9; options: models; hint: "选择图片模型" }
            AppSelectField { value: 1; options: []; hint: "选择视频模型" }
            AppSelect { value: 1; options: models; hint: "选择视频时长" }
        }
        WorkbenchDesktopScope {
            width: 400; height: 440
            Column { spacing: 16
                AppSelectField { objectName: "flyout-select"; width: 200; value: 1; options: models; hint: "选择视频模型" }
                AppSelect { width: 220; value: 2; options: models; hint: "选择视频清晰度" }
            }
        }
    }
})";
            QVERIFY(h.load(snippet));
        }
        // Looks for the trigger inside the named select, since the selects share that object name
        // and a search over the whole window could return the trigger of another one.
        h.click(h.find("menu-select")->findChild<QQuickItem*>("app-select-trigger"));
        QTRY_VERIFY(h.find("menu-select")->property("open").toBool());
        save(h, "select-menu");
        // Closes the first select and waits until it reports closed, so the second picture holds
        // one open list and the next click is not taken up by the first.
        QTest::keyClick(h.window(), Qt::Key_Escape);
        QTRY_VERIFY(!h.find("menu-select")->property("open").toBool());
        // Repeats the click on the select in the desktop scope. It goes through the same trigger
        // name, and just the surroundings decide how its list appears.
        h.click(h.find("flyout-select")->findChild<QQuickItem*>("app-select-trigger"));
        QTRY_VERIFY(h.find("flyout-select")->property("open").toBool());
        save(h, "select-flyout");
    }

    // The row's tag ends up in the file name, so "compact-alert" gives
    // gallery-dialog-compact-alert.png. Tags therefore have to differ from one another and hold
    // nothing that a file name cannot.
    void dialogs_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<QByteArray>("scope");
        QTest::addColumn<QByteArray>("props");
        QTest::newRow("tactile") << 1280 << QByteArray("Item") << QByteArray("useTactileSurface: true");
        QTest::newRow("alert") << 1280 << QByteArray("Item") << QByteArray("scrollable: true");
        // 599 is one pixel below the width at which the form changes. The two rows with this width
        // differ in the full-screen property alone and so show both narrow forms.
        QTest::newRow("compact-alert") << 599 << QByteArray("Item") << QByteArray("");
        QTest::newRow("fullscreen") << 599 << QByteArray("Item") << QByteArray("fullScreenWhenCompact: true");
        // Gives the same property as the tactile row at the same width, so the difference between
        // those two pictures comes from the scope alone.
        QTest::newRow("desktop") << 1280 << QByteArray("WorkbenchDesktopScope")
                                 << QByteArray("useTactileSurface: true");
    }
    // Fills the row's scope and properties into one template and photographs the dialog over a
    // page with some text, which makes the dimming behind it visible. The content and the actions
    // are the same in the rows, so the pictures can be compared side by side.
    void dialogs() {
        QFETCH(int, width);
        QFETCH(QByteArray, scope);
        QFETCH(QByteArray, props);
        test::QmlHarness h(QSize(width, 720));
        QByteArray qml = R"(
import QtQuick
import Mozhou.Design
Rectangle {
    color: Theme.ink
    Text { x: 20; y: 20; text: "页面内容在遮罩之下"; color: Theme.text; font.family: Theme.fontFamily; font.pixelSize: 18 }
    SCOPE {
        anchors.fill: parent
        AppDialog {
            id: dialog
            title: "新建风格"
            PROPS
            Column {
                width: 300; spacing: 12
                AppTextField { width: parent.width; label: "风格名称"; hint: "请输入风格名称"; helper: "最长 6 个字符" }
                AppInlineNotice { width: parent.width; message: "参考图将用于生成风格预览"; tone: "info"; size: "compact" }
            }
            actions: [ AppButton { label: "取消"; variant: "text" }, AppButton { label: "创建" } ]
        }
    }
    Component.onCompleted: dialog.open()
})";
        // replace matches upper and lower case exactly and changes each occurrence. The inserted
        // "WorkbenchDesktopScope" does not contain "SCOPE", and the scope names do not contain
        // "PROPS", so the second replacement leaves the result of the first alone.
        qml.replace("SCOPE", scope);
        qml.replace("PROPS", props);
        // The scene opens its dialog itself once it is complete. No wait for opened follows, so
        // the pause in save has to cover the opening animation.
        QVERIFY(h.load(qml));
        save(h, qPrintable(QStringLiteral("dialog-") + QString::fromLatin1(QTest::currentDataTag())));
    }

    // Puts a rich text page and a destructive confirm dialog into one picture, with the dialog
    // opened over the page.
    void confirmAndRichContent() {
        test::QmlHarness h(QSize(1000, 640));
        {
            // status is set to loaded by hand and the html is given in place, so the view shows
            // its content without a request for the document itself. The text goes through a
            // heading, bold and underlined words, an image tag, a numbered list, a quotation, and
            // one link with https beside one with http. The html is joined from several strings,
            // and a line that starts with a plus sign continues the same QML expression.
            const QByteArray snippet = R"(
import QtQuick
import Mozhou.Design
Rectangle {
    color: Theme.ink
    Rectangle {
        x: 24; y: 24; width: 520; height: 560; radius: 10; color: Theme.surface
        RichContentView {
            anchors.fill: parent; anchors.margins: 20
            status: "loaded"
            html: "<h2>墨舟用户协议</h2><p>欢迎使用<b>墨舟</b>。请在使用前仔细阅读本协议的全部内容，"
                + "特别是<u>免除或限制责任</u>的条款。<img src='https:\/\/example.com/x.png'></p>"
                + "<ol><li>账号注册与使用</li><li>内容生成与版权</li><li>点数与支付</li></ol>"
                + "<p>详见 <a href='https:\/\/example.com/privacy'>隐私政策</a> 与 <a href='http:\/\/example.com'>旧版说明</a>。</p>"
                + "<blockquote>本协议自发布之日起生效。</blockquote>"
        }
    }
    AppConfirmDialog { id: confirm; title: "确认删除素材？"; message: "删除后将无法恢复，已使用该素材的分镜不受影响。"
                       confirmLabel: "确认删除"; destructive: true }
    Component.onCompleted: confirm.open()
})";
            QVERIFY(h.load(snippet));
        }
        // The dialog was opened while the scene was completing, so it is in its final place once
        // save has waited.
        save(h, "confirm-rich-content");
    }
};

// Qt Test finds the slots through the tables in the moc output included below. A slot that moc has
// lost is not run and causes no failure, so after a change to the QML strings the list of slots
// that ran is worth a look.
MZ_TEST(GalleryTest)
#include "GalleryTest.moc"
