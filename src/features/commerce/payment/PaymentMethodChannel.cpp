/*
 * Supplies the payment bridge channels of a host that has none. The registry gives out a channel
 * for any name, and the failure appears only when a method on it is awaited.
 */
#include "features/commerce/payment/PaymentMethodChannel.h"

namespace mz {

namespace {
class MissingBridgeChannel final : public PaymentMethodChannel {
public:
    explicit MissingBridgeChannel(QString name) : m_name(std::move(name)) {}
    QCoro::Task<QVariant> invokeMethod(QString method, QVariantMap) override {
        throw MissingPaymentBridgeError(QStringLiteral("No payment bridge on ") + m_name + QStringLiteral(" for ") +
                                        method);
        // Not reached, but the co_return makes this function a coroutine: the exception is stored
        // in the task and rethrown at the caller's co_await instead of escaping from the call
        // itself.
        co_return QVariant();
    }

private:
    QString m_name;
};
} // namespace

QString PaymentPlatformError::toString() const {
    return QStringLiteral("PaymentPlatformError(%1, %2)").arg(m_code, message());
}

QString MissingPaymentBridgeError::toString() const {
    return QStringLiteral("MissingPaymentBridgeError: ") + message();
}

std::shared_ptr<PaymentMethodChannel> PaymentBridgeRegistry::channel(const QString& name) const {
    return std::make_shared<MissingBridgeChannel>(name);
}

const Provider<std::shared_ptr<const PaymentBridgeRegistry>> paymentBridgeRegistryProvider{
    "paymentBridgeRegistryProvider",
    [](Ref&) -> std::shared_ptr<const PaymentBridgeRegistry> { return std::make_shared<PaymentBridgeRegistry>(); }};

} // namespace mz
