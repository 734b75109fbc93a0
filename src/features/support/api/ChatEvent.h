#pragma once

#include "features/support/api/ChatRecords.h"

#include <QList>
#include <QString>

#include <variant>

namespace mz {

// What the chat connection publishes: connection signals of the socket client and the decoded inbound frames.
// Consumers dispatch on the concrete kind (std::get_if / std::visit) and ignore the kinds they do not handle.

// A connection opened with no failed attempt before it.
struct ChatConnectedEvent {
    bool operator==(const ChatConnectedEvent&) const = default;
};
// A connection opened after failed attempts, or after a reconnect-now of a live connection.
struct ChatReconnectedEvent {
    bool operator==(const ChatReconnectedEvent&) const = default;
};
// The server ended the connection.
struct ChatDisconnectedEvent {
    bool operator==(const ChatDisconnectedEvent&) const = default;
};
struct ChatConnectionErrorEvent {
    QString message;
    bool operator==(const ChatConnectionErrorEvent&) const = default;
};
// A "chat.error" whose message is an authentication failure, or a handshake refused with HTTP 401 or 403; the
// connection is closed and not retried.
struct ChatAuthFailedEvent {
    // The handshake itself was refused (HTTP 401 or 403) rather than a "chat.error" naming the token.
    bool atHandshake = false;
    bool operator==(const ChatAuthFailedEvent&) const = default;
};
struct ChatErrorEvent {
    QString message;
    bool operator==(const ChatErrorEvent&) const = default;
};
struct ChatMessageEvent {
    ChatMessage message;
    bool operator==(const ChatMessageEvent&) const = default;
};
struct ChatSentEvent {
    ChatMessage message;
    bool operator==(const ChatSentEvent&) const = default;
};
struct ChatSessionUpdateEvent {
    ChatSession session;
    bool operator==(const ChatSessionUpdateEvent&) const = default;
};
struct ChatSessionClosedEvent {
    QString sessionId;
    bool operator==(const ChatSessionClosedEvent&) const = default;
};
struct ChatMySessionsEvent {
    QList<ChatSession> sessions;
    bool operator==(const ChatMySessionsEvent&) const = default;
};
struct ChatReadEvent {
    ChatReadReceipt receipt;
    bool operator==(const ChatReadEvent&) const = default;
};
struct ChatHistoryEvent {
    QList<ChatMessage> messages;
    bool operator==(const ChatHistoryEvent&) const = default;
};
struct ChatPayResultEvent {
    ChatPayResult result;
    bool operator==(const ChatPayResultEvent&) const = default;
};

using ChatEvent =
    std::variant<ChatConnectedEvent, ChatReconnectedEvent, ChatDisconnectedEvent, ChatConnectionErrorEvent,
                 ChatAuthFailedEvent, ChatErrorEvent, ChatMessageEvent, ChatSentEvent, ChatSessionUpdateEvent,
                 ChatSessionClosedEvent, ChatMySessionsEvent, ChatReadEvent, ChatHistoryEvent, ChatPayResultEvent>;

// The kind's name and payload, for test output and debug lines.
QString chatEventToString(const ChatEvent& event);

} // namespace mz
