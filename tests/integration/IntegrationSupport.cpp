#include "IntegrationSupport.h"

#include <QDir>
#include <QUrlQuery>

#include "StandinConsole.h"
#include "routes/AuthRefreshRoutes.h"
#include "routes/BalanceRoutes.h"
#include "routes/PricingRoutes.h"
#include "support/TestSupport.h"

#include "app/AppContext.h"
#include "app/AppRunner.h"
#include "app/RootScope.h"
#include "app/Startup.h"
#include "core/config/AppConfig.h"
#include "core/config/CapabilityGate.h"
#include "core/network/ApiClient.h"
#include "core/network/CreateHttpClient.h"
#include "core/network/DownloadClient.h"
#include "core/network/HttpClient.h"
#include "core/network/ImageDiskCache.h"
#include "core/network/NetworkProviders.h"
#include "core/scope/PlatformProviders.h"
#include "core/storage/FailingSecureStorageBackend.h"
#include "core/storage/InMemorySecureStorageBackend.h"
#include "core/storage/KeyValueStore.h"
#include "core/storage/SecureStorage.h"
#include "design/AppToastQueue.h"
#include "features/account/api/AuthSessionView.h"
#include "features/account/session/AuthController.h"
#include "features/account/session/AuthRemoteDataSource.h"
#include "features/account/session/AuthSessionInterceptor.h"
#include "features/account/session/AuthSessionStore.h"
#include "features/account/session/CachedUserStore.h"
#include "features/account/session/TokenRefreshClient.h"
#include "features/support/socket/ChatSocketClient.h"
#include "features/support/store/ChatDatabase.h"
#include "features/workbench/core/api/WorkbenchRouteData.h"
#include "features/workbench/page/WorkbenchPage.h"
#include "features/workbench/widgets/video/MpvMediaBackend.h"
#include "features/workbench/widgets/video/MpvVideoController.h"
#include "features/workbench/widgets/video/VideoCache.h"
#include "features/workbench/widgets/video/VideoPlayback.h"
#include "features/workbench/widgets/video/VideoView.h"

#include <nlohmann/json.hpp>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QtQuickTest/quicktest.h>

#include <algorithm>
#include <atomic>

#include <stdexcept>

namespace mz::test {

namespace {

TimerSource& serverTimersOf(bool manual, ManualClock& serverClock) {
    return manual ? static_cast<TimerSource&>(serverClock) : TimerSource::system();
}

} // namespace

QQuickItem* findIn(QQuickItem* root, const std::function<bool(const QString&)>& matches, bool visibleOnly) {
    if (!root || (visibleOnly && !root->isVisible()))
        return nullptr;
    if (matches(root->objectName()))
        return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = findIn(child, matches, visibleOnly))
            return found;
    return nullptr;
}

QQuickItem* findIn(QQuickItem* root, const QString& name, bool visibleOnly) {
    return findIn(root, std::function<bool(const QString&)>([&name](const QString& n) { return n == name; }),
                  visibleOnly);
}

QList<QQuickItem*> findAllIn(QQuickItem* root, const QString& prefix) {
    QList<QQuickItem*> found;
    if (!root)
        return found;
    if (root->objectName().startsWith(prefix))
        found.append(root);
    for (QQuickItem* child : root->childItems())
        found += findAllIn(child, prefix);
    return found;
}

QString appImageUrlIn(QQuickItem* root) {
    // The AppImage's own picture is named; the AppImage holds the address.
    QQuickItem* picture = findIn(root, QStringLiteral("app-image-picture"), false);
    return picture && picture->parentItem() ? picture->parentItem()->property("url").toString() : QString();
}

bool wasRequested(StandinServer& server, const QByteArray& method, const QString& address) {
    const QUrl url(address);
    for (const StandinRequest& request : server.requestLog().matching(method, url.path()))
        if (request.query.query() == url.query())
            return true;
    return false;
}

