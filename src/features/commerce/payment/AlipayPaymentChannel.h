#pragma once

#include "features/commerce/payment/PaymentLaunchResult.h"

#include "core/scope/Scope.h"

#include <qcoro/qcorotask.h>

#include <memory>

namespace mz {

class PaymentMethodChannel;

// The Alipay bridge: calls "pay" with the order string and maps its result status to a hint.
class AlipayPaymentChannel {
public:
    virtual ~AlipayPaymentChannel() = default;
    virtual QCoro::Task<AlipaySdkResultHint> pay(QString orderString) = 0;
};

class MethodChannelAlipayPayment final : public AlipayPaymentChannel {
public:
    explicit MethodChannelAlipayPayment(std::shared_ptr<PaymentMethodChannel> channel)
        : m_channel(std::move(channel)) {}
    QCoro::Task<AlipaySdkResultHint> pay(QString orderString) override;

private:
    std::shared_ptr<PaymentMethodChannel> m_channel;
};

extern const Provider<std::shared_ptr<AlipayPaymentChannel>> alipayPaymentChannelProvider;

} // namespace mz
