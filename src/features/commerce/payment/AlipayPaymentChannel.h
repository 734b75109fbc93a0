#pragma once

#include "features/commerce/payment/PaymentAppChannel.h"
#include "features/commerce/payment/PaymentLaunchResult.h"

#include "core/scope/Scope.h"

#include <memory>

namespace mz {

// The Alipay bridge: calls "pay" with the order string and maps its result status to a hint.
class AlipayPaymentChannel : public PaymentAppChannel<QString, AlipaySdkResultHint> {
public:
    explicit AlipayPaymentChannel(std::shared_ptr<PaymentMethodChannel> channel);
};

extern const Provider<std::shared_ptr<AlipayPaymentChannel>> alipayPaymentChannelProvider;

} // namespace mz
