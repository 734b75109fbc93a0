// The purchase page of the signed-in app, with its order and payment helpers.
#pragma once

#include "AlipayAppSupport.h"
#include "IntegrationSupport.h"
#include "StandinServer.h"
#include "account/ViewTestSupport.h"
#include "core/network/RetryInterceptor.h"
#include "core/storage/InMemorySecureStorageBackend.h"
#include "core/storage/StorageKeys.h"
#include "features/account/api/OrdersNotifier.h"
#include "features/account/profile/ProfileNotifier.h"
#include "features/account/session/AuthController.h"
#include "features/commerce/data/AddonPackageRepo.h"
#include "features/commerce/payment/PaymentCoordinator.h"
#include "features/commerce/payment/PaymentLaunchResult.h"
#include "features/commerce/payment/PaymentMethodChannel.h"
#include "features/commerce/purchase/AddonPurchaseController.h"
#include "features/commerce/ui/PaymentCodeArea.h"
#include "features/workbench/operations/pricing/BalanceNotifier.h"
#include "routes/BalanceRoutes.h"
#include "routes/CommerceRoutes.h"
#include "support/Running.h"
#include "support/TestSupport.h"
#include <QImage>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QVariantMap>
#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>
#include <qrencode.h>

namespace mz::test {

using namespace std::chrono_literals;

const QString purchasePageOrdersPath = QStringLiteral("/api/mobile/user/orders");

inline QString orderPath(qint64 orderId) {
    return QStringLiteral("/api/mobile/addon-packages/orders/") + QString::number(orderId);
}

// The newest order of the stand-in's store.
inline qint64 newestOrderId(SignedInApp& app) {
    const auto& orders = app.server.store().table("addonOrders");
    return orders.empty() ? 0 : orders.back()["id"].get<qint64>();
}

inline QString textOf(QQuickItem* item) {
    return item ? item->property("text").toString() : QString();
}

inline bool shown(SignedInApp& app, const QString& name) {
    QQuickItem* found = app.item(name);
    return found && found->isVisible() && found->width() > 0;
}

// The purchase page of the signed-in app, opened from the sidebar's entry.
struct PurchaseApp : SignedInApp {
    explicit PurchaseApp(Options options = Options()) : SignedInApp(std::move(options)) {
        if (userId.isEmpty())
            return;
        standinSetBalance(server, userId.toLongLong(), 100);
        drive([this] { return idle(); });
        scope().read(balanceProvider)->refresh();
        drive([this] { return idle(); });
    }

    AddonPurchaseController& controller() { return *scope().read(addonPurchaseControllerProvider); }

    bool openPage() {
        QQuickItem* entry = item(QStringLiteral("home-sidebar-purchase"));
        if (!entry)
            return false;
        click(entry);
        return drive([this] { return shown(*this, QStringLiteral("addon-package-card-1")); });
    }

    // Picks package 2 and Alipay, presses pay and waits for the code of the new order.
    qint64 payForCode() {
        click(item(QStringLiteral("addon-package-card-2")));
        click(item(QStringLiteral("payment-method-alipay")));
        click(item(QStringLiteral("payment-pay-button")));
        if (!drive([this] { return shown(*this, QStringLiteral("payment-code-area")); }, 0ms))
            return 0;
        return newestOrderId(*this);
    }

    // The service refuses the prepay of the pay press (422): the page fails with its message.
    bool payRefused() {
        StandinFault refused;
        refused.status = 422;
        server.faults().push("POST", QStringLiteral("/api/mobile/addon-packages/prepay"), refused);
        click(item(QStringLiteral("payment-pay-button")));
        return waitForPhase(AddonPurchasePhase::failure) &&
               textOf(item(QStringLiteral("payment-error-text"))) == QStringLiteral("请检查填写内容后重试");
    }

