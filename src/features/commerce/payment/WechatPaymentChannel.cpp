/*
 * Sends a WeChat payment request over a platform method channel and turns the answer into a result
 * hint. wechatPayTask, handed to the base class, first checks the payload and then calls "pay"; a
 * normal reply goes through hintOfReply and a PaymentPlatformError through hintOfCode. A malformed
 * payload is thrown as a FormatException before the channel is touched, so callers must be ready
 * for an exception as well as a hint.
 */
#include "features/commerce/payment/WechatPaymentChannel.h"

#include "features/commerce/payment/PaymentMethodChannel.h"

#include <QRegularExpression>

namespace mz {

namespace {

void checkPayload(const WechatAppPaymentPayload& payload) {
    for (const QString* field : {&payload.appId, &payload.partnerId, &payload.prepayId, &payload.nonceStr,
                                 &payload.timeStamp, &payload.sign}) {
        // Trimming first makes a field of only spaces count as missing.
        if (field->trimmed().isEmpty())
            throw FormatException(QStringLiteral("WeChat payment payload is incomplete"));
    }
    if (payload.packageValue != QLatin1String("Sign=WXPay"))
        throw FormatException(QStringLiteral("WeChat package value is invalid"));
    // Exactly ten digits with no leading zero: 1700000000 passes, while the same moment in
    // milliseconds, 1700000000000, has thirteen digits and is refused.
    static const QRegularExpression seconds(QStringLiteral("^[1-9][0-9]{9}$"));
    if (!seconds.match(payload.timeStamp).hasMatch())
        throw FormatException(QStringLiteral("WeChat timestamp must use seconds"));
}

WechatSdkResultHint hintOfCode(const QString& code) {
    if (code == QLatin1String("wechat_not_installed"))
        return WechatSdkResultHint::notInstalled;
    if (code == QLatin1String("configuration_error"))
        return WechatSdkResultHint::configurationError;
    if (code == QLatin1String("payment_in_progress"))
        return WechatSdkResultHint::duplicate;
    // Reported as unknown rather than failed, because losing the activity does not tell whether
    // the payment went through.
    if (code == QLatin1String("activity_destroyed"))
        return WechatSdkResultHint::unknown;
    // Any other code ends here, including the "invalid_result" that hintOfReply raises.
    return WechatSdkResultHint::failed;
}

// The status of a usable reply; a PaymentPlatformError "invalid_result" for one without a status.
WechatSdkResultHint hintOfReply(const QVariant& reply) {
    // A reply that is not a map, or a map without sdkStatus, gives an empty status and takes the
    // same error path.
    const QString status = reply.typeId() == QMetaType::QVariantMap
                               ? reply.toMap().value(QStringLiteral("sdkStatus")).toString()
                               : QString();
    if (status.isEmpty())
        throw PaymentPlatformError(QStringLiteral("invalid_result"),
                                   QStringLiteral("WeChat SDK returned an invalid result"));
    if (status == QLatin1String("completed"))
        return WechatSdkResultHint::completed;
    if (status == QLatin1String("cancelled"))
        return WechatSdkResultHint::cancelled;
    if (status == QLatin1String("failed"))
        return WechatSdkResultHint::failed;
    if (status == QLatin1String("unknown"))
        return WechatSdkResultHint::unknown;
    throw FormatException(QStringLiteral("WeChat SDK returned an unsupported status"));
}

QCoro::Task<WechatSdkResultHint> wechatPayTask(std::shared_ptr<PaymentMethodChannel> channel,
                                               WechatAppPaymentPayload payload) {
    checkPayload(payload);
    const QVariantMap arguments{
        {QStringLiteral("appId"), payload.appId},       {QStringLiteral("partnerId"), payload.partnerId},
        {QStringLiteral("prepayId"), payload.prepayId}, {QStringLiteral("packageValue"), payload.packageValue},
        {QStringLiteral("nonceStr"), payload.nonceStr}, {QStringLiteral("timeStamp"), payload.timeStamp},
        {QStringLiteral("sign"), payload.sign}};
    // The payload check stays outside the try, so a bad payload reaches the caller as an
    // exception. hintOfReply runs inside it: its error for a missing status is caught below and
    // becomes failed.
    try {
        auto call = channel->invokeMethod(QStringLiteral("pay"), arguments);
        const QVariant reply = co_await std::move(call);
        co_return hintOfReply(reply);
    } catch (const PaymentPlatformError& error) {
        co_return hintOfCode(error.code());
    }
}

} // namespace

WechatPaymentChannel::WechatPaymentChannel(std::shared_ptr<PaymentMethodChannel> channel)
    : PaymentAppChannel(std::move(channel), &wechatPayTask) {}

const Provider<std::shared_ptr<WechatPaymentChannel>> wechatPaymentChannelProvider{
    "wechatPaymentChannelProvider", [](Ref& ref) -> std::shared_ptr<WechatPaymentChannel> {
        return std::make_shared<WechatPaymentChannel>(
            ref.watch(paymentBridgeRegistryProvider)->channel(wechatPaymentChannelName));
    }};

} // namespace mz
