#pragma once

#include "IntegrationSupport.h"

#include "features/commerce/payment/PaymentLaunchResult.h"
#include "features/commerce/payment/PaymentMethodChannel.h"

#include <qcoro/qcorotask.h>

#include <QVariantMap>

#include <memory>

namespace mz::test {

// The Alipay bridge of a platform that has one: its SDK screen closes with "cancelled".
class CancellingAlipay final : public PaymentMethodChannel {
public:
    QCoro::Task<QVariant> invokeMethod(QString, QVariantMap) override {
        co_return QVariantMap{{QStringLiteral("resultStatus"), QStringLiteral("6001")}};
    }
};
class AlipayBridge final : public PaymentBridgeRegistry {
public:
    std::shared_ptr<PaymentMethodChannel> channel(const QString& name) const override {
        if (name == alipayPaymentChannelName)
            return std::make_shared<CancellingAlipay>();
        return PaymentBridgeRegistry::channel(name);
    }
};

// Alipay pays through its app; WeChat still shows a code.
inline SignedInApp::Options withAlipayApp() {
    SignedInApp::Options options;
    options.overrides.push_back(paymentAppCapabilitiesProvider.overrideWithValue(PaymentAppCapabilities{true, false}));
    options.overrides.push_back(paymentBridgeRegistryProvider.overrideWithValue(
        std::shared_ptr<const PaymentBridgeRegistry>(std::make_shared<AlipayBridge>())));
    return options;
}

} // namespace mz::test
