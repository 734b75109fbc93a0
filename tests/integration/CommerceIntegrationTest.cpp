#include "support/Running.h"
#include "support/TestSupport.h"

#include "AlipayAppSupport.h"
#include "IntegrationSupport.h"
#include "routes/BalanceRoutes.h"
#include "routes/CommerceRoutes.h"

#include "core/network/ApiClient.h"
#include "core/network/NetworkProviders.h"
#include "core/storage/InMemorySecureStorageBackend.h"
#include "core/storage/StorageKeys.h"
#include "features/account/api/AuthSessionView.h"
#include "features/commerce/api/PendingPaymentRecovery.h"
#include "features/commerce/data/AddonPackageRemoteDataSource.h"
#include "features/commerce/data/AddonPackageRepo.h"
#include "features/commerce/data/OrdersRepo.h"
#include "features/commerce/payment/AlipayPaymentChannel.h"
#include "features/commerce/payment/PaymentCheckout.h"
#include "features/commerce/payment/PaymentCheckoutGate.h"
#include "features/commerce/payment/PaymentCoordinator.h"
#include "features/commerce/payment/PaymentDiagnostics.h"
#include "features/commerce/payment/PaymentLauncher.h"
#include "features/commerce/payment/PaymentMethodChannel.h"
#include "features/commerce/purchase/AddonPurchaseController.h"
#include "features/workbench/operations/pricing/BalanceNotifier.h"

#include <nlohmann/json.hpp>

#include <QVariantMap>

using namespace mz;
using namespace mz::test;
using namespace std::chrono_literals;

