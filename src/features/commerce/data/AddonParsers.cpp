/*
 * Turns add-on package JSON into records, refusing a reply at its first bad field instead of
 * filling in defaults. Small field readers check type and range and report through invalid, which
 * names the key. The three parsers combine them, and those for prepay and order query also compare
 * the answer with what was asked, so a reply for another variant or order does not get through.
 */
#include "features/commerce/data/AddonParsers.h"

#include "features/commerce/data/Money.h"

#include "core/network/FieldReaders.h"
#include "core/network/ServiceTime.h"
#include "core/result/AppFailure.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace mz {

namespace {

[[noreturn]] void invalid(std::string_view key) {
    throw InvalidResponseFailure(QStringLiteral("Add-on returned invalid ") +
                                 QString::fromUtf8(key.data(), qsizetype(key.size())));
}

// Reads a whole number of at least `minimum`. A float without a fraction counts too: 12.0 gives
// 12, while 12.5 is refused. An unsigned value above the qint64 range turns negative on conversion
// and fails the minimum, which is 0 or 1 for the callers here.
qint64 whole(const Json& object, std::string_view key, qint64 minimum) {
    const Json& value = jsonField(object, key);
    std::optional<qint64> number;
    if (value.is_number_integer()) {
        number = value.get<qint64>();
    } else if (value.is_number_float()) {
        const double real = value.get<double>();
        // The bound lies just under 2^63, about 9.223e18, so the cast below cannot overflow. The
        // finite test also keeps out infinity, which equals its own truncation.
        if (std::isfinite(real) && std::trunc(real) == real && std::abs(real) < 9.2e18)
            number = static_cast<qint64>(real);
    }
    if (!number || *number < minimum)
        invalid(key);
    return *number;
}

// Numbers are not converted to text, so a numeric "timestamp" is refused. Text is not trimmed, so
// a single space passes.
QString nonEmpty(const Json& object, std::string_view key) {
    const Json& value = jsonField(object, key);
    if (!value.is_string() || value.get_ref<const std::string&>().empty())
        invalid(key);
    return QString::fromStdString(value.get<std::string>());
}

// Only null means absent; an empty string is still an error.
std::optional<QString> optionalNonEmpty(const Json& object, std::string_view key) {
    if (jsonField(object, key).is_null())
        return std::nullopt;
    return nonEmpty(object, key);
}

// Swaps the money parser's detailed message for the common one that names the key. The key must be
// null-terminated, as literals are, because only its data pointer is used for the label.
qint64 cents(const Json& object, std::string_view key) {
    try {
        return parseYuanToCents(jsonField(object, key),
                                QStringLiteral("Add-on field ") + QString::fromUtf8(key.data()));
    } catch (const FormatException&) {
        invalid(key);
    }
}

// Stricter than whole: a float such as 1700000000.0 is refused. Null gives nullopt, but a negative
// number or one that boundedSecondsAsTime cannot represent is an error, not an absent time.
std::optional<TimePoint> optionalSeconds(const Json& object, std::string_view key) {
    if (jsonField(object, key).is_null())
        return std::nullopt;
    const Json& value = jsonField(object, key);
    if (!value.is_number_integer() || value.get<qint64>() < 0)
        invalid(key);
    const std::optional<TimePoint> time = boundedSecondsAsTime(value.get<qint64>());
    if (!time)
        invalid(key);
    return *time;
}

AddonPackage parsePackage(const Json& item) {
    if (!item.is_object())
        throw InvalidResponseFailure(QStringLiteral("Add-on packages returned invalid item"));
    AddonPackage package;
    package.id = whole(item, "id", 1);
    package.name = nonEmpty(item, "name");
    package.points = whole(item, "points", 0);
    package.priceCents = cents(item, "price");
    package.validDays = whole(item, "valid_days", 0);
    const Json& remark = jsonField(item, "remark");
    // The remark may be empty, unlike the name, but null is refused.
    if (!remark.is_string())
        invalid("remark");
    package.remark = QString::fromStdString(remark.get<std::string>());
    return package;
}

} // namespace

