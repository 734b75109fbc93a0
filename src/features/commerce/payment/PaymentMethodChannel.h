#pragma once

#include "core/result/Exceptions.h"
#include "core/scope/Scope.h"

#include <QString>
#include <QVariant>

#include <qcoro/qcorotask.h>

#include <memory>

namespace mz {

// The prefix of the payment bridges' channel names.
inline const QString paymentChannelPrefix = QStringLiteral("com.mozhou.desktop");
inline const QString wechatPaymentChannelName = paymentChannelPrefix + QStringLiteral("/wechat_payment");
inline const QString alipayPaymentChannelName = paymentChannelPrefix + QStringLiteral("/alipay_payment");

// An error the host's bridge reported, with the code that says why.
class PaymentPlatformError : public Exception {
public:
    PaymentPlatformError(QString code, QString message) : Exception(std::move(message)), m_code(std::move(code)) {}
    const QString& code() const { return m_code; }
    QString toString() const override;

private:
    QString m_code;
};

// No bridge answers on the channel (the host application provides none).
class MissingPaymentBridgeError : public Exception {
public:
    using Exception::Exception;
    QString toString() const override;
};

// A method channel to a payment bridge of the host application: one call, a reply (usually a map), or a
// PaymentPlatformError.
class PaymentMethodChannel {
public:
    virtual ~PaymentMethodChannel() = default;
    virtual QCoro::Task<QVariant> invokeMethod(QString method, QVariantMap arguments) = 0;
};

// The channels of the host, by name. The program itself registers none: on this platform every channel answers
// with MissingPaymentBridgeError.
class PaymentBridgeRegistry {
public:
    virtual ~PaymentBridgeRegistry() = default;
    virtual std::shared_ptr<PaymentMethodChannel> channel(const QString& name) const;
};

extern const Provider<std::shared_ptr<const PaymentBridgeRegistry>> paymentBridgeRegistryProvider;

} // namespace mz
