#pragma once

#include "features/account/session/AuthSessionSnapshot.h"
#include "features/account/session/TokenRefreshException.h"

#include "core/network/HttpClient.h"
#include "core/scope/Scope.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

namespace mz {

class AuthSessionStore;

// Exchanges the session's refresh token for a new access token on an HTTP client of its own (log stage only: the
// refresh is neither limited, authenticated nor retried), and shares one refresh among every request of the same
// session. The new tokens are stored only while the session the refresh was made for is still current.
class TokenRefreshClient {
public:
    static inline const QString refreshPath = QStringLiteral("/api/mobile/auth/refresh");
    static constexpr std::chrono::milliseconds defaultTimeLimit{12'000};

    // The refresh call's client is built on `baseOptions` (usually the API's base options) on `apiBaseUrl`; its
    // timers also run the time limit of the whole call.
    TokenRefreshClient(std::shared_ptr<AuthSessionStore> store, QString apiBaseUrl, HttpClientOptions baseOptions,
                       std::chrono::milliseconds timeLimit = defaultTimeLimit);
    ~TokenRefreshClient();
    TokenRefreshClient(const TokenRefreshClient&) = delete;
    TokenRefreshClient& operator=(const TokenRefreshClient&) = delete;

    // The new access token. Joins a refresh already pending for an equal snapshot. Throws
    // TokenRefreshSessionChangedException when the snapshot is (or becomes) stale, TokenRefreshException when no
    // refresh token is stored or the reply has no access token, and the call's HttpError otherwise (a call that
    // takes longer than the time limit fails as connectionTimeout "Token refresh timeout").
    QCoro::Task<QString> refresh(AuthSessionSnapshot snapshot);
    // One refresh call, not shared.
    QCoro::Task<QString> requestRefresh(AuthSessionSnapshot snapshot);
    // Revokes the snapshot's session; false when it was stale.
    QCoro::Task<bool> expireSession(AuthSessionSnapshot snapshot);

    // Once: closes the client, aborting a refresh under way.
    void dispose();
    bool isDisposed() const;

    const std::shared_ptr<HttpClient>& http() const;
    // Refreshes pending at this moment (one per snapshot).
    int pendingRefreshes() const;

    struct State;

private:
    // Shared with the running refreshes, which may outlive this object.
    std::shared_ptr<State> m_state;
};

// The root scope's refresh client on the configured API base URL; disposed with the provider.
extern const Provider<std::shared_ptr<TokenRefreshClient>> tokenRefreshClientProvider;

} // namespace mz