void SlotPictures::take(SignedInApp& app, const QString& prefix) {
    for (QQuickItem* slot : findAllIn(app.window()->contentItem(), prefix))
        taken.append({slot->objectName(), appImageUrlIn(slot)});
}

QString SlotPictures::firstThatIsNotAThumbnail(SignedInApp& app, bool thumbnails,
                                               std::chrono::milliseconds step) const {
    for (const auto& picture : taken) {
        const QString& url = picture.second;
        const QString shown = picture.first + QLatin1Char(' ') + url;
        if (!thumbnails) {
            if (!url.isEmpty())
                return shown;
            continue;
        }
        if (!QUrlQuery(QUrl(url)).hasQueryItem(QStringLiteral("thumb")))
            return shown;
        if (!app.drive([&] { return wasRequested(app.server, "GET", url); }, step))
            return shown + QStringLiteral(" (never requested)");
    }
    return {};
}

bool isShown(QQuickItem* item) {
    return item && item->isVisible() && item->width() > 0 && item->height() > 0;
}

bool isInSight(QQuickItem* item) {
    if (!isShown(item))
        return false;
    const QRectF own(0, 0, item->width(), item->height());
    for (QQuickItem* up = item->parentItem(); up; up = up->parentItem()) {
        if (!up->clip() && up->parentItem())
            continue;
        const QRectF within = item->mapRectToItem(up, own);
        if (!QRectF(0, 0, up->width(), up->height()).adjusted(-1, -1, 1, 1).contains(within))
            return false;
    }
    return true;
}

QStringList textsIn(QQuickItem* item) {
    QStringList texts;
    if (!item || !item->isVisible())
        return texts;
    if (item->inherits("QQuickText"))
        texts << item->property("text").toString();
    for (QQuickItem* child : item->childItems())
        texts << textsIn(child);
    return texts;
}

QString projectPath(qint64 id) {
    return QStringLiteral("/api/mobile/v2/workbench/projects/%1").arg(id);
}

void fundAndPriceOn(StandinServer& server, qint64 userId, const ManualClock& clock) {
    standinSetBalance(server, userId, 1000);
    standinSetPricing(server, StandinPricingSettings());
    server.setClock(&clock);
}

SignedInStandin::SignedInStandin(Options options)
    : m_quiet(options.quietDiagnostics), m_manualClientTimers(options.manualClientTimers),
      m_expireThroughController(options.expireThroughController),
      server(serverTimersOf(options.manualServerTimers, serverClock)),
      clock(options.clockStart.value_or(ManualClock().now())),
      secrets(options.secrets ? options.secrets : std::make_shared<InMemorySecureStorageBackend>()) {
    if (m_quiet)
        m_previousSink = diagnostics::setSink([](const QString&) {});
    if (options.manualServerTimers)
        server.setTimers(&serverClock);
    server.setConsoleSink([this](const QString& line) { console << line; });
    if (!server.listen())
        throw std::runtime_error("stand-in did not start");
    start();
}

void SignedInStandin::start() {
    keyValue = KeyValueStore::open(dir.path());
    auto kv = keyValue;
    secure = std::make_shared<SecureStorage>(secrets, [kv](const QString& key) { return kv->remove(key); });
    session = std::make_shared<AuthSessionStore>(std::make_shared<AuthSessionStorage>(secure, keyValue));
    TimerSource& clientTimers = m_manualClientTimers ? static_cast<TimerSource&>(clock) : TimerSource::system();
    refresh = std::make_shared<TokenRefreshClient>(session, server.baseUrl(), apiHttpClientOptions({}, clientTimers));
    SessionExpiryCallback expire;
    if (m_expireThroughController)
        expire = [this](AuthSessionSnapshot snapshot) { return controller->expireSession(std::move(snapshot)); };
    api = std::make_shared<ApiClient>(createHttpClient(server.baseUrl(), apiHttpClientOptions({}, clientTimers),
                                                       authSessionInterceptorFactory(session, refresh, expire)));
    repo = std::make_shared<DefaultAuthRepo>(std::make_shared<ApiAuthRemoteDataSource>(api),
                                             std::make_shared<KeyValueCachedUserStore>(keyValue), session);
    controller = std::make_shared<AuthController>(repo, clock);
}

