#pragma once

#include "core/scope/Scope.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QObject;

namespace mz {

class AuthRepo;
class AuthSessionStore;
class ChatTokenTransport;
class TokenRefreshClient;

// Keeps the customer-service chat connection bound to the current access token: every change of the token leaves
// the chat session, closes the connection and connects again with the new token (or stays closed without one). A
// generation counter makes an application overtaken by a newer change, an account change or disposal do nothing.
// The chat and the payment watcher connect on demand through it.
class TokenRefresher {
public:
    using AccessTokenSupplier = std::function<QCoro::Task<std::optional<QString>>()>;
    using RefreshAction = std::function<QCoro::Task<QString>()>;
    // Whether the caller still wants the connection (its own disposal and account checks).
    using StillWanted = std::function<bool()>;

    // Subscribes to the store's access-token changes at once. `chat` may be null (no chat in this build).
    TokenRefresher(std::shared_ptr<AuthRepo> repo, std::shared_ptr<AuthSessionStore> store,
                   std::shared_ptr<TokenRefreshClient> refreshClient, std::shared_ptr<ChatTokenTransport> chat);
    ~TokenRefresher();
    TokenRefresher(const TokenRefresher&) = delete;
    TokenRefresher& operator=(const TokenRefresher&) = delete;

    // The current access token through the account repository ("AuthRepo.getAccessToken"); none on failure.
    AccessTokenSupplier accessTokenSupplier() const;
    // Refreshes the current session's access token and gives the new one.
    RefreshAction refreshAction() const;

    // Binds the chat connection to `token` unless disposed or `generation` is no longer the current one. A changed
    // token is handed to the chat; none or an empty one leaves the chat session and closes the connection;
    // otherwise it connects (no channel) or reconnects at once (a channel) when the token changed, there is no
    // channel or `force` is set. Errors of connecting are swallowed.
    QCoro::Task<> applyChatToken(std::optional<QString> token, qint64 generation, bool force = false);

    // True when the chat is (or becomes) connected while still wanted and no newer token work superseded the call.
    QCoro::Task<bool> ensureChatConnected(StillWanted wanted);
    // Refreshes the access token and reconnects the chat with it; true when connected afterwards while still
    // wanted. A failed refresh gives false.
    QCoro::Task<bool> refreshAndReconnectChat(StillWanted wanted);
    // Restarts the chat connection from a fresh attempt counter.
    void restartChat();
    // The signed-in account changed: earlier token work is superseded and the chat forgets its session.
    void deactivateForAccountChange();

    qint64 generation() const;
    std::optional<QString> lastAppliedToken() const;
    bool isDisposed() const;

    // Once: stops following the store and disposes the chat transport for good.
    QCoro::Task<> dispose();

    struct State;

private:
    // Shared with the running applications, which may outlive this object.
    std::shared_ptr<State> m_state;
};

// Built over the account repository, the session store, the refresh client and the chat transport; disposed with
// the provider.
extern const Provider<std::shared_ptr<TokenRefresher>> tokenRefresherProvider;

} // namespace mz
