#pragma once

#include "features/commerce/api/PurchaseRefreshers.h"

#include <QString>

namespace mz {

enum class PurchaseRefreshScope { balance, orders, pricing };
QString toString(PurchaseRefreshScope scope);

enum class PurchaseRefreshResult { complete, incomplete };
QString toString(PurchaseRefreshResult result);

struct PurchaseRefreshers {
    PurchaseRefresher balance;
    PurchaseRefresher orders;
    PurchaseRefresher pricing;
};

// Runs the three refreshers one after the other (balance, orders, pricing); a failing one does not stop the next.
// Never throws.
QCoro::Task<PurchaseRefreshResult> refreshAfterPayment(PurchaseRefreshers refreshers);

extern const Provider<PurchaseRefreshers> addonRefreshersProvider;

} // namespace mz
