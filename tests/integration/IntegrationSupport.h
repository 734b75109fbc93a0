#pragma once

#include "PendingTask.h"
#include "StandinServer.h"
#include "core/async/ManualClock.h"
#include "core/result/Diagnostics.h"
#include "core/result/JsonFwd.h"
#include "core/scope/Scope.h"

#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <vector>

namespace mz {
class ApiClient;
class AuthController;
class AuthSessionStore;
class KeyValueStore;
class SecureStorage;
class TokenRefreshClient;
} // namespace mz

namespace mz::test {

// The real client stack against an in-process stand-in over loopback sockets: the stand-in, a key-value store in a
// temporary folder, the session store over in-memory secrets, the refresh client, the API client with its four
// stages (limiter, authentication, retry, logging), and the auth controller over them. Each test's stack extends it
// with what it drives; `signIn` signs an account in through the stand-in's SMS code, `signInDirectly` hands the
// session store tokens the stand-in issued for a new account.
struct SignedInStandin {
    struct Options {
        // The stand-in's timers on `serverClock` instead of the system's (to hold or delay its answers).
        bool manualServerTimers = false;
        // The client's waits (retry back-off, time-outs) on `clock` instead of the system's timers.
        bool manualClientTimers = false;
        // Where `clock` starts (the manual clock's own start when none).
        std::optional<TimePoint> clockStart;
        // Drops the debug lines written while the stack lives.
        bool quietDiagnostics = false;
        Options() {}
    };

    explicit SignedInStandin(Options options = Options());
    virtual ~SignedInStandin();
    SignedInStandin(const SignedInStandin&) = delete;
    SignedInStandin& operator=(const SignedInStandin&) = delete;

    // Signs in with the SMS code the stand-in prints; answers (and keeps) the account's id.
    qint64 signIn(const QString& phone);
    // Adds an account to the stand-in and begins its session with tokens issued for it; answers (and keeps) its id.
    qint64 signInDirectly(const QString& mobile, const QString& username);

    // What a scope needs to run on this stack: the app config, the key-value store, the secure storage, the session
    // store and the API client.
    std::vector<Override> clientOverrides() const;

    // Requests of this method and path that reached the stand-in.
    int count(const QByteArray& method, const QString& path);
    // The next answer of the route is this JSON body.
    void replaceNextBody(const QByteArray& method, const QString& path, const Json& body);

private:
    diagnostics::Sink m_previousSink;
    bool m_quiet = false;

public:
    ManualClock serverClock;
    StandinServer server;
    QStringList console;
    QTemporaryDir dir;
    ManualClock clock;
    std::shared_ptr<KeyValueStore> keyValue;
    std::shared_ptr<SecureStorage> secure;
    std::shared_ptr<AuthSessionStore> session;
    std::shared_ptr<TokenRefreshClient> refresh;
    std::shared_ptr<ApiClient> api;
    std::shared_ptr<AuthController> controller;
    qint64 userId = 0;
};

} // namespace mz::test