void SignedInStandin::restart() {
    controller.reset();
    repo.reset();
    api->http()->close(true);
    api.reset();
    refresh->dispose();
    refresh.reset();
    session.reset();
    secure.reset();
    keyValue.reset();
    start();
}

SignedInStandin::~SignedInStandin() {
    controller.reset();
    const auto http = api->http();
    http->close(true);
    waitFor([&] { return http->activeTransfers() == 0; });
    processEvents();
    if (m_quiet)
        diagnostics::setSink(m_previousSink);
}

qint64 SignedInStandin::signIn(const QString& phone) {
    if (!await(controller->sendSmsCode(phone)))
        throw std::runtime_error("code not sent");
    clock.advance(std::chrono::seconds(60));
    const auto result = await(controller->loginWithSms(phone, lastSmsCode(console), {}));
    if (!result)
        throw std::runtime_error("sign-in failed");
    userId = result->identity.id.toLongLong();
    return userId;
}

qint64 SignedInStandin::signInDirectly(const QString& mobile, const QString& username) {
    const qint64 id = server.store().nextId();
    server.store()
        .table("auth_users")
        .push_back(Json{{"id", id},
                        {"username", username.toStdString()},
                        {"mobile", mobile.toStdString()},
                        {"email", ""},
                        {"cancelled", false}});
    const StandinTokenPair tokens = standinIssueTokens(server, id);
    if (!await(session->beginSession(await(session->captureSnapshot()), tokens.accessToken, tokens.refreshToken,
                                     QString::number(id))))
        throw std::runtime_error("no session");
    userId = id;
    return id;
}

std::vector<Override> SignedInStandin::clientOverrides() const {
    return {appConfigProvider.overrideWithValue(AppConfig{server.baseUrl(), {}}),
            keyValueStoreProvider.overrideWithValue(keyValue), secureStorageProvider.overrideWithValue(secure),
            authSessionStoreProvider.overrideWithValue(session), apiClientProvider.overrideWithValue(api)};
}

int SignedInStandin::count(const QByteArray& method, const QString& path) {
    return int(server.requestLog().matching(method, path).size());
}

void SignedInStandin::replaceNextBody(const QByteArray& method, const QString& path, const Json& body) {
    StandinFault fault;
    fault.jsonBody = QByteArray::fromStdString(body.dump());
    server.faults().push(method, path, fault);
}

SignedInApp::SignedInApp(Options options)
    : m_overrides(std::move(options.overrides)), m_systemClock(options.systemClock), m_windowSize(options.windowSize),
      m_realTime(options.realTime), server(serverTimersOf(options.manualServerTimers, serverClock)),
      secrets(std::make_shared<InMemorySecureStorageBackend>()) {
    if (options.failableSecrets)
        failingSecrets = std::make_shared<FailingSecureStorageBackend>(secrets);
    if (options.manualServerTimers)
        server.setTimers(&serverClock);
    // Quotes are issued and expire on the app's own clock.
    if (!m_systemClock)
        server.setClock(&clock);
    server.setConsoleSink([this](const QString& line) { console << line; });
    if (!server.listen())
        throw std::runtime_error("stand-in did not start");
    if (options.prepareServer)
        options.prepareServer(server);
    QElapsedTimer t;
    t.start();
    keyValue = KeyValueStore::open(dir.path());
    start();
    showWindow();
    if (!options.phone.isEmpty())
        signIn(options.phone);
}

SignedInApp::~SignedInApp() {
    // Whatever the stand-in still holds answers now.
    serverClock.advance(std::chrono::minutes(1));
    stop();
}

