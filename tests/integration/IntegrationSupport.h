#pragma once

// Fixtures of the integration tests: the real stacks against the in-process stand-in over loopback sockets.
//
// - `SignedInApp`: the shipped app (its root scope, window and shell) signed in; the root clock and timers are its
//   `clock`, which moves only when told. Derive a test's `App` from it, or build one in the test:
//       SignedInApp app;                         // started and signed in
//       app.scope().read(someProvider);          // the root scope
//       app.clock.advance(1s);                   // every root timer moves
//   `Options` add root overrides (a faked dialog), leave it signed out, hold the stand-in's answers; `restart()`
//   quits and starts the app again over the same stand-in, files and keychain.
// - `SignedInStandin`: the client stack alone (API client, session store, auth controller), for a test that builds
//   the scope or the objects under test itself; `clientOverrides()` hands that stack to a scope.

#include "PendingTask.h"
#include "StandinServer.h"
#include "core/async/ManualClock.h"
#include "core/result/Diagnostics.h"
#include "core/result/JsonFwd.h"
#include "core/scope/Scope.h"

#include <QSize>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QQuickItem;
class QQuickWindow;

namespace mz {
class ApiClient;
class AppRouter;
class AppRunner;
class FailingSecureStorageBackend;
class InMemorySecureStorageBackend;
class AuthController;
class AuthRepo;
class AuthSessionStore;
class KeyValueStore;
class SecureStorage;
class SecureStorageBackend;
class TokenRefreshClient;
class WorkbenchPage;
} // namespace mz

namespace mz::test {

// The first item at or under `root` whose object name is `name` (or that `matches`), among the visible ones only
// unless `visibleOnly` is false.
QQuickItem* findIn(QQuickItem* root, const QString& name, bool visibleOnly = true);
QQuickItem* findIn(QQuickItem* root, const std::function<bool(const QString&)>& matches, bool visibleOnly = true);
// Every item at or under `root` whose object name starts with `prefix`, hidden ones included, in tree order.
QList<QQuickItem*> findAllIn(QQuickItem* root, const QString& prefix);
// The address the first AppImage at or under `root` is given, empty for none.
QString appImageUrlIn(QQuickItem* root);
// Whether the stand-in was asked for that address (its path and query).
bool wasRequested(StandinServer& server, const QByteArray& method, const QString& address);
// Visible and of a size.
bool isShown(QQuickItem* item);
// Shown whole: inside every clipping ancestor (a scrolled-away control is not) and inside the window.
bool isInSight(QQuickItem* item);
// The texts of the visible Text items inside an item (itself included), in tree order.
QStringList textsIn(QQuickItem* item);
// The path of a workbench project: "/api/mobile/v2/workbench/projects/<id>".
QString projectPath(qint64 id);
// 1000 points for the user, and the stand-in's quotes issued and expiring on the client's clock.
void fundAndPriceOn(StandinServer& server, qint64 userId, const ManualClock& clock);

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
        // The keychain's back end (in-memory secrets when none); it outlives restart().
        std::shared_ptr<SecureStorageBackend> secrets;
        // A session the service no longer takes is signed out through `controller`, as in the app (otherwise the
        // refresh client only revokes it).
        bool expireThroughController = false;
        Options() {}
    };

    explicit SignedInStandin(Options options = Options());
    virtual ~SignedInStandin();
    SignedInStandin(const SignedInStandin&) = delete;
    SignedInStandin& operator=(const SignedInStandin&) = delete;

    // The next process: the key-value store opened again, a new session store, clients and controller over the same
    // folder and keychain (the stand-in keeps running).
    void restart();
    // Signs in with the SMS code the stand-in prints; answers (and keeps) the account's id.
    qint64 signIn(const QString& phone);
    // Adds an account to the stand-in and begins its session with tokens issued for it; answers (and keeps) its id.
    qint64 signInDirectly(const QString& mobile, const QString& username);

    // What a scope needs to run on this stack: the app config, the key-value store, the secure storage, the session
    // store and the API client.
    std::vector<Override> clientOverrides() const;

    // Requests of this method and path that reached the stand-in.
    int count(const QByteArray& method, const QString& path);
    // Runs events until `done` (true) or `steps` moves of the clock by `step` have not brought it (false). The clock
    // moves only once what is queued has run, no request of the client is in flight (unless the stand-in holds its
    // answer on its timers) and neither the key-value store's writer nor the thread pool is at work: a loaded
    // machine may take long to get there, and that wait spends no step (it has the fixture's patience).
    bool driveClock(const std::function<bool()>& done, std::chrono::milliseconds step, int steps);
    // The next answer of the route is this JSON body.
    void replaceNextBody(const QByteArray& method, const QString& path, const Json& body);

