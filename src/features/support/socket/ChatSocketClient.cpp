/*
 * Runs the chat's WebSocket: opens it with the account's token, sends or queues messages, checks
 * it with pings and reconnects with growing delays. An attempt goes from startConnect through
 * openChannel to onOpened or onOpenFailed, and finishAttempt ends it and starts a request that
 * came in meanwhile. Every start and every closeConnection raises the generation, so callbacks and
 * timers of an earlier connection see a different number and do nothing. Events are never emitted
 * from inside these steps but queued and delivered through the dispatcher, in order.
 */
#include "features/support/socket/ChatSocketClient.h"

#include "features/support/protocol/ChatActions.h"
#include "features/support/protocol/ChatFrameDecoder.h"

#include "core/async/Clock.h"
#include "core/async/UiDispatcher.h"
#include "core/network/ConnectivityService.h"
#include "core/network/FieldReaders.h"
#include "core/result/Diagnostics.h"

#include <nlohmann/json.hpp>

#include <QNetworkRequest>
#include <QRegularExpression>
#include <QUrlQuery>
#include <QWebSocket>

namespace mz {

namespace {

const QString chatPath = QStringLiteral("/ws/chat/connect");
const QString chatAudience = QStringLiteral("mobile_app");

void wsLine(const QString& line) {
    if (diagnostics::enabled())
        diagnostics::debugLine(QStringLiteral("[WS] ") + line);
}

// The frame as the debug line shows it: what the user wrote is replaced by its length.
QString maskedFrameText(const Json& message) {
    Json copy = message;
    if (copy.is_object() && copy.contains("data") && copy["data"].is_object() && copy["data"].contains("content")) {
        const QString content = coerceStringOr(copy["data"]["content"]);
        copy["data"]["content"] = QStringLiteral("<%1 chars>").arg(content.size()).toStdString();
    }
    return encodeChatFrame(copy);
}

// An invalid future means that no attempt was started for this caller, and the task then finishes
// at once. The future is taken by value so that the coroutine keeps it while it waits.
QCoro::Task<> awaitAttempt(SharedFuture<void> attempt) {
    if (attempt.isValid())
        co_await attempt;
}

} // namespace

ChatSocketClient::ChatSocketClient(AppConfig config, std::shared_ptr<ConnectivityService> connectivity,
                                   TimerSource& timers, const Clock& clock, UiDispatcher& dispatcher, Settings settings)
    : m_config(std::move(config)), m_connectivity(std::move(connectivity)), m_timers(timers), m_dispatcher(dispatcher),
      m_settings(settings), m_pingTimer(timers), m_pongTimer(timers), m_reconnectTimer(timers),
      m_queue(clock, settings.queueCapacity, settings.queueMaxAge) {
    m_queue.setDropListener([this](const QString& key) { publishDropped(key); });
}

ChatSocketClient::~ChatSocketClient() {
    m_disposed = true;
    m_eventsClosed = true;
    // From here on nothing may call back into an object that is being taken apart: the queue loses
    // its listener, and each socket is disconnected before abort() can make it signal.
    m_queue.setDropListener({});
    if (m_channel) {
        m_channel->disconnect(this);
        m_channel->abort();
        delete m_channel.data();
    }
    if (m_opening) {
        m_opening->disconnect(this);
        m_opening->abort();
        delete m_opening.data();
    }
}

QUrl ChatSocketClient::buildChatSocketUri(const AppConfig& config, quint16 port) {
    const QUrl base(config.apiBaseUrl, QUrl::TolerantMode);
    QUrl url;
    // Only an https base gives "wss"; any other scheme, or an invalid base, gives "ws".
    url.setScheme(base.isValid() && base.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
                      ? QStringLiteral("wss")
                      : QStringLiteral("ws"));
    url.setHost(config.webSocketHost.isEmpty() ? base.host() : config.webSocketHost);
    url.setPort(port);
    url.setPath(chatPath);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("audience"), chatAudience);
    url.setQuery(query);
    return url;
}

