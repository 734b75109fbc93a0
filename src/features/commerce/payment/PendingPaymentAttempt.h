#pragma once

#include "core/async/Clock.h"

#include <QString>

#include <optional>

namespace mz {

// What was bought; only add-on packages so far.
enum class PendingPaymentKind { addon };
QString memberName(PendingPaymentKind kind);
QString toString(PendingPaymentKind kind);
std::optional<PendingPaymentKind> pendingPaymentKindNamed(const QString& name);

// An app payment, or a shown payment code, whose outcome the service has not confirmed yet, kept in secure storage
// until it is known.
struct PendingPaymentAttempt {
    // The signed-in user id, trimmed.
    QString account;
    qint64 orderId = 0;
    PendingPaymentKind kind = PendingPaymentKind::addon;
    TimePoint createdAt;
    // A shown code: it holds no purchase back (it may simply have been abandoned), and it leaves the store once its
    // order has lapsed.
    bool code = false;
    std::optional<TimePoint> expiresAt;
    bool operator==(const PendingPaymentAttempt&) const = default;
};

// The key a running checkout follows an attempt by.
struct PaymentAttemptKey {
    QString account;
    PendingPaymentKind kind = PendingPaymentKind::addon;
    qint64 orderId = 0;
    bool operator==(const PaymentAttemptKey&) const = default;
};
size_t qHash(const PaymentAttemptKey& key, size_t seed = 0);
PaymentAttemptKey keyOf(const PendingPaymentAttempt& attempt);

} // namespace mz
