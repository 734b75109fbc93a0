#pragma once

#include "features/commerce/payment/PaymentCheckout.h"

#include "core/result/AppFailure.h"

#include <QString>

#include <optional>

namespace mz {

// The text the purchase page shows for how a checkout ended; the failure's own message is never shown.
QString paymentOutcomeMessage(PaymentOutcomeReason reason, const std::optional<AppFailure>& failure = std::nullopt);

} // namespace mz