AddonPackages parseAddonPackages(const Json& list) {
    AddonPackages packages;
    packages.reserve(qsizetype(list.size()));
    // One bad item throws out of the loop, so the caller gets the full list or none of it.
    for (const Json& item : list)
        packages.append(parsePackage(item));
    return packages;
}

PaymentPrepay parsePaymentPrepay(const Json& data, const AddonPurchaseRequest& request, PaymentTradeType tradeType) {
    const qint64 payType = whole(data, "pay_type", 0);
    const QString trade = nonEmpty(data, "trade_type");
    // Must come before the payload is read, because the branches below choose its fields by these
    // two values.
    if (payType != request.payType || trade != wireText(tradeType))
        throw InvalidResponseFailure(QStringLiteral("Add-on prepay returned mismatched variant"));
    PaymentPrepay prepay;
    prepay.payType = payType;
    prepay.tradeType = tradeType;
    // Native trade is tested first, as it uses a code URL for either pay type; only app payments
    // differ by pay type.
    if (tradeType == PaymentTradeType::native) {
        prepay.payload = NativePaymentPayload{nonEmpty(data, "code_url")};
    } else if (payType == 1) {
        WechatAppPaymentPayload wechat;
        wechat.appId = nonEmpty(data, "appid");
        wechat.partnerId = nonEmpty(data, "partnerid");
        wechat.prepayId = nonEmpty(data, "prepayid");
        wechat.packageValue = nonEmpty(data, "package");
        wechat.nonceStr = nonEmpty(data, "noncestr");
        wechat.timeStamp = nonEmpty(data, "timestamp");
        wechat.sign = nonEmpty(data, "sign");
        prepay.payload = wechat;
    } else if (payType == 2) {
        prepay.payload = AlipayAppPaymentPayload{nonEmpty(data, "order_string")};
    } else {
        // Reached only when the request itself carried a pay type other than 1 or 2, since the
        // answer has already been matched to it.
        throw InvalidResponseFailure(QStringLiteral("Add-on prepay returned unsupported payload"));
    }
    prepay.orderId = whole(data, "order_id", 1);
    prepay.orderNo = nonEmpty(data, "order_no");
    prepay.qrImageUrl = optionalNonEmpty(data, "qr_image_url");
    return prepay;
}

// The realtime pay-result notice lists 5 as failed, whereas here it is expired, so the two
// numberings are not interchangeable.
PaymentSessionStatus addonOrderStatusFromWire(qint64 status) {
    switch (status) {
    case 1:
        return PaymentSessionStatus::pending;
    case 2:
        return PaymentSessionStatus::paid;
    case 3:
        return PaymentSessionStatus::closed;
    case 4:
        return PaymentSessionStatus::failed;
    case 5:
        return PaymentSessionStatus::expired;
    default:
        return PaymentSessionStatus::unknown;
    }
}

AddonOrderStatus parseAddonOrderStatus(const Json& data, qint64 orderId) {
    AddonOrderStatus status;
    status.orderId = whole(data, "order_id", 1);
    // Checked before the other fields, so a reply for another order is reported as such even if
    // the rest of it is malformed.
    if (status.orderId != orderId)
        throw InvalidResponseFailure(QStringLiteral("Add-on order query returned mismatched order"));
    // A number without a mapping, such as 0 or 9, gives unknown and parsing goes on; a negative
    // one is an error.
    status.status = addonOrderStatusFromWire(whole(data, "status", 0));
    status.orderNo = nonEmpty(data, "order_no");
    status.statusText = nonEmpty(data, "status_text");
    status.points = whole(data, "points", 0);
    status.amountCents = cents(data, "amount");
    status.transactionNo = optionalNonEmpty(data, "transaction_no");
    status.payTime = optionalSeconds(data, "pay_time");
    status.expiredAt = optionalSeconds(data, "expired_at");
    return status;
}

} // namespace mz
