#pragma once

#include "features/commerce/api/PendingPaymentRecovery.h"
#include "features/commerce/payment/PendingPaymentAttempt.h"

#include "core/scope/Scope.h"

#include <QString>

#include <memory>
#include <optional>

namespace mz {

class Clock;

enum class PaymentDiagnosticEvent {
    prepayCreated,
    attemptPersisted,
    sdkLaunchStarted,
    sdkReturned,
    serverConfirmationStarted,
    serverConfirmationPaid,
    serverConfirmationDeferred,
    recoveryStarted,
    recoveryPaid,
    recoveryDeferred,
    attemptStorageFailed,
};
QString toString(PaymentDiagnosticEvent event);
// The snake_case name it is recorded under ("prepay_created").
QString recordedName(PaymentDiagnosticEvent event);

// Which query of a schedule it is: the first, one in between, or the last.
enum class PaymentAttemptBucket { first, retry, finalAttempt };
QString toString(PaymentAttemptBucket bucket);
// "first", "retry" or "final".
QString recordedName(PaymentAttemptBucket bucket);
// Query j (from 0) of `limit`.
PaymentAttemptBucket bucketOf(int j, int limit);

// The fields of one event, each recorded only when known. Never an order number, amount, account or payload.
struct PaymentDiagnosticFields {
    PaymentDiagnosticSource source = PaymentDiagnosticSource::checkout;
    std::optional<PendingPaymentKind> kind;
    std::optional<QString> sdkHint;
    std::optional<QString> sdkProvider;
    std::optional<QString> serverStatus;
    std::optional<PaymentAttemptBucket> bucket;
};

// Records payment events as crash-report breadcrumbs of the category "payment"; recording never fails.
class PaymentDiagnostics {
public:
    explicit PaymentDiagnostics(const Clock& clock) : m_clock(&clock) {}
    void record(PaymentDiagnosticEvent event, const PaymentDiagnosticFields& fields) const noexcept;

private:
    const Clock* m_clock;
};

extern const Provider<std::shared_ptr<const PaymentDiagnostics>> paymentDiagnosticsProvider;

} // namespace mz
