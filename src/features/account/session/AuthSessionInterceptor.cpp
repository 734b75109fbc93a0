#include "features/account/session/AuthSessionInterceptor.h"

#include "features/account/session/AuthSessionStore.h"
#include "features/account/session/TokenRefreshClient.h"

#include "core/async/Detached.h"
#include "core/config/AppConfig.h"
#include "core/network/CreateHttpClient.h"
#include "core/network/HttpClient.h"
#include "core/network/NetworkProviders.h"
#include "core/result/Exceptions.h"
#include "core/result/ReplyTape.h"
#include "core/scope/PlatformProviders.h"

#include <nlohmann/json.hpp>

namespace mz {

namespace {

const QString snapshotKey = QStringLiteral("authSessionSnapshot");
const QString isRetryKey = QStringLiteral("isRetry");
const QString terminalKey = QStringLiteral("terminalAuthFailure");
// Set on a request that went out without a session because the store had no usable one; its re-sends stay so.
const QString anonymousKey = QStringLiteral("authSessionAnonymous");

bool isRefreshCall(const HttpRequest& request) {
    return request.path.contains(TokenRefreshClient::refreshPath);
}

bool isAnonymous(const HttpRequest& request) {
    return request.attributes.value(anonymousKey, false);
}

// Requests this stage leaves alone: the refresh call, requests sent without a session, and requests that carry
// their own credentials.
bool passesUntouched(const HttpRequest& request) {
    return isRefreshCall(request) || isAnonymous(request) ||
           request.attributes.value(AuthSessionInterceptor::ownCredentialsKey, false);
}

bool hasAuthFailureCode(const HttpResponse& response) {
    // A body on a tape is looked at there, not decoded for one field.
    if (response.tape) {
        const json::TapeValue code = response.tape->root().field("code");
        return code.is_number() && code.get<double>() == 401;
    }
    const Json& body = response.json();
    if (!body.is_object())
        return false;
    auto it = body.find("code");
    return it != body.end() && it->is_number() && *it == 401;
}

QByteArray bearer(const QString& token) {
    return QByteArrayLiteral("Bearer ") + token.toUtf8();
}

} // namespace

struct AuthSessionInterceptor::Outcome {
    // The re-send's reply to deliver instead of the first one.
    std::optional<HttpResponse> response;
    // The re-send's own authentication failure, which becomes the request's failure.
    std::optional<HttpError> failure;
    // The refresh or the re-send failed and the session was expired for it: the first failure stands (the session
    // is no longer current, but because of this request, not because it changed under it).
    bool expired = false;
};

AuthSessionInterceptor::AuthSessionInterceptor(std::shared_ptr<AuthSessionStore> store,
                                               std::weak_ptr<HttpClient> client,
                                               std::shared_ptr<TokenRefreshClient> refreshClient,
                                               SessionExpiryCallback onExpire)
    : m_store(std::move(store)), m_client(std::move(client)), m_refreshClient(std::move(refreshClient)),
      m_onExpire(std::move(onExpire)) {
    if (!m_store)
        throw ArgumentError(QStringLiteral("Must not be null"), QStringLiteral("store"));
    if (!m_refreshClient)
        throw ArgumentError(QStringLiteral("Must not be null"), QStringLiteral("refreshClient"));
}

HttpError AuthSessionInterceptor::staleSessionError(std::shared_ptr<const HttpRequest> request) {
    return HttpError(HttpErrorKind::cancel, std::move(request), std::nullopt, staleSessionMessage,
                     std::make_exception_ptr(TokenRefreshSessionChangedException()));
}

bool AuthSessionInterceptor::isStaleSessionError(const HttpError& error) {
    if (error.kind() != HttpErrorKind::cancel || !error.cause())
        return false;
    try {
        std::rethrow_exception(error.cause());
    } catch (const TokenRefreshSessionChangedException&) {
        return true;
    } catch (...) {
    }
    return false;
}

bool AuthSessionInterceptor::isCurrent(const AuthSessionSnapshot& snapshot) const {
    return m_store->isSnapshotCurrent(snapshot);
}

QCoro::Task<InterceptorStep> AuthSessionInterceptor::onRequest(std::shared_ptr<HttpRequest> request) {
    if (passesUntouched(*request))
        co_return InterceptorStep::next();

    // Not a conditional expression around the co_await: GCC 12 then destroys the resulting snapshot twice.
    std::optional<AuthSessionSnapshot> given = request->attributes.get<AuthSessionSnapshot>(snapshotKey);
    if (!given)
        given = co_await m_store->captureSnapshot();
    const AuthSessionSnapshot snapshot = *given;
    switch (m_store->snapshotStatus(snapshot)) {
    case AuthSessionSnapshotStatus::unusable:
        // No session can be current now: send it without one (the sign-in that ends this state must get through).
        request->attributes.remove(snapshotKey);
        request->attributes.set(anonymousKey, true);
        co_return InterceptorStep::next();
    case AuthSessionSnapshotStatus::stale:
        request->attributes.set(snapshotKey, snapshot);
        co_return InterceptorStep::reject(staleSessionError(request), true);
    case AuthSessionSnapshotStatus::current:
        break;
    }

    request->attributes.set(snapshotKey, snapshot);
    const auto token = co_await m_store->readAccessToken(snapshot);
    if (!isCurrent(snapshot))
        co_return InterceptorStep::reject(staleSessionError(request), true);
    if (token && !token->isEmpty())
        request->setHeader("Authorization", bearer(*token));
    co_return InterceptorStep::next();
}

QCoro::Task<InterceptorStep> AuthSessionInterceptor::onResponse(std::shared_ptr<HttpRequest> request,
                                                                HttpResponse response) {
    if (passesUntouched(*request))
        co_return InterceptorStep::next();
    const auto snapshot = request->attributes.get<AuthSessionSnapshot>(snapshotKey);
    if (snapshot && !isCurrent(*snapshot))
        co_return InterceptorStep::reject(staleSessionError(request), true);
    if (!hasAuthFailureCode(response))
        co_return InterceptorStep::next();

    if (request->attributes.value(isRetryKey, false)) {
        request->attributes.set(terminalKey, true);
        if (snapshot)
            co_await expire(*snapshot);
        co_return InterceptorStep::next();
    }
    if (!snapshot)
        co_return InterceptorStep::next();

    Outcome outcome = co_await refreshAndResend(request, *snapshot);
    if (outcome.response)
        co_return InterceptorStep::resolve(std::move(*outcome.response));
    if (outcome.failure)
        co_return InterceptorStep::reject(std::move(*outcome.failure), true);
    if (!outcome.expired && !isCurrent(*snapshot))
        co_return InterceptorStep::reject(staleSessionError(request), true);
    co_return InterceptorStep::next();
}

QCoro::Task<InterceptorStep> AuthSessionInterceptor::onError(std::shared_ptr<HttpRequest> request, HttpError error) {
    if (passesUntouched(*request))
        co_return InterceptorStep::next();
    if (!error.response() || error.statusCode() != 401)
        co_return InterceptorStep::next();
    // The re-send's terminal failure handed on from the response step: the session is expired already.
    if (request->attributes.value(terminalKey, false))
        co_return InterceptorStep::next();

    const auto snapshot = request->attributes.get<AuthSessionSnapshot>(snapshotKey);
    if (!snapshot || !isCurrent(*snapshot))
        co_return InterceptorStep::next(staleSessionError(request));

    if (request->attributes.value(isRetryKey, false)) {
        request->attributes.set(terminalKey, true);
        co_await expire(*snapshot);
        co_return InterceptorStep::next();
    }

    Outcome outcome = co_await refreshAndResend(request, *snapshot);
    if (outcome.response)
        co_return InterceptorStep::resolve(std::move(*outcome.response));
    if (outcome.failure)
        co_return InterceptorStep::next(std::move(*outcome.failure));
    if (outcome.expired || isCurrent(*snapshot))
        co_return InterceptorStep::next();
    co_return InterceptorStep::next(staleSessionError(request));
}

QCoro::Task<AuthSessionInterceptor::Outcome>
AuthSessionInterceptor::refreshAndResend(std::shared_ptr<HttpRequest> request, AuthSessionSnapshot snapshot) {
    if (!isCurrent(snapshot))
        co_return Outcome{};
    QString token;
    bool refreshFailed = false;
    try {
        token = co_await m_refreshClient->refresh(snapshot);
    } catch (const TokenRefreshSessionChangedException&) {
        co_return Outcome{}; // the session changed under us: nothing to expire
    } catch (...) {
        // No refresh token, an invalid reply, a time-out or a network error: the session cannot be renewed.
        refreshFailed = true;
    }
    if (refreshFailed) {
        co_await expire(snapshot);
        co_return Outcome{std::nullopt, std::nullopt, true};
    }
    if (!isCurrent(snapshot))
        co_return Outcome{};

    request->setHeader("Authorization", bearer(token));
    request->attributes.set(isRetryKey, true);
    request->attributes.set(snapshotKey, snapshot);
    auto client = m_client.lock();
    if (!client)
        co_return Outcome{};
    try {
        HttpResponse response = co_await client->fetch(request);
        if (request->attributes.value(terminalKey, false) || isCurrent(snapshot))
            co_return Outcome{std::move(response), std::nullopt};
        co_return Outcome{};
    } catch (const HttpError& error) {
        // A re-send refused as stale: the session moved on, it did not fail.
        if (!request->attributes.value(terminalKey, false) && isStaleSessionError(error))
            co_return Outcome{};
        // The re-send's own failure reaches the caller: its second authentication failure (which expired the
        // session), or a fault that says nothing about the session just refreshed (5xx, time-out, connection), which
        // therefore stays.
        co_return Outcome{std::nullopt, error};
    }
}

QCoro::Task<> AuthSessionInterceptor::expire(AuthSessionSnapshot snapshot) {
    try {
        if (m_onExpire)
            co_await m_onExpire(snapshot);
        else
            co_await m_refreshClient->expireSession(snapshot);
    } catch (...) {
        // The answer is ignored; a revocation that failed half-way has still ended the session for this run.
    }
}

HttpInterceptorFactory authSessionInterceptorFactory(std::shared_ptr<AuthSessionStore> store,
                                                     std::shared_ptr<TokenRefreshClient> refreshClient,
                                                     SessionExpiryCallback onExpire) {
    return [store = std::move(store), refreshClient = std::move(refreshClient),
            onExpire = std::move(onExpire)](std::weak_ptr<HttpClient> client) -> std::shared_ptr<HttpInterceptor> {
        return std::make_shared<AuthSessionInterceptor>(store, std::move(client), refreshClient, onExpire);
    };
}

namespace {

// One request whose outcome the client notes in its reachability: a public route, so no session is needed.
QCoro::Task<> probeService(std::weak_ptr<ApiClient> weak, std::function<void()> done) {
    if (auto client = weak.lock()) {
        try {
            co_await client->get(QStringLiteral("/api/mobile/banners"));
        } catch (...) {
            // The reachability has noted it; the probe asks again later.
        }
    }
    done();
}

} // namespace

// Defined here rather than beside the HTTP client: the default stage needs the session store and the refresh client.
const Provider<HttpInterceptorFactory> apiAuthInterceptorProvider{"apiAuthInterceptorProvider", [](Ref& ref) {
                                                                      return authSessionInterceptorFactory(
                                                                          ref.watch(authSessionStoreProvider),
                                                                          ref.watch(tokenRefreshClientProvider));
                                                                  }};

const Provider<std::shared_ptr<ApiClient>> apiClientProvider{
    "apiClientProvider", [](Ref& ref) {
        const AppConfig config = ref.watch(appConfigProvider);
        const HttpInterceptorFactory authentication = ref.watch(apiAuthInterceptorProvider);
        // Fail closed: without its authentication stage the client would send requests with no session at all.
        if (!authentication)
            throw StateError(QStringLiteral("The API client has no authentication stage"));
        auto http =
            createHttpClient(config.apiBaseUrl,
                             apiHttpClientOptions(config.apiBaseUrl, *ref.watch(timerSourceProvider)), authentication);
        auto client = std::make_shared<ApiClient>(http);
        ServiceReachability::Probe probe;
        probe.timers = ref.watch(timerSourceProvider);
        probe.send = [weak = std::weak_ptr<ApiClient>(client)](std::function<void()> done) {
            runDetached(QStringLiteral("api_client.return_probe"), probeService(weak, std::move(done)));
        };
        probe.onNetworkBack = [connectivity = ref.watch(connectivityProvider)](std::function<void()> listener) {
            return connectivity->onNetworkBack(std::move(listener));
        };
        client->reachability().setProbe(std::move(probe));
        ref.onDispose([http, weak = std::weak_ptr<ApiClient>(client)]() {
            if (auto disposed = weak.lock())
                disposed->reachability().setProbe({});
            http->close(false);
        });
        return client;
    }};

Override apiAuthSessionInterceptorOverride(SessionExpiryCallbackFactory makeOnExpire) {
    return apiAuthInterceptorProvider.overrideWith([makeOnExpire](Ref& ref) {
        return authSessionInterceptorFactory(ref.watch(authSessionStoreProvider), ref.watch(tokenRefreshClientProvider),
                                             makeOnExpire ? makeOnExpire(ref) : SessionExpiryCallback());
    });
}

} // namespace mz
