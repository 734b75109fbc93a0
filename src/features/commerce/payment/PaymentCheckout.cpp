/*
 * Runs one payment: creates the order, reserves an attempt, launches the payment and then asks the
 * server until the outcome is known or the schedule ends. runPaymentCheckout wraps checkoutBody so
 * that release follows on success and on error alike. Both share a CheckoutState, which also tells
 * the realtime wait when to stop. SDK results and realtime notices only influence how often and
 * how soon the server is asked; its answer alone decides that an order is paid.
 */
#include "features/commerce/payment/PaymentCheckout.h"

#include "features/commerce/payment/PaymentDiagnostics.h"
#include "features/commerce/payment/PaymentLauncher.h"

#include "core/async/Race.h"
#include "core/async/SharedFuture.h"
#include "core/async/TimerSource.h"
#include "core/scope/PlatformProviders.h"

#include <algorithm>

namespace mz {

namespace {

using Inputs = std::shared_ptr<const PaymentCheckoutInputs>;

// Indexed by the enum's numeric value in toString, so the order must match PaymentOutcomeReason
// exactly: value 3 gives "confirmationTimedOut". A new reason needs its name at the same position.
const char* const reasonNames[] = {
    "serviceUnavailable",
    "platformUnsupported",
    "terminalStatus",
    "confirmationTimedOut",
    "backendQueryFailed",
    "launchFailed",
    "confirmationPending",
    "sdkProcessing",
    "sdkNetworkError",
    "sdkDuplicate",
    "sdkCancelled",
    "sdkFailed",
    "sdkOther",
    "wechatConfirmationPending",
    "wechatCancelled",
    "wechatFailed",
    "wechatProcessing",
    "wechatNotInstalled",
    "wechatConfigurationError",
    "wechatDuplicate",
};

// Held by shared pointer because the realtime wait's stop function may still read it after the
// checkout has returned. The attempt stays empty until a reservation succeeds with one.
struct CheckoutState {
    bool finished = false;
    std::optional<PendingPaymentAttempt> attempt;
};

// A WeChat hint takes precedence over an Alipay one, and only WeChat names its provider. Without a
// launch result both SDK fields keep their defaults.
PaymentDiagnosticFields fieldsOf(const PaymentCheckoutInputs& in, const std::optional<PaymentLaunchResult>& launch) {
    PaymentDiagnosticFields fields;
    fields.source = PaymentDiagnosticSource::checkout;
    fields.kind = in.kind;
    if (launch && launch->wechatHint) {
        fields.sdkHint = memberName(*launch->wechatHint);
        fields.sdkProvider = QStringLiteral("wechat");
    } else if (launch && launch->alipayHint) {
        fields.sdkHint = memberName(*launch->alipayHint);
    }
    return fields;
}

void record(const PaymentCheckoutInputs& in, PaymentDiagnosticEvent event, const PaymentDiagnosticFields& fields) {
    if (in.diagnostics)
        in.diagnostics->record(event, fields);
}

// Decides between the full query schedule and a single query. Unclear Alipay answers such as
// networkError or duplicate still warrant the full schedule; cancelled, failed and other do not.
bool warrantsConfirmation(const std::optional<PaymentLaunchResult>& launch) {
    if (launch && launch->alipayHint) {
        switch (*launch->alipayHint) {
        case AlipaySdkResultHint::cancelled:
        case AlipaySdkResultHint::failed:
        case AlipaySdkResultHint::other:
            return false;
        default:
            return true;
        }
    }
    if (launch && launch->wechatHint)
        return *launch->wechatHint == WechatSdkResultHint::completed ||
               *launch->wechatHint == WechatSdkResultHint::unknown;
    // No hint, as with a code shown on screen, says nothing about the payment, so the server has
    // to be asked repeatedly.
    return true;
}

PaymentOutcomeReason wechatReason(WechatSdkResultHint hint) {
    switch (hint) {
    case WechatSdkResultHint::completed:
        return PaymentOutcomeReason::wechatConfirmationPending;
    case WechatSdkResultHint::cancelled:
        return PaymentOutcomeReason::wechatCancelled;
    case WechatSdkResultHint::failed:
        return PaymentOutcomeReason::wechatFailed;
    case WechatSdkResultHint::unknown:
        return PaymentOutcomeReason::wechatProcessing;
    case WechatSdkResultHint::notInstalled:
        return PaymentOutcomeReason::wechatNotInstalled;
    case WechatSdkResultHint::configurationError:
        return PaymentOutcomeReason::wechatConfigurationError;
    case WechatSdkResultHint::duplicate:
        break;
    }
    return PaymentOutcomeReason::wechatDuplicate;
}

PaymentOutcomeReason alipayReason(std::optional<AlipaySdkResultHint> hint) {
    // A launch without any SDK hint is simply still waiting for confirmation.
    if (!hint)
        return PaymentOutcomeReason::confirmationPending;
    switch (*hint) {
    case AlipaySdkResultHint::completed:
        return PaymentOutcomeReason::confirmationPending;
    case AlipaySdkResultHint::processing:
    case AlipaySdkResultHint::unknown:
        return PaymentOutcomeReason::sdkProcessing;
    case AlipaySdkResultHint::networkError:
        return PaymentOutcomeReason::sdkNetworkError;
    case AlipaySdkResultHint::duplicate:
        return PaymentOutcomeReason::sdkDuplicate;
    case AlipaySdkResultHint::cancelled:
        return PaymentOutcomeReason::sdkCancelled;
    case AlipaySdkResultHint::failed:
        return PaymentOutcomeReason::sdkFailed;
    case AlipaySdkResultHint::other:
        break;
    }
    return PaymentOutcomeReason::sdkOther;
}

// The realtime wait's completion, however it ends, is the signal; its errors are swallowed.
QCoro::Task<bool> realtimeSignal(Inputs in, PaymentPrepay prepay, std::function<bool()> stop) {
    try {
        auto waiting = in->realtimeWait(std::move(prepay), std::move(stop));
        co_await std::move(waiting);
    } catch (...) {
    }
    // The value carries no verdict: a failed wait also gives true and merely brings the next query
    // forward.
    co_return true;
}

QCoro::Task<PaymentCheckoutOutcome> checkoutBody(Inputs in, std::shared_ptr<CheckoutState> state) {
    const PaymentCheckoutAbandoned abandoned;
    auto creating = in->createOrder();
    Result<PaymentPrepay> created = co_await std::move(creating);
    // Tested before the result, so an unwanted checkout ends as abandoned even when creating the
    // order failed.
    if (in->shouldStop())
        co_return abandoned;
    if (created.isFailure()) {
        PaymentCheckoutFailed failed;
        failed.reason = PaymentOutcomeReason::serviceUnavailable;
        failed.failure = created.failure();
        co_return failed;
    }
    const PaymentPrepay prepay = created.value();
    record(*in, PaymentDiagnosticEvent::prepayCreated, fieldsOf(*in, std::nullopt));
    // Runs before the reservation, so a code can be on screen while the attempt is being stored.
    // The handling of a failed reservation below depends on this order.
    if (in->onPrepay)
        in->onPrepay(prepay);

    auto reserving = in->reserve(prepay);
    Result<PaymentCheckoutInputs::Attempt> reserved = co_await std::move(reserving);
    if (in->shouldStop())
        co_return abandoned;
    // A code already on screen can be scanned and paid whatever the store did: ending the checkout would take it
    // away and invite a second order. It is followed here without a record (the failure's diagnostic is recorded);
    // only this checkout can credit it.
    const bool codeShown = std::holds_alternative<NativePaymentPayload>(prepay.payload) && in->onPrepay;
    // Only storage and overloaded failures are tolerated, and only with a shown code. Any other
    // failure, or an app payment, ends here before anything is launched.
    const bool unrecorded = reserved.isFailure() && codeShown &&
                            (reserved.failure().kind() == AppFailureKind::storage ||
                             reserved.failure().kind() == AppFailureKind::overloaded);
    if (reserved.isFailure() && !unrecorded) {
        PaymentCheckoutFailed failed;
        failed.failure = reserved.failure();
        failed.prepay = prepay;
        co_return failed;
    }
    // A successful reservation may itself hold no attempt; later steps then treat it just like the
    // unrecorded case.
    if (!unrecorded)
        state->attempt = reserved.value();

    std::optional<SharedFuture<bool>> signal;
    // Started before the launch, so that a notice arriving while the user is paying is not missed.
    if (in->realtimeWait) {
        // Captures shared pointers by value because the wait can outlast this coroutine. Once
        // finished is set, the function answers true and the wait can end.
        std::function<bool()> stop = [state, in] { return state->finished || in->shouldStop(); };
        auto waiting = realtimeSignal(in, prepay, std::move(stop));
        signal = SharedFuture<bool>::fromTask(std::move(waiting));
    }

    const bool app = isAppPayload(prepay.payload);
    if (app)
        record(*in, PaymentDiagnosticEvent::sdkLaunchStarted, fieldsOf(*in, std::nullopt));
    std::optional<PaymentLaunchResult> launch;
    bool launchFailed = false;
    try {
        auto launching = in->launcher->launch(prepay.payload);
        launch = co_await std::move(launching);
    } catch (...) {
        // A launch that throws does not end the checkout: the server is still asked once, since
        // the exception does not settle the order's state.
        launchFailed = true;
    }
    if (app && launch && (launch->alipayHint || launch->wechatHint))
        record(*in, PaymentDiagnosticEvent::sdkReturned, fieldsOf(*in, launch));
    // After the launch a stop alone is not enough to abandon, because the payment may already have
    // gone through. It reduces the schedule to one query instead.
    if (in->shouldStop() && in->accountChanged())
        co_return abandoned;

    const bool unsupported = launch && launch->disposition == PaymentLaunchDisposition::unsupported;
    // With a recorded attempt an unsupported platform still gets one query, and the checkout is
    // deferred if that settles nothing.
    if (unsupported && !state->attempt) {
        PaymentCheckoutFailed failed;
        failed.reason = PaymentOutcomeReason::platformUnsupported;
        failed.prepay = prepay;
        co_return failed;
    }
    // With the default limit, an Alipay completed hint gives 62 queries, while cancelled gives 1.
    const int queries =
        (in->shouldStop() || launchFailed || unsupported || !warrantsConfirmation(launch)) ? 1 : in->queryLimit;
    // Delays are cut to whole seconds, so 2500 ms counts as 2.
    const qint64 baseSeconds = std::chrono::duration_cast<std::chrono::seconds>(in->baseDelay).count();
    const qint64 maxSeconds = std::chrono::duration_cast<std::chrono::seconds>(in->maxDelay).count();
    bool signalSeen = false;
    std::optional<PaymentSessionStatus> lastStatus;
    // The order can still be paid until its expiry: a shown code is followed until then.
    std::optional<TimePoint> expiresAt;
    // Extends the loop past the planned queries for a code payment, with or without a recorded
    // attempt. Comparing queries with the limit excludes a schedule shortened to one query, unless
    // the limit itself is 1. With 62 queries, j = 62 goes on only while the known expiry lies
    // ahead.
    const auto followsOn = [&](int j) {
        return j >= queries && queries == in->queryLimit && !app && in->now && expiresAt && in->now() < *expiresAt;
    };
    // False when the clock or the expiry is unknown, so missing information never counts as a
    // time-out.
    const auto expired = [&]() { return in->now && expiresAt && in->now() >= *expiresAt; };
    for (int j = 0; j < queries || followsOn(j); ++j) {
        if (in->accountChanged())
            co_return abandoned;
        // Skipped for j = 0, so the one query promised after a stopped launch still runs.
        if (j > 0 && in->shouldStop())
            co_return abandoned;
        if (j > 0) {
            // With the defaults the waits are 2, 3, 4 and then 5 seconds: j = 1 gives 2 + 1 - 1 =
            // 2, and j = 5 gives 6, capped to 5. The 61 waits between 62 queries add up to 299
            // seconds. The inner max keeps the upper bound from falling below zero, which
            // std::clamp requires.
            const qint64 seconds = std::clamp<qint64>(baseSeconds + j - 1, 0, std::max<qint64>(maxSeconds, 0));
            auto waiting = in->delay(std::chrono::seconds(seconds));
            // Once the signal has fired it is left out of the race; being complete, it would win
            // every later one and remove the waits between queries.
            if (!signal || signalSeen) {
                co_await std::move(waiting);
            } else {
                auto racing = race(std::move(waiting), *signal);
                const RaceWinner winner = co_await std::move(racing);
                // The realtime signal came first, so the query below runs at once instead of after
                // the full wait.
                if (winner == RaceWinner::second)
                    signalSeen = true;
            }
            if (in->shouldStop())
                co_return abandoned;
        }
        PaymentDiagnosticFields fields = fieldsOf(*in, launch);
        fields.bucket = bucketOf(j, in->queryLimit);
        record(*in, PaymentDiagnosticEvent::serverConfirmationStarted, fields);
        auto querying = in->query(prepay.orderId);
        Result<PaymentStatusSnapshot> answered = co_await std::move(querying);
        // An answer for the previous account is dropped before onStatus can act on it. A plain
        // stop is not tested here, so an answer already received is still processed.
        if (in->accountChanged())
            co_return abandoned;
        if (answered.isFailure()) {
            // An app payment with a recorded attempt skips this branch: its first failed query
            // defers the checkout at once and leaves the attempt to the recovery.
            if (!state->attempt || !app) {
                // A shown code (or nothing recorded to recover from later): a failed query is one answer not known
                // yet, and only a failed last one ends the checkout.
                if (j < queries - 1 || followsOn(j + 1))
                    continue;
                if (state->attempt) {
                    record(*in, PaymentDiagnosticEvent::serverConfirmationDeferred, fields);
                    co_return PaymentCheckoutDeferred{PaymentOutcomeReason::backendQueryFailed, prepay};
                }
                PaymentCheckoutFailed failed;
                failed.failure = answered.failure();
                failed.prepay = prepay;
                co_return failed;
            }
            record(*in, PaymentDiagnosticEvent::serverConfirmationDeferred, fields);
            co_return PaymentCheckoutDeferred{PaymentOutcomeReason::backendQueryFailed, prepay};
        }
        const PaymentSessionStatus status = answered.value().status;
        lastStatus = status;
        // An answer without an expiry keeps the last known one.
        if (answered.value().expiredAt)
            expiresAt = answered.value().expiredAt;
        // Awaited for every successful answer, paid and terminal ones included, so the caller has
        // handled the status before the outcome is returned.
        auto settling = in->onStatus(prepay, state->attempt, status);
        co_await std::move(settling);
        if (status == PaymentSessionStatus::paid) {
            fields.serverStatus = memberName(status);
            record(*in, PaymentDiagnosticEvent::serverConfirmationPaid, fields);
            co_return PaymentCheckoutPaid{prepay, state->attempt};
        }
        if (isTerminalFailure(status)) {
            PaymentCheckoutFailed failed;
            failed.reason = PaymentOutcomeReason::terminalStatus;
            failed.prepay = prepay;
            co_return failed;
        }
    }
    // A code whose order's expiry has passed can no longer be paid: that is a time-out. Without a known expiry the
    // recorded order stays unconfirmed for the recovery, never a failure.
    if (!state->attempt || (!app && expired())) {
        // Without a recorded attempt there is nothing to recover from later, so running out of
        // queries is a failure even if no expiry is known.
        PaymentCheckoutFailed failed;
        failed.reason = PaymentOutcomeReason::confirmationTimedOut;
        failed.prepay = prepay;
        co_return failed;
    }
    PaymentDiagnosticFields fields = fieldsOf(*in, launch);
    fields.bucket = PaymentAttemptBucket::finalAttempt;
    if (lastStatus)
        fields.serverStatus = memberName(*lastStatus);
    record(*in, PaymentDiagnosticEvent::serverConfirmationDeferred, fields);
    PaymentOutcomeReason reason;
    // The order sets precedence: a failed launch outranks any hint, and a WeChat hint outranks an
    // unsupported disposition.
    if (launchFailed) {
        reason = PaymentOutcomeReason::launchFailed;
    } else if (launch && launch->wechatHint) {
        reason = wechatReason(*launch->wechatHint);
    } else if (unsupported) {
        reason = PaymentOutcomeReason::platformUnsupported;
    } else {
        reason = alipayReason(launch ? launch->alipayHint : std::nullopt);
    }
    co_return PaymentCheckoutDeferred{reason, prepay};
}

// Ends early when the scope that made it goes, so a checkout waiting between its queries does not outlive it.
QCoro::Task<> sleepOn(TimerSource* timers, std::chrono::milliseconds duration, CancelToken lifetime) {
    auto sleeping = timers->sleep(duration, lifetime);
    co_await std::move(sleeping);
}

} // namespace

QString toString(PaymentOutcomeReason reason) {
    return QStringLiteral("PaymentOutcomeReason.") + QLatin1String(reasonNames[static_cast<int>(reason)]);
}

QString toString(const PaymentCheckoutOutcome& outcome) {
    if (std::holds_alternative<PaymentCheckoutAbandoned>(outcome))
        return QStringLiteral("PaymentCheckoutAbandoned");
    if (const auto* failed = std::get_if<PaymentCheckoutFailed>(&outcome))
        return QStringLiteral("PaymentCheckoutFailed(") + toString(failed->reason) + QLatin1Char(')');
    if (const auto* deferred = std::get_if<PaymentCheckoutDeferred>(&outcome))
        return QStringLiteral("PaymentCheckoutDeferred(") + toString(deferred->reason) + QLatin1Char(')');
    return QStringLiteral("PaymentCheckoutPaid(%1)").arg(std::get<PaymentCheckoutPaid>(outcome).prepay.orderId);
}

QCoro::Task<PaymentCheckoutOutcome> runPaymentCheckout(PaymentCheckoutInputs inputs) {
    auto in = std::make_shared<const PaymentCheckoutInputs>(std::move(inputs));
    auto state = std::make_shared<CheckoutState>();
    // The exception is kept rather than handled at once, so that both paths pass through the same
    // clean-up before it is rethrown.
    std::exception_ptr error;
    std::optional<PaymentCheckoutOutcome> outcome;
    try {
        auto body = checkoutBody(in, state);
        outcome = co_await std::move(body);
    } catch (...) {
        error = std::current_exception();
    }
    // Set before release, so a realtime wait that is still running already sees the checkout as
    // over.
    state->finished = true;
    try {
        // Also called when the attempt is empty. An exception from it is swallowed so that it
        // cannot replace the outcome or the original error.
        if (in->release)
            in->release(state->attempt);
    } catch (...) {
    }
    if (error)
        std::rethrow_exception(error);
    // Without an error the body has returned, so the outcome holds a value here.
    co_return std::move(*outcome);
}

const Provider<int> paymentConfirmationQueryLimitProvider{"paymentConfirmationQueryLimitProvider",
                                                          [](Ref&) { return 62; }};
// The checkout uses whole seconds: a base of 500 ms becomes 0, giving waits of 0, 1, 2 seconds and
// so on.
const Provider<std::chrono::milliseconds> paymentConfirmationBaseDelayProvider{
    "paymentConfirmationBaseDelayProvider", [](Ref&) { return std::chrono::milliseconds(2000); }};
const Provider<std::chrono::milliseconds> paymentConfirmationMaxDelayProvider{
    "paymentConfirmationMaxDelayProvider", [](Ref&) { return std::chrono::milliseconds(5000); }};
const Provider<PaymentDelay> paymentDelayProvider{"paymentDelayProvider", [](Ref& ref) -> PaymentDelay {
                                                      TimerSource* timers = ref.watch(timerSourceProvider);
                                                      // One token serves every wait made by this
                                                      // provider's function, so disposing of the scope
                                                      // cancels them all together.
                                                      const CancelToken lifetime = CancelToken::create();
                                                      ref.onDispose([lifetime]() { lifetime.cancel(); });
                                                      return [timers, lifetime](std::chrono::milliseconds duration) {
                                                          return sleepOn(timers, duration, lifetime);
                                                      };
                                                  }};

const Provider<PaymentConfirmationSchedule> paymentConfirmationScheduleProvider{
    "paymentConfirmationScheduleProvider", [](Ref& ref) {
        PaymentConfirmationSchedule schedule;
        schedule.delay = ref.watch(paymentDelayProvider);
        schedule.baseDelay = ref.watch(paymentConfirmationBaseDelayProvider);
        schedule.maxDelay = ref.watch(paymentConfirmationMaxDelayProvider);
        schedule.queryLimit = ref.watch(paymentConfirmationQueryLimitProvider);
        return schedule;
    }};

} // namespace mz
