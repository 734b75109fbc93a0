#pragma once

#include "features/support/api/ChatEvent.h"
#include "features/support/session/ChatSessionState.h"

#include "features/account/api/AuthSessionView.h"

#include "core/async/CancelToken.h"
#include "core/async/ListenerHandle.h"
#include "core/async/TimerSource.h"
#include "core/scope/Scope.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

namespace mz {

class ChatTransport;
class TokenRefresher;

// The state holder behind the customer-service chat: keeps the socket connected with the signed-in account's token,
// binds the account's sessions ("chat.my_sessions"), chooses and enters the current one, follows session updates and
// turns connection signals into the two statuses the chat screens read. Follows the application's foreground and the
// signed-in account.
class ChatSessionController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by chatSessionControllerProvider")
    Q_PROPERTY(bool usable READ isUsable NOTIFY stateChanged)
    Q_PROPERTY(bool failed READ isFailed NOTIFY stateChanged)
    Q_PROPERTY(QString errorMessage READ errorText NOTIFY stateChanged)
    Q_PROPERTY(int unreadCount READ unreadCount NOTIFY stateChanged)
    Q_PROPERTY(QString transportStatus READ transportStatus NOTIFY stateChanged)
    Q_PROPERTY(QString businessStatus READ businessStatus NOTIFY stateChanged)
public:
    struct Settings {
        std::chrono::milliseconds connectTimeout{10'000};
        std::chrono::milliseconds backgroundDisconnect{600'000};
        // How often an open page tries again once the reconnects are used up.
        std::chrono::milliseconds probeInterval{30'000};
        Settings() {}
    };

    // Starts initialising at once (without waiting) when an account is signed in.
    ChatSessionController(std::shared_ptr<ChatTransport> transport, std::shared_ptr<TokenRefresher> refresher,
                          std::optional<SessionIdentity> identity, TimerSource& timers, Settings settings = Settings());
    ~ChatSessionController() override;

    const ChatSessionState& state() const { return m_state; }

    // Connects through the token refresher and starts binding.
    QCoro::Task<> initialize();
    void bindSession(bool force = false);
    // Sends "chat.enter_session" for a session above 0 that is not the one entered last.
    void enterSession(std::optional<qint64> sessionId);
    void reenterCurrentSession();
    void leaveSession();
    // With the transport open: binds again from scratch.
    void rebind();
    // The chat page's retry.
    QCoro::Task<> retryConnection();
    Q_INVOKABLE void retry();
    // True when the application returns to the foreground, false when it leaves it.
    void onForegroundChanged(bool foreground);

    // The chat page opened or closed. An open page wakes a chat that stopped reconnecting and, while it stays
    // open, tries once more every `probeInterval`.
    void pageOpened();
    void pageClosed();
    // The service answered again after being out of reach, or the network came back (the platform's connectivity
    // signal, followed once the chat stopped): a chat that stopped reconnecting starts again.
    void serviceReturned();
    void keepServiceReturnListener(ListenerHandle listener) { m_serviceReturn = std::move(listener); }
    // Why the chat is not usable while it reconnects ("网络不可用" or the reconnect text), or, offline, after it
    // stopped reconnecting; empty otherwise.
    QString connectionNote() const;

    // The signed-in account changed (or not).
    void setAccount(std::optional<SessionIdentity> identity);
    void dispose();

    bool isUsable() const { return m_state.isUsable(); }
    bool isFailed() const { return m_state.business == CustomerServiceBusinessStatus::failed; }
    // The state's error text, or the page's generic one.
    QString errorText() const;
    int unreadCount() const { return static_cast<int>(m_state.unreadCount); }
    QString transportStatus() const;
    QString businessStatus() const;

signals:
    void stateChanged();

private:
    void setState(ChatSessionState next);
    void setStatuses(CustomerServiceTransportStatus transport, CustomerServiceBusinessStatus business,
                     std::optional<QString> error);
    void subscribe();
    void onEvent(const ChatEvent& event);
    void markBinding();
    void onMySessions(const QList<ChatSession>& sessions);
    void onSessionUpdate(const ChatSession& session);
    void onSessionClosed(const QString& sessionId);
    void onMessage(const ChatMessage& message);
    void onPause();
    void onResume();
    void startInitialize();
    bool isCurrent(const std::optional<SessionIdentity>& identity) const;

    void onAuthFailed(bool atHandshake);
    void onReconnectsUsedUp();
    void wakeIfStopped();
    void watchNetwork();
    void startProbe();
    void setNote(QString note);

    static QCoro::Task<> initializeTask(QPointer<ChatSessionController> self);
    static QCoro::Task<> retryTask(QPointer<ChatSessionController> self);
    static QCoro::Task<> refreshAfterRefusalTask(QPointer<ChatSessionController> self);
    static QCoro::Task<> probeTask(QPointer<ChatSessionController> self);

    std::shared_ptr<ChatTransport> m_transport;
    std::shared_ptr<TokenRefresher> m_refresher;
    std::optional<SessionIdentity> m_identity;
    TimerSource& m_timers;
    Settings m_settings;
    ChatSessionState m_state;
    QMetaObject::Connection m_subscription;
    ScopedTimer m_bindTimer;
    ScopedTimer m_backgroundTimer;
    bool m_binding = false;
    bool m_foreground = true;
    bool m_disposed = false;
    bool m_retrying = false;
    bool m_authFailed = false;
    // The transport used up its reconnects; nothing reconnects until a wake-up (page, service, retry).
    bool m_stopped = false;
    // A refused handshake already refreshed the token once since the last bind.
    bool m_refreshedAfterRefusal = false;
    int m_openPages = 0;
    bool m_watchingNetwork = false;
    ScopedTimer m_probeTimer;
    ListenerHandle m_serviceReturn;
    QString m_note;
    std::optional<qint64> m_enteredSessionId;
    // Cancelled at disposal, so that no wait of the controller outlives it.
    CancelToken m_lifetime = CancelToken::create();
};

// The bind time-out (10 s) and how long the app stays connected in the background (600 s).
extern const Provider<std::chrono::milliseconds> chatConnectTimeoutProvider;
extern const Provider<std::chrono::milliseconds> chatBackgroundDisconnectProvider;

// Made on first read (the drawer, a payment wait, a foreground change), not at start-up; follows the signed-in
// account and is disposed with the scope.
extern const Provider<std::shared_ptr<ChatSessionController>> chatSessionControllerProvider;

} // namespace mz
