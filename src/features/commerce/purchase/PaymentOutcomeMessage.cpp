/*
 * Turns the reason a checkout ended into the text for the user. Each listed reason has a fixed
 * sentence except serviceUnavailable, which looks further into the failure and chooses by its
 * kind. For the other reasons the failure is ignored.
 */
#include "features/commerce/purchase/PaymentOutcomeMessage.h"

namespace mz {

namespace {

QString serviceUnavailableMessage(const std::optional<AppFailure>& failure) {
    if (!failure)
        return QStringLiteral("支付服务暂不可用，请稍后重试");
    // The gate's refusal of a reservation when the pending store is full says so in its own words.
    const QString storeFull = QStringLiteral("待确认订单过多，请稍后查看订单状态");
    // Type and text must both match, because other overloaded failures get the network text below.
    // The literal has to stay equal to the gate's wording, or a full store would read as a network
    // problem.
    if (failure->is<OverloadedFailure>() && failure->message() == storeFull)
        return storeFull;
    switch (failure->kind()) {
    case AppFailureKind::overloaded:
    case AppFailureKind::unavailable:
    case AppFailureKind::network:
        return userFacingMessages::network;
    case AppFailureKind::business:
        return userFacingMessages::business;
    // A second payment while one is unconfirmed reads differently here than the shared conflict text.
    case AppFailureKind::conflict:
        return QStringLiteral("已有支付订单待确认，请勿重复付款");
    case AppFailureKind::forbidden:
        return userFacingMessages::forbidden;
    case AppFailureKind::notFound:
        return userFacingMessages::notFound;
    case AppFailureKind::validation:
        return userFacingMessages::validation;
    case AppFailureKind::unauthorized:
        return userFacingMessages::unauthorized;
    // These kinds are named instead of being left to a default, so a compiler that checks enum
    // switches can point out a kind added later. They all end in the generic text.
    case AppFailureKind::unexpected:
    case AppFailureKind::sessionRevocation:
    case AppFailureKind::storage:
    case AppFailureKind::invalidResponse:
    case AppFailureKind::cancelled:
    case AppFailureKind::server:
        break;
    }
    return userFacingMessages::generic;
}

} // namespace

QString paymentOutcomeMessage(PaymentOutcomeReason reason, const std::optional<AppFailure>& failure) {
    using R = PaymentOutcomeReason;
    switch (reason) {
    case R::serviceUnavailable:
        return serviceUnavailableMessage(failure);
    case R::platformUnsupported:
        return QStringLiteral("当前平台不支持此支付方式");
    case R::launchFailed:
        return QStringLiteral("支付启动异常；如已扣款会自动核对");
    // A failed status query does not tell whether the money was taken, so it reads like a pending
    // confirmation and not like a failed payment.
    case R::backendQueryFailed:
    case R::confirmationPending:
        return QStringLiteral("支付结果仍在确认中，返回应用时将自动核对");
    case R::terminalStatus:
        return QStringLiteral("支付未完成，请重新尝试");
    case R::confirmationTimedOut:
        return QStringLiteral("支付结果确认超时，请稍后重试");
    case R::sdkProcessing:
        return QStringLiteral("支付处理中，返回应用时将自动核对");
    case R::sdkNetworkError:
        return QStringLiteral("支付宝网络异常，支付结果将在返回应用时自动核对");
    case R::sdkDuplicate:
        return QStringLiteral("支付请求已提交，正在确认，请勿重复付款");
    case R::sdkCancelled:
        return QStringLiteral("已取消支付宝付款；如已扣款会自动核对");
    case R::sdkFailed:
        return QStringLiteral("支付宝未完成付款；如已扣款会自动核对");
    case R::sdkOther:
        return QStringLiteral("支付未完成，返回应用时将自动核对");
    case R::wechatConfirmationPending:
        return QStringLiteral("微信支付结果仍在确认中，返回应用时将自动核对");
    case R::wechatProcessing:
        return QStringLiteral("微信支付处理中，返回应用时将自动核对");
    case R::wechatCancelled:
        return QStringLiteral("已取消微信付款；如已扣款会自动核对");
    case R::wechatFailed:
        return QStringLiteral("微信未完成付款；如已扣款会自动核对");
    case R::wechatNotInstalled:
        return QStringLiteral("请先安装微信后重试；订单状态会自动核对");
    case R::wechatConfigurationError:
        return QStringLiteral("微信支付配置异常；订单状态会自动核对");
    case R::wechatDuplicate:
        return QStringLiteral("微信支付请求已提交，正在确认，请勿重复付款");
    }
    // Reached only by a value outside the cases above, such as a reason added without a text.
    return userFacingMessages::generic;
}

} // namespace mz