std::chrono::milliseconds ChatSocketClient::reconnectDelay(int attempt, std::chrono::milliseconds base,
                                                           std::chrono::milliseconds cap) {
    // The delay doubles with each attempt: with a base of 1 s and a cap of 30 s, attempts 1, 2 and
    // 3 wait 1, 2 and 4 s, and attempt 6 is cut from 32 s to 30 s. Limiting the exponent to 10
    // keeps the factor at 1024 or less for large attempt numbers.
    const int exponent = std::min(std::max(attempt, 1) - 1, 10);
    return std::min<std::chrono::milliseconds>(base * (qint64(1) << exponent), cap);
}

QUrl ChatSocketClient::address() const {
    return buildChatSocketUri(m_config, m_settings.port);
}

bool ChatSocketClient::isConnected() const {
    return !m_channel.isNull();
}

void ChatSocketClient::setAccessToken(std::optional<QString> token) {
    // Read when a socket is opened, so a new token does not touch a connection that is already
    // open.
    m_token = std::move(token);
}

QCoro::Task<> ChatSocketClient::connect() {
    return awaitAttempt(startConnect());
}

// Gives a future only when this call starts an attempt. With a channel open or the client disposed
// there is nothing to do; during an attempt the wish is noted and finishAttempt acts on it if no
// channel came of it.
SharedFuture<void> ChatSocketClient::startConnect() {
    if (m_disposed || m_channel)
        return {};
    if (m_connecting) {
        m_pendingConnect = true;
        return {};
    }
    const qint64 generation = ++m_generation;
    m_connecting = true;
    m_attempt.emplace(m_dispatcher);
    // Taken before any branch can run finishAttempt, which resets m_attempt.
    SharedFuture<void> attempt = m_attempt->future();
    bool online = false;
    try {
        online = !m_connectivity || m_connectivity->isOnline();
    } catch (...) {
        // A connectivity check that throws counts as offline, so the attempt still ends and a
        // retry is scheduled.
        online = false;
    }
    if (m_disposed || generation != m_generation) {
        finishAttempt();
    } else if (!online) {
        publish(ChatConnectionErrorEvent{QStringLiteral("网络不可用")});
        scheduleReconnect();
        finishAttempt();
    } else if (!m_token || m_token->isEmpty()) {
        wsLine(QStringLiteral("connect() blocked: token is ") +
               (m_token ? QStringLiteral("empty") : QStringLiteral("null")));
        publish(ChatConnectionErrorEvent{QStringLiteral("未登录，无法建立连接")});
        // Being offline or without a token uses up reconnects like a failed connection does, so
        // the retries end here too.
        scheduleReconnect();
        finishAttempt();
    } else {
        openChannel(generation);
    }
    return attempt;
}

void ChatSocketClient::openChannel(qint64 generation) {
    const QUrl url = address();
    wsLine(QStringLiteral("connecting to %1 with Bearer token (len=%2), audience=%3")
               .arg(url.toString(), QString::number(m_token->size()), chatAudience));
    auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    m_opening = socket;
    QObject::connect(socket, &QWebSocket::connected, this, [this, generation, socket]() {
        // A failing socket can signal both an error and a disconnect. The first handler to run
        // clears m_opening, so one failure is not handled twice.
        if (m_opening == socket)
            onOpened(generation, socket);
    });
    QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
                     [this, generation, socket](QAbstractSocket::SocketError) {
                         if (m_opening == socket)
                             onOpenFailed(generation, socket, socket->errorString());
                     });
    QObject::connect(socket, &QWebSocket::disconnected, this, [this, generation, socket]() {
        if (m_opening == socket)
            onOpenFailed(generation, socket, socket->errorString());
    });
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", "Bearer " + m_token->toUtf8());
    socket->open(request);
}

