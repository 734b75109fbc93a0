#pragma once

#include "features/commerce/payment/PendingPaymentAttempt.h"

#include "core/scope/Scope.h"

#include <QList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

namespace mz {

class Clock;
class SecureStorage;

// Stored attempts as read: oldest first, and how many stored elements were unreadable and dropped.
struct PendingAttemptList {
    QList<PendingPaymentAttempt> attempts;
    int dropped = 0;
    bool operator==(const PendingAttemptList&) const = default;
};

enum class PendingAttemptAppend { appended, alreadyStored, tooMany };

// The store of unconfirmed app payments and shown codes: one JSON array in secure storage under
// "pending_payment_attempts_v1", always written whole and sorted oldest first. Every read-modify-write runs under one
// lock, so they never interleave. Errors of the platform store are thrown.
class PaymentCoordinator {
public:
    static constexpr int maxStoredAttempts = 20;
    // How long a code's order can be paid when nothing else says so, and how long past that a code stays for the
    // recovery that may be crediting its payment.
    static constexpr std::chrono::minutes codeOrderLifetime{15};
    static constexpr std::chrono::minutes codeGrace{5};

    // Without a clock no code lapses.
    explicit PaymentCoordinator(std::shared_ptr<SecureStorage> storage, const Clock* clock = nullptr);

    // The account's attempts; unreadable elements, and codes past their order's expiry, are dropped from the store
    // on the way.
    QCoro::Task<PendingAttemptList> listForAccount(QString account);
    // An app payment is refused (tooMany) when 20 app payments are stored; codes neither count nor are refused. An
    // equal stored attempt is not added twice.
    QCoro::Task<PendingAttemptAppend> append(PendingPaymentAttempt attempt);
    // False when no attempt of its order was stored (nothing written); a code's is removed whatever expiry it holds.
    QCoro::Task<bool> remove(PendingPaymentAttempt attempt);
    // The stored code of that order takes the expiry its order answered; false when nothing changed.
    QCoro::Task<bool> setCodeExpiry(PaymentAttemptKey key, TimePoint expiresAt);

    struct State;

private:
    std::shared_ptr<State> m_state;
};

// The stored text of attempts, and its reader (for the store and its tests).
QString encodePendingAttempts(const QList<PendingPaymentAttempt>& attempts);
// Accepted attempts (oldest first, duplicates dropped), and how many elements were refused; a text that is not a
// JSON array counts as one refused element.
PendingAttemptList decodePendingAttempts(const QString& text);

extern const Provider<std::shared_ptr<PaymentCoordinator>> paymentCoordinatorProvider;

} // namespace mz
