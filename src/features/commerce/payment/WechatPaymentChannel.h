#pragma once

#include "features/commerce/payment/PaymentLaunchResult.h"

#include "core/scope/Scope.h"

#include <qcoro/qcorotask.h>

#include <memory>

namespace mz {

class PaymentMethodChannel;

// The WeChat Pay bridge: checks the payload, calls "pay" and maps the reply or platform error to a hint.
class WechatPaymentChannel {
public:
    virtual ~WechatPaymentChannel() = default;
    virtual QCoro::Task<WechatSdkResultHint> pay(WechatAppPaymentPayload payload) = 0;
};

class MethodChannelWechatPayment final : public WechatPaymentChannel {
public:
    explicit MethodChannelWechatPayment(std::shared_ptr<PaymentMethodChannel> channel)
        : m_channel(std::move(channel)) {}
    QCoro::Task<WechatSdkResultHint> pay(WechatAppPaymentPayload payload) override;

private:
    std::shared_ptr<PaymentMethodChannel> m_channel;
};

extern const Provider<std::shared_ptr<WechatPaymentChannel>> wechatPaymentChannelProvider;

} // namespace mz
