#pragma once

#include "features/commerce/data/PaymentRecords.h"

#include "core/result/JsonFwd.h"

namespace mz {

// Readers of the add-on package replies (the envelope's data). A bad field is the InvalidResponseFailure
// "Add-on returned invalid <key>"; see each for its own messages.
AddonPackages parseAddonPackages(const Json& list);
// Checks that the answer is the variant asked for ("Add-on prepay returned mismatched variant") and reads its
// payload ("Add-on prepay returned unsupported payload" for a combination without one).
PaymentPrepay parsePaymentPrepay(const Json& data, const AddonPurchaseRequest& request, PaymentTradeType tradeType);
// "Add-on order query returned mismatched order" when it names another order.
AddonOrderStatus parseAddonOrderStatus(const Json& data, qint64 orderId);
// 1 pending, 2 paid, 3 closed, 4 failed, 5 expired, any other number unknown.
PaymentSessionStatus addonOrderStatusFromWire(qint64 status);

} // namespace mz
