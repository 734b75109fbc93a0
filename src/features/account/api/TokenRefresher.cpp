/*
 * Follows the session store's access-token changes and brings the chat connection in line with the
 * newest token. Each accepted change raises a generation number, closes the connection and applies
 * the token; an application holding an older number stops at its next check. ensureChatConnected
 * and refreshAndReconnectChat work on demand over the same state and last applied token. That
 * state is a shared object held by the running coroutines, so they can finish after the
 * TokenRefresher itself is gone.
 */
#include "features/account/api/TokenRefresher.h"

#include "features/account/api/ChatTokenTransport.h"
#include "features/account/session/AuthRepo.h"
#include "features/account/session/AuthSessionStore.h"
#include "features/account/session/TokenRefreshClient.h"

#include "core/async/Detached.h"

#include <QObject>

namespace mz {

struct TokenRefresher::State {
    std::shared_ptr<AuthRepo> repo;
    std::shared_ptr<AuthSessionStore> store;
    std::shared_ptr<TokenRefreshClient> refreshClient;
    std::shared_ptr<ChatTokenTransport> chat;
    // Raised by an accepted token change, a reconnect with a refreshed token, an account change
    // and disposal, and never lowered, so an old number cannot become current again.
    qint64 generation = 0;
    bool disposed = false;
    // None before the first token, after a sign-out and after an account change. It is recorded
    // even when there is no chat.
    std::optional<QString> lastApplied;
    // Owns the subscription to the store's change stream.
    std::unique_ptr<QObject> subscription;
};

namespace {

using TokenRefresherState = TokenRefresher::State;

// Once disposed, no generation counts as current, not even the latest number.
bool isCurrentGeneration(const TokenRefresherState& state, qint64 generation) {
    return !state.disposed && state.generation == generation;
}

QCoro::Task<> applyChatTokenTask(std::shared_ptr<TokenRefresherState> state, std::optional<QString> token,
                                 qint64 generation, bool force) {
    if (!isCurrentGeneration(*state, generation))
        co_return;
    // The exchange records the new token and yields the old one for the comparison below. It comes
    // before the chat check so that lastAppliedToken() is right without a chat too.
    const std::optional<QString> previous = std::exchange(state->lastApplied, token);
    auto chat = state->chat;
    if (!chat)
        co_return;
    const bool changed = token != previous;
    if (changed)
        chat->setAccessToken(token);
    // With no token the chat must not stay connected under the old one. The leave message goes
    // first, while the connection may still be open.
    if (!token || token->isEmpty()) {
        chat->sendLeaveSession();
        chat->closeConnection();
        co_return;
    }
    // Guards against a generation raised while the chat was handling the calls above.
    if (!isCurrentGeneration(*state, generation))
        co_return;
    const bool connected = chat->isConnected();
    // The same token on a live connection needs nothing, unless forced. For example, "a" applied
    // again while connected returns here, with force it reconnects, and without a connection it
    // connects.
    if (!changed && connected && !force)
        co_return;
    try {
        if (connected)
            co_await chat->reconnectNow();
        else
            co_await chat->connect();
    } catch (...) {
        // The chat retries on its own; a failed connect must not surface here.
    }
}

QCoro::Task<> onAccessTokenChanged(std::shared_ptr<TokenRefresherState> state, std::optional<QString> token) {
    if (state->disposed)
        co_return;
    // Skips a token that is already applied, so a repeated notice does not tear down a working
    // connection. An absent token is never skipped: a sign-out closes the chat even if none was
    // applied.
    if (token && token == state->lastApplied)
        co_return;
    // Raised before the chat is touched, so that applications still under way are outdated before
    // the connection closes.
    const qint64 generation = ++state->generation;
    if (auto chat = state->chat) {
        chat->sendLeaveSession();
        chat->closeConnection();
    }
    co_await applyChatTokenTask(state, std::move(token), generation, false);
}

bool isCurrentCall(const TokenRefresherState& state, qint64 generation, const TokenRefresher::StillWanted& wanted) {
    return isCurrentGeneration(state, generation) && (!wanted || wanted());
}

// Leaves the generation out on purpose of its caller: refreshAndReconnectChatTask raises it itself
// and would otherwise count as superseded by its own work.
bool stillWanted(const TokenRefresherState& state, const TokenRefresher::StillWanted& wanted) {
    return !state.disposed && (!wanted || wanted());
}

QCoro::Task<std::optional<QString>> currentAccessToken(std::shared_ptr<AuthRepo> repo) {
    auto result = co_await repo->getAccessToken();
    // The reason of the failure is dropped; callers see just that there is no token.
    if (result.isFailure())
        co_return std::nullopt;
    co_return result.value();
}

QCoro::Task<QString> refreshAccessToken(std::shared_ptr<AuthSessionStore> store,
                                        std::shared_ptr<TokenRefreshClient> client) {
    // The session is captured first, and the client refreshes exactly that snapshot.
    const AuthSessionSnapshot snapshot = co_await store->captureSnapshot();
    co_return co_await client->refresh(snapshot);
}

QCoro::Task<bool> ensureChatConnectedTask(std::shared_ptr<TokenRefresherState> state,
                                          TokenRefresher::StillWanted wanted) {
    auto chat = state->chat;
    if (!chat || !stillWanted(*state, wanted))
        co_return false;
    if (chat->isConnected())
        co_return true;
    // Noted before the first wait and not raised: this call gives way to token changes but does
    // not outdate them.
    const qint64 generation = state->generation;
    const std::optional<QString> token = co_await currentAccessToken(state->repo);
    if (!isCurrentCall(*state, generation, wanted) || !token || token->isEmpty())
        co_return false;
    // Set before connecting, so that a change notice carrying this same token during the wait is
    // skipped by onAccessTokenChanged instead of closing the new connection.
    state->lastApplied = token;
    chat->setAccessToken(token);
    // An exception from connecting reaches the caller here, whereas applyChatTokenTask and
    // refreshAndReconnectChatTask swallow it.
    co_await chat->connect();
    if (!isCurrentCall(*state, generation, wanted))
        co_return false;
    // A finished connect() is not taken as success; the chat itself is asked.
    co_return chat->isConnected();
}

QCoro::Task<bool> refreshAndReconnectChatTask(std::shared_ptr<TokenRefresherState> state,
                                              TokenRefresher::StillWanted wanted) {
    auto chat = state->chat;
    if (!chat || !stillWanted(*state, wanted))
        co_return false;
    try {
        const QString token = co_await refreshAccessToken(state->store, state->refreshClient);
        if (!stillWanted(*state, wanted))
            co_return false;
        // The store's change signal may have applied the new token while the refresh was awaited.
        // Then a second teardown is avoided and just a missing connection is made.
        if (token == state->lastApplied) {
            if (!chat->isConnected())
                co_await chat->connect();
        } else {
            const qint64 generation = ++state->generation;
            chat->sendLeaveSession();
            chat->closeConnection();
            co_await applyChatTokenTask(state, token, generation, true);
        }
        // A newer token applied in the meantime does not turn this false, as long as the chat is
        // connected and still wanted.
        co_return stillWanted(*state, wanted) && chat->isConnected();
    } catch (...) {
        co_return false;
    }
}

} // namespace

TokenRefresher::TokenRefresher(std::shared_ptr<AuthRepo> repo, std::shared_ptr<AuthSessionStore> store,
                               std::shared_ptr<TokenRefreshClient> refreshClient,
                               std::shared_ptr<ChatTokenTransport> chat)
    : m_state(std::make_shared<TokenRefresherState>()) {
    // With several null arguments the first in parameter order is named: repo and store both null
    // report "repo".
    if (!repo || !store || !refreshClient)
        throw ArgumentError(QStringLiteral("Must not be null"), !repo    ? QStringLiteral("repo")
                                                                : !store ? QStringLiteral("store")
                                                                         : QStringLiteral("refreshClient"));
    m_state->repo = std::move(repo);
    m_state->store = std::move(store);
    m_state->refreshClient = std::move(refreshClient);
    m_state->chat = std::move(chat);
    // Serves as the receiver of the connection below, so destroying it is what ends the
    // subscription.
    m_state->subscription = std::make_unique<QObject>();
    // A shared pointer in the slot would keep the state, and the store it holds, alive for as long
    // as the connection exists.
    std::weak_ptr<TokenRefresherState> weak = m_state;
    QObject::connect(m_state->store->accessTokenChanges(), &AuthSessionStorage::accessTokenChanged,
                     m_state->subscription.get(), [weak](const std::optional<QString>& token) {
                         if (auto state = weak.lock())
                             runDetached(QStringLiteral("TokenRefresher.accessTokenChanges"),
                                         onAccessTokenChanged(state, token));
                     });
}

// Neither sets disposed nor raises the generation, so work already running on the shared state
// carries on; dispose() is what stops it.
TokenRefresher::~TokenRefresher() {
    // Stop following the store even when nobody disposed us.
    m_state->subscription.reset();
}

// Captures the repository rather than this object, so the supplier stays usable after the
// refresher is gone; refreshAction() does the same with the store and client.
TokenRefresher::AccessTokenSupplier TokenRefresher::accessTokenSupplier() const {
    return [repo = m_state->repo]() { return currentAccessToken(repo); };
}

TokenRefresher::RefreshAction TokenRefresher::refreshAction() const {
    return [store = m_state->store, client = m_state->refreshClient]() { return refreshAccessToken(store, client); };
}

QCoro::Task<> TokenRefresher::applyChatToken(std::optional<QString> token, qint64 generation, bool force) {
    return applyChatTokenTask(m_state, std::move(token), generation, force);
}

QCoro::Task<bool> TokenRefresher::ensureChatConnected(StillWanted wanted) {
    return ensureChatConnectedTask(m_state, std::move(wanted));
}

QCoro::Task<bool> TokenRefresher::refreshAndReconnectChat(StillWanted wanted) {
    return refreshAndReconnectChatTask(m_state, std::move(wanted));
}

void TokenRefresher::restartChat() {
    if (!m_state->disposed && m_state->chat)
        m_state->chat->restart();
}

void TokenRefresher::deactivateForAccountChange() {
    if (m_state->disposed)
        return;
    ++m_state->generation;
    // Forgotten so that the next token counts as changed even if it equals the old one. The
    // subscription stays, so that token is still followed.
    m_state->lastApplied.reset();
    if (m_state->chat)
        m_state->chat->resetSession();
}

qint64 TokenRefresher::generation() const {
    return m_state->generation;
}

std::optional<QString> TokenRefresher::lastAppliedToken() const {
    return m_state->lastApplied;
}

bool TokenRefresher::isDisposed() const {
    return m_state->disposed;
}

QCoro::Task<> TokenRefresher::dispose() {
    auto state = m_state;
    if (state->disposed)
        co_return;
    // Set before the chat is disposed, so that anything this sets off already finds the state
    // disposed.
    state->disposed = true;
    ++state->generation;
    state->subscription.reset();
    if (state->chat)
        state->chat->dispose();
}

const Provider<std::shared_ptr<TokenRefresher>> tokenRefresherProvider{
    "tokenRefresherProvider", [](Ref& ref) {
        auto refresher = std::make_shared<TokenRefresher>(
            ref.watch(authRepoProvider), ref.watch(authSessionStoreProvider), ref.watch(tokenRefreshClientProvider),
            ref.watch(chatTokenTransportProvider));
        // The callback shares ownership, which keeps the refresher alive until its disposal has
        // been started.
        ref.onDispose([refresher]() { runDetached(QStringLiteral("TokenRefresher.dispose"), refresher->dispose()); });
        return refresher;
    }};

} // namespace mz