namespace {

// Adapts the repository's order answer to the snapshot type the checkout polls with. A failure
// passes through unchanged, and a success is narrowed to its PaymentStatusSnapshot. The shared
// repo is taken by value, so the coroutine keeps it alive while it's suspended.
QCoro::Task<Result<PaymentStatusSnapshot>> querySnapshot(std::shared_ptr<AddonPackageRepo> repo, qint64 orderId) {
    auto querying = repo->querySession(orderId);
    Result<AddonOrderStatus> answered = co_await std::move(querying);
    if (answered.isFailure())
        co_return Result<PaymentStatusSnapshot>(answered.failure());
    co_return Result<PaymentStatusSnapshot>(static_cast<PaymentStatusSnapshot>(answered.value()));
}

// One app purchase of a package through the checkout over the app's own gate, launcher and repository.
PaymentCheckoutInputs appPurchase(SignedInApp& app, qint64 packageId) {
    Scope& scope = app.scope();
    auto repo = scope.read(addonPackageRepoProvider);
    auto gate = scope.read(paymentCheckoutGateProvider);
    // Copied here and captured by value, so the reservation names the user known when the inputs
    // were built, even if app.userId changes later.
    const QString account = app.userId;
    // The second field is the pay type, which goes out as pay_type. The same 2 is passed to
    // tradeTypeFor below, and the two must agree, or the order would carry one method with the
    // trade type of another.
    const AddonPurchaseRequest request{packageId, 2};
    const PaymentTradeType trade = tradeTypeFor(2, scope.read(paymentAppCapabilitiesProvider));
    PaymentCheckoutInputs in;
    // The closures capture shared pointers and values by copy, not the app or the scope reference,
    // so the inputs stay valid after this function returns and while the checkout coroutine is
    // suspended.
    in.createOrder = [repo, request, trade]() { return repo->createSession(request, trade); };
    in.reserve = [gate, account](PaymentPrepay prepay) {
        return gate->reserveAttempt(account, PendingPaymentKind::addon, std::move(prepay));
    };
    in.launcher = scope.read(paymentLauncherProvider);
    in.query = [repo](qint64 orderId) { return querySnapshot(repo, orderId); };
    // The prepay argument is ignored, as the attempt and the status are all that the gate is
    // given. The attempt is moved in, so the closure keeps nothing of it.
    in.onStatus = [gate](PaymentPrepay, PaymentCheckoutInputs::Attempt attempt, PaymentSessionStatus status) {
        return gate->settleAttempt(std::move(attempt), status);
    };
    in.release = [gate](const PaymentCheckoutInputs::Attempt& attempt) { gate->releaseAttempt(attempt); };
    // This and accountChanged answer false throughout, so neither a stop request nor an account
    // change can end the checkout. What is left to decide the outcome is the SDK and the order
    // queries.
    in.shouldStop = [] { return false; };
    in.accountChanged = [] { return false; };
    // The delay and the query limit come from the scope rather than from constants, so overrides
    // that the app was built with also govern this checkout.
    in.delay = scope.read(paymentDelayProvider);
    in.queryLimit = scope.read(paymentConfirmationQueryLimitProvider);
    in.diagnostics = scope.read(paymentDiagnosticsProvider);
    return in;
}

// Reads the persisted text itself, not the gate's view of it, so a test sees what the next run of
// the app would find. A recovery that has let its last attempt go leaves the text [], which is an
// emptied list and not a missing entry.
QString storedAttempts(SignedInApp& app) {
    return app.secrets->entries().value(storageKeys::pendingPaymentAttempts);
}

// Starts the task, pumps the app until it has finished and moves its value out. It waits for one
// task at a time, so a test that needs two in flight calls startRunning itself.
template <class T> T driveTo(SignedInApp& app, QCoro::Task<T> task) {
    auto running = startRunning(std::move(task));
    if (!app.drive([&running] { return running->done; }))
        throw std::runtime_error("the task did not finish");
    // The error has to be looked at before the value: a task that threw has no value to move out.
    // Rethrowing keeps the exception's type, so the test sees the task's own failure.
    if (running->error)
        std::rethrow_exception(running->error);
    return std::move(*running->value);
}

// An app purchase of the package whose SDK screen closes cancelled, after the sign-in's own recovery (nothing
// stored yet) has ended: its deferred outcome, with the attempt stored; none when it went otherwise.
std::optional<PaymentCheckoutDeferred> cancelledAppPurchase(SignedInApp& app, qint64 packageId) {
    // The recovery that a sign-in starts must be over before the purchase stores its attempt. One
    // still running could pick the new attempt up and change what the test finds.
    app.clock.flush();
    if (!app.drive([&app] { return app.idle(); }))
        return std::nullopt;
    // A timeout or an exception in the checkout leaves this function as an exception. The empty
    // result is kept for an app that didn't go idle, another outcome, or an attempt that wasn't
    // stored.
    const auto outcome = driveTo(app, runPaymentCheckout(appPurchase(app, packageId)));
    const auto* deferred = std::get_if<PaymentCheckoutDeferred>(&outcome);
    if (!deferred || !storedAttempts(app).contains(QStringLiteral("\"order_id\":%1").arg(deferred->prepay.orderId)))
        return std::nullopt;
    return *deferred;
}

} // namespace

