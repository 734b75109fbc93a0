/*
 * Checks the status widgets in two ways: first the C++ tables and text functions called directly,
 * then the same rules as seen on laid out QML items. The window test loads one scene and finds
 * items by objectName. The retry buttons of the notice and of the error state raise one shared
 * counter on the root item, so the clicks depend on their order: the counter must read 1 after the
 * notice and 2 after the error state.
 */
#include "QmlHarness.h"

#include "design/NoticeStyle.h"
#include "design/Palette.h"
#include "design/StatusText.h"

#include "support/TestSupport.h"

#include <QAccessible>

using namespace mz;

namespace {
// The three notices separate the conditions for an action button: a label with hasAction, a label
// of spaces with hasAction, and a label without hasAction. The loading indicator and the error
// state sit in parents of fixed height, 200 and 240, so a test can tell an item sized by its
// content from one that fills its space.
const QByteArray scene = R"(
import QtQuick
import Mozhou.Design
Item {
    property int retries: 0
    Column {
        x: 20; y: 20; width: 500; spacing: 10
        AppBadge { objectName: "badge-neutral"; label: "草稿"; tone: "neutral" }
        AppBadge { objectName: "badge-success"; label: "已完成"; tone: "success"; size: "medium" }
        AppInlineNotice { objectName: "notice-retry"; width: parent.width; message: "连接失败，请重试"; tone: "danger"
                          actionLabel: "重试"; hasAction: true; onAction: retries++ }
        AppInlineNotice { objectName: "notice-blank"; width: parent.width; message: "配置加载失败，当前显示默认值"
                          tone: "warning"; size: "compact"; actionLabel: "   "; hasAction: true }
        AppInlineNotice { objectName: "notice-noaction"; width: parent.width; message: "已保存"; tone: "success"
                          actionLabel: "重试" }
        Item {
            width: parent.width; height: 200
            AppLoadingIndicator { objectName: "loading"; label: "正在加载订单详情"; compact: true }
        }
        Item {
            width: parent.width; height: 240
            AppErrorState { objectName: "error"; message: "订单详情加载失败，请稍后重试"; actionLabel: "重试"
                            hasAction: true; onAction: retries++ }
        }
    }
})";
} // namespace

class StatusTest : public QObject {
    Q_OBJECT

private slots:
    void badgeAndNoticeTables() {
        const AppBadgeColors neutral = appBadgeColors(AppBadgeTone::neutral);
        QCOMPARE(neutral.background.rgba(), palette::raisedSurface);
        QCOMPARE(neutral.label.rgba(), palette::text);
        // Neutral is left out because its background is compared exactly above; these four are
        // checked for an opaque, dark background that keeps the ordinary text colour readable.
        for (AppBadgeTone tone :
             {AppBadgeTone::info, AppBadgeTone::success, AppBadgeTone::warning, AppBadgeTone::danger}) {
            const AppBadgeColors c = appBadgeColors(tone);
            QCOMPARE(c.label.rgba(), palette::text);
            QCOMPARE(c.background.alpha(), 255);
            QVERIFY(c.background.lightness() < 80);
        }
        // 20 % of the tone over the surface.
        const QColor success = appBadgeColors(AppBadgeTone::success).background;
        // Red channel worked through: 0x67 is 103 and 0x21 is 33, so 103 * 0.2 + 33 * 0.8 = 20.6 +
        // 26.4 = 47.
        QCOMPARE(success.red(), qRound(0x67 * 0.2 + 0x21 * 0.8));
        QCOMPARE(appBadgeMetrics(AppBadgeSize::small).radius(), 11.0);
        QCOMPARE(appNoticeMetrics(AppInlineNoticeSize::compact).iconSize, 18);
        QCOMPARE(appNoticeColor(AppInlineNoticeTone::danger).rgba(), 0xFFE53935u);
        // Showing the action takes both a label with visible characters and the flag; these two
        // lines break one condition at a time.
        QVERIFY(!appNoticeShowsAction(QStringLiteral("   "), true));
        QVERIFY(!appNoticeShowsAction(QStringLiteral("重试"), false));
        // An empty label yields the bare loading word, without a leading comma; otherwise the
        // label comes first and a full-width comma joins the two.
        QCOMPARE(appLoadingAnnouncement(QString()), QStringLiteral("加载中"));
        QCOMPARE(appLoadingAnnouncement(QStringLiteral("正在加载订单详情")),
                 QStringLiteral("正在加载订单详情，加载中"));
        QCOMPARE(appEmptyStateAnnouncement(QStringLiteral("暂无作品"), QStringLiteral("开始创作后，作品会出现在这里")),
                 QStringLiteral("暂无作品，开始创作后，作品会出现在这里"));
    }

