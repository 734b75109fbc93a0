#pragma once

#include "features/commerce/payment/PaymentAppChannel.h"
#include "features/commerce/payment/PaymentLaunchResult.h"

#include "core/scope/Scope.h"

#include <memory>

namespace mz {

// The WeChat Pay bridge: checks the payload, calls "pay" and maps the reply or platform error to a hint.
class WechatPaymentChannel : public PaymentAppChannel<WechatAppPaymentPayload, WechatSdkResultHint> {
public:
    explicit WechatPaymentChannel(std::shared_ptr<PaymentMethodChannel> channel);
};

extern const Provider<std::shared_ptr<WechatPaymentChannel>> wechatPaymentChannelProvider;

} // namespace mz
