#pragma once

#include "features/support/api/ChatEvent.h"
#include "features/support/messages/IncomingMessageBatcher.h"

#include "features/account/api/AuthSessionView.h"

#include "core/scope/Scope.h"

#include <QObject>

#include <memory>
#include <optional>

namespace mz {

class ChatCommands;
class ChatMessageListNotifier;
class ChatSessionController;

// One incoming message with the account it arrived for and the session that was current then.
struct IncomingChatMessage {
    ChatMessage message;
    std::optional<SessionIdentity> identity;
    std::optional<qint64> currentSessionId;
};

// What the chat page calls: routes the connection's message events of the signed-in account to the message list
// (incoming messages gathered for 16 ms or up to 10) and forwards the page's requests.
class ChatMessageCoordinator : public QObject {
    Q_OBJECT
public:
    ChatMessageCoordinator(std::shared_ptr<ChatCommands> commands, std::shared_ptr<ChatMessageListNotifier> list,
                           std::shared_ptr<ChatSessionController> controller, std::optional<SessionIdentity> identity,
                           TimerSource& timers);
    ~ChatMessageCoordinator() override;

    void loadSession(qint64 sessionId);
    void sendText(qint64 sessionId, const QString& text);
    void loadMore(qint64 sessionId);
    void markRead(qint64 lastMessageId, qint64 sessionId);

    void setAccount(std::optional<SessionIdentity> identity);
    void dispose();

    const std::shared_ptr<ChatMessageListNotifier>& list() const { return m_list; }

private:
    void subscribe();
    void onEvent(const ChatEvent& event);

    std::shared_ptr<ChatCommands> m_commands;
    std::shared_ptr<ChatMessageListNotifier> m_list;
    std::shared_ptr<ChatSessionController> m_controller;
    std::optional<SessionIdentity> m_identity;
    IncomingMessageBatcher<IncomingChatMessage> m_batcher;
    QMetaObject::Connection m_events;
    QMetaObject::Connection m_drops;
    bool m_disposed = false;
};

extern const Provider<std::shared_ptr<ChatMessageCoordinator>> chatMessageCoordinatorProvider;

} // namespace mz
