// Route of the point quotes: POST "/api/mobile/v2/pricing/quote" prices one operation for the signed-in account.
// The body names "projectId" (left out for a style reference), "pricingTaskKey" (one of the keys the client takes
// from the same header), "scope" (an object with a non-blank "type") and "idempotencyKey". The reply (current
// envelope) echoes the project id and the key and adds the price, the balance, "enough", "canSubmit" and, when the
// quote can be submitted, a point-quote token with its expiry. Needs a live bearer token.
//
// The same "idempotencyKey" of an account answers the quote it was first given for (the same token); with another
// request it is refused (409, "idempotency_key_reused").
//
// Records: "pricing_settings" (one entry, see StandinPricingSettings), "pricing_quotes" (every issued token, with
// the submission that used it), "pricing_replies" (every answer by idempotency key).
#include "PricingRoutes.h"

#include "AuthRefreshRoutes.h"
#include "BalanceRoutes.h"
#include "StandinEnvelopes.h"
#include "StandinServer.h"

#include "core/async/Clock.h"

#include "StandinPricingKeys.h"

#include <QDateTime>
#include <QUuid>

#include <cstring>

namespace mz {

namespace {

using Json = nlohmann::ordered_json;

// Prices one operation per request and keeps the tokens that let a later submission be paid for. A
// quote request is validated, looked up among earlier replies by account and idempotency key, and
// only then priced from the settings entry and the balance. Tokens issued by the route or by
// standinIssueQuote land in one table, which standinIssuedQuote reads and standinSpendQuote marks
// as used. The settings entry is made with neutral values on first access, so setting it
// beforehand is optional. Issue and expiry checks take their time from nowOf, which keeps them on
// the same clock.
Json& pricingSettings(StandinServer& server) {
    Json& table = server.store().table("pricing_settings");
    if (table.empty())
        table.push_back(Json{{"expiresAt", nullptr},
                             {"expiresInSeconds", 600},
                             {"enough", nullptr},
                             {"canSubmit", nullptr},
                             {"now", nullptr}});
    return table[0];
}

// Time in Unix seconds from the first source that has one: the "now" setting, the server's clock,
// then the system time. The clock counts milliseconds, hence the division by 1000, which drops the
// fraction: 1999 ms is second 1.
qint64 nowOf(StandinServer& server) {
    const Json& now = pricingSettings(server)["now"];
    if (now.is_number_integer())
        return now.get<qint64>();
    if (const Clock* clock = server.clock())
        return clock->nowMsSinceEpoch() / 1000;
    return QDateTime::currentSecsSinceEpoch();
}

// The comparison is by content, since one side is a std::string. The quote route calls this before
// pricing, so an unknown key never reaches the fallback price of unitPointsOf.
bool isKnownKey(const std::string& key) {
    for (const char* known : standinPricedKeys) {
        if (key == known)
            return true;
    }
    return false;
}

// Fixed price per key. A key without a branch of its own costs 8, so a newly listed key is priced
// without a change here.
qint64 unitPointsOf(const std::string& key) {
    const StandinPricingKeys& keys = standinPricingKeys;
    if (key == keys.scriptGeneration || key == keys.scriptRegeneration)
        return 20;
    if (key == keys.styleReferenceGeneration)
        return 5;
    if (key == keys.storyboardGeneration)
        return 30;
    if (key == keys.storyboardVideo)
        return 50;
    return 8;
}

// The checks run from outside in: operator[] on a const object needs the member to exist, and get
// needs it to be a string. A missing member, a number and a string of spaces all give false.
bool hasNonBlankText(const Json& object, const char* member) {
    return object.is_object() && object.contains(member) && object[member].is_string() &&
           !QString::fromStdString(object[member].get<std::string>()).trimmed().isEmpty();
}

StandinResponse invalid(const QString& message) {
    return StandinResponse::json(businessFailureBody(QStringLiteral("invalid_quote_request"), message), 400);
}

} // namespace

// Replaces the whole entry. An unset option is written as null, so a value forced by an earlier
// call does not linger: after enough = false, a call with default settings goes back to comparing
// balance and total.
void standinSetPricing(StandinServer& server, const StandinPricingSettings& s) {
    Json& entry = pricingSettings(server);
    entry["expiresAt"] = s.expiresAt ? Json(*s.expiresAt) : Json(nullptr);
    entry["expiresInSeconds"] = s.expiresInSeconds;
    entry["enough"] = s.enough ? Json(*s.enough) : Json(nullptr);
    entry["canSubmit"] = s.canSubmit ? Json(*s.canSubmit) : Json(nullptr);
    entry["now"] = s.now ? Json(*s.now) : Json(nullptr);
}

// Finds the quote whether or not it is spent or expired; those checks belong to standinSpendQuote.
// The pointer leads into the table's array, so it must not be kept across an added quote, which
// may move the rows.
const Json* standinIssuedQuote(StandinServer& server, qint64 userId, const QString& token) {
    for (const auto& quote : server.store().table("pricing_quotes")) {
        if (quote["userId"] == userId && quote["pointQuoteToken"] == token.toStdString())
            return &quote;
    }
    return nullptr;
}

// Issues a token even when `enough` is false; the flag is stored, and standinSpendQuote refuses
// such a quote later. Nothing is written to "pricing_replies", so the quote route does not treat
// this idempotency key as answered.
Json standinIssueQuote(StandinServer& server, qint64 userId, qint64 projectId, const QString& pricingTaskKey,
                       const QString& idempotencyKey, qint64 totalPoints, bool enough) {
    const Json& config = pricingSettings(server);
    const std::string token =
        (QStringLiteral("pq-") + QUuid::createUuid().toString(QUuid::WithoutBraces)).toStdString();
    // A fixed expiry wins over the relative one. Without it, a time of 1000 and the default 600
    // seconds give 1600.
    const qint64 expiresAt = config["expiresAt"].is_number_integer()
                                 ? config["expiresAt"].get<qint64>()
                                 : nowOf(server) + config["expiresInSeconds"].get<qint64>();
    server.store()
        .table("pricing_quotes")
        .push_back(Json{{"userId", userId},
                        {"projectId", projectId},
                        {"pricingTaskKey", pricingTaskKey.toStdString()},
                        {"idempotencyKey", idempotencyKey.toStdString()},
                        {"pointQuoteToken", token},
                        {"pointQuoteExpiresAt", expiresAt},
                        {"totalPoints", totalPoints},
                        {"enough", enough},
                        {"usedBy", nullptr}});
    return Json{{"pointQuoteToken", token}, {"pointQuoteExpiresAt", expiresAt}};
}

qint64 standinQuotedPoints(const Json* quote) {
    return quote && (*quote)["totalPoints"].is_number_integer() ? (*quote)["totalPoints"].get<qint64>() : 0;
}

qint64 standinPricingNow(StandinServer& server) {
    return nowOf(server);
}

// Checks and marks a token but takes no points from the balance. The mark is written only after
// every check has passed, so a refused submission leaves the token unspent and can be tried again,
// for example once the balance has grown.
std::optional<QString> standinSpendQuote(StandinServer& server, qint64 userId, const QString& token,
                                         const QString& useKey) {
    Json* quote = nullptr;
    for (auto& entry : server.store().table("pricing_quotes")) {
        if (entry["userId"] == userId && entry["pointQuoteToken"] == token.toStdString())
            quote = &entry;
    }
    // A submission names the quote it spends by the quote's own key.
    if (!quote || (*quote)["idempotencyKey"] != useKey.toStdString())
        return QStringLiteral("POINT_QUOTE_STALE");
    // The use is looked at before expiry and balance. A repeat of an accepted submission therefore
    // still succeeds after the token has expired or the points have been frozen.
    const Json& usedBy = (*quote)["usedBy"];
    if (usedBy.is_string())
        return usedBy == useKey.toStdString() ? std::nullopt : std::optional(QStringLiteral("POINT_QUOTE_STALE"));
    const Json& expiresAt = (*quote)["pointQuoteExpiresAt"];
    // The expiry second itself is already too late: a token expiring at 1600 can be spent at 1599
    // but not at 1600.
    if (!expiresAt.is_number_integer() || expiresAt.get<qint64>() <= nowOf(server))
        return QStringLiteral("POINT_QUOTE_STALE");
    const qint64 total = (*quote)["totalPoints"].is_number_integer() ? (*quote)["totalPoints"].get<qint64>() : 0;
    // Both conditions must hold: the flag stored at issue time, and the balance read now. A quote
    // stored with "enough" false stays refused even if the balance has since risen above the
    // total.
    if ((*quote)["enough"] == false || standinBalance(server, userId) < total)
        return QStringLiteral("POINTS_INSUFFICIENT");
    (*quote)["usedBy"] = useKey.toStdString();
    return std::nullopt;
}

void registerPricingRoutes(StandinServer& server) {
    // The handler runs after this function has returned, so it holds a pointer to the server,
    // which must live as long as the route does.
    StandinServer* srv = &server;
    server.router().post(
        QStringLiteral("/api/mobile/v2/pricing/quote"),
        standinRequireBearer(server, [srv](const StandinRequest& request, const Json& session) {
            const qint64 userId = session["userId"].get<qint64>();
            const Json body = request.json();
            // The order matters: the member must be known to be a non-blank string before it is
            // read as one. Passing this check also proves that the body is an object, which the
            // lookups below rely on.
            if (!hasNonBlankText(body, "pricingTaskKey") || !isKnownKey(body["pricingTaskKey"].get<std::string>()))
                return invalid(QStringLiteral("未知的计费任务"));
            const std::string key = body["pricingTaskKey"].get<std::string>();
            const bool styleReference = key == standinPricingKeys.styleReferenceGeneration;
            if (!hasNonBlankText(body, "idempotencyKey"))
                return invalid(QStringLiteral("缺少幂等键"));
            if (!body.contains("scope") || !hasNonBlankText(body["scope"], "type"))
                return invalid(QStringLiteral("报价范围无效"));
            // A style reference keeps project id 0, and a "projectId" sent with it is ignored. It
            // therefore makes no difference when a repeated request is compared with the first.
            qint64 projectId = 0;
            if (!styleReference) {
                if (!body.contains("projectId") || !body["projectId"].is_number_integer() ||
                    body["projectId"].get<qint64>() < 1)
                    return invalid(QStringLiteral("项目无效"));
                projectId = body["projectId"].get<qint64>();
            }
            // The version is only echoed in the reply and does not affect the price. A missing,
            // non-integer or below 1 value becomes 1.
            const Json& scope = body["scope"];
            const qint64 contextVersion = scope.contains("projectContextVersion") &&
                                                  scope["projectContextVersion"].is_number_integer() &&
                                                  scope["projectContextVersion"].get<qint64>() >= 1
                                              ? scope["projectContextVersion"].get<qint64>()
                                              : 1;

            // The same key answers the quote it was first given for, never a second one; with another request it
            // is refused.
            const Json asked{{"projectId", projectId}, {"pricingTaskKey", key}, {"scope", scope}};
            // Runs before settings and balance are read, so a repeat gets the stored reply
            // unchanged even if either has moved since, and no second token is issued. Requests
            // refused with 400 are not stored, so their key stays free for a corrected request.
            for (const Json& earlier : srv->store().table("pricing_replies")) {
                if (earlier["userId"] != userId || earlier["idempotencyKey"] != body["idempotencyKey"])
                    continue;
                if (earlier["request"] != asked)
                    return StandinResponse::json(businessFailureBody(QStringLiteral("idempotency_key_reused"),
                                                                     QStringLiteral("幂等键已用于其他报价")),
                                                 409);
                return StandinResponse::json(envelopeBody(earlier["reply"]));
            }

            const Json& config = pricingSettings(*srv);
            const qint64 unit = unitPointsOf(key);
            const qint64 quantity = 1;
            const qint64 total = unit * quantity;
            const qint64 balance = standinBalance(*srv, userId);
            // The forced flags are independent. With a balance of 10 and a total of 20, both are
            // false by default and no token is issued. Forcing only "canSubmit" to true issues a
            // token whose quote still says not enough, so spending it answers
            // "POINTS_INSUFFICIENT".
            const bool enough = config["enough"].is_boolean() ? config["enough"].get<bool>() : balance >= total;
            const bool canSubmit = config["canSubmit"].is_boolean() ? config["canSubmit"].get<bool>() : enough;
            // Both stay null in the reply when the quote cannot be submitted; the members are
            // still present.
            Json token = nullptr;
            Json expiresAt = nullptr;
            if (canSubmit) {
                token = (QStringLiteral("pq-") + QUuid::createUuid().toString(QUuid::WithoutBraces)).toStdString();
                expiresAt = config["expiresAt"].is_number_integer()
                                ? config["expiresAt"].get<qint64>()
                                : nowOf(*srv) + config["expiresInSeconds"].get<qint64>();
                // The idempotency key is stored with the token because standinSpendQuote accepts
                // the token only under that same key.
                srv->store()
                    .table("pricing_quotes")
                    .push_back(Json{{"userId", userId},
                                    {"projectId", projectId},
                                    {"pricingTaskKey", key},
                                    {"idempotencyKey", body["idempotencyKey"]},
                                    {"pointQuoteToken", token},
                                    {"pointQuoteExpiresAt", expiresAt},
                                    {"totalPoints", total},
                                    {"enough", enough},
                                    {"usedBy", nullptr}});
            }
            Json reply;
            // A style reference belongs to no project, so its reply leaves out the project id,
            // context version, quantity, groups and balance.
            if (styleReference) {
                reply = Json{{"pricingTaskKey", key},
                             {"unitPoints", unit},
                             {"totalPoints", total},
                             {"enough", enough},
                             {"canSubmit", canSubmit},
                             {"pointQuoteToken", token},
                             {"pointQuoteExpiresAt", expiresAt}};
            } else {
                Json groups = Json::array();
                groups.push_back(
                    Json{{"name", key}, {"quantity", quantity}, {"unitPoints", unit}, {"totalPoints", total}});
                reply =
                    Json{{"projectId", projectId},      {"pricingTaskKey", key},    {"contextVersion", contextVersion},
                         {"quantity", quantity},        {"totalPoints", total},     {"unitPoints", unit},
                         {"groups", std::move(groups)}, {"balance", balance},       {"enough", enough},
                         {"canSubmit", canSubmit},      {"pointQuoteToken", token}, {"pointQuoteExpiresAt", expiresAt}};
                // A single asset image's quote says what it priced (copy, version, asset, slot, asset version).
                if (scope.value("type", std::string()) == "asset_image_single")
                    reply["scope"] = scope;
            }
            // Stored before the reply is moved into the response below; the other way round, an
            // emptied value would be recorded for repeats.
            srv->store()
                .table("pricing_replies")
                .push_back(Json{{"userId", userId},
                                {"idempotencyKey", body["idempotencyKey"]},
                                {"request", asked},
                                {"reply", reply}});
            return StandinResponse::json(envelopeBody(std::move(reply)));
        }));
}

} // namespace mz
