/*
 * Shows the process-wide toast queue through an AppToastHost in a harness window and checks the
 * card's size, position, colours, accessibility and motion. Toast lifetimes run on a manual clock,
 * but layout and animation follow the real event loop, so some checks wait for their result. The
 * queue and its animation switch are shared between tests, and cleanup puts both back.
 */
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
    // Binds the shared queue to this object's clock, which serves every test here and is not reset
    // between them.
    void init() { AppToastQueue::instance().setTimerSource(clock); }
    // Without this a toast left showing, or animations switched off, would carry over into the
    // next test.
    void cleanup() {
        AppToastQueue::instance().clear();
        AppToastQueue::instance().setAnimationsEnabled(true);
    }

    // In the narrow window the card may use 300 - 2 * 16 = 268 pixels; in the wide one the limit
    // is 420, however much room there is.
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
        // The text is long enough to push against the width limit in both windows.
        toasts.show(h.root(),
                    {AppFeedbackTone::error, QStringLiteral("网络连接失败，请检查网络后重试。这是一条很长的提示，"
                                                            "用来检查卡片的宽度上限和两行截断是否生效。")});
        QQuickItem* box = h.find("app-toast");
        QVERIFY(box && box->isVisible());
        h.settle();
        // The lower bound rules out a card that has collapsed or has not been laid out yet.
        QTRY_VERIFY(box->width() <= maxCard && box->width() > 200);
        QCOMPARE(box->mapToScene({0, 0}).y() >= 16, true);
        QCOMPARE(test::colorOf(h.find("app-toast-icon"), "color").rgba(), palette::danger);
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(box);
        QCOMPARE(a->role(), QAccessible::AlertMessage);
        QVERIFY(a->text(QAccessible::Name).startsWith(QStringLiteral("网络连接失败")));
        QQuickItem* motion = h.find("app-toast-motion");
        // Animations are on in this test, so full opacity is reached only after the entry motion
        // and has to be waited for.
        QTRY_COMPARE(motion->opacity(), 1.0);

        // The warning waits behind the error, so clicking close must bring it up at once.
        toasts.show(h.root(), {AppFeedbackTone::warning, QStringLiteral("用户名不能为空")});
        h.click(h.find("app-toast-close"));
        QCOMPARE(toasts.message(), QStringLiteral("用户名不能为空"));
        QCOMPARE(test::colorOf(h.find("app-toast-icon"), "color").rgba(), palette::goldLight);
        // 4000 ms is the warning's full time. The queue ends it on the manual clock, but the item
        // may take real time to disappear.
        clock.advance(4000ms);
        QTRY_VERIFY(!h.find("app-toast")->isVisible());
    }

    // A bar that declares itself clear of toasts (a page header with its step tabs) keeps them below it, at each
    // window width; without one, or while it is hidden, toasts sit 24 from the top.
    void toastsStayClearOfMarkedBars_data() {
        QTest::addColumn<int>("width");
        QTest::newRow("800") << 800;
        QTest::newRow("1280") << 1280;
    }
    void toastsStayClearOfMarkedBars() {
        QFETCH(int, width);
        test::QmlHarness h(QSize(width, 600));
        // The header starts to the right of a 72 pixel column and is named as the bar to keep
        // clear of. The host still fills the whole window, so the offset has to come from the
        // clearance and not from the host's own position.
        const QByteArray snippet = R"(
            import QtQuick
            import Mozhou.Design
            Item {
                Item { width: 72; height: parent.height }
                Rectangle {
                    id: header
                    objectName: "header"
                    x: 72; y: 0; width: parent.width - 72; height: 56
                    color: "#211F1B"
                    Row {
                        anchors.right: parent.right
                        anchors.rightMargin: 16
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 8
                        Repeater {
                            model: ["剧本", "素材", "分镜", "预览"]
                            AppButton { required property string modelData; label: modelData; variant: "text" }
                        }
                    }
                    AppToastClearance { bar: header }
                }
                AppToastHost { anchors.fill: parent }
            })";
        QVERIFY(h.load(snippet));
        // With motion off, the card's position can be read without catching it part way through an
        // animation.
        AppToastQueue::instance().setAnimationsEnabled(false);
        showAppToast(h.root(), {AppFeedbackTone::error, QStringLiteral("网络连接失败，请检查网络后重试")});
        h.settle();
        QQuickItem* toast = h.find("app-toast");
        QVERIFY(toast && toast->isVisible());
        QQuickItem* header = h.find("header");
        const QRectF bar = header->mapRectToScene(QRectF(0, 0, header->width(), header->height()));
        QRectF card = toast->mapRectToScene(QRectF(0, 0, toast->width(), toast->height()));
        // The bar ends at 56, so the card's top must be at 56 + 12 = 68.
        QCOMPARE(card.top(), bar.bottom() + 12);
        QVERIFY(!card.intersects(bar));
        // Saves a picture per window width for looking at; the outcome of the save does not affect
        // the test.
        h.grab().save(test::outputDir() + QStringLiteral("/toast-under-header-%1.png").arg(width));

        header->setVisible(false);
        // An info toast replaces the error at once, so the same item now shows the new message.
        // Its rectangle is a copy and must be mapped again.
        showAppToast(h.root(), {AppFeedbackTone::info, QStringLiteral("已复制")});
        h.settle();
        card = toast->mapRectToScene(QRectF(0, 0, toast->width(), toast->height()));
        QCOMPARE(card.top(), 24.0);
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
        // Read straight after the call, with no settling or waiting, so the card must be fully
        // opaque from the start.
        QCOMPARE(h.find("app-toast-motion")->opacity(), 1.0);
    }
};

MZ_TEST(ToastViewTest)
#include "ToastViewTest.moc"
