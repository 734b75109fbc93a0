// The mouse wheel over the long lists of the shipped app (the orders tab, the storyboard board of the stand-in's big
// project, 我的短剧): a notch moves the list by one step at once and it stands still after it, a touchpad's pixels
// move it by those pixels, and a notch at the end is left to whatever lies behind.
#include "OrdersApp.h"
#include "StoryboardBoardApp.h"

#include "StandinBigProject.h"
#include "StandinWorkbench.h"
#include "features/home/ui/MyDramasPageModel.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QWheelEvent>

#include <memory>

using namespace mz;
using namespace mz::test;
using namespace std::chrono_literals;

namespace {

// Logical pixels a notch moves a list.
constexpr qreal kWheelNotchStep = 72;

// Turns the wheel over the middle of `view`: `angle` units of angle (120 a notch, negative downwards) and, from a
// touchpad, `pixels`. Whether the window's items took it.
bool wheelTurn(QQuickWindow* window, QQuickItem* view, int angle, int pixels = 0) {
    const QPointF at = view->mapToScene(QPointF(view->width() / 2, view->height() / 2));
    QWheelEvent wheel(at, window->mapToGlobal(at), QPoint(0, pixels), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(window, &wheel);
    return wheel.isAccepted();
}

qreal wheelContentY(QQuickItem* view) {
    return view->property("contentY").toReal();
}

qreal wheelEndY(QQuickItem* view) {
    return view->property("originY").toReal() +
           std::max(0.0, view->property("contentHeight").toReal() - view->height());
}

bool wheelStandsStill(QQuickItem* view) {
    return !view->property("flicking").toBool() && !view->property("moving").toBool();
}

struct WheelPage {
    std::unique_ptr<SignedInApp> app;
    QQuickItem* view = nullptr;
};

WheelPage wheelOpenOrders() {
    auto app = std::make_unique<OrdersApp>(QSize(1280, 720));
    for (int i = 0; i < 24; ++i)
        standinAddOrder(app->server, app->user(), 1 + i % 4, i % 3 != 0);
    if (!app->openOrdersTab() || !app->loadAll(24))
        return {};
    QQuickItem* view = app->scroller();
    return {std::move(app), view};
}

WheelPage wheelOpenBoard() {
    auto app = std::make_unique<StoryboardBoardApp>(StoryboardBoardApp::demoOptions({1440, 900}));
    const StandinBigProject big = standinSeedBigProject(app->server);
    app->projectId = big.projectId;
    app->open(app->projectId);
    if (!app->drive([&] {
            WorkbenchPage* shown = app->page();
            return shown && shown->phase() == QLatin1String("ready") && app->model() &&
                   app->model()->displayList().size() == 300 &&
                   !app->scope().read(projectStoryboardDataProvider(app->projectId)).loading;
        }))
        return {};
    app->settle([] { return false; });
    QQuickItem* view = app->item(QStringLiteral("workbench-storyboard-board-scroll"));
    return {std::move(app), view};
}

WheelPage wheelOpenMyDramas() {
    SignedInApp::Options options;
    options.phone = StandinWorkbench::demoMobile();
    options.windowSize = QSize(1280, 800);
    auto app = std::make_unique<SignedInApp>(options);
    app->router()->go(QStringLiteral("/my-dramas"));
    if (!app->drive([&] { return app->item(QStringLiteral("my-dramas-page")) != nullptr; }))
        return {};
    auto* model = app->item(QStringLiteral("my-dramas-page"))->property("controller").value<MyDramasPageModel*>();
    if (!model || !app->drive([&] { return model->status() == QLatin1String("grid") && app->idle(); }, 100ms))
        return {};
    app->settle([] { return false; });
    QQuickItem* view = app->item(QStringLiteral("my-dramas-grid-view"));
    return {std::move(app), view};
}

} // namespace

class WheelStepIntegrationTest : public QObject {
    Q_OBJECT

private slots:
    void aNotchMovesTheListOneStepAtOnce_data() {
        QTest::addColumn<QString>("page");
        QTest::newRow("orders") << QStringLiteral("orders");
        QTest::newRow("board") << QStringLiteral("board");
        QTest::newRow("my dramas") << QStringLiteral("my dramas");
    }
    void aNotchMovesTheListOneStepAtOnce() {
        QFETCH(QString, page);
        WheelPage shown = page == QLatin1String("orders")  ? wheelOpenOrders()
                          : page == QLatin1String("board") ? wheelOpenBoard()
                                                           : wheelOpenMyDramas();
        QVERIFY(shown.app && shown.view);
        QQuickWindow* window = shown.app->window();
        QQuickItem* view = shown.view;
        QVERIFY2(wheelEndY(view) - wheelContentY(view) > 4 * kWheelNotchStep,
                 qPrintable(QString::number(wheelEndY(view))));

        // Down a notch, and the list is where it goes, no glide left to run.
        const qreal top = wheelContentY(view);
        QVERIFY(wheelTurn(window, view, -120));
        QCOMPARE(wheelContentY(view), top + kWheelNotchStep);
        QVERIFY(wheelStandsStill(view));
        processEvents();
        QCOMPARE(wheelContentY(view), top + kWheelNotchStep);
        QVERIFY(wheelStandsStill(view));
        // Two notches at once go twice as far; back up they come to where the list began.
        QVERIFY(wheelTurn(window, view, -240));
        QCOMPARE(wheelContentY(view), top + 3 * kWheelNotchStep);
        QVERIFY(wheelTurn(window, view, 360));
        QCOMPARE(wheelContentY(view), top);
        QVERIFY(wheelStandsStill(view));
        // A touchpad moves it by its pixels.
        QVERIFY(wheelTurn(window, view, -30, -30));
        QCOMPARE(wheelContentY(view), top + 30);
        QVERIFY(wheelStandsStill(view));

        // At the end, a notch further is not the list's: it goes on to what lies behind.
        // (Near its end a list may load more and grow: it goes to the end again until it stays.)
        for (int i = 0; i < 10 && wheelContentY(view) != wheelEndY(view); ++i) {
            view->setProperty("contentY", wheelEndY(view));
            shown.app->drive([] { return false; }, 100ms, 10);
        }
        QCOMPARE(wheelContentY(view), wheelEndY(view));
        const qreal end = wheelContentY(view);
        QVERIFY(!wheelTurn(window, view, -120));
        QCOMPARE(wheelContentY(view), end);
        QVERIFY(wheelStandsStill(view));
        // Up from there it moves again.
        QVERIFY(wheelTurn(window, view, 120));
        QCOMPARE(wheelContentY(view), end - kWheelNotchStep);
    }
};

MZ_TEST(WheelStepIntegrationTest)
#include "WheelStepIntegrationTest.moc"
