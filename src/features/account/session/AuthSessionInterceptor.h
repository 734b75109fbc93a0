#pragma once

#include "features/account/session/AuthSessionSnapshot.h"

#include "core/network/HttpInterceptor.h"
#include "core/scope/Scope.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace mz {

class AuthSessionStore;
class TokenRefreshClient;

// Gives up on a session the request layer can no longer authenticate (the root scope passes the authentication
// controller's session expiry). The answer is ignored.
using SessionExpiryCallback = std::function<QCoro::Task<bool>(AuthSessionSnapshot snapshot)>;

// The authentication stage of the API's client. Each request belongs to the session that was current when it was
// first sent: it is stamped with that snapshot and its bearer token, and nothing is delivered for it once the
// session is no longer current (the stale-session error). An authentication failure (HTTP 401, or a reply whose
// "code" is 401) refreshes the access token once, shared by every request of the session, and sends the request
// once more; when that fails authentication too, the session is expired. Any other failure of that re-send (5xx,
// time-out, connection) goes to the caller as it is and leaves the refreshed session alone.
//
// While the store has no usable session (quarantined, or after a revocation whose write failed) a request goes out
// anonymously: no snapshot, no bearer token, and no stale-session check, so the sign-in that makes the store usable
// again can reach the service. Only a request whose snapshot was current when it was sent can become stale.
class AuthSessionInterceptor final : public HttpInterceptor {
public:
    // Text of the stale-session error (an HttpError of kind cancel whose cause is a
    // TokenRefreshSessionChangedException).
    static inline const QString staleSessionMessage =
        QStringLiteral("Request belongs to a stale authentication session");
    // Request attribute (bool): the request carries its own credentials and is none of this stage's business: no
    // session, no bearer token of the store, no stale-session check, no refresh, no expiry. Sign-out sends its
    // request this way, after the local revocation, with the old session's token.
    static inline const QString ownCredentialsKey = QStringLiteral("authOwnCredentials");

    // Without `onExpire`, expiring revokes the session through the refresh client.
    AuthSessionInterceptor(std::shared_ptr<AuthSessionStore> store, std::weak_ptr<HttpClient> client,
                           std::shared_ptr<TokenRefreshClient> refreshClient, SessionExpiryCallback onExpire = {});

    QCoro::Task<InterceptorStep> onRequest(std::shared_ptr<HttpRequest> request) override;
    QCoro::Task<InterceptorStep> onResponse(std::shared_ptr<HttpRequest> request, HttpResponse response) override;
    QCoro::Task<InterceptorStep> onError(std::shared_ptr<HttpRequest> request, HttpError error) override;

    static HttpError staleSessionError(std::shared_ptr<const HttpRequest> request);
    // Whether the error is the stale-session error.
    static bool isStaleSessionError(const HttpError& error);

private:
    struct Outcome;

    bool isCurrent(const AuthSessionSnapshot& snapshot) const;
    QCoro::Task<Outcome> refreshAndResend(std::shared_ptr<HttpRequest> request, AuthSessionSnapshot snapshot);
    QCoro::Task<> expire(AuthSessionSnapshot snapshot);

    std::shared_ptr<AuthSessionStore> m_store;
    std::weak_ptr<HttpClient> m_client;
    std::shared_ptr<TokenRefreshClient> m_refreshClient;
    SessionExpiryCallback m_onExpire;
};

// The stage for createHttpClient: an AuthSessionInterceptor on the client it is added to.
HttpInterceptorFactory authSessionInterceptorFactory(std::shared_ptr<AuthSessionStore> store,
                                                     std::shared_ptr<TokenRefreshClient> refreshClient,
                                                     SessionExpiryCallback onExpire = {});

// Makes the session-expiry callback inside the root scope.
using SessionExpiryCallbackFactory = std::function<SessionExpiryCallback(Ref& ref)>;

// The override of apiAuthInterceptorProvider that gives the API client's authentication stage (over the scope's
// session store and refresh client, as by default) a session-expiry callback; without a callback factory, expiry
// revokes through the refresh client.
Override apiAuthSessionInterceptorOverride(SessionExpiryCallbackFactory makeOnExpire = {});

} // namespace mz