void ChatSocketClient::onOpened(qint64 generation, QWebSocket* socket) {
    m_opening = nullptr;
    socket->disconnect(this);
    // closeConnection does not stop a socket that is still opening; it only outdates it. Such a
    // socket is thrown away here, and finishAttempt then starts the connection asked for in the
    // meantime.
    if (m_disposed || generation != m_generation) {
        socket->close();
        socket->deleteLater();
        finishAttempt();
        return;
    }
    m_channel = socket;
    // Read before the reset, because it decides whether listeners hear of a first connection or a
    // reconnection.
    const bool hadFailures = m_reconnectAttempts > 0;
    m_reconnectAttempts = 0;
    QObject::connect(socket, &QWebSocket::textMessageReceived, this,
                     [this, generation](const QString& text) { onFrame(generation, text); });
    QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
                     [this, generation, socket](QAbstractSocket::SocketError) {
                         onChannelError(generation, socket->errorString());
                     });
    QObject::connect(socket, &QWebSocket::disconnected, this, [this, generation]() { onChannelEnded(generation); });
    startHeartbeat();
    // Waiting messages go out before the connected event is published, so they precede whatever a
    // listener sends in answer to it.
    flushQueue();
    if (hadFailures)
        publish(ChatReconnectedEvent{});
    else
        publish(ChatConnectedEvent{});
    finishAttempt();
}

void ChatSocketClient::onOpenFailed(qint64 generation, QWebSocket* socket, const QString& error) {
    m_opening = nullptr;
    socket->disconnect(this);
    socket->abort();
    // Deleted later because this runs inside one of the socket's own signals.
    socket->deleteLater();
    if (!m_disposed && generation == m_generation) {
        wsLine(QStringLiteral("connect exception: ") + error);
        publish(ChatConnectionErrorEvent{QStringLiteral("WebSocket 连接失败: ") + error});
        // The same token would be refused again: whoever holds the token decides what follows.
        const int status = handshakeStatus(error);
        if (status == 401 || status == 403)
            publish(ChatAuthFailedEvent{true});
        else
            scheduleReconnect();
    }
    finishAttempt();
}

// Only the dev environment can choose its port. " 8080 " gives 8080, while "0", "70000" and "abc"
// fall back to the fixed port.
quint16 ChatSocketClient::chatPortFor(AppEnvironment environment, const QString& devPort) {
    constexpr quint16 fixedPort = 7272;
    if (environment != AppEnvironment::dev || devPort.trimmed().isEmpty())
        return fixedPort;
    bool ok = false;
    const uint port = devPort.trimmed().toUInt(&ok, 10);
    return ok && port >= 1 && port <= 65535 ? quint16(port) : fixedPort;
}

// Gives 0 when the text holds no status code, which onOpenFailed treats like any failure worth a
// retry.
int ChatSocketClient::handshakeStatus(const QString& error) {
    // The only trace of the handshake's answer our WebSocket client leaves: "... http status code: 401 (...)".
    static const QRegularExpression code(QStringLiteral("status code: (\\d{3})\\b"));
    const QRegularExpressionMatch match = code.match(error);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

void ChatSocketClient::finishAttempt() {
    // Cleared before the pending connect below, since startConnect would otherwise only note the
    // wish again.
    m_connecting = false;
    if (m_attempt) {
        m_attempt->completeLater(m_dispatcher);
        m_attempt.reset();
    }
    if (m_pendingConnect && !m_disposed && !m_channel) {
        m_pendingConnect = false;
        startConnect();
    }
}

void ChatSocketClient::scheduleReconnect() {
    if (m_disposed)
        return;
    if (m_reconnectAttempts < m_settings.maxReconnectAttempts) {
        m_reconnectTimer.stop();
        // Counted when the retry is scheduled, not when it runs. With a maximum of 3, three
        // failures in a row each schedule a retry and the fourth publishes the limit message; a
        // successful opening sets the count back to 0.
        const int attempt = ++m_reconnectAttempts;
        const qint64 generation = m_generation;
        m_reconnectTimer.start(reconnectDelay(attempt, m_settings.reconnectBaseDelay, m_settings.reconnectMaxDelay),
                               [this, generation]() {
                                   if (!m_disposed && generation == m_generation)
                                       startConnect();
                               });
        return;
    }
    publish(ChatConnectionErrorEvent{QStringLiteral("重连次数已达上限")});
}

// A message that cannot be written is queued under its key and goes out after the next successful
// opening.
void ChatSocketClient::send(const Json& message, const QString& dedupeKey) {
    const QString text = encodeChatFrame(message);
    if (write(text)) {
        wsLine(QStringLiteral("send() → ") + maskedFrameText(message));
        return;
    }
    m_queue.enqueue(message, dedupeKey);
    wsLine(QStringLiteral("send() QUEUED: %1 pending").arg(m_queue.size()));
}

bool ChatSocketClient::write(const QString& text) {
    if (!m_channel)
        return false;
    QWebSocket* channel = m_channel;
    const qint64 written = channel->sendTextMessage(text);
    if (written > 0 || text.isEmpty())
        return true;
    // Sending can run the error or disconnect handler before it returns. That handler has then
    // dropped the channel and scheduled the reconnect, and doing so again would use up a second
    // attempt.
    if (m_channel != channel)
        return false;
    const QString error = channel->errorString();
    // Must come before scheduleReconnect: closing stops the reconnect timer and raises the
    // generation, so in the other order the retry would be cancelled.
    closeConnection();
    publish(ChatConnectionErrorEvent{QStringLiteral("WebSocket 写入失败: ") + error});
    scheduleReconnect();
    return false;
}

void ChatSocketClient::flushQueue() {
    if (!m_channel || m_queue.isEmpty())
        return;
    QList<ChatSendQueue::Entry> entries = m_queue.takeForFlush();
    int flushed = 0;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (!write(encodeChatFrame(entries[i].message))) {
            // The message that failed and those behind it go back in their order. If the third of
            // five fails, two count as flushed and three are queued again.
            for (qsizetype j = i; j < entries.size(); ++j)
                m_queue.enqueue(std::move(entries[j].message), entries[j].key);
            break;
        }
        ++flushed;
    }
    wsLine(QStringLiteral("_flushQueue: flushed %1 messages").arg(flushed));
}

