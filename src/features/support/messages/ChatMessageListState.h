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

    bool operator==(const ChatMessageListState&) const = default;
};

// "client:<client id>", else "local:<local id>", else "id:<id>" (not "0"); none without any of them.
std::optional<QString> chatMessageDedupeKey(const ChatMessage& message);

// `incoming` then `current`, each key taken the first time it occurs (messages without a key always).
QList<ChatMessage> mergeChatMessages(const QList<ChatMessage>& incoming, const QList<ChatMessage>& current);

// The message carries a service id (present, not empty, not "0").
bool hasServiceId(const ChatMessage& message);

// An own message the service has not confirmed: no service id, a client message id.
bool isUnconfirmedOwnMessage(const ChatMessage& message);

} // namespace mz
