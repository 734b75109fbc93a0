/*
 * Turns payment launch outcomes and SDK hints into stable text, and decides between an app payment
 * and a NATIVE one. Each enum is mapped by a switch without a default, so a compiler that checks
 * switches can point out an enumerator that was added but not handled here. The capabilities
 * provider feeds tradeTypeFor, and its default value makes that choice come out as native.
 */
#include "features/commerce/payment/PaymentLaunchResult.h"

namespace mz {

QString toString(PaymentLaunchDisposition disposition) {
    switch (disposition) {
    case PaymentLaunchDisposition::launched:
        return QStringLiteral("PaymentLaunchDisposition.launched");
    case PaymentLaunchDisposition::displayRequired:
        return QStringLiteral("PaymentLaunchDisposition.displayRequired");
    case PaymentLaunchDisposition::unsupported:
        break;
    }
    // Reached by `unsupported` and by a value outside the enumerators, so the function returns a
    // text for every input.
    return QStringLiteral("PaymentLaunchDisposition.unsupported");
}

QString memberName(WechatSdkResultHint hint) {
    switch (hint) {
    case WechatSdkResultHint::completed:
        return QStringLiteral("completed");
    case WechatSdkResultHint::cancelled:
        return QStringLiteral("cancelled");
    case WechatSdkResultHint::failed:
        return QStringLiteral("failed");
    case WechatSdkResultHint::unknown:
        return QStringLiteral("unknown");
    case WechatSdkResultHint::notInstalled:
        return QStringLiteral("notInstalled");
    case WechatSdkResultHint::configurationError:
        return QStringLiteral("configurationError");
    case WechatSdkResultHint::duplicate:
        break;
    }
    return QStringLiteral("duplicate");
}

// Prefixes the bare member name with the type, so `cancelled` becomes
// "WechatSdkResultHint.cancelled"; a rename in memberName changes both texts.
QString toString(WechatSdkResultHint hint) {
    return QStringLiteral("WechatSdkResultHint.") + memberName(hint);
}

QString memberName(AlipaySdkResultHint hint) {
    switch (hint) {
    case AlipaySdkResultHint::completed:
        return QStringLiteral("completed");
    case AlipaySdkResultHint::processing:
        return QStringLiteral("processing");
    case AlipaySdkResultHint::cancelled:
        return QStringLiteral("cancelled");
    case AlipaySdkResultHint::failed:
        return QStringLiteral("failed");
    case AlipaySdkResultHint::networkError:
        return QStringLiteral("networkError");
    case AlipaySdkResultHint::duplicate:
        return QStringLiteral("duplicate");
    case AlipaySdkResultHint::other:
        return QStringLiteral("other");
    case AlipaySdkResultHint::unknown:
        break;
    }
    return QStringLiteral("unknown");
}

QString toString(AlipaySdkResultHint hint) {
    return QStringLiteral("AlipaySdkResultHint.") + memberName(hint);
}

// The provider chosen and the capability must match: payType 1 with only alipayAppPayment set
// gives native, and so does a payType other than 1 or 2, whatever the capabilities say.
PaymentTradeType tradeTypeFor(qint64 payType, const PaymentAppCapabilities& capabilities) {
    if ((payType == 1 && capabilities.wechatAppPayment) || (payType == 2 && capabilities.alipayAppPayment))
        return PaymentTradeType::app;
    return PaymentTradeType::native;
}

// No payment SDK runs on the desktop.
const Provider<PaymentAppCapabilities> paymentAppCapabilitiesProvider{"paymentAppCapabilitiesProvider",
                                                                      [](Ref&) { return PaymentAppCapabilities{}; }};

} // namespace mz
