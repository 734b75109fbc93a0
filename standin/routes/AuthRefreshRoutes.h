#pragma once

#include "StandinRouter.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <functional>

namespace mz {

class StandinServer;

// How a request with an expired or unknown bearer token is answered.
enum class StandinExpiryReply {
    // HTTP 401 with the older failure envelope (code 401).
    httpStatus,
    // HTTP 200 whose older envelope carries code 401.
    bodyCode,
};

struct StandinTokenPair {
    QString accessToken;
    QString refreshToken;
};

// Tokens live in the store's "auth_tokens" table, one entry {"accessToken", "refreshToken", "userId", "revoked"} per
// signed-in session, shared with the account routes.

// A new session for the user, as a sign-in makes one.
StandinTokenPair standinIssueTokens(StandinServer& server, qint64 userId);

// The live entry of the request's "Authorization: Bearer <token>" (known, not revoked), or null.
nlohmann::ordered_json* standinBearerSession(StandinServer& server, const StandinRequest& request);

// The answer to a request without a live bearer token, in the form standinSetExpiryReply chose.
StandinResponse standinUnauthorizedReply(StandinServer& server);

// The handler of a protected route: runs `handler` with the bearer token's entry, or answers unauthorized.
using StandinSessionHandler =
    std::function<StandinResponse(const StandinRequest& request, const nlohmann::ordered_json& session)>;
StandinRouter::Handler standinRequireBearer(StandinServer& server, StandinSessionHandler handler);

// Every access token issued so far stops working (each is replaced by one no client holds); the refresh tokens still
// work, so a client gets back in by refreshing.
void standinExpireAccessTokens(StandinServer& server);

void standinSetExpiryReply(StandinServer& server, StandinExpiryReply reply);

// Whether the refresh reply spells its fields "access_token" / "refresh_token" instead of "accessToken" /
// "refreshToken".
void standinSetSnakeCaseRefreshReply(StandinServer& server, bool snakeCase);

} // namespace mz