void ChatSocketClient::startHeartbeat() {
    m_pingTimer.stop();
    const qint64 generation = m_generation;
    m_pingTimer.start(m_settings.pingInterval, [this, generation]() { sendPing(generation); });
}

void ChatSocketClient::sendPing(qint64 generation) {
    if (m_disposed || generation != m_generation || !m_channel)
        return;
    // Armed before the write, because a failed write closes the connection and must find this
    // timer to stop it.
    m_pingTimer.start(m_settings.pingInterval, [this, generation]() { sendPing(generation); });
    if (!write(encodeChatFrame(buildChatPing())))
        return;
    m_pongTimer.stop();
    // Each ping restarts this wait, so the pong time-out has to be shorter than the ping interval
    // to ever run out.
    m_pongTimer.start(m_settings.pongTimeout, [this, generation]() { onPongTimeout(generation); });
}

void ChatSocketClient::onPongTimeout(qint64 generation) {
    if (m_disposed || generation != m_generation)
        return;
    publish(ChatConnectionErrorEvent{QStringLiteral("心跳超时")});
    closeConnection();
    scheduleReconnect();
}

void ChatSocketClient::onFrame(qint64 generation, const QString& text) {
    if (m_disposed || generation != m_generation)
        return;
    std::optional<ChatFrameDecoding> decoding;
    try {
        decoding = decodeChatFrame(text);
    } catch (const std::exception& error) {
        // A frame that cannot be decoded is reported, and the connection stays open.
        publish(ChatErrorEvent{QStringLiteral("消息解析失败: ") + QString::fromUtf8(error.what())});
        return;
    }
    if (!decoding)
        return;
    if (decoding->reply)
        write(*decoding->reply);
    if (decoding->pongReceived)
        m_pongTimer.stop();
    for (ChatEvent& event : decoding->events)
        publish(std::move(event));
    // Closes without scheduling a reconnect; what follows is up to whoever receives the events.
    if (decoding->closeConnection)
        closeConnection();
}

void ChatSocketClient::onChannelError(qint64 generation, const QString& error) {
    if (m_disposed || generation != m_generation)
        return;
    // Also disconnects the socket's signals, so the disconnect that may follow an error does not
    // count as a second failure.
    closeConnection();
    publish(ChatConnectionErrorEvent{QStringLiteral("WebSocket 错误: ") + error});
    scheduleReconnect();
}

void ChatSocketClient::onChannelEnded(qint64 generation) {
    if (m_disposed || generation != m_generation)
        return;
    // The generation stays as it is, and the retry scheduled below captures it; the next
    // startConnect raises it.
    dropChannel();
    stopHeartbeat();
    publish(ChatDisconnectedEvent{});
    scheduleReconnect();
}

