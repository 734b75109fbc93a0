#pragma once

#include "features/support/api/ChatRecords.h"
#include "features/support/messages/ChatMessageListState.h"

#include "features/account/api/AuthSessionView.h"

#include "core/async/Clock.h"
#include "core/async/TimerSource.h"
#include "core/scope/Scope.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <chrono>
#include <memory>
#include <optional>

namespace mz {

class ChatCommands;
class ChatMessageDao;
class ChatSessionController;

// How far an own message got.
enum class ChatDelivery { none, sending, failed };

// The messages of the current session: opened from the local store and the service's history, older pages, sends
// with an optimistic copy, incoming messages, confirmations, read marks; what it learns goes to the local store. An
// own message not confirmed 15 s after its send (or after the chat last became usable, whichever is later), at the
// latest 300 s after it, or whose queued send was dropped, turns failed and can be sent again with the same id.
// Scoped to the signed-in account.
class ChatMessageListNotifier : public QObject {
    Q_OBJECT
public:
    struct Settings {
        std::chrono::milliseconds confirmTimeout{15'000};
        std::chrono::milliseconds maxUnconfirmed{300'000};
        int listCap = 200;
        Settings() {}
    };

    ChatMessageListNotifier(std::shared_ptr<ChatCommands> commands, std::shared_ptr<ChatMessageDao> dao,
                            std::shared_ptr<ChatSessionController> controller, std::optional<SessionIdentity> identity,
                            TimerSource& timers, const Clock& clock, Settings settings = Settings());
    ~ChatMessageListNotifier() override;

    const ChatMessageListState& state() const { return m_state; }
    const std::optional<SessionIdentity>& identity() const { return m_identity; }

    void loadSession(qint64 sessionId);
    void loadMore(qint64 sessionId);
    // Asks history page 1 again and merges it (after a reconnect).
    void refreshLatest(qint64 sessionId);
    void sendText(qint64 sessionId, const QString& text);
    // Sends a failed own message again with its client message id.
    void retrySend(const QString& clientMessageId);

    void onHistory(const QList<ChatMessage>& messages, const std::optional<SessionIdentity>& identity);
    void onIncoming(const ChatMessage& message, const std::optional<SessionIdentity>& identity,
                    std::optional<qint64> currentSessionId);
    void onSent(const ChatMessage& message, const std::optional<SessionIdentity>& identity);
    void onRead(const ChatReadReceipt& receipt, const std::optional<SessionIdentity>& identity,
                std::optional<qint64> currentSessionId);
    // The connection dropped the queued send of this client message id.
    void onSendDropped(const QString& clientMessageId);

    ChatDelivery deliveryOf(const ChatMessage& message) const;

    void setAccount(std::optional<SessionIdentity> identity);
    void dispose();

signals:
    void stateChanged();

private:
    struct PendingRequest {
        qint64 sessionId = 0;
        int page = 1;
        SessionIdentity identity;
    };

    void setState(ChatMessageListState next);
    bool isReady() const;
    void requestHistory(qint64 sessionId, int page);
    void write(const QList<ChatMessage>& messages, const std::optional<SessionIdentity>& identity);
    void startDelivery(const QString& clientMessageId);
    void checkDeliveries();
    TimePoint deadlineOf(TimePoint sentAt) const;
    void onControllerChanged();

    static QCoro::Task<> loadStoredRows(QPointer<ChatMessageListNotifier> self, std::shared_ptr<ChatMessageDao> dao,
                                        SessionIdentity identity, qint64 sessionId, qint64 generation);

    std::shared_ptr<ChatCommands> m_commands;
    std::shared_ptr<ChatMessageDao> m_dao;
    std::shared_ptr<ChatSessionController> m_controller;
    std::optional<SessionIdentity> m_identity;
    TimerSource& m_timers;
    const Clock& m_clock;
    Settings m_settings;
    ChatMessageListState m_state;
    std::optional<PendingRequest> m_pending;
    qint64 m_generation = 0;
    bool m_disposed = false;
    bool m_wasUsable = false;
    std::optional<TimePoint> m_usableSince;
    QHash<QString, TimePoint> m_sending;
    QSet<QString> m_failed;
    ScopedTimer m_deliveryTimer;
};

extern const Provider<std::shared_ptr<ChatMessageListNotifier>> chatMessageListProvider;

} // namespace mz
