/*
 * Trades the stored refresh token for new tokens over HTTP and writes them back through
 * AuthSessionStore. refresh() runs refreshTask, which joins the pending call of an equal snapshot
 * or starts requestRefreshTask and files its future in the shared State. The snapshot is checked
 * before the call and again when the tokens are stored, so a session that changed meanwhile ends
 * in TokenRefreshSessionChangedException. The request coroutines own the State jointly and can
 * finish after the client object is gone.
 */
#include "features/account/session/TokenRefreshClient.h"

#include "features/account/session/AuthSessionStore.h"

#include "core/async/Detached.h"
#include "core/async/SharedFuture.h"
#include "core/async/TimerSource.h"
#include "core/config/AppConfig.h"
#include "core/network/CreateHttpClient.h"
#include "core/result/Diagnostics.h"
#include "core/scope/PlatformProviders.h"

#include <nlohmann/json.hpp>

#include <QHash>

namespace mz {

struct TokenRefreshClient::State {
    std::shared_ptr<AuthSessionStore> store;
    std::shared_ptr<HttpClient> http;
    std::chrono::milliseconds timeLimit;
    // Keyed by the whole snapshot, so a different generation or subject gets a refresh of its own.
    QHash<AuthSessionSnapshot, SharedFuture<QString>> inFlight;
    bool disposed = false;
};

namespace {

using TokenRefreshClientState = TokenRefreshClient::State;

// A reply field taken as its text: none when absent or null.
std::optional<QString> textField(const Json& body, const char* key) {
    auto it = body.find(key);
    if (it == body.end() || it->is_null())
        return std::nullopt;
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    // Other values become their JSON text: the number 123 reads as "123".
    return QString::fromStdString(it->dump());
}

// The fallback key counts only when the first is absent or null; an empty string under the first
// key is returned as it is.
std::optional<QString> firstTextField(const Json& body, const char* key, const char* fallbackKey) {
    if (auto value = textField(body, key))
        return value;
    return textField(body, fallbackKey);
}

[[noreturn]] void throwInvalidResponse(int status) {
    diagnostics::debugLine(QStringLiteral("Invalid refresh response (status=%1)").arg(status));
    throw TokenRefreshException(QStringLiteral("Invalid refresh response"));
}

QCoro::Task<QString> requestRefreshTask(std::shared_ptr<TokenRefreshClientState> state, AuthSessionSnapshot snapshot) {
    auto store = state->store;
    const auto refreshToken = co_await store->readRefreshToken(snapshot);
    if (!refreshToken || refreshToken->isEmpty()) {
        // The store also yields no token for a superseded snapshot, so this check tells a missing
        // token from a changed session.
        if (store->isSnapshotCurrent(snapshot))
            throw TokenRefreshException(QStringLiteral("No refresh token available"));
        throw TokenRefreshSessionChangedException();
    }

    auto request = HttpRequest::make("POST", TokenRefreshClient::refreshPath);
    request->jsonBody = std::make_shared<const Json>(Json{{"refreshToken", refreshToken->toStdString()}});
    // The call's own limit governs: no phase of it may end it sooner (the client's phases are shorter than the
    // whole call), so a refresh that hangs fails with the refresh's time-out and its message.
    request->connectTimeout = state->timeLimit;
    request->sendTimeout = state->timeLimit;
    request->receiveTimeout = state->timeLimit;
    const CancelToken limit = CancelToken::create();
    request->cancelToken = limit;
    // Shared with the timer callback, so that the catch below can tell the time limit's
    // cancellation from other HttpErrors, which are rethrown unchanged.
    auto timedOut = std::make_shared<bool>(false);
    auto http = state->http;
    ScopedTimer timer(http->timers());
    timer.start(state->timeLimit, [limit, timedOut]() {
        *timedOut = true;
        limit.cancel(QStringLiteral("Token refresh timeout"));
    });

    HttpResponse response;
    try {
        response = co_await http->fetch(request);
    } catch (const HttpError&) {
        if (*timedOut) {
            throw HttpError(HttpErrorKind::connectionTimeout, request, std::nullopt,
                            QStringLiteral("Token refresh timeout"));
        }
        throw;
    }
    // The limit covers the fetch only; storing the tokens may still wait for the store's lock.
    timer.stop();

    // Any status but 200 is invalid, 201 and 204 included.
    if (response.statusCode != 200)
        throwInvalidResponse(response.statusCode);
    const Json& body = response.json();
    if (!body.is_object())
        throwInvalidResponse(response.statusCode);
    const auto accessToken = firstTextField(body, "accessToken", "access_token");
    // Checked before anything is stored, so a reply without an access token leaves the stored
    // tokens as they were.
    if (!accessToken || accessToken->isEmpty())
        throwInvalidResponse(response.statusCode);
    const auto newRefreshToken = firstTextField(body, "refreshToken", "refresh_token");
    // Named first: g++ 12 resumes a garbage frame for a co_await suspending inside an if condition.
    const bool applied = co_await store->applyRefreshedTokens(snapshot, *accessToken, newRefreshToken);
    // The service has already answered with new tokens here; if the session changed during the
    // call they are dropped, not returned.
    if (!applied)
        throw TokenRefreshSessionChangedException();
    co_return *accessToken;
}

// Drops the entry once its refresh has finished, unless a newer refresh took its place.
QCoro::Task<> forgetWhenDone(std::weak_ptr<TokenRefreshClientState> weak, AuthSessionSnapshot snapshot,
                             SharedFuture<QString> future) {
    try {
        co_await future;
    } catch (...) {
        // The joiners see the error; here only the entry goes.
    }
    // Held weakly while waiting, so this cleanup does not itself keep the State alive.
    if (auto state = weak.lock()) {
        auto it = state->inFlight.find(snapshot);
        if (it != state->inFlight.end() && it.value() == future)
            state->inFlight.erase(it);
    }
}

QCoro::Task<QString> refreshTask(std::shared_ptr<TokenRefreshClientState> state, AuthSessionSnapshot snapshot) {
    // Checked before the lookup, so a caller with a stale snapshot fails at once even while a
    // refresh for that snapshot is still pending.
    if (!state->store->isSnapshotCurrent(snapshot))
        throw TokenRefreshSessionChangedException();
    if (auto it = state->inFlight.find(snapshot); it != state->inFlight.end()) {
        diagnostics::debugLine(QStringLiteral("refresh() sharing in-flight refresh for epoch %1, subject %2")
                                   .arg(snapshot.generation)
                                   .arg(snapshot.subject.value_or(QStringLiteral("null"))));
        // Copied out of the hash, because forgetWhenDone may erase the entry while this coroutine
        // waits.
        const SharedFuture<QString> pending = it.value();
        co_return co_await pending;
    }
    const auto future = SharedFuture<QString>::fromTask(requestRefreshTask(state, snapshot));
    // The task starts running at once and may have finished without suspending, for instance by
    // throwing; only a pending one is filed for others to join.
    if (!future.isDone()) {
        state->inFlight.insert(snapshot, future);
        runDetached(QStringLiteral("TokenRefreshClient.refresh"), forgetWhenDone(state, snapshot, future));
    }
    co_return co_await future;
}

} // namespace

TokenRefreshClient::TokenRefreshClient(std::shared_ptr<AuthSessionStore> store, QString apiBaseUrl,
                                       HttpClientOptions baseOptions, std::chrono::milliseconds timeLimit)
    : m_state(std::make_shared<TokenRefreshClientState>()) {
    if (!store)
        throw ArgumentError(QStringLiteral("Must not be null"), QStringLiteral("store"));
    m_state->store = std::move(store);
    m_state->http = createLoggedHttpClient(apiBaseUrl, std::move(baseOptions));
    m_state->timeLimit = timeLimit;
}

TokenRefreshClient::~TokenRefreshClient() = default;

// Not a coroutine itself: the task gets its own reference to the State and never touches this
// object.
QCoro::Task<QString> TokenRefreshClient::refresh(AuthSessionSnapshot snapshot) {
    return refreshTask(m_state, std::move(snapshot));
}

// Bypasses inFlight, so pendingRefreshes() does not count this call and refresh() cannot join it.
QCoro::Task<QString> TokenRefreshClient::requestRefresh(AuthSessionSnapshot snapshot) {
    return requestRefreshTask(m_state, std::move(snapshot));
}

// An AuthSessionRevocationException from the store passes through to the caller.
QCoro::Task<bool> TokenRefreshClient::expireSession(AuthSessionSnapshot snapshot) {
    return m_state->store->revoke(std::move(snapshot));
}

void TokenRefreshClient::dispose() {
    if (m_state->disposed)
        return;
    // Set before close(), so that a dispose() reached while the client is closing returns at once.
    m_state->disposed = true;
    m_state->http->close(true);
}

bool TokenRefreshClient::isDisposed() const {
    return m_state->disposed;
}

const std::shared_ptr<HttpClient>& TokenRefreshClient::http() const {
    return m_state->http;
}

int TokenRefreshClient::pendingRefreshes() const {
    return static_cast<int>(m_state->inFlight.size());
}

const Provider<std::shared_ptr<TokenRefreshClient>> tokenRefreshClientProvider{
    "tokenRefreshClientProvider", [](Ref& ref) {
        const AppConfig config = ref.watch(appConfigProvider);
        auto client = std::make_shared<TokenRefreshClient>(
            ref.watch(authSessionStoreProvider), config.apiBaseUrl,
            apiHttpClientOptions(config.apiBaseUrl, *ref.watch(timerSourceProvider)));
        // The hook holds its own reference, so the client still exists when the scope disposes it.
        ref.onDispose([client]() { client->dispose(); });
        return client;
    }};

} // namespace mz
