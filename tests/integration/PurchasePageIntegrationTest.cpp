#include "PurchaseApp.h"
#include "support/Running.h"
#include "support/TestSupport.h"

#include "account/ViewTestSupport.h"

#include "AlipayAppSupport.h"
#include "IntegrationSupport.h"
#include "StandinServer.h"
#include "routes/BalanceRoutes.h"
#include "routes/CommerceRoutes.h"

#include "core/storage/FailingSecureStorageBackend.h"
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

#include <nlohmann/json.hpp>
#include <qrencode.h>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QVariantMap>

#include <algorithm>
#include <limits>

using namespace mz;
using namespace mz::test;
using namespace std::chrono_literals;

class PurchasePageIntegrationTest : public QObject {
    Q_OBJECT

private slots:
    void aScannedCodeIsPaidOnceThoughTheReplyOfThePaidQueryIsLost_data() {
        QTest::addColumn<bool>("unreadable");
        QTest::newRow("reply lost") << false;
        QTest::newRow("reply unreadable") << true;
    }

    void aScannedCodeIsPaidOnceThoughTheReplyOfThePaidQueryIsLost() {
        QFETCH(bool, unreadable);
        PurchaseApp app;
        QVERIFY(app.openPage());
        QCOMPARE(textOf(app.item(QStringLiteral("payment-amount"))), QStringLiteral("¥9.90"));
        QCOMPARE(app.item(QStringLiteral("payment-pay-button"))->property("enabled").toBool(), true);
        const int ordersBefore = app.count("GET", purchasePageOrdersPath);
        const qint64 orderId = app.payForCode();
        QVERIFY(orderId > 0);
        QCOMPARE(app.controller().state().phase, AddonPurchasePhase::submitting);
        QCOMPARE(textOf(app.item(QStringLiteral("payment-amount"))), QStringLiteral("¥36.00"));

        // The code drawn on screen is the order's payment link, module for module.
        auto* area = qobject_cast<PaymentCodeArea*>(app.item(QStringLiteral("payment-code-area")));
        QVERIFY(area);
        const auto* native = std::get_if<NativePaymentPayload>(&app.controller().state().prepay->payload);
        QVERIFY(native);
        QCOMPARE(area->text(), native->codeUrl);
        QCOMPARE(qRound(area->height()), 216);
        // The encoder's own matrix of the link, 8-bit at level L.
        QRcode* code = QRcode_encodeString8bit(native->codeUrl.toUtf8().constData(), 0, QR_ECLEVEL_L);
        QVERIFY(code);
        QrMatrix expected;
        expected.size = code->width;
        for (int i = 0; i < code->width * code->width; ++i)
            expected.modules.push_back((code->data[i] & 1) != 0);
        QRcode_free(code);
        QImage image(216, 216, QImage::Format_RGB32);
        image.fill(Qt::red);
        {
            QPainter painter(&image);
            area->paint(&painter);
        }
        const double module = (216.0 - 2 * PaymentCodeArea::margin) / expected.size;
        for (int y = 0; y < expected.size; ++y) {
            for (int x = 0; x < expected.size; ++x) {
                const QPoint centre(int(PaymentCodeArea::margin + (x + 0.5) * module),
                                    int(PaymentCodeArea::margin + (y + 0.5) * module));
                const QRgb colour = image.pixel(centre);
                QCOMPARE(colour == qRgb(0, 0, 0), expected.dark(x, y));
            }
        }
        QCOMPARE(image.pixel(2, 2), qRgb(255, 255, 255));

        // The phone pays; the query that answers paid loses its reply, the next one confirms it.
        const int queriesBefore = app.count("GET", orderPath(orderId));
        QVERIFY(standinPayOrder(app.server, orderId));
        // Either way the answer is not known, so the wait goes on.
        StandinFault lost;
        lost.dropReply = !unreadable;
        lost.malformedBody = unreadable;
        app.server.faults().push("GET", orderPath(orderId), lost);
        QVERIFY(app.waitForPhase(AddonPurchasePhase::success));
        QVERIFY(app.count("GET", orderPath(orderId)) >= queriesBefore + 2);
        QVERIFY(shown(app, QStringLiteral("payment-success-state")));
        QVERIFY(!shown(app, QStringLiteral("payment-pay-button")));
        QVERIFY(!shown(app, QStringLiteral("payment-partial-refresh-warning")));
        QCOMPARE(app.scope().read(balanceProvider)->state().value, std::optional<qint64>(100 + 2000));
        QCOMPARE(standinBalance(app.server, app.userId.toLongLong()), 100 + 2000);
        QCOMPARE(app.count("GET", purchasePageOrdersPath), ordersBefore + 1);
        // The refreshed orders hold the order once, paid.
        const OrdersSnapshot orders = app.scope().read(ordersStateProvider);
        QVERIFY(orders.state.value);
        QCOMPARE(std::count_if(orders.state.value->cbegin(), orders.state.value->cend(),
                               [orderId](const Order& order) { return order.id == orderId; }),
                 1);
        const auto paidOrder = std::find_if(orders.state.value->cbegin(), orders.state.value->cend(),
                                            [orderId](const Order& order) { return order.id == orderId; });
        QVERIFY(paidOrder->payTime.has_value());

        // Closing the page after the outcome is known refreshes nothing more.
        app.click(app.item(QStringLiteral("purchase-page-close")));
        QVERIFY(app.drive([&app] { return !app.item(QStringLiteral("payment-pay-button")) && app.idle(); }));
        QCOMPARE(app.controller().state(), AddonPurchaseState{});
        QCOMPARE(app.count("GET", purchasePageOrdersPath), ordersBefore + 1);
        QCOMPARE(standinBalance(app.server, app.userId.toLongLong()), 100 + 2000);
    }