// Each slot builds its own SignedInApp, so the orders, the balance and the request log start
// afresh and the absolute counts in a test hold for that test alone. Each also drives the app to
// idle at or near its end, so no request is left in flight when the app is destroyed.
class CommerceIntegrationTest : public QObject {
    Q_OBJECT

private slots:
    void thePurchaseCallsSendExactRequests() {
        SignedInApp app;
        auto repo = app.scope().read(addonPackageRepoProvider);
        const auto packages = driveTo(app, repo->getPackages());
        QVERIFY(packages.isSuccess());
        QCOMPARE(packages.value().size(), 4);
        // The last package pins the edge values, zero valid days and an empty remark. The first
        // pins a price in cents, 990.
        QCOMPARE(packages.value().last().validDays, qint64(0));
        QCOMPARE(packages.value().last().remark, QString());
        QCOMPARE(packages.value().first().priceCents, qint64(990));

        const auto prepay = driveTo(app, repo->createSession(AddonPurchaseRequest{2, 2}, PaymentTradeType::native));
        QVERIFY(prepay.isSuccess());
        const auto sent = app.server.requestLog().matching("POST", QStringLiteral("/api/mobile/addon-packages/prepay"));
        QCOMPARE(sent.size(), 1);
        // Compared as bytes and not as parsed JSON, so the key order and the absence of further
        // fields are pinned as well.
        QCOMPARE(sent.first().body, QByteArray("{\"addon_package_id\":2,\"pay_type\":2,\"trade_type\":\"NATIVE\"}"));
        // A UUID written with hyphens has 36 characters, 32 hex digits and 4 hyphens. The length
        // is checked, not the value.
        QCOMPARE(QString::fromUtf8(sent.first().header("X-Idempotency-Key")).size(), 36);
        // get_if gives null when the prepay holds another kind of payload, so the check for null
        // has to come before the code is read.
        const auto* code = std::get_if<NativePaymentPayload>(&prepay.value().payload);
        QVERIFY(code);
        QCOMPARE(code->codeUrl, app.server.baseUrl() + standinPayPath(prepay.value().orderNo));
        QVERIFY(app.console.join(QLatin1Char('\n')).contains(code->codeUrl));

        const qint64 orderId = prepay.value().orderId;
        const auto pending = driveTo(app, repo->querySession(orderId));
        QCOMPARE(pending.value().status, PaymentSessionStatus::pending);
        QVERIFY(pending.value().expiredAt);
        // The first payment is accepted and the second refused, so the order is credited once.
        // With a balance of 500 before, it must be 2500 after both calls, not 4500.
        const qint64 before = standinBalance(app.server, app.userId.toLongLong());
        QVERIFY(standinPayOrder(app.server, orderId));
        QVERIFY(!standinPayOrder(app.server, orderId));
        QCOMPARE(standinBalance(app.server, app.userId.toLongLong()), before + 2000);
        const auto paid = driveTo(app, repo->querySession(orderId));
        QCOMPARE(paid.value().status, PaymentSessionStatus::paid);
        QVERIFY(paid.value().payTime && paid.value().transactionNo);

        auto orders = app.scope().read(ordersRepoProvider);
        // The arguments are the limit and then the page, as the query page=1&limit=10 checked
        // below shows. Swapping them would still compile.
        const auto page = driveTo(app, orders->fetchOrders(10, 1));
        QVERIFY(page.isSuccess());
        QCOMPARE(page.value().list.first().id, orderId);
        QVERIFY(page.value().list.first().payTime);
        const auto listed = app.server.requestLog().matching("GET", QStringLiteral("/api/mobile/user/orders"));
        QCOMPARE(listed.last().query.toString(), QStringLiteral("page=1&limit=10"));
        // Page 0 is refused before a request is made. The failure comes back in the result, and
        // the log still holds the one orders call from above.
        const auto refused = driveTo(app, orders->fetchOrders(10, 0));
        QCOMPARE(refused.failure(),
                 AppFailure(ValidationFailure(QStringLiteral("page must be greater than or equal to 1"))));
        QCOMPARE(app.server.requestLog().matching("GET", QStringLiteral("/api/mobile/user/orders")).size(), 1);

        const auto detail = driveTo(app, orders->fetchOrderDetail(orderId));
        QVERIFY(detail.isSuccess());
        QCOMPARE(detail.value().order.status, qint64(2));
        QVERIFY(!detail.value().invoiceFile);
        // The blanks around the title and the empty last field are deliberate input. The exact
        // body checked below has the title trimmed and no key for the empty field.
        const InvoiceRequest invoice{orderId, InvoiceType::company, QStringLiteral(" 墨舟科技 "),
                                     QStringLiteral("91110000000000000X"), QString()};
        QVERIFY(driveTo(app, orders->submitInvoiceRequest(invoice)).isSuccess());
        // The shell's own requests (the balance, the real-name preload) may come after it on a slow run.
        const auto invoiced =
            app.server.requestLog().matching("POST", QStringLiteral("/api/mobile/user/orders/%1/invoice").arg(orderId));
        QCOMPARE(invoiced.size(), 1);
        QCOMPARE(invoiced.last().body,
                 QByteArray("{\"invoice_type\":2,\"title\":\"墨舟科技\",\"tax_no\":\"91110000000000000X\"}"));
        // One request per order.
        QVERIFY(driveTo(app, orders->submitInvoiceRequest(invoice)).isFailure());
        QVERIFY(app.drive([&app] { return app.idle(); }));
    }

