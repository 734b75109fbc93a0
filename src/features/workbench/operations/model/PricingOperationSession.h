#pragma once

#include "features/workbench/operations/model/PricingOperationRequest.h"

#include "core/async/Clock.h"

#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace mz {

// The price of a session as the screens show it.
struct PricingQuote {
    PricingTask task = PricingTask::scriptGeneration;
    QString zeroText = QStringLiteral("0");
    PricingTask billingTask = PricingTask::scriptGeneration;
    QString unitPointsText;
    qint64 quantity = 0;
    QString totalPointsText;
    QString payablePointsText;
    QString unit = QStringLiteral("points");
    qint64 balance = 0;
    bool enough = false;

    bool operator==(const PricingQuote&) const = default;
    QString toString() const;
};

// A priced operation ready to be confirmed. Construction checks, in order: a non-blank idempotency key (field
// "idempotencyKey"), a non-blank token (field "pointQuoteToken") unless the quote says the balance is not enough (such
// a session authorizes nothing), the quote's task equal to the request's ("Quote task must match its request"). Key and
// token are stored trimmed and are credentials: never printed.
class PricingOperationSession {
public:
    PricingOperationSession(PricingOperationRequest request, PricingQuote quote, QString idempotencyKey,
                            QString pointQuoteToken, TimePoint expiresAt);

    const PricingOperationRequest& request() const { return m_request; }
    const PricingQuote& quote() const { return m_quote; }
    const QString& idempotencyKey() const { return m_idempotencyKey; }
    const QString& pointQuoteToken() const { return m_pointQuoteToken; }
    TimePoint expiresAt() const { return m_expiresAt; }

    bool operator==(const PricingOperationSession&) const = default;
    QString toString() const;

private:
    PricingOperationRequest m_request;
    PricingQuote m_quote;
    QString m_idempotencyKey;
    QString m_pointQuoteToken;
    TimePoint m_expiresAt;
};

// What became of the submission a run's authorization was handed to, shared by every copy of that authorization:
// marked sent before its first request goes out (the token may be spent from then on), and unsettled while no
// answer told what it bought (the same key must be asked again).
struct PricingSubmissionTrace {
    bool sent = false;
    bool unsettled = false;
};

// What a paid submission carries. Key and token are credentials: never printed.
struct PricingOperationAuthorization {
    PricingTask task = PricingTask::scriptGeneration;
    QString idempotencyKey;
    QString pointQuoteToken;
    // Set by the run that hands the authorization on; not part of what the authorization is.
    std::shared_ptr<PricingSubmissionTrace> trace;

    bool operator==(const PricingOperationAuthorization& other) const {
        return task == other.task && idempotencyKey == other.idempotencyKey && pointQuoteToken == other.pointQuoteToken;
    }
    QString toString() const;
};

// The outcome of confirming a price: exactly one of authorization and message.
struct PricingConfirmation {
    std::optional<PricingOperationAuthorization> authorization;
    std::optional<QString> message;
    bool needsRecharge = false;

    bool operator==(const PricingConfirmation&) const = default;
    QString toString() const;
};

// How long before its expiry a session stops being usable.
struct PricingFreshnessPolicy {
    // User-declared so that a default argument of a coroutine API is no aggregate.
    PricingFreshnessPolicy() {}
    explicit PricingFreshnessPolicy(std::chrono::microseconds margin) : margin(margin) {}
    std::chrono::microseconds margin{30'000'000};
    bool operator==(const PricingFreshnessPolicy&) const = default;
};

} // namespace mz
