// Route of the point quotes: POST "/api/mobile/v2/pricing/quote" prices one operation for the signed-in account.
// The body names "projectId" (left out for a style reference), "pricingTaskKey" (one of the keys the client takes
// from the same header), "scope" (an object with a non-blank "type") and "idempotencyKey". The reply (current
// envelope) echoes the project id and the key and adds the price, the balance, "enough", "canSubmit" and, when the
// quote can be submitted, a point-quote token with its expiry. Needs a live bearer token.
//
// Records: "pricing_settings" (one entry, see StandinPricingSettings), "pricing_quotes" (every issued token).
#include "PricingRoutes.h"

#include "AuthRefreshRoutes.h"
#include "BalanceRoutes.h"
#include "StandinEnvelopes.h"
#include "StandinServer.h"

#include "features/workbench/operations/api/PricingWireKeys.h"

#include <QDateTime>
#include <QUuid>

#include <cstring>

namespace mz {

namespace {

using Json = nlohmann::ordered_json;

Json& pricingSettings(StandinServer& server) {
    Json& table = server.store().table("pricing_settings");
    if (table.empty())
        table.push_back(
            Json{{"expiresAt", nullptr}, {"expiresInSeconds", 600}, {"enough", nullptr}, {"canSubmit", nullptr}});
    return table[0];
}

bool isKnownKey(const std::string& key) {
    for (const char* known : pricingWireKeys::all) {
        if (key == known)
            return true;
    }
    return false;
}

qint64 unitPointsOf(const std::string& key) {
    using namespace pricingWireKeys;
    if (key == scriptGeneration || key == scriptRegeneration)
        return 20;
    if (key == styleReferenceGeneration)
        return 5;
    if (key == storyboardGeneration)
        return 30;
    if (key == storyboardVideo)
        return 50;
    return 8;
}

bool hasNonBlankText(const Json& object, const char* member) {
    return object.is_object() && object.contains(member) && object[member].is_string() &&
           !QString::fromStdString(object[member].get<std::string>()).trimmed().isEmpty();
}

StandinResponse invalid(const QString& message) {
    return StandinResponse::json(businessFailureBody(QStringLiteral("invalid_quote_request"), message), 400);
}

} // namespace

void standinSetPricing(StandinServer& server, const StandinPricingSettings& s) {
    Json& entry = pricingSettings(server);
    entry["expiresAt"] = s.expiresAt ? Json(*s.expiresAt) : Json(nullptr);
    entry["expiresInSeconds"] = s.expiresInSeconds;
    entry["enough"] = s.enough ? Json(*s.enough) : Json(nullptr);
    entry["canSubmit"] = s.canSubmit ? Json(*s.canSubmit) : Json(nullptr);
}

const Json* standinIssuedQuote(StandinServer& server, qint64 userId, const QString& token) {
    for (const auto& quote : server.store().table("pricing_quotes")) {
        if (quote["userId"] == userId && quote["pointQuoteToken"] == token.toStdString())
            return &quote;
    }
    return nullptr;
}

void registerPricingRoutes(StandinServer& server) {
    StandinServer* srv = &server;
    server.router().post(
        QStringLiteral("/api/mobile/v2/pricing/quote"),
        standinRequireBearer(server, [srv](const StandinRequest& request, const Json& session) {
            const qint64 userId = session["userId"].get<qint64>();
            const Json body = request.json();
            if (!hasNonBlankText(body, "pricingTaskKey") || !isKnownKey(body["pricingTaskKey"].get<std::string>()))
                return invalid(QStringLiteral("未知的计费任务"));
            const std::string key = body["pricingTaskKey"].get<std::string>();
            const bool styleReference = key == pricingWireKeys::styleReferenceGeneration;
            if (!hasNonBlankText(body, "idempotencyKey"))
                return invalid(QStringLiteral("缺少幂等键"));
            if (!body.contains("scope") || !hasNonBlankText(body["scope"], "type"))
                return invalid(QStringLiteral("报价范围无效"));
            qint64 projectId = 0;
            if (!styleReference) {
                if (!body.contains("projectId") || !body["projectId"].is_number_integer() ||
                    body["projectId"].get<qint64>() < 1)
                    return invalid(QStringLiteral("项目无效"));
                projectId = body["projectId"].get<qint64>();
            }
            const Json& scope = body["scope"];
            const qint64 contextVersion = scope.contains("projectContextVersion") &&
                                                  scope["projectContextVersion"].is_number_integer() &&
                                                  scope["projectContextVersion"].get<qint64>() >= 1
                                              ? scope["projectContextVersion"].get<qint64>()
                                              : 1;

            const Json& config = pricingSettings(*srv);
            const qint64 unit = unitPointsOf(key);
            const qint64 quantity = 1;
            const qint64 total = unit * quantity;
            const qint64 balance = standinBalance(*srv, userId);
            const bool enough = config["enough"].is_boolean() ? config["enough"].get<bool>() : balance >= total;
            const bool canSubmit = config["canSubmit"].is_boolean() ? config["canSubmit"].get<bool>() : enough;
            Json token = nullptr;
            Json expiresAt = nullptr;
            if (canSubmit) {
                token = (QStringLiteral("pq-") + QUuid::createUuid().toString(QUuid::WithoutBraces)).toStdString();
                expiresAt = config["expiresAt"].is_number_integer()
                                ? config["expiresAt"].get<qint64>()
                                : QDateTime::currentSecsSinceEpoch() + config["expiresInSeconds"].get<qint64>();
                srv->store()
                    .table("pricing_quotes")
                    .push_back(Json{{"userId", userId},
                                    {"projectId", projectId},
                                    {"pricingTaskKey", key},
                                    {"idempotencyKey", body["idempotencyKey"]},
                                    {"pointQuoteToken", token},
                                    {"pointQuoteExpiresAt", expiresAt},
                                    {"totalPoints", total}});
            }
            if (styleReference) {
                return StandinResponse::json(envelopeBody(Json{{"pricingTaskKey", key},
                                                               {"unitPoints", unit},
                                                               {"totalPoints", total},
                                                               {"enough", enough},
                                                               {"canSubmit", canSubmit},
                                                               {"pointQuoteToken", token},
                                                               {"pointQuoteExpiresAt", expiresAt}}));
            }
            Json groups = Json::array();
            groups.push_back(Json{{"name", key}, {"quantity", quantity}, {"unitPoints", unit}, {"totalPoints", total}});
            return StandinResponse::json(envelopeBody(Json{{"projectId", projectId},
                                                           {"pricingTaskKey", key},
                                                           {"contextVersion", contextVersion},
                                                           {"quantity", quantity},
                                                           {"totalPoints", total},
                                                           {"unitPoints", unit},
                                                           {"groups", std::move(groups)},
                                                           {"balance", balance},
                                                           {"enough", enough},
                                                           {"canSubmit", canSubmit},
                                                           {"pointQuoteToken", token},
                                                           {"pointQuoteExpiresAt", expiresAt}}));
        }));
}

} // namespace mz
