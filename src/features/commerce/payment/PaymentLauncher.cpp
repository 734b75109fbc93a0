/*
 * Routes a payment payload by its variant alternative and reports how the launch went. A native
 * payload returns at once for display, while an app payload awaits its provider's channel and
 * carries the SDK's hint back. The provider at the end builds the launcher from the two watched
 * channels.
 */
#include "features/commerce/payment/PaymentLauncher.h"

#include "features/commerce/payment/AlipayPaymentChannel.h"
#include "features/commerce/payment/WechatPaymentChannel.h"

namespace mz {

namespace {
// A free coroutine that owns its arguments: the frame keeps both channels and the payload alive
// across the awaits, even if the launcher is destroyed meanwhile. The pointers from get_if point
// into that payload.
QCoro::Task<std::optional<PaymentLaunchResult>> launchTask(std::shared_ptr<WechatPaymentChannel> wechat,
                                                           std::shared_ptr<AlipayPaymentChannel> alipay,
                                                           PaymentPayload payload) {
    PaymentLaunchResult result;
    if (std::holds_alternative<NativePaymentPayload>(payload)) {
        result.disposition = PaymentLaunchDisposition::displayRequired;
        co_return result;
    }
    if (const auto* ali = std::get_if<AlipayAppPaymentPayload>(&payload)) {
        auto paying = alipay->pay(ali->orderString);
        const AlipaySdkResultHint hint = co_await std::move(paying);
        result.disposition = PaymentLaunchDisposition::launched;
        result.alipayHint = hint;
        co_return result;
    }
    if (const auto* wx = std::get_if<WechatAppPaymentPayload>(&payload)) {
        auto paying = wechat->pay(*wx);
        const WechatSdkResultHint hint = co_await std::move(paying);
        // Both hints mean WeChat could not be used at all, so the disposition becomes unsupported;
        // the hint is still passed on to tell the two apart.
        const bool unusable =
            hint == WechatSdkResultHint::notInstalled || hint == WechatSdkResultHint::configurationError;
        result.disposition = unusable ? PaymentLaunchDisposition::unsupported : PaymentLaunchDisposition::launched;
        result.wechatHint = hint;
        co_return result;
    }
    co_return std::nullopt;
}
} // namespace

QCoro::Task<std::optional<PaymentLaunchResult>> BridgePaymentLauncher::launch(PaymentPayload payload) {
    return launchTask(m_wechat, m_alipay, std::move(payload));
}

const Provider<std::shared_ptr<PaymentLauncher>> paymentLauncherProvider{
    "paymentLauncherProvider", [](Ref& ref) -> std::shared_ptr<PaymentLauncher> {
        return std::make_shared<BridgePaymentLauncher>(ref.watch(wechatPaymentChannelProvider),
                                                       ref.watch(alipayPaymentChannelProvider));
    }};

} // namespace mz
