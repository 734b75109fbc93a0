#pragma once

// What the benchmarks over the stand-in share: waiting on the event loop for an outcome, the app's scope signed in
// with the session in memory, and the process's peak resident set.
#include "StandinServer.h"
#include "core/async/Detached.h"
#include "core/config/AppConfig.h"
#include "core/logging/ProcessMemory.h"
#include "core/network/HttpClient.h"
#include "core/scope/Scope.h"
#include "core/storage/InMemorySecureStorageBackend.h"
#include "core/storage/KeyValueStore.h"
#include "core/storage/SecureStorage.h"
#include "features/account/session/AuthController.h"
#include "features/account/session/AuthSessionStore.h"
#include "routes/AuthRefreshRoutes.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <functional>
#include <memory>
#include <vector>

namespace mz {

// Runs the event loop until `done` answers true; false once `limitMs` passed first.
inline bool benchSpin(const std::function<bool()>& done, qint64 limitMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

inline QCoro::Task<> benchBeginSession(std::shared_ptr<AuthSessionStore> store, StandinTokenPair tokens, bool* done,
                                       bool* accepted) {
    try {
        const AuthSessionSnapshot fresh = co_await store->captureSnapshot();
        const auto begun =
            co_await store->beginSession(fresh, tokens.accessToken, tokens.refreshToken, QStringLiteral("7"));
        *accepted = begun.has_value();
    } catch (...) {
    }
    *done = true;
}

// Lets the client's requests in flight end, then closes it (before its scope goes).
inline void benchCloseHttp(const std::shared_ptr<HttpClient>& http) {
    benchSpin([&http] { return http->activeTransfers() == 0; }, 5'000);
    http->close(true);
    QCoreApplication::processEvents();
}

// Deletes what was left to delete later: outside an event loop, deferred deletes are otherwise never delivered.
inline void benchDeleteDeferred() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// Signs in through the app's controller with the SMS code that `code` reads once it was sent (the stand-in prints it).
inline QCoro::Task<> benchSmsSignIn(std::shared_ptr<AuthController> auth, QString phone, std::function<QString()> code,
                                    bool* done, bool* accepted) {
    try {
        auto sending = auth->sendSmsCode(phone);
        const bool sent = co_await std::move(sending);
        if (sent) {
            auto login = auth->loginWithSms(phone, code(), QString());
            const auto result = co_await std::move(login);
            *accepted = result.has_value();
        }
    } catch (...) {
    }
    *done = true;
}

// The app's scope against the stand-in, signed in as its user 7: the configuration names the stand-in, the key-value
// store lives in `folder` and the session record in memory; `extra` overrides more (a manual clock, say).
struct BenchSignedInScope {
    std::unique_ptr<Scope> scope; // null when the sign-in was refused
    StandinTokenPair tokens;
};

inline BenchSignedInScope benchSignedInScope(StandinServer& server, const QString& folder,
                                             std::vector<Override> extra = {}) {
    auto keyValue = KeyValueStore::open(folder);
    auto secure = std::make_shared<SecureStorage>(std::make_shared<InMemorySecureStorageBackend>(),
                                                  [keyValue](const QString& key) { return keyValue->remove(key); });
    std::vector<Override> overrides;
    overrides.push_back(appConfigProvider.overrideWithValue(AppConfig{server.baseUrl(), QString()}));
    overrides.push_back(keyValueStoreProvider.overrideWithValue(keyValue));
    overrides.push_back(secureStorageProvider.overrideWithValue(secure));
    for (auto& more : extra)
        overrides.push_back(std::move(more));
    BenchSignedInScope made{std::make_unique<Scope>(std::move(overrides)), standinIssueTokens(server, 7)};
    bool signedIn = false;
    bool accepted = false;
    runDetached(QStringLiteral("bench.signIn"),
                benchBeginSession(made.scope->read(authSessionStoreProvider), made.tokens, &signedIn, &accepted));
    if (!benchSpin([&signedIn] { return signedIn; }, 30'000) || !accepted)
        made.scope.reset();
    return made;
}

} // namespace mz
