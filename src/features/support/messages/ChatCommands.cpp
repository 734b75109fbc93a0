/*
 * Turns the message list's actions into protocol messages and passes them to the transport, and
 * makes the ids that tie a sent message to its confirmation; without a transport each action does
 * nothing.
 */
#include "features/support/messages/ChatCommands.h"

#include "features/support/api/ChatTransport.h"
#include "features/support/protocol/ChatActions.h"

#include <nlohmann/json.hpp>

#include <QRandomGenerator>
#include <chrono>

namespace mz {

ChatCommands::ChatCommands(std::shared_ptr<ChatTransport> transport) : m_transport(std::move(transport)) {}

void ChatCommands::sendText(const QString& clientMessageId, qint64 sessionId, const QString& text) {
    // The id goes both into the message and along as the queue key, so a drop can be reported for
    // exactly this message.
    if (m_transport)
        m_transport->send(buildChatSendMessage(clientMessageId, sessionId, text), clientMessageId);
}

void ChatCommands::requestHistory(int page, qint64 sessionId) {
    if (m_transport)
        m_transport->send(buildChatHistoryRequest(sessionId, page));
}

void ChatCommands::markRead(qint64 lastMessageId, qint64 sessionId) {
    if (m_transport)
        m_transport->send(buildChatReadRequest(sessionId, lastMessageId));
}

QString newClientMessageId() {
    const qint64 micros =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    // The random part, 0 to 1073741823, keeps two ids made in the same microsecond apart.
    return QStringLiteral("cm_%1_%2").arg(micros).arg(QRandomGenerator::global()->bounded(1 << 30));
}

const Provider<std::shared_ptr<ChatCommands>> chatCommandsProvider{
    "chatCommandsProvider", [](Ref& ref) { return std::make_shared<ChatCommands>(ref.read(chatTransportProvider)); }};

} // namespace mz