    void eachPackageCardShowsItsTerms_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("30 days") << QStringLiteral("1")
                                 << QStringList{QStringLiteral("入门加油包"), QStringLiteral("适合初次体验"),
                                                QStringLiteral("¥9.90"), QStringLiteral("/30天"),
                                                QStringLiteral("500 积分")};
        QTest::newRow("thousands") << QStringLiteral("3")
                                   << QStringList{QStringLiteral("专业加油包"), QStringLiteral("¥98.00"),
                                                  QStringLiteral("/180天"), QStringLiteral("6,000 积分")};
        QTest::newRow("no time limit, no remark")
            << QStringLiteral("4")
            << QStringList{QStringLiteral("长期加油包"), QStringLiteral("积分到账后即可用于创作"),
                           QStringLiteral("¥298.00"), QStringLiteral("/长期有效"), QStringLiteral("20,000 积分")};
    }
    void eachPackageCardShowsItsTerms() {
        QFETCH(QString, key);
        QFETCH(QStringList, texts);
        PurchaseApp app;
        QVERIFY(app.openPage());
        QQuickItem* card = app.item(QStringLiteral("addon-package-card-") + key);
        QVERIFY(card);
        const QStringList shown = textsIn(card);
        for (const QString& text : texts)
            QVERIFY2(shown.contains(text), qPrintable(text + QStringLiteral(" in ") + shown.join(u'|')));
        // Nothing tapped yet: the first package is the selection and the amount is its price.
        QCOMPARE(app.item(QStringLiteral("addon-package-card-1"))->property("selected").toBool(), true);
        QCOMPARE(card->property("selected").toBool(), key == QLatin1String("1"));
        QCOMPARE(textOf(app.item(QStringLiteral("payment-amount"))), QStringLiteral("¥9.90"));
        const QStringList rules = textsIn(app.item(QStringLiteral("addon-purchase-rules")));
        QCOMPARE(rules,
                 (QStringList{QStringLiteral("加购包使用规则"), QStringLiteral("• 可叠加购买多个包，每个包独立计时"),
                              QStringLiteral("• 多个加购包按购买时间先进先出（FIFO）"),
                              QStringLiteral("• 到期未用完自动清零")}));
        // A tap selects the card and shows its price.
        app.click(card);
        QCOMPARE(card->property("selected").toBool(), true);
        QCOMPARE(textOf(app.item(QStringLiteral("payment-amount"))), texts.at(key == QLatin1String("3") ? 1 : 2));
    }

    // Each method paints the pay button and its own segment in a colour of the app's palette, and with a package
    // chosen from the start the code area does not ask for a choice.
    void thePaymentPanelKeepsToThePalette_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("WeChat Pay") << QStringLiteral("wechat") << QColor(0x67, 0xC2, 0x3A);
        QTest::newRow("Alipay") << QStringLiteral("alipay") << QColor(0xC9, 0xA5, 0x6A);
    }
    void thePaymentPanelKeepsToThePalette() {
        QFETCH(QString, method);
        QFETCH(QColor, colour);
        PurchaseApp app;
        QVERIFY(app.openPage());
        if (method != QLatin1String("wechat"))
            app.click(app.item(QStringLiteral("payment-method-") + method));
        QCOMPARE(app.item(QStringLiteral("addon-package-card-1"))->property("selected").toBool(), true);
        const auto fill = [](QQuickItem* control) {
            auto* background = control ? control->property("background").value<QQuickItem*>() : nullptr;
            return background ? background->property("color").value<QColor>() : QColor();
        };
        QCOMPARE(fill(app.item(QStringLiteral("payment-pay-button"))), colour);
        QCOMPARE(fill(app.item(QStringLiteral("payment-method-") + method)), colour);
        QVERIFY(shown(app, QStringLiteral("payment-code-placeholder")));
        QVERIFY(!shown(app, QStringLiteral("payment-code-hint")));
        const QStringList texts = textsIn(app.item(QStringLiteral("payment-code-box")));
        QVERIFY2(!texts.join(u'|').contains(QStringLiteral("选择套餐")), qPrintable(texts.join(u'|')));
    }

    void theChosenMethodPressedAgainKeepsThePageAsItIs() {
        PurchaseApp app;
        QVERIFY(app.openPage());
        QVERIFY(app.payRefused());
        QCOMPARE(qRound(app.item(QStringLiteral("payment-code-box"))->height()), 188);
        app.click(app.item(QStringLiteral("payment-method-wechat")));
        QCOMPARE(app.controller().state().phase, AddonPurchasePhase::failure);
        QCOMPARE(textOf(app.item(QStringLiteral("payment-error-text"))), QStringLiteral("请检查填写内容后重试"));
        // The other method returns the page to idle; the code area grows for it.
        app.click(app.item(QStringLiteral("payment-method-alipay")));
        QCOMPARE(app.controller().state(), AddonPurchaseState{});
        QVERIFY(!shown(app, QStringLiteral("payment-error-text")));
        QCOMPARE(qRound(app.item(QStringLiteral("payment-code-box"))->height()), 216);
    }

    void tabWalksPackagesMethodPayAndCloseInSightWithTheirRings_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("wide") << QSize(1280, 720);
        QTest::newRow("two columns") << QSize(660, 720);
        QTest::newRow("phone") << QSize(390, 844);
    }
    void tabWalksPackagesMethodPayAndCloseInSightWithTheirRings() {
        QFETCH(QSize, size);
        PurchaseApp app;
        // The entry is the wide shell's; the page then follows the window to each size.
        QVERIFY(app.openPage());
        app.window()->resize(size);
        app.window()->requestActivate();
        // The page opens on the selected package, its ring inside the card.
        QVERIFY(app.drive([&app] { return focusedKey(*app.window()) == QLatin1String("addon-package-card-1"); }, 0ms));
        QVERIFY(showsFocusRing(app.item(QStringLiteral("addon-package-card-1"))));
        QVERIFY(!showsFocusRing(app.item(QStringLiteral("addon-package-card-2"))));
        // The arrows move the selection, and the ring with it.
        QTest::keyClick(app.window(), Qt::Key_Down);
        QCOMPARE(textOf(app.item(QStringLiteral("payment-amount"))), QStringLiteral("¥36.00"));
        QVERIFY(showsFocusRing(app.item(QStringLiteral("addon-package-card-2"))));
        QTest::keyClick(app.window(), Qt::Key_Up);
        QCOMPARE(textOf(app.item(QStringLiteral("payment-amount"))), QStringLiteral("¥9.90"));

        const QStringList order{QStringLiteral("payment-method-wechat"), QStringLiteral("payment-method-alipay"),
                                QStringLiteral("payment-pay-button"), QStringLiteral("purchase-page-close"),
                                QStringLiteral("addon-package-card-1")};
        for (const QString& key : order) {
            QTest::keyClick(app.window(), Qt::Key_Tab);
            QCOMPARE(focusedKey(*app.window()), key);
            QQuickItem* focused = app.window()->activeFocusItem();
            QVERIFY2(isInSight(focused), qPrintable(key));
            QVERIFY2(showsFocusRing(focused), qPrintable(key));
        }
        for (auto it = order.rbegin() + 1; it != order.rend(); ++it) {
            QTest::keyClick(app.window(), Qt::Key_Backtab);
            QCOMPARE(focusedKey(*app.window()), *it);
            QVERIFY2(isInSight(app.window()->activeFocusItem()), qPrintable(*it));
        }
        app.screenshot(QStringLiteral("purchase-page-focus-%1.png").arg(size.width()));

        // Enter on a method segment chooses it; Enter elsewhere pays for the selection.
        QTest::keyClick(app.window(), Qt::Key_Tab);
        QCOMPARE(focusedKey(*app.window()), QStringLiteral("payment-method-alipay"));
        QTest::keyClick(app.window(), Qt::Key_Return);
        QCOMPARE(app.item(QStringLiteral("payment-method-alipay"))->property("selected").toBool(), true);
        QCOMPARE(app.controller().state().phase, AddonPurchasePhase::idle);
        QTest::keyClick(app.window(), Qt::Key_Backtab);
        QTest::keyClick(app.window(), Qt::Key_Backtab);
        QCOMPARE(focusedKey(*app.window()), QStringLiteral("addon-package-card-1"));
        QTest::keyClick(app.window(), Qt::Key_Return);
        QVERIFY(app.drive([&app] { return shown(app, QStringLiteral("payment-code-area")); }, 0ms));
        QCOMPARE(app.controller().state().phase, AddonPurchasePhase::submitting);
        // Escape stops the wait and closes the page.
        QTest::keyClick(app.window(), Qt::Key_Escape);
        QVERIFY(app.drive([&app] { return !app.item(QStringLiteral("payment-pay-button")) && app.idle(); }));
        QCOMPARE(app.controller().state(), AddonPurchaseState{});
    }

    void theEntryPressedAgainWhileThePageClosesOpensItAgain() {
        PurchaseApp app;
        QVERIFY(app.openPage());
        app.click(app.item(QStringLiteral("purchase-page-close")));
        // Before the closed page has gone.
        QVERIFY(app.window()->findChild<QObject*>(QStringLiteral("purchase-page")));
        app.click(app.item(QStringLiteral("home-sidebar-purchase")));
        QVERIFY(app.drive([&app] { return shown(app, QStringLiteral("addon-package-card-1")) && app.idle(); }, 0ms));
        QVERIFY(shown(app, QStringLiteral("payment-code-placeholder")));
    }

    // An order the service ends, or one still pending when the wait runs out (status 0: its queries keep
    // answering pending).
    void anEndedOrderShowsItsMessageAndNoCode_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("expired") << 5 << QStringLiteral("支付未完成，请重新尝试");
        QTest::newRow("closed") << 3 << QStringLiteral("支付未完成，请重新尝试");
        QTest::newRow("pending past the wait") << 0 << QStringLiteral("支付结果确认超时，请稍后重试");
    }
    void anEndedOrderShowsItsMessageAndNoCode() {
        QFETCH(int, status);
        QFETCH(QString, message);
        PurchaseApp app;
        // The stand-in's time stands still at the client's start: its order stays pending past the expiry it names,
        // which the client follows it to.
        StandinCommerceSettings settings;
        settings.now = std::chrono::duration_cast<std::chrono::seconds>(app.clock.now().time_since_epoch()).count();
        standinSetCommerce(app.server, settings);
        QVERIFY(app.openPage());
        const qint64 orderId = app.payForCode();
        QVERIFY(orderId > 0);
        if (status != 0)
            standinScriptOrderQuery(app.server, orderId, {status});
        QVERIFY(app.waitForPhase(AddonPurchasePhase::failure));
        if (status == 0) {
            // Past the query limit the code was followed until its order's expiry, then no longer.
            QVERIFY(app.count("GET", orderPath(orderId)) > 62);
            QVERIFY(app.clock.now() >= TimePoint(std::chrono::seconds(*settings.now + 15 * 60)));
        }
        QCOMPARE(textOf(app.item(QStringLiteral("payment-error-text"))), message);
        // Nobody follows the order any more, so its code is gone.
        QVERIFY(!shown(app, QStringLiteral("payment-code-area")));
        QVERIFY(shown(app, QStringLiteral("payment-code-placeholder")));
        QVERIFY(app.item(QStringLiteral("payment-pay-button"))->property("enabled").toBool());
        // Another method returns the page to idle and clears the message.
        app.click(app.item(QStringLiteral("payment-method-wechat")));
        QCOMPARE(app.controller().state(), AddonPurchaseState{});
        QVERIFY(!shown(app, QStringLiteral("payment-error-text")));
        QCOMPARE(qRound(app.item(QStringLiteral("payment-code-box"))->height()), 188);
    }

    void closingWhileWaitingStopsTheWaitAndRefreshesOnce() {
        PurchaseApp app;
        QVERIFY(app.openPage());
        const qint64 orderId = app.payForCode();
        QVERIFY(orderId > 0);
        const int ordersBefore = app.count("GET", purchasePageOrdersPath);
        // Escape closes the page.
        QTest::keyClick(app.window(), Qt::Key_Escape);
        QVERIFY(app.drive([&app] { return !app.item(QStringLiteral("payment-pay-button")) && app.idle(); }));
        QCOMPARE(app.controller().state(), AddonPurchaseState{});
        QCOMPARE(app.count("GET", purchasePageOrdersPath), ordersBefore + 1);
        // The page's wait has stopped: a payment made now is not reported by the page (the recovery of recorded
        // orders settles it).
        QVERIFY(standinPayOrder(app.server, orderId));
        app.clock.advance(30s);
        QVERIFY(app.drive([&app] { return app.idle(); }));
        QCOMPARE(app.controller().state(), AddonPurchaseState{});
        // The next opening starts fresh.
        QVERIFY(app.openPage());
        QVERIFY(shown(app, QStringLiteral("payment-code-placeholder")));
        QVERIFY(!shown(app, QStringLiteral("payment-error-text")));
    }

    void aWithdrawnSelectionFallsBackToTheFirstPackage() {
        PurchaseApp app;
        QVERIFY(app.openPage());
        app.click(app.item(QStringLiteral("addon-package-card-3")));
        QCOMPARE(app.item(QStringLiteral("addon-package-card-3"))->property("selected").toBool(), true);
        QCOMPARE(textOf(app.item(QStringLiteral("payment-amount"))), QStringLiteral("¥98.00"));

        // The service takes the chosen package off sale and the catalogue is fetched again.
        StandinCommerceSettings settings;
        settings.withdrawnPackages = {3};
        standinSetCommerce(app.server, settings);
        const QString catalogPath = QStringLiteral("/api/mobile/addon-packages");
        const int fetches = app.count("GET", catalogPath);
        app.scope().read(addonPackagesReloadProvider)();
        QVERIFY(app.drive([&app] { return !app.item(QStringLiteral("addon-package-card-3")) && app.idle(); }, 0ms));
        QCOMPARE(app.count("GET", catalogPath), fetches + 1);
        QVERIFY(shown(app, QStringLiteral("addon-package-card-4")));
        QCOMPARE(app.item(QStringLiteral("addon-package-card-1"))->property("selected").toBool(), true);
        QCOMPARE(textOf(app.item(QStringLiteral("payment-amount"))), QStringLiteral("¥9.90"));

        // Paying buys the package now shown as selected.
        const QString prepayPath = QStringLiteral("/api/mobile/addon-packages/prepay");
        app.click(app.item(QStringLiteral("payment-pay-button")));
        QVERIFY(app.drive([&app] { return shown(app, QStringLiteral("payment-code-area")); }, 0ms));
        const auto sent = app.server.requestLog().matching("POST", prepayPath);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(nlohmann::json::parse(sent.first().body.toStdString())["addon_package_id"].get<qint64>(), qint64(1));
        app.click(app.item(QStringLiteral("purchase-page-close")));
        QVERIFY(app.drive([&app] { return !app.item(QStringLiteral("payment-pay-button")) && app.idle(); }));
    }

    void aCatalogueWithoutPackagesSaysWhy_data() {
        QTest::addColumn<bool>("failing");
        QTest::addColumn<QString>("message");
        QTest::newRow("failed") << true << QStringLiteral("加购包加载失败，请稍后重试");
        QTest::newRow("empty") << false << QStringLiteral("暂无可购买的加购包");
    }

    void aCatalogueWithoutPackagesSaysWhy() {
        QFETCH(bool, failing);
        QFETCH(QString, message);
        PurchaseApp app;
        const QString catalogPath = QStringLiteral("/api/mobile/addon-packages");
        StandinCommerceSettings settings;
        if (failing) {
            StandinFault broken;
            broken.status = 500;
            app.server.faults().push("GET", catalogPath, broken, 10);
        } else {
            settings.withdrawnPackages = {1, 2, 3, 4};
        }
        standinSetCommerce(app.server, settings);
        app.click(app.item(QStringLiteral("home-sidebar-purchase")));
        QVERIFY(app.drive([&app, &message] {
            return textOf(app.item(QStringLiteral("addon-catalog-message"))) == message && app.idle();
        }));
        QVERIFY(!app.item(QStringLiteral("addon-package-card-1")));
        QCOMPARE(textOf(app.item(QStringLiteral("payment-amount"))), QStringLiteral("—"));
        QCOMPARE(app.item(QStringLiteral("payment-pay-button"))->property("enabled").toBool(), false);
        QCOMPARE(shown(app, QStringLiteral("addon-catalog-retry")), failing);
        // Nothing to choose: the code area asks for a choice.
        QCOMPARE(textOf(app.item(QStringLiteral("payment-code-hint"))), QStringLiteral("选择套餐后生成支付码"));
        if (!failing)
            return;

        // The retry fetches the catalogue again, which the service now gives.
        app.server.faults().clear();
        const int fetches = app.count("GET", catalogPath);
        app.click(app.item(QStringLiteral("addon-catalog-retry")));
        QVERIFY(app.drive([&app] { return shown(app, QStringLiteral("addon-package-card-1")) && app.idle(); }, 0ms));
        QCOMPARE(app.count("GET", catalogPath), fetches + 1);
        QVERIFY(!shown(app, QStringLiteral("addon-catalog-message")));
        QCOMPARE(textOf(app.item(QStringLiteral("payment-amount"))), QStringLiteral("¥9.90"));
        QCOMPARE(app.item(QStringLiteral("payment-pay-button"))->property("enabled").toBool(), true);
    }

    void theAccountRowShowsTheSignedInProfile_data() {
        QTest::addColumn<bool>("profileLoads");
        QTest::newRow("profile loaded") << true;
        QTest::newRow("no account loaded") << false;
    }

    void theAccountRowShowsTheSignedInProfile() {
        QFETCH(bool, profileLoads);
        PurchaseApp::Options options;
        options.phone.clear();
        PurchaseApp app(options);
        const QString profilePath = QStringLiteral("/api/mobile/user/profile");
        if (!profileLoads) {
            StandinFault failing;
            failing.status = 500;
            app.server.faults().push("GET", profilePath, failing, 50);
        }
        app.signIn(QStringLiteral("13800000400"));
        QVERIFY(app.openPage());
        // The profile has settled: loaded, or failed with nothing loaded before.
        QVERIFY(app.drive([&app, profileLoads] {
            const LoadState<UserProfile> profile = app.scope().read(userProfileProvider);
            return (profileLoads ? profile.isData() : profile.isError()) && app.idle();
        }));
        QVERIFY(app.count("GET", profilePath) > 0);
        const QString name = textOf(app.item(QStringLiteral("payment-account-name")));
        const QString uid = textOf(app.item(QStringLiteral("payment-account-uid")));
        if (profileLoads) {
            QVERIFY(name != QStringLiteral("当前账号"));
            QCOMPARE(uid, QStringLiteral("UID:MZ%1").arg(app.userId.toLongLong(), 6, 10, QLatin1Char('0')));
        } else {
            QCOMPARE(name, QStringLiteral("当前账号"));
            QCOMPARE(uid, QStringLiteral("UID:--"));
        }
        // The page stays usable without the account: the first package can be paid.
        QCOMPARE(app.item(QStringLiteral("payment-pay-button"))->property("enabled").toBool(), true);
    }

    void aRefusedPrepayShowsTheRefusalWithoutAnOrder() {
        PurchaseApp app;
        QVERIFY(app.openPage());
        QVERIFY(app.payRefused());
        QVERIFY(!app.controller().state().prepay);
        QVERIFY(app.server.store().table("addonOrders").empty() ||
                app.server.store().table("addonOrders").back()["userId"] != app.userId.toLongLong());
    }

    void aLostPrepayReplyIsSentAgainWithItsKeyForTheSameOrder() {
        PurchaseApp app;
        QVERIFY(app.openPage());
        const QString prepayPath = QStringLiteral("/api/mobile/addon-packages/prepay");
        StandinFault lost;
        lost.dropReply = true;
        app.server.faults().push("POST", prepayPath, lost);
        const qint64 balance = standinBalance(app.server, app.userId.toLongLong());
        const qint64 orderId = app.payForCode();
        QVERIFY(orderId > 0);
        const auto sent = app.server.requestLog().matching("POST", prepayPath);
        QCOMPARE(sent.size(), 2);
        QVERIFY(!sent.at(0).header("X-Idempotency-Key").isEmpty());
        QCOMPARE(sent.at(1).header("X-Idempotency-Key"), sent.at(0).header("X-Idempotency-Key"));
        QCOMPARE(app.controller().state().prepay->orderId, orderId);
        int ordersOfTheAccount = 0;
        for (const auto& order : app.server.store().table("addonOrders"))
            ordersOfTheAccount += order["userId"] == app.userId.toLongLong() ? 1 : 0;
        QCOMPARE(ordersOfTheAccount, 1);

        // The one order is paid and counted once.
        QVERIFY(standinPayOrder(app.server, orderId));
        QVERIFY(app.waitForPhase(AddonPurchasePhase::success));
        QCOMPARE(standinBalance(app.server, app.userId.toLongLong()), balance + 2000);
        QCOMPARE(app.scope().read(balanceProvider)->state().value, std::optional<qint64>(balance + 2000));
    }

    void aFailingOrdersRefreshGivesThePartialMessage() {
        PurchaseApp app;
        QVERIFY(app.openPage());
        const qint64 orderId = app.payForCode();
        QVERIFY(orderId > 0);
        StandinFault broken;
        broken.status = 500;
        // Past the client's own retries.
        app.server.faults().push("GET", purchasePageOrdersPath, broken, 10);
        QVERIFY(standinPayOrder(app.server, orderId));
        QVERIFY(app.waitForPhase(AddonPurchasePhase::success));
        QCOMPARE(textOf(app.item(QStringLiteral("payment-partial-refresh-warning"))),
                 QStringLiteral("支付成功，部分账户数据刷新失败，请稍后手动刷新"));
    }

    void signingOutWhileWaitingResetsThePurchase() {
        PurchaseApp app;
        QVERIFY(app.openPage());
        const qint64 orderId = app.payForCode();
        QVERIFY(orderId > 0);
        auto signingOut = startRunning(app.scope().read(authControllerProvider)->logout().then([] { return true; }));
        QVERIFY(app.drive([&] { return signingOut->done; }, 0ms));
        QCOMPARE(app.controller().state(), AddonPurchaseState{});
        QVERIFY(standinPayOrder(app.server, orderId));
        app.clock.advance(10s);
        QVERIFY(app.drive([&app] { return app.idle(); }));
        QCOMPARE(app.controller().state(), AddonPurchaseState{});
    }

    // One order and one charge per intention for codes whose order names no expiry and codes paid after the page
    // closed or a restart (the roads every paid press shares are in PaidOnceIntegrationTest).
    void aPurchaseBuysOncePerIntention_data() {
        QTest::addColumn<QString>("road");
        // Answers that name no expiry: past the schedule the order is unconfirmed, not timed out, and a payment
        // made then is credited and said once by the recovery of recorded orders.
        QTest::newRow("no expiry named, wait limit reached, late payment") << QStringLiteral("unconfirmed");
        // Unconfirmed, the page does not hold the user: a pick leaves that phase, and an order that ends unpaid
        // returns the page to choosing.
        QTest::newRow("no expiry named, wait limit reached, picked again") << QStringLiteral("unconfirmed, picked");
        QTest::newRow("no expiry named, wait limit reached, order expired") << QStringLiteral("unconfirmed, expired");
        // The code shown last is followed until its stored expiry: paid at minute 12, or after a query that failed,
        // it is credited and said once in that run; past that expiry an unpaid one is queried no more.
        QTest::newRow("no expiry named, paid at minute 12") << QStringLiteral("unconfirmed, minute 12");
        QTest::newRow("no expiry named, a query failed, then paid") << QStringLiteral("unconfirmed, a query failed");
        QTest::newRow("no expiry named, never paid") << QStringLiteral("unconfirmed, never paid");
        // The code is paid after the page closed, or after the app restarted: credited and said once.
        QTest::newRow("paid after the page closed") << QStringLiteral("after close");
        QTest::newRow("paid after a restart") << QStringLiteral("after restart");
    }
    void aPurchaseBuysOncePerIntention() {
        QFETCH(QString, road);
        buyOncePerIntention(road);
    }

    // The pending store cannot record the attempt of a code already on screen: the code stays and the page follows
    // it, pay stays disabled, and its payment is credited once and said once.
    void aCodeTheStoreCannotRecordIsStillFollowed() {
        SignedInApp::Options options;
        options.failableSecrets = true;
        PurchaseApp app(options);
        QVERIFY(app.failingSecrets);
        app.recordToasts();
        QVERIFY(app.openPage());
        app.failingSecrets->failOn(FailingSecureStorageBackend::Operation::write, storageKeys::pendingPaymentAttempts);
        QQuickItem* pay = app.item(QStringLiteral("payment-pay-button"));
        app.click(pay);
        QVERIFY(app.drive([&app] { return shown(app, QStringLiteral("payment-code-area")); }, 0ms));
        const qint64 orderId = newestOrderId(app);
        QVERIFY(orderId > 0);
        const QString write = QStringLiteral("write ") + storageKeys::pendingPaymentAttempts;
        // The record failed, and the order is queried on.
        QVERIFY(app.drive(
            [&] { return app.failingSecrets->calls().contains(write) && app.count("GET", orderPath(orderId)) >= 3; },
            5s, 40));
        QVERIFY(!app.secrets->entries().value(storageKeys::pendingPaymentAttempts).contains(QString::number(orderId)));
        QCOMPARE(app.controller().state().phase, AddonPurchasePhase::submitting);
        QVERIFY(shown(app, QStringLiteral("payment-code-area")));
        QVERIFY(!pay->property("enabled").toBool());
        QVERIFY(standinPayOrder(app.server, orderId));
        QVERIFY(app.waitForPhase(AddonPurchasePhase::success));
        QVERIFY(textsIn(app.item(QStringLiteral("payment-success-state"))).contains(QStringLiteral("支付成功")));
        const int queries = app.count("GET", orderPath(orderId));
        app.clock.advance(60s);
        QVERIFY(app.drive([&app] { return app.idle(); }));
        QCOMPARE(app.count("GET", orderPath(orderId)), queries);
        int orders = 0;
        for (const auto& order : app.server.store().table("addonOrders"))
            orders += order["userId"] == app.userId.toLongLong() ? 1 : 0;
        QCOMPARE(orders, 1);
        QCOMPARE(standinBalance(app.server, app.userId.toLongLong()), 100 + 500);
        QCOMPARE(app.scope().read(balanceProvider)->state().value, std::optional<qint64>(100 + 500));
        QVERIFY(app.toasts.count(QStringLiteral("支付已完成，账户权益已更新")) <= 1);
        QVERIFY2(!app.toasts.join(QLatin1Char('|')).contains(QStringLiteral("失败")) &&
                     !app.toasts.join(QLatin1Char('|')).contains(QStringLiteral("无法安全保存支付状态")),
                 qPrintable(app.toasts.join(QLatin1Char('|'))));
    }

    // Codes shown and left unpaid (on the page now, in earlier runs before) hold no purchase back: neither a new
    // code nor an app payment is refused for them, a code paid after its page closed is still credited once, and
    // the codes leave the store once their orders have lapsed.
    void abandonedCodesHoldNoPurchaseBack_data() {
        QTest::addColumn<bool>("byApp");
        QTest::newRow("then a purchase by code") << false;
        QTest::newRow("then a purchase by app") << true;
    }
    void abandonedCodesHoldNoPurchaseBack() {
        QFETCH(bool, byApp);
        PurchaseApp app(withAlipayApp());
        StandinCommerceSettings settings;
        settings.now = std::chrono::duration_cast<std::chrono::seconds>(app.clock.now().time_since_epoch()).count();
        standinSetCommerce(app.server, settings);
        app.recordToasts();
        QVERIFY(app.openPage());
        app.click(app.item(QStringLiteral("addon-package-card-1")));
        app.click(app.item(QStringLiteral("payment-pay-button")));
        QVERIFY(app.drive([&app] { return shown(app, QStringLiteral("payment-code-area")); }, 0ms));
        const qint64 abandoned = newestOrderId(app);
        QTest::keyClick(app.window(), Qt::Key_Escape);
        QVERIFY(app.drive([&app] { return !app.item(QStringLiteral("payment-pay-button")) && app.idle(); }));
        const QString stored = app.secrets->entries().value(storageKeys::pendingPaymentAttempts);
        QVERIFY2(stored.contains(QStringLiteral("\"order_id\":%1").arg(abandoned)), qPrintable(stored));
        // Earlier runs left their codes too, as many as the store keeps.
        PendingAttemptList earlier = decodePendingAttempts(stored);
        QList<qint64> earlierOrders;
        for (int i = 0; i < PaymentCoordinator::maxStoredAttempts; ++i) {
            const qint64 order = standinAddOrder(app.server, app.userId.toLongLong(), 2, false);
            earlierOrders.append(order);
            PendingPaymentAttempt attempt{app.userId, order, PendingPaymentKind::addon, app.clock.now()};
            attempt.code = true;
            earlier.attempts.append(attempt);
        }
        app.secrets->set(storageKeys::pendingPaymentAttempts, encodePendingAttempts(earlier.attempts));

        QVERIFY(app.openPage());
        if (byApp)
            app.click(app.item(QStringLiteral("payment-method-alipay")));
        QCOMPARE(app.item(QStringLiteral("payment-pay-button"))->property("enabled").toBool(), true);
        app.click(app.item(QStringLiteral("payment-pay-button")));
        QVERIFY(app.drive([&] { return newestOrderId(app) > earlierOrders.last() && app.idle(); }));
        const qint64 bought = newestOrderId(app);
        if (!byApp)
            QVERIFY(app.drive([&app] { return shown(app, QStringLiteral("payment-code-area")); }, 0ms));
        const QString message = app.controller().state().message.value_or(QString());
        QVERIFY2(app.controller().state().phase != AddonPurchasePhase::failure, qPrintable(message));
        QVERIFY(app.secrets->entries()
                    .value(storageKeys::pendingPaymentAttempts)
                    .contains(QStringLiteral("\"order_id\":%1").arg(bought)));

        // The code abandoned on the page is paid now: credited and said once, also when its checkout let go of it
        // while a recovery started by the app payment ran.
        const QString said = QStringLiteral("支付已完成，账户权益已更新");
        {
            const qint64 before = standinBalance(app.server, app.userId.toLongLong());
            QVERIFY(standinPayOrder(app.server, abandoned));
            QVERIFY2(app.drive([&] { return app.toasts.contains(said) && app.idle(); }, 5s, 200),
                     qPrintable(app.toasts.join(QLatin1Char('|'))));
            QCOMPARE(app.toasts.count(said), 1);
            QVERIFY(standinBalance(app.server, app.userId.toLongLong()) > before);
            QCOMPARE(app.scope().read(balanceProvider)->state().value,
                     std::optional<qint64>(standinBalance(app.server, app.userId.toLongLong())));
        }

        // Once their orders have lapsed, the codes leave the store at its next reading.
        QTest::keyClick(app.window(), Qt::Key_Escape);
        QVERIFY(app.drive([&app] { return !app.item(QStringLiteral("payment-pay-button")) && app.idle(); }));
        app.clock.advance(PaymentCoordinator::codeOrderLifetime + PaymentCoordinator::codeGrace + 1min);
        QVERIFY(app.drive([&app] { return app.idle(); }));
        auto listing = startRunning(app.scope().read(paymentCoordinatorProvider)->listForAccount(app.userId));
        QVERIFY(app.drive([&] { return listing->done; }));
        const QString left = app.secrets->entries().value(storageKeys::pendingPaymentAttempts);
        for (const qint64 order : earlierOrders)
            QVERIFY2(!left.contains(QStringLiteral("\"order_id\":%1,").arg(order)), qPrintable(left));
        QCOMPARE(app.toasts.count(said), 1);
        // Only the code shown last is followed past the schedule, at most once per 5 s until its order expires;
        // every other order is asked at most the schedule's 62 times.
        QList<qint64> orders = earlierOrders;
        orders << abandoned << bought;
        int followedLonger = 0;
        for (const qint64 order : orders) {
            const int asked = app.count("GET", orderPath(order));
            QVERIFY2(asked <= 62 + 15 * 60 / 5, qPrintable(QString::number(asked)));
            followedLonger += asked > 62 ? 1 : 0;
        }
        QVERIFY(followedLonger <= 1);
    }

    // A shown code is kept for as long as its order can be paid: the expiry an answer of its order names, later or
    // earlier than the 15 minutes assumed at its creation; without one, those 15 minutes.
    void aCodeKeepsTheExpiryItsOrderNames_data() {
        QTest::addColumn<int>("minutes");
        QTest::newRow("named later") << 40;
        QTest::newRow("named earlier") << 6;
        QTest::newRow("none named") << 0;
    }
    void aCodeKeepsTheExpiryItsOrderNames() {
        QFETCH(int, minutes);
        PurchaseApp app;
        StandinCommerceSettings settings;
        settings.now = std::chrono::duration_cast<std::chrono::seconds>(app.clock.now().time_since_epoch()).count();
        settings.namesOrderExpiry = minutes > 0;
        standinSetCommerce(app.server, settings);
        QVERIFY(app.openPage());
        const qint64 orderId = app.payForCode();
        QVERIFY(orderId > 0);
        const auto stored = [&app]() -> std::optional<qint64> {
            const PendingAttemptList list =
                decodePendingAttempts(app.secrets->entries().value(storageKeys::pendingPaymentAttempts));
            if (list.attempts.size() != 1 || !list.attempts[0].expiresAt)
                return std::nullopt;
            return std::chrono::duration_cast<std::chrono::seconds>(list.attempts[0].expiresAt->time_since_epoch())
                .count();
        };
        const qint64 created = *settings.now;
        // At its creation: 15 minutes from the client's time of the prepay.
        const std::optional<qint64> assumed = stored();
        QVERIFY(assumed && *assumed >= created + 15 * 60 && *assumed < created + 16 * 60);
        if (minutes > 0) {
            for (auto& order : app.server.store().table("addonOrders"))
                if (order["id"] == orderId)
                    order["expiresAt"] = created + minutes * 60;
        }
        const int queries = app.count("GET", orderPath(orderId));
        QVERIFY(app.drive([&] { return app.count("GET", orderPath(orderId)) > queries + 1 && app.idle(); }));
        QCOMPARE(stored(), minutes > 0 ? std::optional<qint64>(created + minutes * 60) : assumed);
    }

    // An order query whose answer names a time far outside the calendar is a field error of that answer, not the
    // end of the process: the wait goes on and the next readable answer confirms the payment once.
    void aQueryTimeBeyondTheCalendarIsAFieldError_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<qint64>("value");
        QTest::newRow("pay_time 1e17 s") << QStringLiteral("pay_time") << qint64(100000000000000000);
        QTest::newRow("pay_time 9.2e18 s") << QStringLiteral("pay_time") << std::numeric_limits<qint64>::max();
        QTest::newRow("expired_at 1e17 s") << QStringLiteral("expired_at") << qint64(100000000000000000);
    }
    void aQueryTimeBeyondTheCalendarIsAFieldError() {
        QFETCH(QString, key);
        QFETCH(qint64, value);
        PurchaseApp app;
        QVERIFY(app.openPage());
        const qint64 orderId = app.payForCode();
        QVERIFY(orderId > 0);
        const auto* order = standinOrder(app.server, orderId);
        nlohmann::ordered_json data{{"order_id", orderId},
                                    {"status", 2},
                                    {"order_no", (*order)["orderNo"]},
                                    {"status_text", "已支付"},
                                    {"points", (*order)["points"]},
                                    {"amount", (*order)["amount"]},
                                    {"transaction_no", "T1"},
                                    {"pay_time", 1767225600},
                                    {"expired_at", nullptr}};
        data[key.toStdString()] = value;
        StandinFault far;
        far.jsonBody =
            QByteArray::fromStdString(nlohmann::ordered_json{{"code", 0}, {"message", "ok"}, {"data", data}}.dump());
        const int queriesBefore = app.count("GET", orderPath(orderId));
        app.server.faults().push("GET", orderPath(orderId), far);
        QVERIFY(app.drive([&] { return app.count("GET", orderPath(orderId)) > queriesBefore && app.idle(); }, 1s));
        QCOMPARE(app.controller().state().phase, AddonPurchasePhase::submitting);
        QVERIFY(standinPayOrder(app.server, orderId));
        QVERIFY(app.waitForPhase(AddonPurchasePhase::success));
        QCOMPARE(standinBalance(app.server, app.userId.toLongLong()), 100 + 2000);
    }
};

MZ_TEST(PurchasePageIntegrationTest)
#include "PurchasePageIntegrationTest.moc"
