#pragma once

#include <nlohmann/json.hpp>

#include <QString>

#include <optional>

namespace mz {

class StandinServer;

// How the quote route answers; every member left unset keeps the plain answer.
struct StandinPricingSettings {
    // The expiry of issued point-quote tokens, in Unix seconds; unset: the real time plus expiresInSeconds.
    std::optional<qint64> expiresAt;
    qint64 expiresInSeconds = 600;
    // Forces the "enough" flag (default: the balance covers the total).
    std::optional<bool> enough;
    // Forces "canSubmit" (default: equal to "enough"); a quote that cannot be submitted carries no token.
    std::optional<bool> canSubmit;
    // The stand-in's time for issuing and checking token expiry, in Unix seconds (unset: the server's clock, else
    // the real time).
    std::optional<qint64> now;
};

void standinSetPricing(StandinServer& server, const StandinPricingSettings& settings);

// The quote issued with that point-quote token to that account ({"userId", "projectId", "pricingTaskKey",
// "idempotencyKey", "pointQuoteToken", "pointQuoteExpiresAt", "totalPoints"}), or null: what a submission checks.
const nlohmann::ordered_json* standinIssuedQuote(StandinServer& server, qint64 userId, const QString& token);
// The points a quote prices (0 for none): what the task it buys freezes from the balance.
qint64 standinQuotedPoints(const nlohmann::ordered_json* quote);

// Issues a point-quote token of `pricingTaskKey` for `totalPoints` to the account (with the settings' expiry and
// clock), recorded like the quote route's; answers {"pointQuoteToken", "pointQuoteExpiresAt"}.
nlohmann::ordered_json standinIssueQuote(StandinServer& server, qint64 userId, qint64 projectId,
                                         const QString& pricingTaskKey, const QString& idempotencyKey,
                                         qint64 totalPoints, bool enough);
// The stand-in's time for quotes, in Unix seconds (the settings' "now" when set).
qint64 standinPricingNow(StandinServer& server);

// Spends the token for one submission named `useKey` (its client mutation id, which must be the quote's own
// idempotency key): a token is good for one
// submission only (the same submission again is accepted), before its expiry, and only while the quote said
// "enough" and the balance still covers it. Answers the business code of a refusal ("POINT_QUOTE_STALE" for an
// unknown, used or expired token, "POINTS_INSUFFICIENT"), or none when the token may be used.
std::optional<QString> standinSpendQuote(StandinServer& server, qint64 userId, const QString& token,
                                         const QString& useKey);

} // namespace mz