    void aResentPrepayKeyGivesTheSameOrder() {
        SignedInApp app;
        // The key source is replaced with a constant, so both prepay calls carry the same
        // idempotency key and the server has to answer the second with the order of the first. The
        // data source returns a bare PaymentPrepay, not a Result, so a failure would leave driveTo
        // as an exception.
        AddonPackageRemoteDataSource remote(app.scope().read(apiClientProvider),
                                            [] { return QStringLiteral("5b1e0d3c-1111-4222-8333-444455556666"); });
        const PaymentPrepay first = driveTo(app, remote.prepay(AddonPurchaseRequest{1, 1}, PaymentTradeType::native));
        const PaymentPrepay again = driveTo(app, remote.prepay(AddonPurchaseRequest{1, 1}, PaymentTradeType::native));
        QCOMPARE(again.orderId, first.orderId);
        // Package id 0 is refused locally. The prepay count below stays at 2, the two calls sent
        // through the data source.
        const auto refused = driveTo(app, app.scope()
                                              .read(addonPackageRepoProvider)
                                              ->createSession(AddonPurchaseRequest{0, 1}, PaymentTradeType::native));
        QCOMPARE(refused.failure(), AppFailure(ValidationFailure(QStringLiteral("Invalid add-on payment request"))));
        QCOMPARE(app.server.requestLog().matching("POST", QStringLiteral("/api/mobile/addon-packages/prepay")).size(),
                 2);
        QVERIFY(app.drive([&app] { return app.idle(); }));
    }

    void aStoredAppPaymentIsRecoveredOnReturn() {
        SignedInApp app(withAlipayApp());
        const auto deferred = cancelledAppPurchase(app, 3);
        QVERIFY(deferred);
        QCOMPARE(deferred->reason, PaymentOutcomeReason::sdkCancelled);
        const qint64 orderId = deferred->prepay.orderId;
        // A second app payment of the account waits for this one.
        const auto guarded = driveTo(
            app,
            app.scope().read(paymentCheckoutGateProvider)->guardCheckout(app.userId, PendingPaymentKind::addon, true));
        QCOMPARE(guarded.failure(), AppFailure(ConflictFailure(QStringLiteral("已有支付订单待确认，请勿重复付款"))));

        // The phone finishes the payment after the app stopped following it; the app returns to the foreground.
        QVERIFY(standinPayOrder(app.server, orderId));
        const QString account = app.userId;
        const int ordersBefore = app.count("GET", QStringLiteral("/api/mobile/user/orders"));
        QVERIFY(app.drive([&app] { return app.idle(); }));
        // Recording starts only after the app is idle, so toasts from the purchase stay out and
        // the whole list can be compared with the one expected text.
        app.recordToasts();
        auto recovery = app.scope().read(pendingPaymentRecoveryProvider);
        const auto identity = *app.scope().read(sessionIdentityProvider);
        // The recovery yields no value of its own, and then() gives the task a bool to finish
        // with. Both runs are started before the app is driven, so the second meets the first
        // still under way.
        auto first = startRunning(
            recovery->runPendingPaymentRecovery(identity, PaymentDiagnosticSource::resume, [] { return true; })
                .then([] { return true; }));
        // A second trigger meanwhile shares the run and shows no second toast.
        auto second = startRunning(
            recovery->runPendingPaymentRecovery(identity, PaymentDiagnosticSource::startup, [] { return true; })
                .then([] { return true; }));
        QVERIFY(app.drive([&] { return first->done && second->done; }));
        QCOMPARE(storedAttempts(app), QStringLiteral("[]"));
        QCOMPARE(app.toasts, QStringList{QStringLiteral("支付已完成，账户权益已更新")});
        // Two triggers, one refresh: two separate runs would have made it ordersBefore + 2.
        QCOMPARE(app.count("GET", QStringLiteral("/api/mobile/user/orders")), ordersBefore + 1);
        // This count covers the whole test, not just the recovery. It is still 2 after the later
        // run below, which shows that an emptied list leads to no query.
        QCOMPARE(app.count("GET", QStringLiteral("/api/mobile/addon-packages/orders/") + QString::number(orderId)), 2);
        QCOMPARE(app.scope().read(balanceProvider)->state().value,
                 std::optional<qint64>(standinBalance(app.server, account.toLongLong())));
        // A later return to the foreground finds nothing more to confirm.
        auto later = startRunning(
            recovery->runPendingPaymentRecovery(identity, PaymentDiagnosticSource::resume, [] { return true; })
                .then([] { return true; }));
        QVERIFY(app.drive([&] { return later->done; }));
        QCOMPARE(app.toasts.size(), 1);
        QCOMPARE(app.count("GET", QStringLiteral("/api/mobile/addon-packages/orders/") + QString::number(orderId)), 2);
        QVERIFY(app.drive([&app] { return app.idle(); }));
    }

