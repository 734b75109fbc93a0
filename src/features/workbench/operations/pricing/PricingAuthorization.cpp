/*
 * Decides whether a priced session may be spent and, if not, which message the user sees.
 * confirmPricing() uses a held session while it is fresh and fetches one otherwise; either way the
 * verdict comes from authorizePricingSession(). The fetch path turns exceptions into messages, so
 * a failed fetch reaches the caller as a confirmation without an authorization.
 */
#include "PricingAuthorization.h"

#include "core/result/Exceptions.h"

namespace mz {

bool isStale(const PricingFreshnessPolicy& policy, const PricingOperationSession& session, TimePoint now) {
    return !(now + policy.margin < session.expiresAt());
}

PricingConfirmation authorizePricingSession(const PricingFreshnessPolicy& policy,
                                            const PricingOperationSession& session, TimePoint now) {
    PricingConfirmation confirmation;
    // A short balance is told before freshness: no fresher price of it could be submitted.
    if (!session.quote().enough) {
        confirmation.message = pricingMessages::insufficient;
        confirmation.needsRecharge = true;
        return confirmation;
    }
    if (isStale(policy, session, now)) {
        confirmation.message = pricingMessages::quoteChanged;
        return confirmation;
    }
    // Reached only with enough points and a fresh session; the earlier returns leave the
    // authorization unset.
    confirmation.authorization =
        PricingOperationAuthorization{session.request().task(), session.idempotencyKey(), session.pointQuoteToken()};
    return confirmation;
}

namespace {

QCoro::Task<std::optional<PricingOperationSession>> tryFetch(PricingSessionFetch fetch) {
    // The co_await stays inside the try, so both an exception from calling fetch and one raised
    // while awaiting it end as an empty optional.
    try {
        co_return co_await fetch();
    } catch (...) {
        co_return std::nullopt;
    }
}

PricingConfirmation messageOnly(const QString& message) {
    PricingConfirmation confirmation;
    confirmation.message = message;
    return confirmation;
}

} // namespace

// Parameters are taken by value because the coroutine suspends during the fetch, when a caller's
// references might no longer be valid. The one `now` judges both the held and the fetched session;
// the clock is not read again after the fetch.
QCoro::Task<PricingConfirmation> confirmPricing(PricingFreshnessPolicy policy, TimePoint now, PricingSessionFetch fetch,
                                                std::optional<PricingOperationSession> held) {
    // A fresh held session that is short of points also ends here: it gets the recharge message
    // without a fetch.
    if (held && !isStale(policy, *held, now))
        co_return authorizePricingSession(policy, *held, now);
    const bool refreshing = held.has_value();
    std::optional<PricingOperationSession> fetched = co_await tryFetch(std::move(fetch));
    if (!fetched)
        co_return messageOnly(refreshing ? pricingMessages::refreshFailed : pricingMessages::fetchFailed);
    // A refreshed session short of points is let through, so that authorizePricingSession()
    // answers with the recharge message and flag.
    if (refreshing && fetched->quote().enough && isStale(policy, *fetched, now))
        co_return messageOnly(pricingMessages::quoteChanged);
    co_return authorizePricingSession(policy, *fetched, now);
}

// Keeps an authorization obtained for one task from being used for another; it throws rather than
// returning a verdict, so callers have nothing to check.
void expectPricingAuthorization(const PricingOperationAuthorization& authorization, PricingTask expected) {
    if (authorization.task == expected)
        return;
    throw ArgumentError(QStringLiteral("Pricing authorization task ") + pricingTaskName(authorization.task) +
                        QStringLiteral(" does not match ") + pricingTaskName(expected));
}

} // namespace mz