void SignedInApp::start() {
    auto kv = keyValue;
    const std::shared_ptr<SecureStorageBackend> backend =
        failingSecrets ? std::shared_ptr<SecureStorageBackend>(failingSecrets) : secrets;
    auto secure = std::make_shared<SecureStorage>(backend, [kv](const QString& key) { return kv->remove(key); });
    auto overrides = rootOverrides(kDesktopPlatformCapabilities, secure);
    overrides.push_back(appConfigProvider.overrideWithValue(AppConfig{server.baseUrl(), QString()}));
    overrides.push_back(keyValueStoreProvider.overrideWithValue(keyValue));
    // The customer-service chat talks to this stand-in and keeps its store in the run's folder (it lasts over
    // restarts like the key-value store).
    ChatSocketClient::Settings chat;
    chat.port = server.port();
    overrides.push_back(chatSocketSettingsProvider.overrideWithValue(chat));
    const QString documents = QDir(dir.path()).filePath(QStringLiteral("documents"));
    overrides.push_back(chatDocumentsDirectoryProvider.overrideWithValue(
        std::function<QString()>([documents]() { return documents; })));
    // The pictures kept on disk, in the run's folder too (a restart finds them, as the next run of the program does).
    ImageCacheSettings pictures;
    pictures.directory = QDir(dir.path()).filePath(QStringLiteral("image-cache"));
    overrides.push_back(imageCacheSettingsProvider.overrideWithValue(pictures));
    if (!m_systemClock) {
        overrides.push_back(clockProvider.overrideWithValue(static_cast<const Clock*>(&clock)));
        overrides.push_back(timerSourceProvider.overrideWithValue(static_cast<TimerSource*>(&clock)));
    }
    overrides.insert(overrides.end(), m_overrides.begin(), m_overrides.end());
    runner = std::make_unique<AppRunner>(std::move(overrides));
}

void SignedInApp::quit() {
    if (!runner)
        return;
    const auto http = scope().read(apiClientProvider)->http();
    waitFor([&] { return http->activeTransfers() == 0; }, std::chrono::seconds(5));
    QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection);
    stop();
}

void SignedInApp::stop() {
    m_toastRecording.reset();
    if (!runner)
        return;
    // Requests the shell started meanwhile (its preloads) end on their own; what is left is cancelled while the
    // clock its time-outs run on still exists.
    const auto http = scope().read(apiClientProvider)->http();
    waitFor([&] { return http->activeTransfers() == 0; }, std::chrono::seconds(5));
    http->close(true);
    processEvents();
    runner.reset();
    // The process-wide toast queue took the root timers, which go with this run.
    AppToastQueue::instance().clear();
    AppToastQueue::instance().setTimerSource(&TimerSource::system());
}

void SignedInApp::restart(bool show) {
    stop();
    userId.clear();
    // The next run opens the folder again, as a start does, once what the last run left to be deleted is gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    processEvents();
    std::weak_ptr<KeyValueStore> last = keyValue;
    keyValue.reset();
    if (!waitFor([&] { return last.expired(); }, std::chrono::seconds(2)))
        throw std::runtime_error("the last run still holds the key-value store");
    keyValue = KeyValueStore::open(dir.path());
    start();
    if (show)
        showWindow();
}

void SignedInApp::showWindow() {
    runner->attachRootView(initDesktopWindow());
    if (m_windowSize)
        window()->resize(*m_windowSize);
    auto auth = scope().read(authControllerProvider);
    if (!waitFor([&] { return runner->root()->started() && !auth->state().isBusy(); }))
        throw std::runtime_error("app did not start");
    if (const auto id = scope().read(authSessionViewProvider).userId)
        userId = *id;
}

QString SignedInApp::signIn(const QString& phone) {
    auto auth = scope().read(authControllerProvider);
    if (!waitFor([&] { return auth->canSendSmsCode() && !auth->state().isBusy(); }))
        throw std::runtime_error("no code can be sent");
    if (!await(auth->sendSmsCode(phone)))
        throw std::runtime_error("code not sent");
    clock.advance(std::chrono::seconds(60));
    if (!await(auth->loginWithSms(phone, lastSmsCode(console), QString())))
        throw std::runtime_error("sign-in failed");
    if (!waitFor([&] { return signedIn(); }))
        throw std::runtime_error("no identity");
    userId = *scope().read(authSessionViewProvider).userId;
    return userId;
}

