#pragma once

#include "core/async/Clock.h"

#include <QList>
#include <QString>

#include <optional>
#include <variant>

namespace mz {

// One package of points of the catalogue.
struct AddonPackage {
    qint64 id = 0;
    QString name;
    qint64 points = 0;
    qint64 priceCents = 0;
    // 0: valid without limit.
    qint64 validDays = 0;
    QString remark;
    bool operator==(const AddonPackage&) const = default;
};
using AddonPackages = QList<AddonPackage>;

// What the purchase page asks to buy; payType 1 WeChat Pay, 2 Alipay.
struct AddonPurchaseRequest {
    qint64 packageId = 0;
    qint64 payType = 0;
    bool operator==(const AddonPurchaseRequest&) const = default;
};

// "APP": the provider's SDK on this device takes the payment; "NATIVE": a link shown as a QR code.
enum class PaymentTradeType { app, native };
QString toString(PaymentTradeType type);
QString wireText(PaymentTradeType type);

struct NativePaymentPayload {
    QString codeUrl;
    bool operator==(const NativePaymentPayload&) const = default;
};
struct WechatAppPaymentPayload {
    QString appId;
    QString partnerId;
    QString prepayId;
    QString packageValue;
    QString nonceStr;
    QString timeStamp;
    QString sign;
    bool operator==(const WechatAppPaymentPayload&) const = default;
};
struct AlipayAppPaymentPayload {
    QString orderString;
    bool operator==(const AlipayAppPaymentPayload&) const = default;
};
using PaymentPayload = std::variant<NativePaymentPayload, WechatAppPaymentPayload, AlipayAppPaymentPayload>;
// A WeChat or Alipay app payload (one the SDK takes).
bool isAppPayload(const PaymentPayload& payload);

// The order a prepay opened, waiting for payment.
struct PaymentPrepay {
    qint64 orderId = 0;
    qint64 payType = 0;
    QString orderNo;
    PaymentTradeType tradeType = PaymentTradeType::native;
    PaymentPayload payload;
    std::optional<QString> qrImageUrl;
    bool operator==(const PaymentPrepay&) const = default;
};

// Only paid is a success; closed, expired and failed are final failures; pending and unknown are not known yet.
enum class PaymentSessionStatus { pending, paid, closed, expired, failed, unknown };
QString toString(PaymentSessionStatus status);
// The value name ("paid").
QString memberName(PaymentSessionStatus status);
bool isTerminalFailure(PaymentSessionStatus status);

struct PaymentStatusSnapshot {
    PaymentSessionStatus status = PaymentSessionStatus::unknown;
    QString statusText;
    std::optional<QString> transactionNo;
    std::optional<TimePoint> payTime;
    std::optional<TimePoint> expiredAt;
    bool operator==(const PaymentStatusSnapshot&) const = default;
};

// The order query's answer.
struct AddonOrderStatus : PaymentStatusSnapshot {
    qint64 orderId = 0;
    qint64 points = 0;
    qint64 amountCents = 0;
    QString orderNo;
    bool operator==(const AddonOrderStatus&) const = default;
};

} // namespace mz
