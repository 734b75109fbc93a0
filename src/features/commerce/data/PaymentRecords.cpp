/*
 * Maps the payment enums to their texts and answers simple questions about payloads and states.
 * The functions are pure and hold no state.
 */
#include "features/commerce/data/PaymentRecords.h"

namespace mz {

QString toString(PaymentTradeType type) {
    return type == PaymentTradeType::app ? QStringLiteral("PaymentTradeType.app")
                                         : QStringLiteral("PaymentTradeType.native");
}

QString wireText(PaymentTradeType type) {
    return type == PaymentTradeType::app ? QStringLiteral("APP") : QStringLiteral("NATIVE");
}

bool isAppPayload(const PaymentPayload& payload) {
    // Tests for the one kind that is no app payload, so an alternative added to the variant counts
    // as an app payload until this line is changed.
    return !std::holds_alternative<NativePaymentPayload>(payload);
}

QString memberName(PaymentSessionStatus status) {
    switch (status) {
    case PaymentSessionStatus::pending:
        return QStringLiteral("pending");
    case PaymentSessionStatus::paid:
        return QStringLiteral("paid");
    case PaymentSessionStatus::closed:
        return QStringLiteral("closed");
    case PaymentSessionStatus::expired:
        return QStringLiteral("expired");
    case PaymentSessionStatus::failed:
        return QStringLiteral("failed");
    // Leaves the switch for the shared return below, which also serves a value outside the enum.
    // There is no default label, so compilers can warn about an enumerator that is not handled.
    case PaymentSessionStatus::unknown:
        break;
    }
    return QStringLiteral("unknown");
}

QString toString(PaymentSessionStatus status) {
    return QStringLiteral("PaymentSessionStatus.") + memberName(status);
}

bool isTerminalFailure(PaymentSessionStatus status) {
    return status == PaymentSessionStatus::closed || status == PaymentSessionStatus::expired ||
           status == PaymentSessionStatus::failed;
}

} // namespace mz
