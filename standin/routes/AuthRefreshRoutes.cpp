// Token refresh and bearer checks: POST "/api/mobile/auth/refresh" rotates a session's tokens; protected routes
// call standinRequireBearer. The switches (expiry reply form, snake-case refresh reply) live in the store's
// "auth_refresh_settings" table so that each server instance has its own.
#include "AuthRefreshRoutes.h"

#include "StandinEnvelopes.h"
#include "StandinServer.h"

#include <QUuid>

namespace mz {

namespace {

using Json = nlohmann::ordered_json;

constexpr int unauthorizedCode = 401;

// The prefix goes in front of a 36-character UUID, so "at-" gives a 39-character token. The three
// prefixes in use ("at-", "rt-", "expired-") show the kind of token; lookups compare the whole
// string.
std::string newToken(const char* prefix) {
    return (QLatin1String(prefix) + QUuid::createUuid().toString(QUuid::WithoutBraces)).toStdString();
}

Json& tokens(StandinServer& server) {
    return server.store().table("auth_tokens");
}

// The settings are a single row, created with its defaults on first access. Readers and setters
// must both come through here, since either may be the first to touch the table.
Json& authRefreshSettings(StandinServer& server) {
    Json& table = server.store().table("auth_refresh_settings");
    if (table.empty())
        table.push_back(Json{{"expiryReply", "httpStatus"}, {"snakeCase", false}});
    return table[0];
}

// An entry without a "revoked" field counts as live. The object test comes first because value()
// throws on anything that is not an object.
bool isLive(const Json& entry) {
    return entry.is_object() && !entry.value("revoked", false);
}

} // namespace

StandinTokenPair standinIssueTokens(StandinServer& server, qint64 userId) {
    Json entry{
        {"accessToken", newToken("at-")}, {"refreshToken", newToken("rt-")}, {"userId", userId}, {"revoked", false}};
    tokens(server).push_back(entry);
    return {QString::fromStdString(entry["accessToken"].get<std::string>()),
            QString::fromStdString(entry["refreshToken"].get<std::string>())};
}

// The result points into the token table itself, so adding a session can invalidate it. Use it
// before any new token is issued.
Json* standinBearerSession(StandinServer& server, const StandinRequest& request) {
    const QByteArray authorization = request.header("Authorization");
    // The scheme is matched case-sensitively and with its space, 7 characters in all, which is why
    // the token starts at offset 7.
    if (!authorization.startsWith("Bearer "))
        return nullptr;
    const std::string token = authorization.mid(7).trimmed().toStdString();
    if (token.empty())
        return nullptr;
    for (auto& entry : tokens(server)) {
        if (isLive(entry) && entry["accessToken"] == token)
            return &entry;
    }
    return nullptr;
}

StandinResponse standinUnauthorizedReply(StandinServer& server) {
    // Only the HTTP status differs between the two forms; the envelope carries code 401 in both.
    const bool inBody = authRefreshSettings(server)["expiryReply"] == "bodyCode";
    return StandinResponse::json(apiResultFailureBody(unauthorizedCode, QStringLiteral("登录已失效，请重新登录")),
                                 inBody ? 200 : 401);
}

StandinRouter::Handler standinRequireBearer(StandinServer& server, StandinSessionHandler handler) {
    // The returned handler keeps this pointer, so the server must outlive the route.
    StandinServer* srv = &server;
    return [srv, handler = std::move(handler)](const StandinRequest& request) {
        const Json* session = standinBearerSession(*srv, request);
        if (!session)
            return standinUnauthorizedReply(*srv);
        return handler(request, *session);
    };
}

void standinExpireAccessTokens(StandinServer& server) {
    for (auto& entry : tokens(server)) {
        // Revoked entries are left alone. In live ones the refresh token stays as it is, which
        // lets the refresh route still find the entry.
        if (isLive(entry))
            entry["accessToken"] = newToken("expired-");
    }
}

void standinSetExpiryReply(StandinServer& server, StandinExpiryReply reply) {
    authRefreshSettings(server)["expiryReply"] = reply == StandinExpiryReply::bodyCode ? "bodyCode" : "httpStatus";
}

void standinSetSnakeCaseRefreshReply(StandinServer& server, bool snakeCase) {
    authRefreshSettings(server)["snakeCase"] = snakeCase;
}

void registerAuthRefreshRoutes(StandinServer& server) {
    auto& router = server.router();
    StandinServer* srv = &server;

    // No Authorization needed: the refresh token is the credential. Rotates both tokens; the old ones stop working.
    router.post(QStringLiteral("/api/mobile/auth/refresh"), [srv](const StandinRequest& request) {
        const Json body = request.json();
        const auto field = body.is_object() ? body.find("refreshToken") : body.end();
        // The order matters: the iterator is dereferenced only once the body is known to be an
        // object that has the field.
        if (!body.is_object() || field == body.end() || !field->is_string() || field->get<std::string>().empty()) {
            return StandinResponse::json(apiResultFailureBody(400, QStringLiteral("缺少刷新令牌")), 400);
        }
        for (auto& entry : tokens(*srv)) {
            if (!isLive(entry) || entry["refreshToken"] != *field)
                continue;
            // The entry is rewritten in place, so the session keeps its "userId". Sending the old
            // refresh token a second time matches nothing and ends in the 401 below.
            entry["accessToken"] = newToken("at-");
            entry["refreshToken"] = newToken("rt-");
            const bool snake = authRefreshSettings(*srv)["snakeCase"].get<bool>();
            // On success the tokens are the top level of the reply, without the envelope that the
            // failures use.
            return StandinResponse::json(Json{{snake ? "access_token" : "accessToken", entry["accessToken"]},
                                              {snake ? "refresh_token" : "refreshToken", entry["refreshToken"]}});
        }
        return StandinResponse::json(apiResultFailureBody(unauthorizedCode, QStringLiteral("刷新令牌无效")), 401);
    });

    // The stand-in's own protected probe: who the bearer token belongs to.
    router.get(QStringLiteral("/standin/session"),
               standinRequireBearer(server, [](const StandinRequest&, const Json& session) {
                   return StandinResponse::json(apiResultBody(Json{{"userId", session["userId"]}}));
               }));
}

} // namespace mz