bool SignedInApp::signedIn() {
    return scope().read(authSessionViewProvider).userId.has_value();
}

Scope& SignedInApp::scope() const {
    return runner->scope();
}

AppRouter* SignedInApp::router() const {
    return runner->context()->router();
}

QQuickWindow* SignedInApp::window() const {
    return runner->window();
}

int SignedInApp::count(const QByteArray& method, const QString& path) {
    return int(server.requestLog().matching(method, path).size());
}

namespace {

// Counts the events delivered on the UI thread, and the window's frames, while it lives.
class DeliveredEvents : public QObject {
public:
    explicit DeliveredEvents(QQuickWindow* window) {
        QCoreApplication::instance()->installEventFilter(this);
        if (window)
            connect(
                window, &QQuickWindow::beforeSynchronizing, this, [this] { ++frames; }, Qt::DirectConnection);
    }
    ~DeliveredEvents() override { QCoreApplication::instance()->removeEventFilter(this); }
    int count = 0;
    std::atomic<int> frames = 0;

protected:
    bool eventFilter(QObject*, QEvent*) override {
        ++count;
        return false;
    }
};

struct ItemsAtWork {
    bool loadingPicture = false;
    bool livePlayer = false;
};

void findWorkIn(QQuickItem* item, ItemsAtWork& work) {
    // Image.Loading
    constexpr int loading = 2;
    if (item->inherits("QQuickImageBase") && item->property("status").toInt() == loading)
        work.loadingPicture = true;
    if (auto* view = qobject_cast<VideoView*>(item))
        if (auto* player = qobject_cast<MpvVideoController*>(view->controller()); player && !player->isDisposed())
            work.livePlayer = true;
    for (QQuickItem* child : item->childItems())
        findWorkIn(child, work);
}

// A popup between open and closed runs its enter or exit transition, on real time; input waits for it. A popup
// belongs to the object that declares it, which need not be in the window's tree of objects; its item is shown in
// the window's overlay, and the popup is that item's owner.
bool transitionsAPopup(QQuickWindow* window) {
    const auto transitions = [](const QObject* popup) {
        return popup && popup->inherits("QQuickPopup") && popup->property("visible").toBool() &&
               !popup->property("opened").toBool();
    };
    for (QQuickItem* top : window->contentItem()->childItems()) {
        if (!top->inherits("QQuickOverlay"))
            continue;
        const QList<QQuickItem*> shown = top->childItems();
        if (std::any_of(shown.cbegin(), shown.cend(), [&](const QQuickItem* item) {
                return item->inherits("QQuickPopupItem") && transitions(item->parent());
            }))
            return true;
    }
    const QList<QObject*> objects = window->findChildren<QObject*>();
    return std::any_of(objects.cbegin(), objects.cend(), transitions);
}

// Sleeps until the next event, a moment at most.
void waitForEvent(QAbstractEventDispatcher* dispatcher) {
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(std::chrono::milliseconds(2));
    dispatcher->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

int transfersOf(Scope& scope) {
    return scope.read(apiClientProvider)->http()->activeTransfers() +
           scope.read(tokenRefreshClientProvider)->http()->activeTransfers() +
           scope.read(downloadHttpClientProvider)->http()->activeTransfers();
}

} // namespace

bool SignedInStandin::driveClock(const std::function<bool()>& done, std::chrono::milliseconds step, int steps) {
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    const auto inFlight = [this] { return api->http()->activeTransfers() + refresh->http()->activeTransfers() > 0; };
    QElapsedTimer waiting;
    waiting.start();
    for (int taken = 0;;) {
        bool dispatching = true;
        for (int pass = 0; pass < 1000 && dispatching; ++pass) {
            dispatching = dispatcher->processEvents(QEventLoop::AllEvents);
            if (done())
                return true;
        }
        if (done())
            return true;
        // Still at work: events still coming, a request the stand-in is answering, the key-value store's writer, the
        // thread pool. That ends on its own, later on a loaded machine, and spends no step.
        const bool working = dispatching || (inFlight() && server.heldAnswers() == 0) ||
                             !keyValue->flush().isSettled() || QThreadPool::globalInstance()->activeThreadCount() > 0;
        if (working) {
            if (waiting.elapsed() > std::chrono::milliseconds(patience).count())
                return false;
            if (!dispatching)
                waitForEvent(dispatcher);
            continue;
        }
        if (taken == steps)
            return false;
        clock.advance(step);
        ++taken;
        waiting.restart();
    }
}

bool SignedInApp::drive(const std::function<bool()>& done, std::chrono::milliseconds step, int turns) {
    if (done())
        return true;
    // A turn is a step of the clock once the app's own work is done, or a pass spent on an answer the stand-in holds
    // on its timers. A pass that ends while the app is still working (a request in flight, a page being built, laid
    // out or loading its pictures) spends none, however long a loaded machine takes: that wait has the fixture's
    // patience.
    QElapsedTimer waiting;
    waiting.start();
    for (int turn = 0; turn < turns;) {
        const Settled settled = settleOnce(done);
        if (settled == Settled::done)
            return true;
        if (settled != Settled::working) {
            clock.advance(step);
            ++turn;
            waiting.restart();
        } else if (transfersOf(scope()) > 0 && server.heldAnswers() > 0) {
            ++turn;
        } else if (waiting.elapsed() > std::chrono::milliseconds(patience).count()) {
            break;
        }
    }
    return done();
}

SignedInApp::Settled SignedInApp::settleOnce(const std::function<bool()>& done) {
    using namespace std::chrono_literals;
    QElapsedTimer elapsed;
    elapsed.start();
    DeliveredEvents events(window());
    // The frames counted when a pending layout was first seen (-1: none pending).
    int layoutSeenAt = -1;
    int quietPasses = 0;
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    while (true) {
        const int before = events.count;
        const bool dispatched = dispatcher->processEvents(QEventLoop::AllEvents);
        if (done()) {
            // What the pass posted on its way there is delivered too, and a layout it asked for runs at the next
            // frame: the app has taken in what the test acts on (keys and clicks reach laid-out items).
            QCoreApplication::sendPostedEvents();
            const int frames = events.frames.load();
            QElapsedTimer frame;
            frame.start();
            while (window() && QQuickTest::qIsPolishScheduled(window()) && events.frames.load() == frames &&
                   frame.elapsed() < 200)
                waitForEvent(dispatcher);
            return Settled::done;
        }
        // A pass may dispatch a source that delivers nothing while another one waits for the next pass.
        quietPasses = events.count != before ? 0 : quietPasses + 1;
        const bool quiet = quietPasses >= (dispatched ? 3 : 1);
        QQuickWindow* shown = window();
        ItemsAtWork items;
        if (shown)
            findWorkIn(shown->contentItem(), items);
        // A layout runs at the window's next frame, which is waited for once: an animation asks for one at every
        // frame, which is no reason to wait longer.
        const bool layoutPending = shown && QQuickTest::qIsPolishScheduled(shown);
        if (!layoutPending)
            layoutSeenAt = -1;
        else if (layoutSeenAt < 0)
            layoutSeenAt = events.frames.load();
        const bool layoutDue = layoutPending && layoutSeenAt == events.frames.load();
        // A transfer may be held by the stand-in on its own clock, and a player plays on real time: those get the
        // step's short budget of real time. What else can be outstanding (the key-value store's writer, work on
        // the thread pool such as a player starting, a layout, a picture loading) ends soon on its own, so it is
        // waited for longer.
        const bool transfer = transfersOf(scope()) > 0;
        const bool realTime = m_realTime || items.livePlayer;
        const bool outstanding = layoutDue || items.loadingPicture || !keyValue->flush().isSettled() ||
                                 QThreadPool::globalInstance()->activeThreadCount() > 0;
        const bool popupMoving = shown && transitionsAPopup(shown);
        if (quiet && !transfer && !realTime && !outstanding && !popupMoving)
            return Settled::quiet;
        const auto budget = transfer || realTime ? 100ms : 2s;
        if (elapsed.elapsed() >= budget.count()) {
            // Events alone are not the app at work: a player playing or an animation (a spinner over a page that
            // waits for a retry on the root clock) delivers them for as long as it runs. Nor is a picture loading:
            // one from an unreachable service may never end, while the page waits for the clock.
            const bool working = transfer || layoutDue || !keyValue->flush().isSettled() ||
                                 QThreadPool::globalInstance()->activeThreadCount() > 0 || popupMoving;
            if (working)
                return Settled::working;
            return Settled::realTime;
        }
        if (events.count == before)
            waitForEvent(dispatcher);
    }
}

bool SignedInApp::settle(const std::function<bool()>& done) {
    return settleOnce(done) == Settled::done;
}

bool SignedInApp::idle() {
    return scope().read(apiClientProvider)->http()->activeTransfers() == 0;
}

void SignedInApp::screenshot(const QString& name) {
    window()->update();
    processEvents();
    window()->grabWindow().save(outputDir() + QLatin1Char('/') + name);
}

QQuickItem* SignedInApp::item(const QString& name) const {
    return window() ? findIn(window()->contentItem(), name) : nullptr;
}

WorkbenchPage* SignedInApp::page() const {
    QQuickItem* root = item(QStringLiteral("workbench-page"));
    return root ? qobject_cast<WorkbenchPage*>(root->property("page").value<QObject*>()) : nullptr;
}

void SignedInApp::open(std::optional<qint64> projectId) {
    WorkbenchRouteData route;
    route.projectId = projectId;
    router()->go(route.location());
}

namespace {

// Whether a tooltip other than the target's own is open over the point.
bool toolTipOver(QQuickItem* item, QQuickItem* target, const QPointF& point) {
    if (item->isVisible() && item->inherits("QQuickPopupItem") && item->parent() &&
        item->parent()->inherits("QQuickToolTip") &&
        item->parent()->property("parent").value<QQuickItem*>() != target && item->contains(item->mapFromScene(point)))
        return true;
    const QList<QQuickItem*> children = item->childItems();
    return std::any_of(children.begin(), children.end(),
                       [&](QQuickItem* child) { return toolTipOver(child, target, point); });
}

} // namespace

void SignedInApp::click(QQuickItem* target) {
    const auto centre = [target] { return target->mapToScene(QPointF(target->width() / 2, target->height() / 2)); };
    // As a pointer does: onto the control first. A tooltip the last control opened after its hover delay (which a
    // slow run reaches between two presses) closes as the pointer leaves, instead of taking the press.
    QTest::mouseMove(window(), centre().toPoint());
    // A press on a view that is still moving only stops it (the press never reaches the control): wait for the views
    // around the control to rest, which takes longer on a slow run.
    const auto resting = [target] {
        for (QQuickItem* at = target->parentItem(); at; at = at->parentItem())
            if (at->inherits("QQuickFlickable") && at->property("moving").toBool())
                return false;
        return true;
    };
    // A loaded run now and then delivers a synthetic move and press to no item at all (the window takes them, no
    // item grabs the press): a control that tells its pressed state is pressed again then, as a user would. A press
    // that some other item took is never repeated.
    const bool tellsPressed = target->metaObject()->indexOfProperty("pressed") >= 0;
    for (int attempt = 0;; ++attempt) {
        // A loaded run may not have laid the control out yet (a row's cells sized from their parent's width):
        // its centre is then somewhere else. A dialog still opening or closing moves and takes no press.
        waitFor(
            [&] {
                return resting() && target->width() > 0 && target->height() > 0 &&
                       !QQuickTest::qIsPolishScheduled(window()) && !transitionsAPopup(window()) &&
                       !toolTipOver(window()->contentItem(), target, centre());
            },
            std::chrono::seconds(2));
        // The move let a pending layout run, which may have moved the control.
        const QPoint at = centre().toPoint();
        QTest::mousePress(window(), Qt::LeftButton, {}, at);
        const bool lost = tellsPressed && !target->property("pressed").toBool() && !window()->mouseGrabberItem();
        QTest::mouseRelease(window(), Qt::LeftButton, {}, at);
        if (!lost || attempt == 2)
            return;
        QTest::mouseMove(window(), at + QPoint(1, 0));
        QTest::mouseMove(window(), at);
    }
}

bool SignedInApp::typeText(QQuickItem* editor, const QString& text) {
    if (!editor)
        return false;
    window()->requestActivate();
    editor->forceActiveFocus();
    if (!waitFor([&] { return editor->hasActiveFocus(); }))
        return false;
    for (const QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QCoreApplication::sendEvent(window(), &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
        QCoreApplication::sendEvent(window(), &release);
    }
    processEvents();
    return true;
}

void SignedInApp::recordToasts() {
    toasts.clear();
    m_toastRecording = std::make_unique<QObject>();
    AppToastQueue* queue = &AppToastQueue::instance();
    QObject::connect(queue, &AppToastQueue::changed, m_toastRecording.get(), [this, queue] {
        if (queue->isShown() && (toasts.isEmpty() || toasts.last() != queue->message()))
            toasts << queue->message();
    });
}

void useRealPlayer(SignedInApp::Options& options, const QString& cacheFolder) {
    options.realTime = true;
    options.overrides.push_back(videoCacheProvider.overrideWith([cacheFolder](Ref& ref) {
        VideoCacheSettings settings;
        settings.directory = cacheFolder;
        return std::make_shared<VideoCache>(ref.watch(downloadHttpClientProvider)->http(),
                                            *ref.watch(timerSourceProvider), settings);
    }));
    options.overrides.push_back(mpvMediaBackendProvider.overrideWith([](Ref&) {
        MpvMediaBackend::Options mpv;
        mpv.audioOutput = QStringLiteral("null");
        return std::make_shared<MpvMediaBackend>(mpv);
    }));
}

namespace {

// Runs `then` once, at the first request `server` receives that `matches`.
void onFirstRequest(StandinServer& server, QObject* lifetime, std::function<bool(const StandinRequest&)> matches,
                    std::function<void(const StandinRequest&)> then) {
    auto* once = new QObject(lifetime);
    QObject::connect(&server, &StandinServer::requestReceived, once,
                     [&server, once, matches = std::move(matches), then = std::move(then)](int index) {
                         const StandinRequest request = server.requestLog().entries().at(index);
                         if (!matches(request))
                             return;
                         QObject::disconnect(&server, nullptr, once, nullptr);
                         once->deleteLater();
                         then(request);
                     });
}

} // namespace

void faultNextTaskPoll(StandinServer& server, QObject* lifetime, const StandinFault& fault) {
    onFirstRequest(
        server, lifetime,
        [](const StandinRequest& request) {
            return request.method == "GET" &&
                   request.path.startsWith(QLatin1String("/api/mobile/v2/workbench/ai-tasks/"));
        },
        [&server, fault](const StandinRequest& request) { server.faults().push("GET", request.path, fault); });
}

void faultAfterRequest(StandinServer& server, QObject* lifetime, const QByteArray& method, const QString& path,
                       const QByteArray& faultMethod, const QString& faultPath, const StandinFault& fault, int times) {
    onFirstRequest(
        server, lifetime,
        [method, path](const StandinRequest& request) { return request.method == method && request.path == path; },
        [&server, faultMethod, faultPath, fault, times](const StandinRequest&) {
            server.faults().push(faultMethod, faultPath, fault, times);
        });
}

} // namespace mz::test