private:
    void start();

    diagnostics::Sink m_previousSink;
    bool m_quiet = false;
    bool m_manualClientTimers = false;
    bool m_expireThroughController = false;

public:
    ManualClock serverClock;
    StandinServer server;
    QStringList console;
    QTemporaryDir dir;
    ManualClock clock;
    std::shared_ptr<SecureStorageBackend> secrets;
    std::shared_ptr<KeyValueStore> keyValue;
    std::shared_ptr<SecureStorage> secure;
    std::shared_ptr<AuthSessionStore> session;
    std::shared_ptr<TokenRefreshClient> refresh;
    std::shared_ptr<ApiClient> api;
    std::shared_ptr<AuthRepo> repo;
    std::shared_ptr<AuthController> controller;
    qint64 userId = 0;
};

// The shipped app against the in-process stand-in: the root overrides of the program over a key-value store in a
// temporary folder and in-memory keychain secrets, the root scope's clock and timer source on `clock`, the desktop
// window attached and an account signed in with the SMS code the stand-in prints.
struct SignedInApp {
    struct Options {
        // Root overrides of the test (a faked dialog, a setting), after the fixture's own.
        std::vector<Override> overrides;
        // The phone that signs in; empty leaves the app signed out.
        QString phone = QStringLiteral("13800000400");
        // The stand-in's timers on `serverClock` instead of the system's (to hold or delay its answers).
        bool manualServerTimers = false;
        // The root clock and timers stay the system's (`clock` then drives nothing of the app).
        bool systemClock = false;
        // The window's size at each start (the shell's own when none).
        std::optional<QSize> windowSize;
        // Part of the app runs on real time (libmpv's threads), which the clock's steps do not move: every step of
        // drive() then waits its full budget of real time.
        bool realTime = false;
        // Runs on the stand-in before the app starts: what the first screen already meets (a fault, a setting).
        std::function<void(StandinServer&)> prepareServer;
        // The keychain is reached through `failingSecrets`, which fails what a test tells it to.
        bool failableSecrets = false;
        Options() {}
    };

    explicit SignedInApp(Options options = Options());
    virtual ~SignedInApp();
    SignedInApp(const SignedInApp&) = delete;
    SignedInApp& operator=(const SignedInApp&) = delete;

    // Quits the app and starts it again, as the next run of the program: a new root scope over the same stand-in,
    // key-value folder (opened again) and keychain secrets. Without `showWindow`, nothing of the scope has been read
    // yet.
    void restart(bool showWindow = true);
    // The application quits as Qt quits it: the quit is announced, then the app goes (its runner waits for what the
    // quit's flushes write). restart() starts the next run.
    void quit();
    // Attaches the shipped desktop window and waits for the start-up (and its restore of a stored session).
    void showWindow();
    // Signs in with the stand-in's SMS code; keeps and answers the account's id.
    QString signIn(const QString& phone);
    bool signedIn();

