#pragma once

#include "features/support/api/ChatRecords.h"

#include <QList>
#include <QString>

#include <optional>

namespace mz {

// The messages of the current session as the chat page shows them.
struct ChatMessageListState {
    // Oldest first.
    QList<ChatMessage> items;
    bool hasMore = true;
    // The last history page merged.
    int page = 1;
    bool isSending = false;
    bool isLoading = false;
    // Reading back dropped the newest messages to stay within the cap: the list ends before the newest message.
    bool hasNewer = false;

    bool operator==(const ChatMessageListState&) const = default;
};

// "client:<client id>", else "local:<local id>", else "id:<id>" (not "0"); none without any of them.
std::optional<QString> chatMessageDedupeKey(const ChatMessage& message);

// `incoming` then `current`, each message taken the first time it occurs (messages without a key always). A message
// occurs again when it shares its client id, its local id or its service id with one taken: the taken copy wins and
// keeps the client and local ids it lacked, so its row stays the one of the optimistic copy.
QList<ChatMessage> mergeChatMessages(const QList<ChatMessage>& incoming, const QList<ChatMessage>& current);

// Ordered by creation time, the newest last; within one time by service id, messages without one after those with
// one in the order given; a time that does not read counts as the time of the message before it.
QList<ChatMessage> orderedByTime(QList<ChatMessage> messages);

// The message carries a service id (present, not empty, not "0").
bool hasServiceId(const ChatMessage& message);

// An own message the service has not confirmed: no service id, a client message id.
bool isUnconfirmedOwnMessage(const ChatMessage& message);

} // namespace mz