    // Runs the recovery twice over one paid order. An attempt may be let go only once the account
    // data has been refreshed, so the first run, whose orders request fails, has to keep it and
    // stay silent. Dropping the attempt on the paid status alone would break the first half.
    void aRecoveryWhoseRefreshFailsKeepsTheAttemptForTheNextOne() {
        SignedInApp app(withAlipayApp());
        const auto deferred = cancelledAppPurchase(app, 1);
        QVERIFY(deferred);
        const QString attempt = QStringLiteral("\"order_id\":%1").arg(deferred->prepay.orderId);
        QVERIFY(standinPayOrder(app.server, deferred->prepay.orderId));
        QVERIFY(app.drive([&app] { return app.idle(); }));
        app.recordToasts();
        auto recovery = app.scope().read(pendingPaymentRecoveryProvider);
        const auto identity = *app.scope().read(sessionIdentityProvider);
        // Answers whether the run finished, not whether it recovered anything. The stored attempts
        // and the toasts tell that.
        auto recoverOnce = [&]() {
            auto run = startRunning(
                recovery->runPendingPaymentRecovery(identity, PaymentDiagnosticSource::resume, [] { return true; })
                    .then([] { return true; }));
            return app.drive([&] { return run->done; });
        };

        // The orders list cannot be read (past the client's own retries): the refresh is incomplete.
        StandinFault broken;
        broken.status = 500;
        // Queued 10 times to outlast the retries. What is left over has to be cleared before the
        // second run, or that run would fail in the same way.
        app.server.faults().push("GET", QStringLiteral("/api/mobile/user/orders"), broken, 10);
        QVERIFY(recoverOnce());
        QVERIFY(storedAttempts(app).contains(attempt));
        QVERIFY(app.toasts.isEmpty());

        // The next return to the foreground refreshes again and lets the attempt go.
        app.server.faults().clear();
        QVERIFY(recoverOnce());
        QCOMPARE(storedAttempts(app), QStringLiteral("[]"));
        QCOMPARE(app.toasts, QStringList{QStringLiteral("支付已完成，账户权益已更新")});
        QVERIFY(app.drive([&app] { return app.idle(); }));
    }

    void anOrderPendingAtRestartSettlesAfterIt() {
        SignedInApp app(withAlipayApp());
        const auto deferred = cancelledAppPurchase(app, 2);
        QVERIFY(deferred);
        const qint64 orderId = deferred->prepay.orderId;
        const qint64 account = app.userId.toLongLong();
        // The balance is read before the quit, so the 2000 credited while the app is away shows as
        // a difference: 500 before gives 2500 after the restart.
        const qint64 before = standinBalance(app.server, account);

        // The app quits with the payment unconfirmed; the phone pays it meanwhile; the next run finds it.
        app.quit();
        QVERIFY(standinPayOrder(app.server, orderId));
        app.restart();
        app.clock.flush();
        // Idle and the emptied list are waited for together. Idle alone could also hold in a gap
        // before the recovery of the new run has started.
        QVERIFY(app.drive([&app] { return app.idle() && storedAttempts(app) == QLatin1String("[]"); }));
        QCOMPARE(standinBalance(app.server, account), before + 2000);
        QCOMPARE(app.scope().read(balanceProvider)->state().value, std::optional<qint64>(before + 2000));
        // Settled once: a later return to the foreground queries the order no more.
        const int queries =
            app.count("GET", QStringLiteral("/api/mobile/addon-packages/orders/") + QString::number(orderId));
        // The recovery and the identity are read after the restart, so they belong to the run that
        // is now live.
        auto recovery = app.scope().read(pendingPaymentRecoveryProvider);
        const auto identity = *app.scope().read(sessionIdentityProvider);
        auto later = startRunning(
            recovery->runPendingPaymentRecovery(identity, PaymentDiagnosticSource::resume, [] { return true; })
                .then([] { return true; }));
        QVERIFY(app.drive([&] { return later->done; }));
        QCOMPARE(app.count("GET", QStringLiteral("/api/mobile/addon-packages/orders/") + QString::number(orderId)),
                 queries);
        QVERIFY(app.drive([&app] { return app.idle(); }));
    }