void ChatSocketClient::dropChannel() {
    if (!m_channel)
        return;
    QWebSocket* channel = m_channel;
    // Cleared first, so that anything running during the close already finds no channel. The
    // socket is deleted later because the caller may be one of its own signal handlers.
    m_channel = nullptr;
    channel->disconnect(this);
    if (channel->state() != QAbstractSocket::UnconnectedState)
        channel->close();
    channel->deleteLater();
}

void ChatSocketClient::stopHeartbeat() {
    m_pingTimer.stop();
    m_pongTimer.stop();
}

// Ends the connection silently: no event, no retry. Callers that want either do it afterwards, and
// a pending connect is forgotten as well.
void ChatSocketClient::closeConnection() {
    m_reconnectTimer.stop();
    m_pendingConnect = false;
    ++m_generation;
    stopHeartbeat();
    dropChannel();
}

QCoro::Task<> ChatSocketClient::reconnectNow() {
    if (m_disposed)
        return awaitAttempt({});
    m_reconnectTimer.stop();
    const bool hadChannel = isConnected();
    closeConnection();
    if (hadChannel)
        m_reconnectAttempts = 1;
    return awaitAttempt(startConnect());
}

void ChatSocketClient::restart() {
    if (m_disposed)
        return;
    // Gives the full number of reconnects again. If a socket is still opening, startConnect only
    // notes the wish, and the new attempt begins once that one has ended.
    m_reconnectAttempts = 0;
    closeConnection();
    startConnect();
}

void ChatSocketClient::resetSession() {
    // Messages and token belong to the account that is left; keyed messages are reported as
    // dropped. Without a token no socket is opened until a new one is set.
    m_queue.clear();
    m_token.reset();
    m_reconnectAttempts = 0;
    closeConnection();
}

void ChatSocketClient::dispose() {
    if (m_disposed)
        return;
    // Set first, so that finishAttempt completes the waiting future without starting a pending
    // connect.
    m_disposed = true;
    m_reconnectTimer.stop();
    m_queue.clear();
    closeConnection();
    // An attempt still opening ends now, so that nobody waits on it past the client's end.
    if (m_opening) {
        QWebSocket* opening = m_opening;
        m_opening = nullptr;
        opening->disconnect(this);
        opening->abort();
        opening->deleteLater();
    }
    if (m_connecting)
        finishAttempt();
    m_eventsClosed = true;
}

// Without a channel, this and the two requests below wait in the queue, which keeps each session
// action once.
void ChatSocketClient::sendLeaveSession() {
    send(buildChatLeaveSession());
}

void ChatSocketClient::enterSession(qint64 sessionId) {
    send(buildChatEnterSession(sessionId));
}

void ChatSocketClient::requestMySessions() {
    send(buildChatMySessions());
}

void ChatSocketClient::publish(ChatEvent event) {
    if (m_eventsClosed)
        return;
    deliverLater([this, event = std::move(event)]() { emit events(event); });
}

void ChatSocketClient::publishDropped(const QString& key) {
    deliverLater([this, key]() { emit queuedMessageDropped(key); });
}

void ChatSocketClient::deliverLater(std::function<void()> delivery) {
    // Connection events and drop reports share this list, which keeps their order, and one posted
    // call serves all that gather before it runs.
    m_pending.push_back(std::move(delivery));
    if (m_deliveryPosted)
        return;
    m_deliveryPosted = true;
    m_dispatcher.post([self = QPointer<ChatSocketClient>(this)]() {
        if (self)
            self->deliverPending();
    });
}

void ChatSocketClient::deliverPending() {
    // Reset before the loop, so that a delivery added by a listener posts a new call; if this loop
    // already takes it, that call finds the list empty.
    m_deliveryPosted = false;
    QPointer<ChatSocketClient> self(this);
    // A listener may delete the client, so the pointer is checked before the list is touched
    // again.
    while (self && !m_pending.empty()) {
        auto delivery = std::move(m_pending.front());
        m_pending.pop_front();
        delivery();
    }
}

} // namespace mz