    Scope& scope() const;
    AppRouter* router() const;
    QQuickWindow* window() const;
    // Requests of this method and path that reached the stand-in.
    int count(const QByteArray& method, const QString& path);
    // Waits for `done`, at most `turns` steps: each step runs what the app and the stand-in have to do at the
    // current time, then the manual clock moves on by `step`. Only a step that found the app done with its work (or
    // playing on real time) counts, or one spent on an answer the stand-in holds on its timers; while the app is
    // still at work (a request in flight, events, a layout, a picture, the thread pool) the wait has the fixture's
    // patience instead, however long a loaded machine takes.
    bool drive(const std::function<bool()>& done, std::chrono::milliseconds step = std::chrono::seconds(1),
               int turns = 120);
    // Saves the window's frame under the tests' output folder.
    void screenshot(const QString& name);
    // No request of the client is in flight.
    bool idle();
    // Runs the event loop, without moving the clock, until `done` holds (true) or nothing is left to do at the
    // current time (false): no event to deliver, no request of the API, token or download clients in flight, no
    // write of the key-value store or work on the thread pool, no layout before the window's next frame, no picture
    // loading, no popup opening or closing. A request in flight or a playing player ends it after 100 ms of real
    // time; the rest after 2 s.
    bool settle(const std::function<bool()>& done);

    // The window's visible item of that object name, or null.
    QQuickItem* item(const QString& name) const;
    // The workbench route's page model, as the QML holds it; null while none is shown.
    WorkbenchPage* page() const;
    // Goes to the workbench route of a project (a draft without one).
    void open(std::optional<qint64> projectId);
    // A left click at the item's centre.
    void click(QQuickItem* target);
    // Focuses `editor` and types `text` into it as keystrokes, one character each; false when it takes no focus.
    bool typeText(QQuickItem* editor, const QString& text);
    // From now on (until the app stops), every toast message the app shows is appended to `toasts`, emptied first
    // (a message repeated in a row once).
    void recordToasts();
    QStringList toasts;

private:
    // How a run of settle() ended.
    enum class Settled {
        done,
        // Nothing left to do at the current time.
        quiet,
        // Only what plays on real time is still going on.
        realTime,
        // The app was still at work when its budget of real time ran out.
        working,
    };
    Settled settleOnce(const std::function<bool()>& done);
    void start();
    void stop();

    std::vector<Override> m_overrides;
    bool m_systemClock = false;
    std::optional<QSize> m_windowSize;
    bool m_realTime = false;
    std::unique_ptr<QObject> m_toastRecording;

public:
    ManualClock serverClock;
    StandinServer server;
    QStringList console;
    QTemporaryDir dir;
    ManualClock clock;
    std::shared_ptr<KeyValueStore> keyValue;
    std::shared_ptr<InMemorySecureStorageBackend> secrets;
    // In front of `secrets` with Options::failableSecrets, else null.
    std::shared_ptr<FailingSecureStorageBackend> failingSecrets;
    std::unique_ptr<AppRunner> runner;
    // The signed-in account's id, empty while signed out.
    QString userId;
};

// The pictures the window's slots load, taken by name prefix while they show (a list's rows go once it closes).
struct SlotPictures {
    // Each slot's object name and its picture's address.
    QList<std::pair<QString, QString>> taken;
    void take(SignedInApp& app, const QString& prefix);
    // Empty when each picture is a thumbnail form ("thumb" in its query) the stand-in was asked for while the app is
    // driven in steps of `step`, or, without `thumbnails`, when no slot loads anything; else the first that is not.
    QString firstThatIsNotAThumbnail(SignedInApp& app, bool thumbnails, std::chrono::milliseconds step) const;
};

// The videos fetched into `cacheFolder` and played by libmpv without sound output, on real time.
void useRealPlayer(SignedInApp::Options& options, const QString& cacheFolder);

// The next poll of any AI task answers with `fault`. The watch ends with `lifetime`.
void faultNextTaskPoll(StandinServer& server, QObject* lifetime, const StandinFault& fault);
// Once `server` receives `method` `path`, its next `times` answers to `faultMethod` `faultPath` are `fault`: a fault
// that starts only after the paid request went through. The watch ends with `lifetime`.
void faultAfterRequest(StandinServer& server, QObject* lifetime, const QByteArray& method, const QString& path,
                       const QByteArray& faultMethod, const QString& faultPath, const StandinFault& fault, int times);

} // namespace mz::test
