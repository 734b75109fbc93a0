/*
 * Keeps the chat connection in step with the session's access token and makes the functions that
 * supply and refresh that token. A change announced by the store starts a detached task that
 * closes the chat, then connects it with the new token or leaves it closed when there is none. The
 * tasks share one State object, whose generation number grows with each accepted change, so an
 * older task that was still waiting finds itself out of date and stops. Disposal uses the same
 * number to stop them.
 */
#include "features/account/session/TokenRefresher.h"

#include "features/account/api/ChatTokenTransport.h"
#include "features/account/session/AuthRepo.h"
#include "features/account/session/AuthSessionStore.h"
#include "features/account/session/TokenRefreshClient.h"

#include "core/async/Detached.h"

#include <QObject>

namespace mz {

// Held by shared pointer so that a detached task can finish its wait after the TokenRefresher
// itself is gone.
struct TokenRefresher::State {
    std::shared_ptr<AuthRepo> repo;
    std::shared_ptr<AuthSessionStore> store;
    std::shared_ptr<TokenRefreshClient> refreshClient;
    std::shared_ptr<ChatTokenTransport> chat;
    qint64 generation = 0;
    bool disposed = false;
    std::optional<QString> lastApplied;
    // Owns the subscription to the store's change stream.
    std::unique_ptr<QObject> subscription;
};

namespace {

using TokenRefresherState = TokenRefresher::State;

// Two changes can overlap: token A takes generation 1 and waits for the chat to close, then token
// B takes 2. When A resumes, 1 is no longer current and it stops before touching the chat again.
bool isCurrentGeneration(const TokenRefresherState& state, qint64 generation) {
    return !state.disposed && state.generation == generation;
}

QCoro::Task<> applyChatTokenTask(std::shared_ptr<TokenRefresherState> state, std::optional<QString> token,
                                 qint64 generation, bool force) {
    if (!isCurrentGeneration(*state, generation))
        co_return;
    // Recorded before the chat is looked at, so a repeated token is recognised even when there is
    // no chat.
    const std::optional<QString> previous = std::exchange(state->lastApplied, token);
    auto chat = state->chat;
    if (!chat)
        co_return;
    const bool changed = token != previous;
    if (changed)
        chat->setAccessToken(token);
    // An empty token counts as signed out, just like none: the chat gets the cleared token first,
    // then leaves and closes.
    if (!token || token->isEmpty()) {
        co_await chat->sendLeaveSession();
        co_await chat->closeConnection();
        co_return;
    }
    if (!isCurrentGeneration(*state, generation))
        co_return;
    const bool channel = chat->hasChannel();
    // The same token on an open channel needs no work; force asks for a reconnect all the same.
    if (!changed && channel && !force)
        co_return;
    try {
        if (channel)
            co_await chat->reconnect(*token);
        else
            co_await chat->connect(*token);
    } catch (...) {
        // The chat retries on its own; a failed connect must not surface here.
    }
}

QCoro::Task<> onAccessTokenChanged(std::shared_ptr<TokenRefresherState> state, std::optional<QString> token) {
    if (state->disposed)
        co_return;
    // A token already applied is dropped here without closing the chat. A missing token is never
    // dropped, so signing out closes the chat every time.
    if (token && token == state->lastApplied)
        co_return;
    // Taken before the first wait, so tasks already under way become out of date at once.
    const qint64 generation = ++state->generation;
    if (auto chat = state->chat) {
        // The session under the old token is left before the new one is applied.
        co_await chat->sendLeaveSession();
        co_await chat->closeConnection();
    }
    co_await applyChatTokenTask(state, std::move(token), generation, false);
}

} // namespace

TokenRefresher::TokenRefresher(std::shared_ptr<AuthRepo> repo, std::shared_ptr<AuthSessionStore> store,
                               std::shared_ptr<TokenRefreshClient> refreshClient,
                               std::shared_ptr<ChatTokenTransport> chat)
    : m_state(std::make_shared<TokenRefresherState>()) {
    // Checked before the moves below, which would leave the parameters null. The chat may be null;
    // tokens are then only recorded.
    if (!repo || !store || !refreshClient)
        throw ArgumentError(QStringLiteral("Must not be null"), !repo    ? QStringLiteral("repo")
                                                                : !store ? QStringLiteral("store")
                                                                         : QStringLiteral("refreshClient"));
    m_state->repo = std::move(repo);
    m_state->store = std::move(store);
    m_state->refreshClient = std::move(refreshClient);
    m_state->chat = std::move(chat);
    m_state->subscription = std::make_unique<QObject>();
    // A strong pointer in the slot would let the connection keep alive the very state that owns
    // its context object.
    std::weak_ptr<TokenRefresherState> weak = m_state;
    QObject::connect(m_state->store->accessTokenChanges(), &AuthSessionStorage::accessTokenChanged,
                     m_state->subscription.get(), [weak](const std::optional<QString>& token) {
                         if (auto state = weak.lock())
                             runDetached(QStringLiteral("TokenRefresher.accessTokenChanges"),
                                         onAccessTokenChanged(state, token));
                     });
}

// Unlike dispose(), this leaves the generation and the chat alone, so a change already being
// applied can run to its end.
TokenRefresher::~TokenRefresher() {
    // Stop following the store even when nobody disposed us.
    m_state->subscription.reset();
}

TokenRefresher::AccessTokenSupplier TokenRefresher::accessTokenSupplier() const {
    return [repo = m_state->repo]() -> QCoro::Task<std::optional<QString>> {
        // The pointer goes in as a parameter because a coroutine keeps its parameters but not its
        // lambda's captures, and the outer lambda may be gone before the wait ends.
        return [](std::shared_ptr<AuthRepo> repo) -> QCoro::Task<std::optional<QString>> {
            auto result = co_await repo->getAccessToken();
            // A failed read looks the same to the caller as having no token.
            if (result.isFailure())
                co_return std::nullopt;
            co_return result.value();
        }(repo);
    };
}

TokenRefresher::RefreshAction TokenRefresher::refreshAction() const {
    return [store = m_state->store, client = m_state->refreshClient]() -> QCoro::Task<QString> {
        return [](std::shared_ptr<AuthSessionStore> store,
                  std::shared_ptr<TokenRefreshClient> client) -> QCoro::Task<QString> {
            // Taken on each run of the action, so the refresh is tied to the session current at
            // that moment.
            const AuthSessionSnapshot snapshot = co_await store->captureSnapshot();
            co_return co_await client->refresh(snapshot);
        }(store, client);
    };
}

// Pass the current generation(): with 3 current, a call with 2 changes nothing.
QCoro::Task<> TokenRefresher::applyChatToken(std::optional<QString> token, qint64 generation, bool force) {
    return applyChatTokenTask(m_state, std::move(token), generation, force);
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
    // Set before the chat is disposed, so waiting tasks fail their generation check and do not
    // connect it again. A second call returns above.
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
        // The callback holds the refresher, so it stays alive until the scope disposes it.
        ref.onDispose([refresher]() { runDetached(QStringLiteral("TokenRefresher.dispose"), refresher->dispose()); });
        return refresher;
    }};

} // namespace mz
