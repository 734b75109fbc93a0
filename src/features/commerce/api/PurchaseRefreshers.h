#pragma once

#include "core/scope/Scope.h"

#include <qcoro/qcorotask.h>

#include <functional>

namespace mz {

// One refresh of the account's data after a payment: completes when done, throws when it failed.
using PurchaseRefresher = std::function<QCoro::Task<>()>;

// The points balance and the pricing quotes belong to the workbench, which commerce does not see: the root scope
// overrides these two (the defaults do nothing). The orders refresher reloads the personal centre's orders.
extern const Provider<PurchaseRefresher> balanceRefresherProvider;
extern const Provider<PurchaseRefresher> pricingRefresherProvider;
extern const Provider<PurchaseRefresher> ordersRefresherProvider;

} // namespace mz
