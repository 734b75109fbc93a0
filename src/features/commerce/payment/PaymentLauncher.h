#pragma once

#include "features/commerce/payment/PaymentLaunchResult.h"

#include "core/scope/Scope.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace mz {

class WechatPaymentChannel;
class AlipayPaymentChannel;

// Hands a prepared order's payload to whatever takes the money: NATIVE needs only to be displayed; app payloads go
// to their provider's bridge. Payload checks and bridge errors are thrown.
class PaymentLauncher {
public:
    virtual ~PaymentLauncher() = default;
    virtual QCoro::Task<std::optional<PaymentLaunchResult>> launch(PaymentPayload payload) = 0;
};

class BridgePaymentLauncher final : public PaymentLauncher {
public:
    BridgePaymentLauncher(std::shared_ptr<WechatPaymentChannel> wechat, std::shared_ptr<AlipayPaymentChannel> alipay)
        : m_wechat(std::move(wechat)), m_alipay(std::move(alipay)) {}
    QCoro::Task<std::optional<PaymentLaunchResult>> launch(PaymentPayload payload) override;

private:
    std::shared_ptr<WechatPaymentChannel> m_wechat;
    std::shared_ptr<AlipayPaymentChannel> m_alipay;
};

extern const Provider<std::shared_ptr<PaymentLauncher>> paymentLauncherProvider;

} // namespace mz
