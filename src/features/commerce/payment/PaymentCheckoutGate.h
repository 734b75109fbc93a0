#pragma once

#include "features/commerce/data/PaymentRecords.h"
#include "features/commerce/payment/PendingPaymentAttempt.h"

#include "core/result/Result.h"
#include "core/scope/Scope.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace mz {

class Clock;
class PaymentCoordinator;
class PaymentDiagnostics;
class PaymentInFlightRegistry;

// Keeps an account from paying twice while an app payment is unconfirmed, records an app payment's attempt before
// it is launched, and marks what a running checkout follows. Failures come back as Results; it never throws.
class PaymentCheckoutGate {
public:
    using Attempt = std::optional<PendingPaymentAttempt>;

    PaymentCheckoutGate(std::shared_ptr<PaymentCoordinator> coordinator,
                        std::shared_ptr<PaymentInFlightRegistry> registry,
                        std::shared_ptr<const PaymentDiagnostics> diagnostics, const Clock& clock);

    // NATIVE payments pass with no key; an app payment holds the account until releaseGuard.
    QCoro::Task<Result<std::optional<QString>>> guardCheckout(std::optional<QString> account, PendingPaymentKind kind,
                                                              bool appPayment);
    void releaseGuard(const std::optional<QString>& key);
    // Stores the attempt of an app payment or of a shown code.
    QCoro::Task<Result<Attempt>> reserveAttempt(std::optional<QString> account, PendingPaymentKind kind,
                                                PaymentPrepay prepay);
    void releaseAttempt(const Attempt& attempt);
    // Drops the stored attempt of an order that ended in a terminal status.
    QCoro::Task<> settleAttempt(Attempt attempt, PaymentSessionStatus status);
    // A shown code's stored attempt takes the expiry its order's answer named (later or earlier than the default).
    QCoro::Task<> noteOrderExpiry(std::optional<QString> account, PendingPaymentKind kind, qint64 orderId,
                                  TimePoint expiresAt);
    // True without an attempt; otherwise whether its removal worked.
    QCoro::Task<bool> clearAttempt(Attempt attempt);

    struct Parts;

private:
    std::shared_ptr<Parts> m_parts;
};

extern const Provider<std::shared_ptr<PaymentCheckoutGate>> paymentCheckoutGateProvider;

} // namespace mz
