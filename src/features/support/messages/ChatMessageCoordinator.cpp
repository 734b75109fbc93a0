/*
 * Connects the chat transport's events to the message list for one account at a time. Incoming
 * messages pass through a batcher and reach the list together, while confirmations, read receipts
 * and history go to it directly. Each event is tagged with the account held here, and the list
 * compares that tag with its own before it changes anything. Page requests go the other way,
 * through the list or, for read marks, straight to the commands.
 */
#include "features/support/messages/ChatMessageCoordinator.h"

#include "features/support/api/ChatTransport.h"
#include "features/support/messages/ChatCommands.h"
#include "features/support/messages/ChatMessageListNotifier.h"
#include "features/support/session/ChatSessionController.h"

#include "features/account/api/FollowAccount.h"

#include "core/scope/PlatformProviders.h"

namespace mz {

ChatMessageCoordinator::ChatMessageCoordinator(std::shared_ptr<ChatCommands> commands,
                                               std::shared_ptr<ChatMessageListNotifier> list,
                                               std::shared_ptr<ChatSessionController> controller,
                                               std::optional<SessionIdentity> identity, TimerSource& timers)
    : m_commands(std::move(commands)), m_list(std::move(list)), m_controller(std::move(controller)),
      m_identity(std::move(identity)), m_batcher(timers, [this](const QList<IncomingChatMessage>& items) {
          // Account and session come from the item, as they were on arrival. The list therefore
          // refuses a batch that is delivered after an account switch.
          for (const IncomingChatMessage& item : items)
              m_list->onIncoming(item.message, item.identity, item.currentSessionId);
      }) {
    subscribe();
}

ChatMessageCoordinator::~ChatMessageCoordinator() {
    // Ends both connections before the members their handlers use are destroyed.
    QObject::disconnect(m_events);
    QObject::disconnect(m_drops);
}

void ChatMessageCoordinator::subscribe() {
    // Disconnecting first keeps a repeated call from delivering events twice, and leaves the
    // object unsubscribed when the check below returns early, as after a sign-out.
    QObject::disconnect(m_events);
    QObject::disconnect(m_drops);
    const auto& transport = m_commands ? m_commands->transport() : nullptr;
    if (!m_identity || !transport || m_disposed)
        return;
    m_events = QObject::connect(transport.get(), &ChatTransport::events, this,
                                [this](const ChatEvent& event) { onEvent(event); });
    m_drops = QObject::connect(transport.get(), &ChatTransport::queuedMessageDropped, this,
                               [this](const QString& key) { m_list->onSendDropped(key); });
}

void ChatMessageCoordinator::onEvent(const ChatEvent& event) {
    // The list and this object hold their accounts separately. While one has switched and the
    // other has not, events are skipped instead of being credited to the wrong account.
    if (m_disposed || m_list->identity() != m_identity)
        return;
    // Read now and not at batch delivery, because the current session may change while a message
    // waits.
    const std::optional<qint64> current =
        m_controller ? m_controller->state().currentSessionId : std::optional<qint64>();
    if (const auto* message = std::get_if<ChatMessageEvent>(&event))
        m_batcher.add(IncomingChatMessage{message->message, m_identity, current});
    else if (const auto* sent = std::get_if<ChatSentEvent>(&event))
        m_list->onSent(sent->message, m_identity);
    else if (const auto* read = std::get_if<ChatReadEvent>(&event))
        m_list->onRead(read->receipt, m_identity, current);
    else if (const auto* history = std::get_if<ChatHistoryEvent>(&event))
        m_list->onHistory(history->messages, m_identity);
}

void ChatMessageCoordinator::loadSession(qint64 sessionId) {
    m_list->loadSession(sessionId);
}

void ChatMessageCoordinator::sendText(qint64 sessionId, const QString& text) {
    m_list->sendText(sessionId, text);
}

void ChatMessageCoordinator::loadMore(qint64 sessionId) {
    m_list->loadMore(sessionId);
}

void ChatMessageCoordinator::markRead(qint64 lastMessageId, qint64 sessionId) {
    if (m_commands)
        m_commands->markRead(lastMessageId, sessionId);
}

void ChatMessageCoordinator::setAccount(std::optional<SessionIdentity> identity) {
    if (m_disposed || identity == m_identity)
        return;
    // The new account must be in place before subscribe(), which connects nothing when there is
    // none.
    m_identity = std::move(identity);
    subscribe();
}

void ChatMessageCoordinator::dispose() {
    // With the flag set, later events and setAccount() calls have no effect, so nothing can
    // subscribe again.
    m_disposed = true;
    QObject::disconnect(m_events);
    QObject::disconnect(m_drops);
    m_batcher.dispose();
}

const Provider<std::shared_ptr<ChatMessageCoordinator>> chatMessageCoordinatorProvider{
    "chatMessageCoordinatorProvider", [](Ref& ref) {
        auto coordinator = std::make_shared<ChatMessageCoordinator>(
            ref.read(chatCommandsProvider), ref.read(chatMessageListProvider), ref.read(chatSessionControllerProvider),
            sessionIdentityOf(ref.read(authSessionViewProvider)), *ref.read(timerSourceProvider));
        followAccount(ref, coordinator);
        return coordinator;
    }};

} // namespace mz
