/*
 * Keeps the support chat bound to a session and publishes its status through stateChanged.
 * Transport events arrive in onEvent: a connection leads to markBinding and bindSession, the
 * answering session list makes the chat ready, and enterSession then joins the current session.
 * Refused tokens, lost connections, background time and account changes each move the same state,
 * which setState replaces as a whole. Work that waits runs in static coroutines holding a QPointer
 * and a copy of the identity, and checks both after a wait before it touches the controller. When
 * reconnecting has ended, a network return, a service return, an opened page or a timed probe can
 * start it again.
 */
#include "features/support/session/ChatSessionController.h"

#include "features/support/api/ChatTransport.h"

#include "features/account/api/FollowAccount.h"
#include "features/account/api/TokenRefresher.h"

#include "core/async/Detached.h"
#include "core/network/ApiClient.h"
#include "core/network/NetworkProviders.h"
#include "core/scope/PlatformProviders.h"

#include <QNetworkInformation>

#include <algorithm>

namespace mz {

namespace {

const QString initFailedText = QStringLiteral("客服连接初始化失败，请重试");
const QString bindTimeoutText = QStringLiteral("客服会话连接超时，请重试");
const QString authFailedText = QStringLiteral("WebSocket 认证失败");
const QString loginExpiredText = QStringLiteral("登录已过期，请重新登录");
const QString genericFailureText = QStringLiteral("连接失败，请重试");
// Compared with the text of a connection error in onEvent, so it must equal the one the transport
// publishes.
const QString reconnectsUsedUpText = QStringLiteral("重连次数已达上限");
const QString stoppedText = QStringLiteral("客服连接已断开，请重试");
// Also compared with the text of a connection error, where it selects the offline note.
const QString offlineText = QStringLiteral("网络不可用");
const QString offlineNote = QStringLiteral("网络不可用，恢复后自动重连");
const QString reconnectingNote = QStringLiteral("正在重新连接客服…");

qint64 unreadSum(const QList<ChatSession>& sessions) {
    qint64 sum = 0;
    for (const ChatSession& session : sessions)
        sum += session.unreadCount;
    return sum;
}

// Surrounding blanks are allowed, so " 42 " gives 42. Text that is no whole number, or one too
// large for 64 bits, gives none.
std::optional<qint64> parseSessionId(const QString& text) {
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

} // namespace

ChatSessionController::ChatSessionController(std::shared_ptr<ChatTransport> transport,
                                             std::shared_ptr<TokenRefresher> refresher,
                                             std::optional<SessionIdentity> identity, TimerSource& timers,
                                             Settings settings)
    : m_transport(std::move(transport)), m_refresher(std::move(refresher)), m_identity(std::move(identity)),
      m_timers(timers), m_settings(settings), m_bindTimer(timers), m_backgroundTimer(timers), m_probeTimer(timers) {
    // Subscribed before the first attempt, so that the events of that connection are not missed.
    subscribe();
    startInitialize();
}

ChatSessionController::~ChatSessionController() {
    // The base class would cut the connection only after the members are gone, so it is cut here,
    // while they still exist.
    QObject::disconnect(m_subscription);
    // Dropped without being disposed: a first pause still waiting ends now and, seeing the end, does nothing more.
    m_disposed = true;
    m_lifetime.cancel();
}

void ChatSessionController::subscribe() {
    QObject::disconnect(m_subscription);
    if (!m_identity || !m_transport)
        return;
    // The handler remembers the identity it was made for. An event that arrives once the account
    // has changed fails the comparison and is dropped.
    const SessionIdentity captured = *m_identity;
    m_subscription =
        QObject::connect(m_transport.get(), &ChatTransport::events, this, [this, captured](const ChatEvent& event) {
            if (!m_disposed && m_identity == captured)
                onEvent(event);
        });
}

void ChatSessionController::startInitialize() {
    if (m_disposed || !m_identity)
        return;
    runDetached(QStringLiteral("ChatSessionController.initialize"), initialize());
}

bool ChatSessionController::isCurrent(const std::optional<SessionIdentity>& identity) const {
    return !m_disposed && m_identity == identity;
}

QCoro::Task<> ChatSessionController::initialize() {
    return initializeTask(QPointer<ChatSessionController>(this));
}

// Static, so the coroutine holds no bare `this`: `self` turns null when the controller is
// destroyed during a wait.
QCoro::Task<> ChatSessionController::initializeTask(QPointer<ChatSessionController> self) {
    if (!self)
        co_return;
    TimerSource& timers = self->m_timers;
    // Copied out of the controller, because the pause may outlast it.
    const CancelToken lifetime = self->m_lifetime;
    auto pause = timers.sleep(std::chrono::milliseconds(0), lifetime);
    co_await std::move(pause);
    if (!self || self->m_disposed || !self->m_identity || !self->m_refresher)
        co_return;
    // Taken after the pause, so the attempt runs for the account set by then.
    const std::optional<SessionIdentity> identity = self->m_identity;
    std::shared_ptr<TokenRefresher> refresher = self->m_refresher;
    TokenRefresher::StillWanted wanted = [self, identity]() { return self && self->isCurrent(identity); };
    try {
        auto connecting = refresher->ensureChatConnected(wanted);
        const bool connected = co_await std::move(connecting);
        // wanted() also tests `self`, so the lines below may use it.
        if (!wanted())
            co_return;
        // If the connection event has already arrived, the state is open and its handler has begun
        // to bind. Binding here covers the case where that event has not been seen, without asking
        // for the sessions twice.
        if (!connected) {
            self->setStatuses(CustomerServiceTransportStatus::disconnected, CustomerServiceBusinessStatus::idle,
                              std::nullopt);
        } else if (self->m_state.transport != CustomerServiceTransportStatus::open) {
            self->markBinding();
            self->bindSession();
        }
    } catch (...) {
        if (wanted())
            self->setStatuses(CustomerServiceTransportStatus::disconnected, CustomerServiceBusinessStatus::failed,
                              initFailedText);
    }
}

// Asks for the session list and gives the answer a time limit. While a bind is under way another
// call does nothing, unless `force` starts the request and its time limit anew.
void ChatSessionController::bindSession(bool force) {
    if (m_disposed || (m_binding && !force))
        return;
    m_binding = true;
    m_bindTimer.stop();
    // A bind that ended otherwise has moved the status on, so a late timer changes nothing. On a
    // real timeout m_binding is cleared to let the next bind through.
    m_bindTimer.start(m_settings.connectTimeout, [this]() {
        if (m_state.business != CustomerServiceBusinessStatus::bindingSession)
            return;
        m_binding = false;
        setStatuses(m_state.transport, CustomerServiceBusinessStatus::failed, bindTimeoutText);
    });
    if (m_transport)
        m_transport->requestMySessions();
}

void ChatSessionController::markBinding() {
    // A new connection has entered no session yet. Were the old id kept, enterSession would take
    // the session for entered and send nothing.
    m_enteredSessionId.reset();
    // Whatever bind was under way belonged to the connection before this one.
    m_binding = false;
    setStatuses(CustomerServiceTransportStatus::open, CustomerServiceBusinessStatus::bindingSession, std::nullopt);
}

// Sends the request once per session: after 42 has been entered, a second call with 42 does
// nothing until m_enteredSessionId is reset. Ids of 0 or below are never sent.
void ChatSessionController::enterSession(std::optional<qint64> sessionId) {
    if (!sessionId || *sessionId <= 0 || sessionId == m_enteredSessionId || !m_transport)
        return;
    m_enteredSessionId = sessionId;
    m_transport->enterSession(*sessionId);
}

void ChatSessionController::reenterCurrentSession() {
    enterSession(m_state.currentSessionId);
}

void ChatSessionController::leaveSession() {
    // Forgotten so that the same session can be entered again on return to the foreground.
    m_enteredSessionId.reset();
    if (m_transport)
        m_transport->sendLeaveSession();
}

// Binds again on the connection that is already open. The entered session is not reset, so it is
// not entered a second time if it stays the current one.
void ChatSessionController::rebind() {
    if (!m_transport || !m_transport->isConnected())
        return;
    setStatuses(m_state.transport, CustomerServiceBusinessStatus::bindingSession, std::nullopt);
    bindSession(true);
}

void ChatSessionController::onEvent(const ChatEvent& event) {
    if (const auto* sessions = std::get_if<ChatMySessionsEvent>(&event)) {
        // The answer is here, so the time limit ends before the list is handled.
        m_bindTimer.stop();
        onMySessions(sessions->sessions);
    } else if (const auto* closed = std::get_if<ChatSessionClosedEvent>(&event)) {
        onSessionClosed(closed->sessionId);
    } else if (const auto* update = std::get_if<ChatSessionUpdateEvent>(&event)) {
        onSessionUpdate(update->session);
    } else if (const auto* message = std::get_if<ChatMessageEvent>(&event)) {
        onMessage(message->message);
    } else if (const auto* refused = std::get_if<ChatAuthFailedEvent>(&event)) {
        onAuthFailed(refused->atHandshake);
    } else if (const auto* error = std::get_if<ChatConnectionErrorEvent>(&event)) {
        m_bindTimer.stop();
        m_binding = false;
        // The transport has ended its own attempts. This is a different state from a single failed
        // attempt, after which it goes on.
        if (error->message == reconnectsUsedUpText) {
            onReconnectsUsedUp();
            return;
        }
        setNote(error->message == offlineText ? offlineNote : reconnectingNote);
        // Stopped, a single probe's failure leaves the notice and its "重试" in place.
        if (m_stopped)
            return;
        // Copied by hand instead of through setStatuses, so an error message already held stays in
        // the state.
        ChatSessionState next = m_state;
        next.transport = CustomerServiceTransportStatus::reconnecting;
        next.business = CustomerServiceBusinessStatus::reconnecting;
        setState(std::move(next));
    } else if (std::holds_alternative<ChatDisconnectedEvent>(event)) {
        m_bindTimer.stop();
        m_binding = false;
        setNote(reconnectingNote);
        ChatSessionState next = m_state;
        next.transport = CustomerServiceTransportStatus::reconnecting;
        next.business = CustomerServiceBusinessStatus::reconnecting;
        setState(std::move(next));
    } else if (std::holds_alternative<ChatReconnectedEvent>(event)) {
        // A live connection ends the stopped state, and with it the need for probes.
        m_stopped = false;
        m_probeTimer.stop();
        setNote(QString());
        markBinding();
        bindSession(true);
    } else if (std::holds_alternative<ChatConnectedEvent>(event)) {
        m_stopped = false;
        m_probeTimer.stop();
        setNote(QString());
        // Must come before the bind: it clears m_binding, which would otherwise hold back an
        // unforced request.
        markBinding();
        bindSession(false);
    }
}

// A first refusal at the handshake is answered with a token refresh. A second one before a session
// list has arrived, one during a user's retry, or one outside the handshake ends in the failed
// state.
void ChatSessionController::onAuthFailed(bool atHandshake) {
    m_bindTimer.stop();
    m_binding = false;
    // A refused handshake means the access token expired: refreshed once, the chat connects again by itself.
    if (atHandshake && !m_refreshedAfterRefusal && !m_retrying && m_refresher) {
        // Set before the refresh starts, so a refusal of the refreshed token cannot begin another
        // round. onMySessions and setAccount clear it.
        m_refreshedAfterRefusal = true;
        setNote(reconnectingNote);
        setStatuses(CustomerServiceTransportStatus::reconnecting, CustomerServiceBusinessStatus::reconnecting,
                    std::nullopt);
        runDetached(QStringLiteral("ChatSessionController.refreshAfterRefusal"),
                    refreshAfterRefusalTask(QPointer<ChatSessionController>(this)));
        return;
    }
    // Tells retryTask to fetch a new token before it connects, since the present one was refused.
    m_authFailed = true;
    setNote(QString());
    setStatuses(CustomerServiceTransportStatus::disconnected, CustomerServiceBusinessStatus::failed, authFailedText);
}

QCoro::Task<> ChatSessionController::refreshAfterRefusalTask(QPointer<ChatSessionController> self) {
    if (!self || self->m_disposed || !self->m_identity)
        co_return;
    const std::optional<SessionIdentity> identity = self->m_identity;
    std::shared_ptr<TokenRefresher> refresher = self->m_refresher;
    TokenRefresher::StillWanted wanted = [self, identity]() { return self && self->isCurrent(identity); };
    // Remembered to tell afterwards whether the refresh produced a new token, which `connected`
    // alone does not say.
    const std::optional<QString> before = refresher->lastAppliedToken();
    bool connected = false;
    try {
        auto refreshing = refresher->refreshAndReconnectChat(wanted);
        connected = co_await std::move(refreshing);
    } catch (...) {
        connected = false;
    }
    // Connected, the chat gets its status from the connection event, so nothing is set here.
    if (!self || !self->isCurrent(identity) || connected)
        co_return;
    // A second refusal has shown its own notice; a refresh that gave no new token means the sign-in is gone.
    if (self->m_state.business == CustomerServiceBusinessStatus::failed || refresher->lastAppliedToken() != before)
        co_return;
    // Reached with the token unchanged and no failure shown yet. The flag makes a later retry
    // refresh again.
    self->m_authFailed = true;
    self->setNote(QString());
    self->setStatuses(CustomerServiceTransportStatus::disconnected, CustomerServiceBusinessStatus::failed,
                      loginExpiredText);
}

void ChatSessionController::onReconnectsUsedUp() {
    // A failed probe comes through here again, which repeats the notice and arms the next probe.
    m_stopped = true;
    watchNetwork();
    // Stopped while offline, it still says why: the network's return wakes it.
    setNote(m_note == offlineNote ? offlineNote : QString());
    setStatuses(CustomerServiceTransportStatus::disconnected, CustomerServiceBusinessStatus::failed, stoppedText);
    startProbe();
}

void ChatSessionController::watchNetwork() {
    // The platform's connectivity back end is loaded by the first connection attempt, so it is looked for here.
    QNetworkInformation* network = QNetworkInformation::instance();
    // Without an instance nothing is marked, so the next stop looks again. Once connected, the
    // flag prevents a second connection and thus doubled wake-ups.
    if (m_watchingNetwork || !network)
        return;
    m_watchingNetwork = true;
    QObject::connect(network, &QNetworkInformation::reachabilityChanged, this,
                     [this](QNetworkInformation::Reachability reachability) {
                         // Any reachability other than these two wakes the chat, even one that is
                         // merely local; whether the service answers is left to the attempt
                         // itself.
                         if (reachability != QNetworkInformation::Reachability::Disconnected &&
                             reachability != QNetworkInformation::Reachability::Unknown)
                             serviceReturned();
                     });
}

void ChatSessionController::pageOpened() {
    // A count rather than a flag: with two pages open, closing one leaves the probes running.
    ++m_openPages;
    wakeIfStopped();
}

void ChatSessionController::pageClosed() {
    // Held at 0, so a surplus close cannot make the next opened page count as none.
    m_openPages = std::max(0, m_openPages - 1);
    if (m_openPages == 0)
        m_probeTimer.stop();
}

void ChatSessionController::serviceReturned() {
    wakeIfStopped();
}

void ChatSessionController::wakeIfStopped() {
    if (m_disposed || !m_stopped || !m_identity)
        return;
    // Cleared before the retry, so several signals at once, such as the network's return and an
    // opened page, start one attempt.
    m_stopped = false;
    m_probeTimer.stop();
    setNote(reconnectingNote);
    // With the transport marked as reconnecting, retryTask takes the path that restarts the
    // connection and not the rebind of an open one.
    setStatuses(CustomerServiceTransportStatus::reconnecting, CustomerServiceBusinessStatus::reconnecting,
                std::nullopt);
    retry();
}

void ChatSessionController::startProbe() {
    m_probeTimer.stop();
    // Probing is for a visible chat. With no page open the chat waits for pageOpened, the network
    // or the service.
    if (m_disposed || m_openPages == 0)
        return;
    m_probeTimer.start(m_settings.probeInterval, [this]() {
        // Looked at again when the time is up, because the chat may have been woken or its last
        // page closed since.
        if (!m_disposed && m_stopped && m_openPages > 0)
            runDetached(QStringLiteral("ChatSessionController.probe"),
                        probeTask(QPointer<ChatSessionController>(this)));
    });
}

// Sets no status itself: success and failure both reach the state through the transport's events.
QCoro::Task<> ChatSessionController::probeTask(QPointer<ChatSessionController> self) {
    if (!self || !self->m_refresher || !self->m_identity)
        co_return;
    const std::optional<SessionIdentity> identity = self->m_identity;
    TokenRefresher::StillWanted wanted = [self, identity]() { return self && self->isCurrent(identity); };
    std::shared_ptr<TokenRefresher> refresher = self->m_refresher;
    // One attempt: the transport, at its limit, schedules no more and says so again, which arms the next probe.
    try {
        auto connecting = refresher->ensureChatConnected(wanted);
        co_await std::move(connecting);
    } catch (...) {
    }
}

// The note lives outside the state, so a change of it announces itself. An equal note emits
// nothing.
void ChatSessionController::setNote(QString note) {
    if (note == m_note)
        return;
    m_note = std::move(note);
    emit stateChanged();
}

QString ChatSessionController::connectionNote() const {
    if (m_state.isUsable())
        return QString();
    // A failed chat shows its error instead of a note. The exception is a chat that stopped while
    // offline, whose note still explains the wait.
    if (m_state.business == CustomerServiceBusinessStatus::failed)
        return m_stopped && m_note == offlineNote ? m_note : QString();
    return m_note;
}

void ChatSessionController::onMySessions(const QList<ChatSession>& sessions) {
    // The sessions are bound: the next connection binds again, and a later refused handshake refreshes again.
    m_binding = false;
    m_refreshedAfterRefusal = false;
    QList<ChatSession> sorted = sessions;
    // Newest first, a missing time counting as 0: times 300, none, 500 give 500, 300, none. Ties
    // keep the service's order.
    std::stable_sort(sorted.begin(), sorted.end(), [](const ChatSession& a, const ChatSession& b) {
        return a.lastMessageAt.value_or(0) > b.lastMessageAt.value_or(0);
    });
    // A session already chosen is kept; the list decides when there is none yet.
    std::optional<qint64> current = m_state.currentSessionId;
    if (!current && !sorted.isEmpty())
        current = sorted.first().sessionId;
    ChatSessionState next = m_state;
    next.transport = CustomerServiceTransportStatus::open;
    next.business = CustomerServiceBusinessStatus::ready;
    next.currentSessionId = current;
    // The list goes into the state in the service's order; the sorted copy serves to pick the
    // current session.
    next.sessions = sessions;
    next.unreadCount = unreadSum(sessions);
    next.errorMessage.reset();
    setState(std::move(next));
    // Follows the state change, so listeners already see the session as current. Without a usable
    // id this does nothing.
    enterSession(current);
}

void ChatSessionController::onSessionUpdate(const ChatSession& session) {
    // Without an id the update can be neither matched nor added.
    if (!session.sessionId)
        return;
    ChatSessionState next = m_state;
    bool replaced = false;
    for (ChatSession& existing : next.sessions) {
        if (existing.sessionId == session.sessionId) {
            existing = session;
            replaced = true;
        }
    }
    if (!replaced)
        next.sessions.append(session);
    // Summed anew rather than adjusted. With 2 and 3 unread, an update that sets the second to 0
    // gives 2, however often it arrives.
    next.unreadCount = unreadSum(next.sessions);
    setState(std::move(next));
}

void ChatSessionController::onSessionClosed(const QString& sessionId) {
    const std::optional<qint64> id = parseSessionId(sessionId);
    if (!id)
        return;
    // Forgotten even if it is no longer the current session, so the id can be entered again. The
    // closed session itself stays in the list.
    if (m_enteredSessionId == id)
        m_enteredSessionId.reset();
    if (m_state.currentSessionId == id) {
        ChatSessionState next = m_state;
        next.currentSessionId.reset();
        setState(std::move(next));
    }
}

// Lets an incoming message choose the session when none is current, for instance after the last
// one was closed. With a current session this changes nothing.
void ChatSessionController::onMessage(const ChatMessage& message) {
    if (m_state.currentSessionId || !message.sessionId)
        return;
    const std::optional<qint64> id = parseSessionId(*message.sessionId);
    if (!id || *id <= 0)
        return;
    ChatSessionState next = m_state;
    next.currentSessionId = id;
    setState(std::move(next));
    enterSession(id);
}

void ChatSessionController::onForegroundChanged(bool foreground) {
    if (m_disposed)
        return;
    if (foreground)
        onResume();
    else
        onPause();
}

void ChatSessionController::onPause() {
    m_foreground = false;
    // Leaves at once but keeps the connection, so a short stay in the background costs no
    // reconnect.
    leaveSession();
    m_backgroundTimer.stop();
    m_backgroundTimer.start(m_settings.backgroundDisconnect, [this]() {
        // Tested again when the time is up, since the chat may have returned to the foreground or
        // been disposed.
        if (m_disposed || m_foreground || !m_transport)
            return;
        m_transport->closeConnection();
        // The close publishes nothing: the chat is disconnected and binds again when it reconnects.
        m_binding = false;
        m_bindTimer.stop();
        setStatuses(CustomerServiceTransportStatus::disconnected, CustomerServiceBusinessStatus::idle, std::nullopt);
    });
}

void ChatSessionController::onResume() {
    m_foreground = true;
    m_backgroundTimer.stop();
    // The connection may have been closed during the pause. If it is still up, entering the
    // session again below is enough.
    if (m_identity && m_transport && !m_transport->isConnected())
        startInitialize();
    // onPause cleared the entered id, so the request really goes out. On a new connection
    // markBinding clears it once more, and the session is entered after the bind.
    reenterCurrentSession();
}

QCoro::Task<> ChatSessionController::retryConnection() {
    return retryTask(QPointer<ChatSessionController>(this));
}

void ChatSessionController::retry() {
    runDetached(QStringLiteral("ChatSessionController.retryConnection"), retryConnection());
}

// Chooses the smallest step that can help: bind again on an open connection, refresh the token
// first after a refusal, otherwise restart the connection.
QCoro::Task<> ChatSessionController::retryTask(QPointer<ChatSessionController> self) {
    if (!self || self->m_disposed || !self->m_identity)
        co_return;
    const std::optional<SessionIdentity> identity = self->m_identity;
    if (self->m_state.transport == CustomerServiceTransportStatus::open) {
        self->rebind();
        co_return;
    }
    // A refresh is still waiting, and a second one beside it is not started.
    if (self->m_retrying)
        co_return;
    std::shared_ptr<TokenRefresher> refresher = self->m_refresher;
    if (!refresher)
        co_return;
    TokenRefresher::StillWanted wanted = [self, identity]() { return self && self->isCurrent(identity); };
    if (self->m_authFailed) {
        // Also tells onAuthFailed that a refresh is already under way, so a refusal in the
        // meantime does not start its own.
        self->m_retrying = true;
        bool refreshed = false;
        try {
            auto refreshing = refresher->refreshAndReconnectChat(wanted);
            refreshed = co_await std::move(refreshing);
        } catch (...) {
            refreshed = false;
        }
        // Leaves m_retrying alone on purpose of ownership: setAccount has reset it, and by now it
        // may belong to the new account's retry.
        if (!self || !self->isCurrent(identity))
            co_return;
        self->m_retrying = false;
        if (!refreshed) {
            // m_authFailed stays set, so the next retry refreshes again.
            self->setStatuses(CustomerServiceTransportStatus::disconnected, CustomerServiceBusinessStatus::failed,
                              loginExpiredText);
            co_return;
        }
        self->m_authFailed = false;
    }
    if (!self->isCurrent(identity))
        co_return;
    // The restart's connection event binds again; its attempts count from the start.
    self->m_binding = false;
    self->m_stopped = false;
    self->m_probeTimer.stop();
    refresher->restartChat();
}

void ChatSessionController::setAccount(std::optional<SessionIdentity> identity) {
    if (m_disposed || identity == m_identity)
        return;
    // Replaced before anything else, so that waiting tasks and the old subscription fail their
    // identity check from here on, even for events raised during the steps below.
    m_identity = std::move(identity);
    if (m_refresher && !m_refresher->isDisposed())
        m_refresher->deactivateForAccountChange();
    // Timers and flags belong to the former account. A flag left set could block the new one:
    // m_binding its bind, m_retrying its token refresh.
    m_bindTimer.stop();
    m_backgroundTimer.stop();
    m_binding = false;
    m_retrying = false;
    m_authFailed = false;
    m_stopped = false;
    m_refreshedAfterRefusal = false;
    m_probeTimer.stop();
    // Cleared without a signal of its own; the state reset below announces any change of state.
    m_note.clear();
    m_enteredSessionId.reset();
    setState(ChatSessionState());
    // Binds the handler to the new identity before its first attempt. With no account both calls
    // leave the chat idle, the old subscription being cut.
    subscribe();
    startInitialize();
}

void ChatSessionController::dispose() {
    // Makes a second call harmless: the leave request is sent once.
    if (m_disposed)
        return;
    // Set first, so that callbacks triggered by the steps below find the controller ended.
    m_disposed = true;
    m_lifetime.cancel();
    QObject::disconnect(m_subscription);
    m_bindTimer.stop();
    m_backgroundTimer.stop();
    m_probeTimer.stop();
    if (m_transport)
        m_transport->sendLeaveSession();
}

QString ChatSessionController::errorText() const {
    return m_state.errorMessage.value_or(genericFailureText);
}

QString ChatSessionController::transportStatus() const {
    // Keeps what follows the first dot: "X.open" gives "open". A text without a dot would give an
    // empty one.
    return toString(m_state.transport).section(QLatin1Char('.'), 1);
}

QString ChatSessionController::businessStatus() const {
    return toString(m_state.business).section(QLatin1Char('.'), 1);
}

// The one place that replaces m_state. An equal state emits nothing, so callers may set what
// already holds.
void ChatSessionController::setState(ChatSessionState next) {
    if (next == m_state)
        return;
    m_state = std::move(next);
    emit stateChanged();
}

void ChatSessionController::setStatuses(CustomerServiceTransportStatus transport,
                                        CustomerServiceBusinessStatus business, std::optional<QString> error) {
    ChatSessionState next = m_state;
    next.transport = transport;
    next.business = business;
    // Always replaced, so passing none clears the error shown before.
    next.errorMessage = std::move(error);
    setState(std::move(next));
}

const Provider<std::chrono::milliseconds> chatConnectTimeoutProvider{
    "chatConnectTimeoutProvider", [](Ref&) { return std::chrono::milliseconds(10'000); }};

const Provider<std::chrono::milliseconds> chatBackgroundDisconnectProvider{
    "chatBackgroundDisconnectProvider", [](Ref&) { return std::chrono::milliseconds(600'000); }};

const Provider<std::shared_ptr<ChatSessionController>> chatSessionControllerProvider{
    "chatSessionControllerProvider", [](Ref& ref) {
        // The probe interval keeps the default of Settings; the two times below come from their
        // providers.
        ChatSessionController::Settings settings;
        settings.connectTimeout = ref.read(chatConnectTimeoutProvider);
        settings.backgroundDisconnect = ref.read(chatBackgroundDisconnectProvider);
        auto controller = std::make_shared<ChatSessionController>(
            ref.read(chatTransportProvider), ref.read(tokenRefresherProvider),
            sessionIdentityOf(ref.read(authSessionViewProvider)), *ref.read(timerSourceProvider), settings);
        followAccount(ref, controller);
        // The service answering again wakes a chat that stopped reconnecting.
        std::weak_ptr<ChatSessionController> weak = controller;
        // The callback holds the controller weakly, so it does not keep it alive, and a call after
        // its end does nothing.
        controller->keepServiceReturnListener(ref.read(apiClientProvider)->reachability().onRestored([weak]() {
            if (auto alive = weak.lock())
                alive->serviceReturned();
        }));
        return controller;
    }};

} // namespace mz
