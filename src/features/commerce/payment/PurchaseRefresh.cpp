/*
 * Brings account data up to date after a payment by running three refresh functions in turn and
 * folding their results into one. refreshAfterPayment passes each function through runOne, which
 * turns an exception into false, so a failure only changes the final result to incomplete. The
 * providers supply the functions: orders reloads through its notifier, while balance and pricing
 * default to a task that does nothing.
 */
#include "features/commerce/payment/PurchaseRefresh.h"

#include "features/account/api/OrdersNotifier.h"

#include "core/result/Exceptions.h"

namespace mz {

namespace {

QCoro::Task<> nothing() {
    co_return;
}

QCoro::Task<> refreshOrders(std::shared_ptr<OrdersNotifier> orders) {
    auto refreshing = orders->refresh();
    co_await std::move(refreshing);
    const auto state = orders->state();
    // A failure that refresh leaves in the state instead of throwing becomes an exception here;
    // without it runOne would count the failed reload as done.
    if (state.isError())
        throw StateError(QStringLiteral("orders: ") + state.message);
}

// False when it threw.
QCoro::Task<bool> runOne(PurchaseRefresher refresher) {
    try {
        // An empty refresher has nothing to do and counts as done.
        if (!refresher)
            co_return true;
        // refresher is a by-value parameter, so the callable stays alive in the coroutine frame
        // while its task runs.
        auto running = refresher();
        co_await std::move(running);
        co_return true;
    } catch (...) {
    }
    co_return false;
}

} // namespace

QString toString(PurchaseRefreshScope scope) {
    switch (scope) {
    case PurchaseRefreshScope::balance:
        return QStringLiteral("PurchaseRefreshScope.balance");
    case PurchaseRefreshScope::orders:
        return QStringLiteral("PurchaseRefreshScope.orders");
    case PurchaseRefreshScope::pricing:
        break;
    }
    return QStringLiteral("PurchaseRefreshScope.pricing");
}

QString toString(PurchaseRefreshResult result) {
    return result == PurchaseRefreshResult::complete ? QStringLiteral("PurchaseRefreshResult.complete")
                                                     : QStringLiteral("PurchaseRefreshResult.incomplete");
}

QCoro::Task<PurchaseRefreshResult> refreshAfterPayment(PurchaseRefreshers refreshers) {
    auto balance = runOne(refreshers.balance);
    const bool balanceDone = co_await std::move(balance);
    auto orders = runOne(refreshers.orders);
    const bool ordersDone = co_await std::move(orders);
    auto pricing = runOne(refreshers.pricing);
    const bool pricingDone = co_await std::move(pricing);
    co_return balanceDone&& ordersDone&& pricingDone ? PurchaseRefreshResult::complete
                                                     : PurchaseRefreshResult::incomplete;
}

const Provider<PurchaseRefresher> balanceRefresherProvider{"balanceRefresherProvider",
                                                           [](Ref&) -> PurchaseRefresher { return nothing; }};
const Provider<PurchaseRefresher> pricingRefresherProvider{"pricingRefresherProvider",
                                                           [](Ref&) -> PurchaseRefresher { return nothing; }};
const Provider<PurchaseRefresher> ordersRefresherProvider{
    "ordersRefresherProvider", [](Ref& ref) -> PurchaseRefresher {
        Scope* scope = &ref.scope();
        // The notifier is read on each call, not when the provider is built. The scope is a plain
        // pointer and must outlive the returned function.
        return [scope]() { return refreshOrders(scope->read(ordersNotifierProvider)); };
    }};

const Provider<PurchaseRefreshers> addonRefreshersProvider{
    "addonRefreshersProvider", [](Ref& ref) {
        return PurchaseRefreshers{ref.watch(balanceRefresherProvider), ref.watch(ordersRefresherProvider),
                                  ref.watch(pricingRefresherProvider)};
    }};

} // namespace mz
