/*
 * Writes a chat event as one line of text, its kind's name followed by any payload in parentheses.
 * chatEventToString hands the variant to a visitor, which picks the overload for the kind held and
 * leaves the payload's text to the record's own toString.
 */
#include "features/support/api/ChatEvent.h"

#include <QStringList>

namespace mz {

namespace {

// Joins the items' own texts as "[a, b]"; an empty list gives "[]".
template <class T> QString listText(const QList<T>& items) {
    QStringList parts;
    for (const T& item : items)
        parts << item.toString();
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// One overload for each kind in ChatEvent and no catch-all, so a kind added to the variant without
// one here fails to compile.
struct ChatEventText {
    QString operator()(const ChatConnectedEvent&) const { return QStringLiteral("ChatConnectedEvent"); }
    QString operator()(const ChatReconnectedEvent&) const { return QStringLiteral("ChatReconnectedEvent"); }
    QString operator()(const ChatDisconnectedEvent&) const { return QStringLiteral("ChatDisconnectedEvent"); }
    QString operator()(const ChatConnectionErrorEvent& e) const {
        return QStringLiteral("ChatConnectionErrorEvent(%1)").arg(e.message);
    }
    QString operator()(const ChatAuthFailedEvent& e) const {
        // Only a refused handshake is marked; the bare name means the failure came in a
        // "chat.error" message.
        return e.atHandshake ? QStringLiteral("ChatAuthFailedEvent(handshake)") : QStringLiteral("ChatAuthFailedEvent");
    }
    QString operator()(const ChatErrorEvent& e) const { return QStringLiteral("ChatErrorEvent(%1)").arg(e.message); }
    QString operator()(const ChatMessageEvent& e) const {
        return QStringLiteral("ChatMessageEvent(%1)").arg(e.message.toString());
    }
    QString operator()(const ChatSentEvent& e) const {
        return QStringLiteral("ChatSentEvent(%1)").arg(e.message.toString());
    }
    QString operator()(const ChatSessionUpdateEvent& e) const {
        return QStringLiteral("ChatSessionUpdateEvent(%1)").arg(e.session.toString());
    }
    QString operator()(const ChatSessionClosedEvent& e) const {
        return QStringLiteral("ChatSessionClosedEvent(%1)").arg(e.sessionId);
    }
    QString operator()(const ChatMySessionsEvent& e) const {
        return QStringLiteral("ChatMySessionsEvent(%1)").arg(listText(e.sessions));
    }
    QString operator()(const ChatReadEvent& e) const {
        return QStringLiteral("ChatReadEvent(%1)").arg(e.receipt.toString());
    }
    QString operator()(const ChatHistoryEvent& e) const {
        return QStringLiteral("ChatHistoryEvent(%1)").arg(listText(e.messages));
    }
    QString operator()(const ChatPayResultEvent& e) const {
        return QStringLiteral("ChatPayResultEvent(%1)").arg(e.result.toString());
    }
};

} // namespace

// The visitor has no state, so a temporary is enough for each call.
QString chatEventToString(const ChatEvent& event) {
    return std::visit(ChatEventText{}, event);
}

} // namespace mz