    bool waitForPhase(AddonPurchasePhase phase) {
        return drive([this, phase] { return controller().state().phase == phase && idle(); }, 5s, 400);
    }
};

// One order and one charge per intention along `road` (a row name of the tables that press it): the press, what
// follows it, and what the page and the stand-in hold after.
inline void buyOncePerIntention(const QString& road) {
    PurchaseApp app;
    // The stand-in keeps the client's time, so the order expires on the client's clock.
    StandinCommerceSettings settings;
    settings.now = std::chrono::duration_cast<std::chrono::seconds>(app.clock.now().time_since_epoch()).count();
    settings.namesOrderExpiry = !road.startsWith(QLatin1String("unconfirmed"));
    standinSetCommerce(app.server, settings);
    app.recordToasts();
    QVERIFY(app.openPage());
    // The first package is chosen from the start: its code comes with the press. The page does not offer
    // itself.
    QVERIFY(!shown(app, QStringLiteral("payment-code-hint")));
    QVERIFY(!textsIn(app.window()->contentItem()).contains(QStringLiteral("积分不足？购买加购包")));
    const QString prepayPath = QStringLiteral("/api/mobile/addon-packages/prepay");
    if (road == QLatin1String("reply lost")) {
        StandinFault lost;
        lost.dropReply = true;
        app.server.faults().push("POST", prepayPath, lost);
    }
    QQuickItem* pay = app.item(QStringLiteral("payment-pay-button"));
    if (road == QLatin1String("double press")) {
        app.click(pay);
        QMetaObject::invokeMethod(pay, "clicked");
        QTest::keyClick(app.window(), Qt::Key_Return);
    } else {
        app.click(pay);
    }
    QVERIFY(app.drive([&app] { return shown(app, QStringLiteral("payment-code-area")); }, 0ms));
    const qint64 orderId = newestOrderId(app);
    const TimePoint shownAt = app.clock.now();
    if (road == QLatin1String("late payment")) {
        // Past the 62 queries of the schedule (about five minutes) the code is still followed.
        QVERIFY(app.drive([&] { return app.count("GET", orderPath(orderId)) > 62 && app.idle(); }, 5s, 200));
        QCOMPARE(app.controller().state().phase, AddonPurchasePhase::submitting);
        QVERIFY(shown(app, QStringLiteral("payment-code-area")));
    }
    const auto ordersOf = [&app] {
        int orders = 0;
        for (const auto& order : app.server.store().table("addonOrders"))
            orders += order["userId"] == app.userId.toLongLong() ? 1 : 0;
        return orders;
    };
    if (road.startsWith(QLatin1String("unconfirmed")) || road == QLatin1String("after close") ||
        road == QLatin1String("after restart")) {
        if (road.startsWith(QLatin1String("unconfirmed"))) {
            QVERIFY(app.waitForPhase(AddonPurchasePhase::confirmationDeferred));
            QVERIFY(app.count("GET", orderPath(orderId)) >= 62);
            QVERIFY(shown(app, QStringLiteral("payment-confirmation-deferred")));
            QVERIFY(textsIn(app.item(QStringLiteral("payment-confirmation-deferred")))
                        .contains(QStringLiteral("支付结果确认中")));
            QVERIFY(!textsIn(app.window()->contentItem()).contains(QStringLiteral("支付结果确认超时，请稍后重试")));
            QVERIFY(!pay->property("enabled").toBool());
            if (road == QLatin1String("unconfirmed, picked")) {
                app.click(app.item(QStringLiteral("addon-package-card-1")));
                QCOMPARE(app.controller().state(), AddonPurchaseState{});
                QVERIFY(!shown(app, QStringLiteral("payment-confirmation-deferred")));
                QVERIFY(pay->property("enabled").toBool());
            } else if (road == QLatin1String("unconfirmed, expired")) {
                standinScriptOrderQuery(app.server, orderId, {5});
                QVERIFY(app.waitForPhase(AddonPurchasePhase::idle));
                QVERIFY(!shown(app, QStringLiteral("payment-confirmation-deferred")));
                QVERIFY(pay->property("enabled").toBool());
                QCOMPARE(ordersOf(), 1);
                QCOMPARE(standinBalance(app.server, app.userId.toLongLong()), 100);
                QVERIFY2(!app.toasts.join(QLatin1Char('|')).contains(QStringLiteral("失败")),
                         qPrintable(app.toasts.join(QLatin1Char('|'))));
                return;
            } else if (road == QLatin1String("unconfirmed, minute 12")) {
                // The code is followed past the recovery's schedule and budget, without a foreground event.
                QVERIFY(app.drive([&] { return app.clock.now() >= shownAt + 12min && app.idle(); }, 5s, 200));
                QCOMPARE(app.controller().state().phase, AddonPurchasePhase::confirmationDeferred);
            } else if (road == QLatin1String("unconfirmed, a query failed")) {
                // One query fails past the client's own retries; the code is still followed in that run.
                StandinFault unavailable;
                unavailable.status = 503;
                const int before = app.count("GET", orderPath(orderId));
                app.server.faults().push("GET", orderPath(orderId), unavailable, 1 + RetryInterceptor::maxRetries);
                QVERIFY(app.drive(
                    [&] {
                        return app.count("GET", orderPath(orderId)) >= before + 1 + RetryInterceptor::maxRetries &&
                               app.idle();
                    },
                    5s, 200));
            } else if (road == QLatin1String("unconfirmed, never paid")) {
                // Followed until its stored expiry, and past it nothing more is queried.
                QVERIFY(app.drive([&] { return app.clock.now() >= shownAt + 14min && app.idle(); }, 5s, 300));
                const int atMinute14 = app.count("GET", orderPath(orderId));
                const TimePoint lapsed = shownAt + PaymentCoordinator::codeOrderLifetime + 1min;
                QVERIFY(app.drive([&] { return app.clock.now() >= lapsed && app.idle(); }, 5s, 300));
                const int queries = app.count("GET", orderPath(orderId));
                QVERIFY2(queries > atMinute14, qPrintable(QString::number(queries)));
                app.clock.advance(5min);
                QVERIFY(app.drive([&app] { return app.idle(); }));
                QCOMPARE(app.count("GET", orderPath(orderId)), queries);
                QCOMPARE(ordersOf(), 1);
                QCOMPARE(standinBalance(app.server, app.userId.toLongLong()), 100);
                return;
            }
        } else if (road == QLatin1String("after close")) {
            QTest::keyClick(app.window(), Qt::Key_Escape);
            QVERIFY(app.drive([&app] { return !app.item(QStringLiteral("payment-pay-button")) && app.idle(); }));
        } else {
            app.restart();
            app.recordToasts();
        }
        const QString said = QStringLiteral("支付已完成，账户权益已更新");
        QVERIFY(!app.toasts.contains(said));
        QVERIFY(standinPayOrder(app.server, orderId));
        QVERIFY2(app.drive([&] { return app.toasts.contains(said) && app.idle(); }, 5s, 200),
                 qPrintable(app.toasts.join(QLatin1Char('|'))));
        QCOMPARE(app.toasts.count(said), 1);
        if (road == QLatin1String("unconfirmed") || road == QLatin1String("unconfirmed, minute 12") ||
            road == QLatin1String("unconfirmed, a query failed")) {
            // The page says what the toast says: the late payment is its own success.
            QVERIFY(app.waitForPhase(AddonPurchasePhase::success));
            QVERIFY(shown(app, QStringLiteral("payment-success-state")));
            QVERIFY(!shown(app, QStringLiteral("payment-confirmation-deferred")));
            QVERIFY(textsIn(app.item(QStringLiteral("payment-success-state"))).contains(QStringLiteral("支付成功")));
            QVERIFY(!pay->property("enabled").toBool());
        } else if (road == QLatin1String("unconfirmed, picked")) {
            QCOMPARE(app.controller().state(), AddonPurchaseState{});
        }
        QCOMPARE(ordersOf(), 1);
        QCOMPARE(standinBalance(app.server, app.userId.toLongLong()), 100 + 500);
        QCOMPARE(app.scope().read(balanceProvider)->state().value, std::optional<qint64>(100 + 500));
        // Settled: nothing more is queried of the order, and no failure was said.
        const int queries = app.count("GET", orderPath(orderId));
        app.clock.advance(60s);
        QVERIFY(app.drive([&app] { return app.idle(); }));
        QCOMPARE(app.count("GET", orderPath(orderId)), queries);
        QCOMPARE(app.toasts.count(said), 1);
        QVERIFY2(!app.toasts.join(QLatin1Char('|')).contains(QStringLiteral("失败")),
                 qPrintable(app.toasts.join(QLatin1Char('|'))));
        return;
    }
    QVERIFY(standinPayOrder(app.server, orderId));
    QVERIFY(app.waitForPhase(AddonPurchasePhase::success));
    QVERIFY(shown(app, QStringLiteral("payment-success-state")));
    QVERIFY(textsIn(app.item(QStringLiteral("payment-success-state"))).contains(QStringLiteral("支付成功")));
    // Enter on the page, and the hidden button's own press, after the success buy nothing.
    QTest::keyClick(app.window(), Qt::Key_Return);
    QTest::keyClick(app.window(), Qt::Key_Enter);
    QMetaObject::invokeMethod(pay, "clicked");
    app.drive([&app] { return app.idle(); }, 0ms);
    QVERIFY(!pay->property("enabled").toBool());
    QCOMPARE(app.controller().state().phase, AddonPurchasePhase::success);
    QVERIFY(shown(app, QStringLiteral("payment-success-state")));
    QCOMPARE(ordersOf(), 1);
    QCOMPARE(standinBalance(app.server, app.userId.toLongLong()), 100 + 500);
    QCOMPARE(app.scope().read(balanceProvider)->state().value, std::optional<qint64>(100 + 500));
    // Picking the package again is a new intention: the next press is a new purchase.
    app.click(app.item(QStringLiteral("addon-package-card-1")));
    QCOMPARE(app.controller().state(), AddonPurchaseState{});
    QVERIFY(pay->property("enabled").toBool());
}

} // namespace mz::test
