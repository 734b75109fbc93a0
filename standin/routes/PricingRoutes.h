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
};

void standinSetPricing(StandinServer& server, const StandinPricingSettings& settings);

// The quote issued with that point-quote token to that account ({"userId", "projectId", "pricingTaskKey",
// "idempotencyKey", "pointQuoteToken", "pointQuoteExpiresAt", "totalPoints"}), or null: what a submission checks.
const nlohmann::ordered_json* standinIssuedQuote(StandinServer& server, qint64 userId, const QString& token);

} // namespace mz
