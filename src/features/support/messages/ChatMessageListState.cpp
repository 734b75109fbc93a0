#include "features/support/messages/ChatMessageListState.h"

#include <QSet>

namespace mz {

namespace {

bool presentText(const std::optional<QString>& value) {
    return value && !value->isEmpty();
}

} // namespace

std::optional<QString> chatMessageDedupeKey(const ChatMessage& message) {
    if (presentText(message.clientMessageId))
        return QStringLiteral("client:") + *message.clientMessageId;
    if (presentText(message.localId))
        return QStringLiteral("local:") + *message.localId;
    if (hasServiceId(message))
        return QStringLiteral("id:") + *message.id;
    return std::nullopt;
}

QList<ChatMessage> mergeChatMessages(const QList<ChatMessage>& incoming, const QList<ChatMessage>& current) {
    QList<ChatMessage> merged;
    merged.reserve(incoming.size() + current.size());
    QSet<QString> seen;
    for (const QList<ChatMessage>* list : {&incoming, &current}) {
        for (const ChatMessage& message : *list) {
            const auto key = chatMessageDedupeKey(message);
            if (key) {
                if (seen.contains(*key))
                    continue;
                seen.insert(*key);
            }
            merged.append(message);
        }
    }
    return merged;
}

bool hasServiceId(const ChatMessage& message) {
    return presentText(message.id) && *message.id != QLatin1String("0");
}

bool isUnconfirmedOwnMessage(const ChatMessage& message) {
    return message.isFromUser && !hasServiceId(message) && presentText(message.clientMessageId);
}

} // namespace mz
