#include "QmlHarness.h"

#include "core/async/ManualClock.h"
#include "design/AppToastQueue.h"
#include "design/Palette.h"

#include "support/TestSupport.h"

#include <QAccessible>

using namespace mz;
using namespace std::chrono_literals;

// The process-wide queue shown by an AppToastHost in a window.
class ToastViewTest : public QObject {
    Q_OBJECT

    ManualClock clock;

private slots:
    void init() { AppToastQueue::instance().setTimerSource(clock); }
    void cleanup() {
        AppToastQueue::instance().clear();
        AppToastQueue::instance().setAnimationsEnabled(true);
    }

    void toastCardInAWindow_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<qreal>("maxCard");
        QTest::newRow("narrow") << 300 << 268.0;
        QTest::newRow("wide") << 1280 << 420.0;
    }
    void toastCardInAWindow() {
        QFETCH(int, width);
        QFETCH(qreal, maxCard);
        test::QmlHarness h(QSize(width, 400));
        {
            const QByteArray snippet = R"(
            import QtQuick
            import Mozhou.Design
            Item { AppToastHost { anchors.fill: parent } })";
            QVERIFY(h.load(snippet));
        }
        auto& toasts = AppToastQueue::instance();
        toasts.show(h.root(),
                    {AppFeedbackTone::error, QStringLiteral("网络连接失败，请检查网络后重试。这是一条很长的提示，"
                                                            "用来检查卡片的宽度上限和两行截断是否生效。")});
        QQuickItem* box = h.find("app-toast");
        QVERIFY(box && box->isVisible());
        h.settle();
        QTRY_VERIFY(box->width() <= maxCard && box->width() > 200);
        QCOMPARE(box->mapToScene({0, 0}).y() >= 16, true);
        QCOMPARE(test::colorOf(h.find("app-toast-icon"), "color").rgba(), palette::danger);
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(box);
        QCOMPARE(a->role(), QAccessible::AlertMessage);
        QVERIFY(a->text(QAccessible::Name).startsWith(QStringLiteral("网络连接失败")));
        QQuickItem* motion = h.find("app-toast-motion");
        QTRY_COMPARE(motion->opacity(), 1.0);

        toasts.show(h.root(), {AppFeedbackTone::warning, QStringLiteral("用户名不能为空")});
        h.click(h.find("app-toast-close"));
        QCOMPARE(toasts.message(), QStringLiteral("用户名不能为空"));
        QCOMPARE(test::colorOf(h.find("app-toast-icon"), "color").rgba(), palette::goldLight);
        clock.advance(4000ms);
        QTRY_VERIFY(!h.find("app-toast")->isVisible());
    }

    void withoutAnimationsShowsAtOnce() {
        test::QmlHarness h;
        {
            const QByteArray snippet = R"(
            import QtQuick
            import Mozhou.Design
            Item { AppToastHost { anchors.fill: parent } })";
            QVERIFY(h.load(snippet));
        }
        AppToastQueue::instance().setAnimationsEnabled(false);
        showAppToast(h.root(), {AppFeedbackTone::success, QStringLiteral("保存成功")});
        QCOMPARE(h.find("app-toast-motion")->opacity(), 1.0);
    }
};

MZ_TEST(ToastViewTest)
#include "ToastViewTest.moc"
