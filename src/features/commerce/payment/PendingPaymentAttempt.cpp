/*
 * Names the payment kinds, parses those names back and gives each pending attempt its hashable
 * key.
 */
#include "features/commerce/payment/PendingPaymentAttempt.h"

#include <QHashFunctions>

namespace mz {

QString memberName(PendingPaymentKind) {
    return QStringLiteral("addon");
}

QString toString(PendingPaymentKind kind) {
    return QStringLiteral("PendingPaymentKind.") + memberName(kind);
}

std::optional<PendingPaymentKind> pendingPaymentKindNamed(const QString& name) {
    if (name == QLatin1String("addon"))
        return PendingPaymentKind::addon;
    return std::nullopt;
}

size_t qHash(const PaymentAttemptKey& key, size_t seed) {
    return qHashMulti(seed, key.account, static_cast<int>(key.kind), key.orderId);
}

// Leaves out createdAt, code and expiresAt, so attempts that differ only in those share one key.
PaymentAttemptKey keyOf(const PendingPaymentAttempt& attempt) {
    return {attempt.account, attempt.kind, attempt.orderId};
}

} // namespace mz
