#pragma once

#include "features/support/api/ChatTransport.h"
#include "features/support/socket/ChatSendQueue.h"

#include "core/async/SharedFuture.h"
#include "core/async/TimerSource.h"
#include "core/config/AppConfig.h"

#include <QPointer>
#include <QUrl>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QWebSocket;

namespace mz {

class Clock;
class ConnectivityService;
class UiDispatcher;

// The one WebSocket connection of the signed-in account to the chat endpoint: authenticates with the access token
// on the handshake, keeps itself alive with a ping every 25 s (a pong awaited 5 s), reconnects with exponential
// back-off (0.5 s doubling to 30 s, 10 attempts), queues what it cannot write and sends it after the next open,
// decodes inbound frames and publishes every result and connection change as an event. A generation counter makes
// every late callback of a superseded connection do nothing.
class ChatSocketClient final : public ChatTransport {
    Q_OBJECT
public:
    struct Settings {
        // The chat endpoint's port on the WebSocket host; tests point it at the in-process stand-in.
        quint16 port = 7272;
        std::chrono::milliseconds pingInterval{25'000};
        std::chrono::milliseconds pongTimeout{5'000};
        std::chrono::milliseconds reconnectBaseDelay{500};
        std::chrono::milliseconds reconnectMaxDelay{30'000};
        int maxReconnectAttempts = 10;
        int queueCapacity = ChatSendQueue::defaultCapacity;
        std::chrono::milliseconds queueMaxAge = ChatSendQueue::defaultMaxAge;
        Settings() {}
    };

    ChatSocketClient(AppConfig config, std::shared_ptr<ConnectivityService> connectivity, TimerSource& timers,
                     const Clock& clock, UiDispatcher& dispatcher, Settings settings = Settings());
    ~ChatSocketClient() override;

    // "wss" for an https API base URL, otherwise "ws"; the WebSocket host, `port`, "/ws/chat/connect" and
    // "audience=mobile_app".
    static QUrl buildChatSocketUri(const AppConfig& config, quint16 port = 7272);
    // The wait before reconnect attempt `attempt` (from 1): base × 2^(attempt − 1), at most `cap`.
    static std::chrono::milliseconds reconnectDelay(int attempt,
                                                    std::chrono::milliseconds base = std::chrono::milliseconds(500),
                                                    std::chrono::milliseconds cap = std::chrono::milliseconds(30'000));

    // ChatTokenTransport
    bool isConnected() const override;
    void setAccessToken(std::optional<QString> token) override;
    void sendLeaveSession() override;
    void closeConnection() override;
    QCoro::Task<> connect() override;
    QCoro::Task<> reconnectNow() override;
    void restart() override;
    void resetSession() override;
    void dispose() override;

    // ChatTransport
    void send(const Json& message, const QString& dedupeKey = QString()) override;
    void enterSession(qint64 sessionId) override;
    void requestMySessions() override;

    // The chat's port: 7272, or in a dev build the run's `devPort` (MZ_DEV_CHAT_PORT, which scripts/run sets beside
    // MZ_DEV_API_BASE_URL when its stand-in serves the chat elsewhere) when it is a port number.
    static quint16 chatPortFor(AppEnvironment environment, const QString& devPort);
    // The HTTP status of a refused handshake named in the WebSocket client's error text, or 0.
    static int handshakeStatus(const QString& error);

    bool isDisposed() const { return m_disposed; }
    int queuedCount() const { return m_queue.size(); }
    int reconnectAttempts() const { return m_reconnectAttempts; }
    QUrl address() const;

private:
    // Starts an attempt (or notes a pending one) and gives what to await for it: the attempt in flight, if any.
    SharedFuture<void> startConnect();
    void openChannel(qint64 generation);
    void onOpened(qint64 generation, QWebSocket* socket);
    void onOpenFailed(qint64 generation, QWebSocket* socket, const QString& error);
    void finishAttempt();
    void scheduleReconnect();
    bool write(const QString& text);
    void flushQueue();
    void startHeartbeat();
    void sendPing(qint64 generation);
    void onPongTimeout(qint64 generation);
    void onFrame(qint64 generation, const QString& text);
    void onChannelError(qint64 generation, const QString& error);
    void onChannelEnded(qint64 generation);
    void dropChannel();
    void stopHeartbeat();
    void publish(ChatEvent event);
    void publishDropped(const QString& key);
    void deliverLater(std::function<void()> delivery);
    void deliverPending();

    AppConfig m_config;
    std::shared_ptr<ConnectivityService> m_connectivity;
    TimerSource& m_timers;
    UiDispatcher& m_dispatcher;
    Settings m_settings;

    std::optional<QString> m_token;
    QPointer<QWebSocket> m_channel;
    // The socket of the attempt in flight, until its handshake ends.
    QPointer<QWebSocket> m_opening;
    bool m_connecting = false;
    bool m_pendingConnect = false;
    qint64 m_generation = 0;
    int m_reconnectAttempts = 0;
    bool m_disposed = false;
    bool m_eventsClosed = false;
    std::optional<SharedPromise<void>> m_attempt;
    ScopedTimer m_pingTimer;
    ScopedTimer m_pongTimer;
    ScopedTimer m_reconnectTimer;
    ChatSendQueue m_queue;
    std::deque<std::function<void()>> m_pending;
    bool m_deliveryPosted = false;
};

// The client's settings; tests point the port at the in-process stand-in and shorten nothing else unless asked.
extern const Provider<ChatSocketClient::Settings> chatSocketSettingsProvider;

} // namespace mz
