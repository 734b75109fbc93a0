/*
 * Sends an order string over the method channel and turns the reply's status text into a hint. The
 * base class's pay runs alipayPayTask with the stored channel; that task checks the input, awaits
 * the host and validates the reply before hintOfStatus sees it. Unusable input or replies become
 * exceptions, not hints.
 */
#include "features/commerce/payment/AlipayPaymentChannel.h"

#include "features/commerce/payment/PaymentMethodChannel.h"

namespace mz {

namespace {

// Matches the exact text, so the caller trims first. A code not listed here becomes other and does
// not throw.
AlipaySdkResultHint hintOfStatus(const QString& status) {
    if (status == QLatin1String("9000"))
        return AlipaySdkResultHint::completed;
    if (status == QLatin1String("8000"))
        return AlipaySdkResultHint::processing;
    if (status == QLatin1String("6004"))
        return AlipaySdkResultHint::unknown;
    if (status == QLatin1String("6002"))
        return AlipaySdkResultHint::networkError;
    if (status == QLatin1String("5000"))
        return AlipaySdkResultHint::duplicate;
    if (status == QLatin1String("6001"))
        return AlipaySdkResultHint::cancelled;
    if (status == QLatin1String("4000"))
        return AlipaySdkResultHint::failed;
    return AlipaySdkResultHint::other;
}

QCoro::Task<AlipaySdkResultHint> alipayPayTask(std::shared_ptr<PaymentMethodChannel> channel, QString orderString) {
    // Checked before the host is called; the exception reaches the caller when it awaits the task.
    if (orderString.trimmed().isEmpty())
        throw FormatException(QStringLiteral("Alipay order string is empty"));
    const QVariantMap arguments{{QStringLiteral("orderString"), orderString}};
    auto call = channel->invokeMethod(QStringLiteral("pay"), arguments);
    const QVariant reply = co_await std::move(call);
    // A reply that is not a map leaves the status empty, so it fails the same check as a map
    // without the key.
    const QVariant status =
        reply.typeId() == QMetaType::QVariantMap ? reply.toMap().value(QStringLiteral("resultStatus")) : QVariant();
    // The status must be a string: a numeric 9000 is refused, while " 9000 " is trimmed and
    // becomes completed.
    if (status.typeId() != QMetaType::QString || status.toString().trimmed().isEmpty())
        throw PaymentPlatformError(QStringLiteral("invalid_result"),
                                   QStringLiteral("Alipay SDK returned an invalid result"));
    co_return hintOfStatus(status.toString().trimmed());
}

} // namespace

AlipayPaymentChannel::AlipayPaymentChannel(std::shared_ptr<PaymentMethodChannel> channel)
    : PaymentAppChannel(std::move(channel), &alipayPayTask) {}

const Provider<std::shared_ptr<AlipayPaymentChannel>> alipayPaymentChannelProvider{
    "alipayPaymentChannelProvider", [](Ref& ref) -> std::shared_ptr<AlipayPaymentChannel> {
        return std::make_shared<AlipayPaymentChannel>(
            ref.watch(paymentBridgeRegistryProvider)->channel(alipayPaymentChannelName));
    }};

} // namespace mz
