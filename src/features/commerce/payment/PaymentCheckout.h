#pragma once

#include "features/commerce/data/PaymentRecords.h"
#include "features/commerce/payment/PaymentLaunchResult.h"
#include "features/commerce/payment/PendingPaymentAttempt.h"

#include "core/result/Result.h"
#include "core/scope/Scope.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace mz {

class PaymentDiagnostics;
class PaymentLauncher;

enum class PaymentOutcomeReason {
    serviceUnavailable,
    platformUnsupported,
    terminalStatus,
    confirmationTimedOut,
    backendQueryFailed,
    launchFailed,
    confirmationPending,
    sdkProcessing,
    sdkNetworkError,
    sdkDuplicate,
    sdkCancelled,
    sdkFailed,
    sdkOther,
    wechatConfirmationPending,
    wechatCancelled,
    wechatFailed,
    wechatProcessing,
    wechatNotInstalled,
    wechatConfigurationError,
    wechatDuplicate,
};
QString toString(PaymentOutcomeReason reason);

// The caller no longer wanted the result, or the account changed.
struct PaymentCheckoutAbandoned {
    bool operator==(const PaymentCheckoutAbandoned&) const = default;
};
struct PaymentCheckoutFailed {
    PaymentOutcomeReason reason = PaymentOutcomeReason::serviceUnavailable;
    std::optional<AppFailure> failure;
    std::optional<PaymentPrepay> prepay;
    bool operator==(const PaymentCheckoutFailed&) const = default;
};
// Not known yet; a recorded attempt stays for the recovery.
struct PaymentCheckoutDeferred {
    PaymentOutcomeReason reason = PaymentOutcomeReason::confirmationPending;
    PaymentPrepay prepay;
    bool operator==(const PaymentCheckoutDeferred&) const = default;
};
// The service confirmed the order as paid.
struct PaymentCheckoutPaid {
    PaymentPrepay prepay;
    std::optional<PendingPaymentAttempt> attempt;
    bool operator==(const PaymentCheckoutPaid&) const = default;
};
using PaymentCheckoutOutcome =
    std::variant<PaymentCheckoutAbandoned, PaymentCheckoutFailed, PaymentCheckoutDeferred, PaymentCheckoutPaid>;
QString toString(const PaymentCheckoutOutcome& outcome);

// Everything one checkout needs, each as a function, so the pipeline holds no state of its own.
struct PaymentCheckoutInputs {
    PaymentCheckoutInputs() {}
    using Attempt = std::optional<PendingPaymentAttempt>;

    PendingPaymentKind kind = PendingPaymentKind::addon;
    std::function<QCoro::Task<Result<PaymentPrepay>>()> createOrder;
    // Records the attempt; a success without one means nothing was recorded.
    std::function<QCoro::Task<Result<Attempt>>(PaymentPrepay prepay)> reserve;
    // The order exists (a NATIVE order's code can be shown from here).
    std::function<void(const PaymentPrepay& prepay)> onPrepay;
    std::shared_ptr<PaymentLauncher> launcher;
    std::function<QCoro::Task<Result<PaymentStatusSnapshot>>(qint64 orderId)> query;
    std::function<QCoro::Task<>(PaymentPrepay prepay, Attempt attempt, PaymentSessionStatus status)> onStatus;
    // Called exactly once, at the end.
    std::function<void(const Attempt& attempt)> release;
    std::function<bool()> shouldStop;
    std::function<bool()> accountChanged;
    std::function<QCoro::Task<>(std::chrono::milliseconds duration)> delay;
    std::chrono::milliseconds baseDelay{2000};
    std::chrono::milliseconds maxDelay{5000};
    int queryLimit = 62;
    std::shared_ptr<const PaymentDiagnostics> diagnostics;
    // Optional: the current time. With it, a code payment that recorded no attempt is followed past the query limit,
    // at the longest wait, until the expiry its order's last answer named: a code scanned late is still seen.
    std::function<TimePoint()> now;
    // Optional: completes when a realtime notice of the order arrived, the wait ended or was stopped.
    std::function<QCoro::Task<>(PaymentPrepay prepay, std::function<bool()> stop)> realtimeWait;
};

// Carries one payment from the prepay to a known outcome. Only an order query that answers paid yields Paid.
// Errors of the caller's own functions escape after the clean-up (release runs exactly once).
QCoro::Task<PaymentCheckoutOutcome> runPaymentCheckout(PaymentCheckoutInputs inputs);

// The schedule: 62 queries, waits from 2 s rising by one second to at most 5 s, each replaceable.
extern const Provider<int> paymentConfirmationQueryLimitProvider;
extern const Provider<std::chrono::milliseconds> paymentConfirmationBaseDelayProvider;
extern const Provider<std::chrono::milliseconds> paymentConfirmationMaxDelayProvider;
using PaymentDelay = std::function<QCoro::Task<>(std::chrono::milliseconds duration)>;
// A plain wait on the root timers.
extern const Provider<PaymentDelay> paymentDelayProvider;

// The confirmation schedule that a purchase and the recovery of stored attempts share, read from the four settings
// above: at most `queryLimit` order queries, with waits from `baseDelay` rising by a second to at most `maxDelay`.
struct PaymentConfirmationSchedule {
    PaymentDelay delay;
    std::chrono::milliseconds baseDelay{2000};
    std::chrono::milliseconds maxDelay{5000};
    int queryLimit = 62;
};
extern const Provider<PaymentConfirmationSchedule> paymentConfirmationScheduleProvider;

} // namespace mz
