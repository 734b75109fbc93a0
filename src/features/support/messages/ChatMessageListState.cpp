/*
 * Gives chat messages an identity and an order. A message can be known by a client id, a local id
 * and a service id, and mergeChatMessages uses all three to fold two lists into one row per
 * message. orderedByTime sorts a list by creation time and then by service id. The functions keep
 * no state between calls, and hasServiceId decides for all of them what counts as a service id.
 */
#include "features/support/messages/ChatMessageListState.h"

#include <QDateTime>
#include <QHash>
#include <QStringList>

#include <algorithm>
#include <limits>

namespace mz {

namespace {

// An empty text counts as absent, so two messages with empty ids never match each other through
// them.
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
    // Maps a key to its row in `merged`. Rows are appended and never removed or moved here, so a
    // stored index stays right.
    QHash<QString, qsizetype> taken;
    for (const QList<ChatMessage>* list : {&incoming, &current}) {
        for (const ChatMessage& message : *list) {
            QStringList keys;
            if (presentText(message.clientMessageId))
                keys << QStringLiteral("client:") + *message.clientMessageId;
            if (presentText(message.localId))
                keys << QStringLiteral("local:") + *message.localId;
            if (hasServiceId(message))
                keys << QStringLiteral("id:") + *message.id;
            qsizetype at = -1;
            // The first key already taken decides the row, tried in the order client, local,
            // service id.
            for (const QString& key : keys) {
                if (const auto it = taken.constFind(key); it != taken.cend()) {
                    at = it.value();
                    break;
                }
            }
            if (at < 0) {
                at = merged.size();
                merged.append(message);
            } else {
                ChatMessage& kept = merged[at];
                if (!presentText(kept.clientMessageId) && presentText(message.clientMessageId))
                    kept.clientMessageId = message.clientMessageId;
                if (!presentText(kept.localId) && presentText(message.localId))
                    kept.localId = message.localId;
            }
            // Registers the message's other keys for the same row too. With {client c1, id 7}
            // taken as row 0, a copy {client c1, local l1} matches by c1 and adds "local:l1" for
            // row 0, so a third copy that has just l1 still finds it.
            for (const QString& key : keys)
                taken.insert(key, at);
        }
    }
    return merged;
}

QList<ChatMessage> orderedByTime(QList<ChatMessage> messages) {
    struct Timed {
        qint64 at;
        // The service numbers messages as they come: within one time (its times are whole seconds) that is their
        // order. Messages without a service id follow those of their time, in the order given.
        qint64 id;
        qsizetype index;
    };
    const auto before = [](const Timed& a, const Timed& b) { return a.at < b.at || (a.at == b.at && a.id < b.id); };
    QList<Timed> order;
    order.reserve(messages.size());
    // Messages before the first readable time get this lowest value and so stay at the front.
    qint64 previous = std::numeric_limits<qint64>::min();
    bool sorted = true;
    for (qsizetype i = 0; i < messages.size(); ++i) {
        qint64 at = previous;
        if (messages[i].createdText) {
            const QDateTime parsed = QDateTime::fromString(*messages[i].createdText, Qt::ISODateWithMs);
            if (parsed.isValid())
                at = parsed.toMSecsSinceEpoch();
        }
        // Without a numeric service id the message gets the highest value, which puts it behind
        // the numbered ones of its time.
        qint64 id = std::numeric_limits<qint64>::max();
        if (hasServiceId(messages[i])) {
            bool ok = false;
            const qint64 number = messages[i].id->toLongLong(&ok, 10);
            if (ok)
                id = number;
        }
        const Timed timed{at, id, i};
        // Comparing neighbours is enough to prove the whole list ordered. Equal times with ids 8,
        // 9 pass; 9, 8 do not.
        sorted = sorted && (order.isEmpty() || !before(timed, order.last()));
        order.append(timed);
        previous = at;
    }
    if (sorted)
        return messages;
    // Stable, so messages equal in time and id keep the order given.
    std::stable_sort(order.begin(), order.end(), before);
    QList<ChatMessage> out;
    out.reserve(messages.size());
    for (const Timed& timed : order)
        out.append(std::move(messages[timed.index]));
    return out;
}

bool hasServiceId(const ChatMessage& message) {
    return presentText(message.id) && *message.id != QLatin1String("0");
}

bool isUnconfirmedOwnMessage(const ChatMessage& message) {
    return message.isFromUser && !hasServiceId(message) && presentText(message.clientMessageId);
}

} // namespace mz
