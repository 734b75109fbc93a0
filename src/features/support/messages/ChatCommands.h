#pragma once

#include "core/scope/Scope.h"

#include <QString>

#include <memory>

namespace mz {

class ChatTransport;

// The message list's actions, each handed to the connection at once (sent now or queued): "chat.send" with its
// client message id as the queue's de-duplication key, "chat.history" pages of 50 and "chat.read".
class ChatCommands {
public:
    explicit ChatCommands(std::shared_ptr<ChatTransport> transport);

    void sendText(const QString& clientMessageId, qint64 sessionId, const QString& text);
    void requestHistory(int page, qint64 sessionId);
    void markRead(qint64 lastMessageId, qint64 sessionId);

    const std::shared_ptr<ChatTransport>& transport() const { return m_transport; }

private:
    std::shared_ptr<ChatTransport> m_transport;
};

// "cm_", the current time in microseconds since the epoch, "_" and a fresh random number.
QString newClientMessageId();

extern const Provider<std::shared_ptr<ChatCommands>> chatCommandsProvider;

} // namespace mz