    void statesInAWindow() {
        test::QmlHarness h(QSize(800, 900));
        QQuickItem* root = h.load(scene);
        QVERIFY(root);
        QQuickItem* neutral = h.find("badge-neutral");
        // This badge sets no size, so 22 is the default height, and the radius of 11 is half of
        // it, which rounds the ends fully.
        QCOMPARE(neutral->height(), 22.0);
        QCOMPARE(neutral->property("radius").toReal(), 11.0);
        QCOMPARE(test::colorOf(neutral, "color").rgba(), palette::raisedSurface);
        QCOMPARE(h.find("badge-success")->height(), 28.0);

        QQuickItem* retry = h.find("notice-retry");
        // The search starts at the notice rather than the root because the three notices use the
        // same objectName for their inner parts.
        QQuickItem* action = retry->findChild<QQuickItem*>("app-inline-notice-action");
        QVERIFY(action->isVisible());
        // One line of message is 1.5 times its size high and centred on the icon; a line height scaled from
        // the font's own (tall) line would leave the glyphs high beside it.
        const QQuickItem* message = retry->findChild<QQuickItem*>("app-inline-notice-message");
        const QQuickItem* icon = retry->findChild<QQuickItem*>("app-inline-notice-icon");
        // The bound is 13 * 1.5 + 1 = 20.5, which leaves one pixel of slack.
        QVERIFY2(message->height() <= 13 * 1.5 + 1, qPrintable(QString::number(message->height())));
        // Both centres are mapped to the scene before comparing, since y values are relative to an
        // item's own parent.
        QCOMPARE(qRound(message->mapToScene({0, message->height() / 2}).y()),
                 qRound(icon->mapToScene({0, icon->height() / 2}).y()));
        h.click(action);
        QCOMPARE(root->property("retries").toInt(), 1);
        QVERIFY(!h.find("notice-blank")->findChild<QQuickItem*>("app-inline-notice-action")->isVisible());
        QVERIFY(!h.find("notice-noaction")->findChild<QQuickItem*>("app-inline-notice-action")->isVisible());
        QCOMPARE(h.find("notice-blank")->findChild<QQuickItem*>("app-inline-notice-icon")->width(), 18.0);

        QQuickItem* loading = h.find("loading");
        QCOMPARE(loading->property("announcement").toString(), QStringLiteral("正在加载订单详情，加载中"));
        QCOMPARE(QAccessible::queryAccessibleInterface(loading)->text(QAccessible::Name),
                 QStringLiteral("正在加载订单详情，加载中"));
        QVERIFY(loading->height() < 200); // compact: its content's height
        // The visible title stays the plain label; only the announcement carries the added loading
        // word.
        QCOMPARE(loading->findChild<QQuickItem*>("app-status-title")->property("text").toString(),
                 QStringLiteral("正在加载订单详情"));

        QQuickItem* error = h.find("error");
        QCOMPARE(error->height(), 240.0); // fills its space
        QAccessibleInterface* errorAccessible = QAccessible::queryAccessibleInterface(error);
        QCOMPARE(errorAccessible->role(), QAccessible::AlertMessage);
        QCOMPARE(errorAccessible->text(QAccessible::Name), QStringLiteral("订单详情加载失败，请稍后重试"));
        QQuickItem* errorButton = error->findChild<QQuickItem*>("app-status-action");
        QVERIFY(errorButton->isVisible());
        QCOMPARE(errorButton->property("variant").toString(), QStringLiteral("secondary"));
        const QQuickItem* errorMessage = error->findChild<QQuickItem*>("app-status-title");
        // Distance from the bottom edge of the message to the top edge of the button, in scene
        // coordinates.
        const qreal gap =
            errorButton->mapToScene({0, 0}).y() - errorMessage->mapToScene({0, errorMessage->height()}).y();
        QCOMPARE(gap, 20.0);
        // The counter already stands at 1 from the notice, so this click must bring it to 2.
        h.click(errorButton);
        QCOMPARE(root->property("retries").toInt(), 2);
    }
};

MZ_TEST(StatusTest)
#include "StatusTest.moc"