    void theControllerChoosesTheTradeTypeByTheMethodsAppPayment() {
        SignedInApp app(withAlipayApp());
        app.clock.flush();
        QVERIFY(app.drive([&app] { return app.idle(); }));
        auto controller = app.scope().read(addonPurchaseControllerProvider);
        // Alipay's app payment is declared: the order goes to its SDK, whose screen closes cancelled.
        auto alipay = startRunning(controller->purchase(AddonPurchaseRequest{1, 2}));
        QVERIFY(app.drive([&] { return alipay->done; }));
        // purchase() answers false whenever the payment isn't confirmed: here for a deferred one,
        // below for a refused second press and for a cancelled one. The phase tells these cases
        // apart.
        QCOMPARE(*alipay->value, false);
        QCOMPARE(controller->state().phase, AddonPurchasePhase::confirmationDeferred);
        QCOMPARE(controller->state().message,
                 std::optional<QString>(QStringLiteral("已取消支付宝付款；如已扣款会自动核对")));
        QVERIFY(controller->state().prepay);
        QCOMPARE(controller->state().prepay->tradeType, PaymentTradeType::app);
        QVERIFY(
            storedAttempts(app).contains(QStringLiteral("\"order_id\":%1").arg(controller->state().prepay->orderId)));
        // WeChat's is not: a NATIVE order with its code, which a second press while it runs does not repeat.
        auto wechat = startRunning(controller->purchase(AddonPurchaseRequest{1, 1}));
        // The wait ends on the prepay and an idle app, not on wechat->done, because the purchase
        // must still be running for the second press and the cancel below.
        QVERIFY(app.drive([&] { return controller->state().prepay && app.idle(); }, 0ms));
        QCOMPARE(controller->state().phase, AddonPurchasePhase::submitting);
        QCOMPARE(controller->state().prepay->tradeType, PaymentTradeType::native);
        // Asks for package 2 while package 1 is still in progress. The check right after the
        // start, with no driving between, shows that the refusal comes at once.
        auto again = startRunning(controller->purchase(AddonPurchaseRequest{2, 1}));
        QVERIFY(again->done);
        QCOMPARE(*again->value, false);
        // The phase changes at once, but the purchase task ends only after the app has been
        // driven. The phase is therefore checked a second time, to show that the ending task
        // doesn't overwrite it.
        controller->cancel();
        QCOMPARE(controller->state().phase, AddonPurchasePhase::cancelled);
        QVERIFY(app.drive([&] { return wechat->done && app.idle(); }));
        QCOMPARE(*wechat->value, false);
        QCOMPARE(controller->state().phase, AddonPurchasePhase::cancelled);
    }

    void aSignInWithNothingStoredQueriesNoOrder() {
        SignedInApp app;
        QVERIFY(app.drive([&app] { return app.idle(); }));
        // Time moves on between two waits for idle, so a query put off by a short delay would also
        // be in the log by the time it's searched.
        app.clock.advance(1s);
        QVERIFY(app.drive([&app] { return app.idle(); }));
        for (const auto& request : app.server.requestLog().entries())
            QVERIFY2(!request.path.startsWith(QLatin1String("/api/mobile/addon-packages/orders/")),
                     qPrintable(request.path));
    }
};

// The .moc include that follows is needed because the Q_OBJECT class is defined in a .cpp file:
// its meta-object code has to be compiled in this unit, or the link fails.
MZ_TEST(CommerceIntegrationTest)
#include "CommerceIntegrationTest.moc"
