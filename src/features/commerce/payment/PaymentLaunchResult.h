#pragma once

#include "features/commerce/data/PaymentRecords.h"

#include "core/scope/Scope.h"

#include <optional>

namespace mz {

enum class PaymentLaunchDisposition { launched, displayRequired, unsupported };
QString toString(PaymentLaunchDisposition disposition);

enum class WechatSdkResultHint { completed, cancelled, failed, unknown, notInstalled, configurationError, duplicate };
QString memberName(WechatSdkResultHint hint);
QString toString(WechatSdkResultHint hint);

enum class AlipaySdkResultHint { completed, processing, cancelled, failed, networkError, duplicate, other, unknown };
QString memberName(AlipaySdkResultHint hint);
QString toString(AlipaySdkResultHint hint);

// What the SDK believes happened; never proof of payment. At most one hint is set.
struct PaymentLaunchResult {
    PaymentLaunchDisposition disposition = PaymentLaunchDisposition::displayRequired;
    std::optional<AlipaySdkResultHint> alipayHint;
    std::optional<WechatSdkResultHint> wechatHint;
    bool operator==(const PaymentLaunchResult&) const = default;
};

// Which providers' app payments the platform takes; both false on desktop, so every purchase is NATIVE.
struct PaymentAppCapabilities {
    bool alipayAppPayment = false;
    bool wechatAppPayment = false;
    bool operator==(const PaymentAppCapabilities&) const = default;
};
// "APP" when the chosen provider's (1 WeChat, 2 Alipay) app payment is available, else "NATIVE".
PaymentTradeType tradeTypeFor(qint64 payType, const PaymentAppCapabilities& capabilities);

extern const Provider<PaymentAppCapabilities> paymentAppCapabilitiesProvider;

} // namespace mz
