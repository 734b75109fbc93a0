/*
 * Writes the chat's session state as one line of text. Each status becomes its enumerator's name
 * with the type in front, and the state's own method joins these names with the sessions and the
 * optional fields.
 */
#include "features/support/session/ChatSessionState.h"

#include <QStringList>

namespace mz {

QString toString(CustomerServiceTransportStatus status) {
    switch (status) {
    case CustomerServiceTransportStatus::idle:
        return QStringLiteral("CustomerServiceTransportStatus.idle");
    case CustomerServiceTransportStatus::open:
        return QStringLiteral("CustomerServiceTransportStatus.open");
    case CustomerServiceTransportStatus::reconnecting:
        return QStringLiteral("CustomerServiceTransportStatus.reconnecting");
    case CustomerServiceTransportStatus::disconnected:
        return QStringLiteral("CustomerServiceTransportStatus.disconnected");
    }
    // Reached only by a value that is no enumerator, and gives a null string; with no default
    // label the compiler can still warn about a status the switch forgets.
    return {};
}

QString toString(CustomerServiceBusinessStatus status) {
    switch (status) {
    case CustomerServiceBusinessStatus::idle:
        return QStringLiteral("CustomerServiceBusinessStatus.idle");
    case CustomerServiceBusinessStatus::bindingSession:
        return QStringLiteral("CustomerServiceBusinessStatus.bindingSession");
    case CustomerServiceBusinessStatus::ready:
        return QStringLiteral("CustomerServiceBusinessStatus.ready");
    case CustomerServiceBusinessStatus::reconnecting:
        return QStringLiteral("CustomerServiceBusinessStatus.reconnecting");
    case CustomerServiceBusinessStatus::failed:
        return QStringLiteral("CustomerServiceBusinessStatus.failed");
    }
    return {};
}

QString ChatSessionState::toString() const {
    QStringList list;
    for (const ChatSession& session : sessions)
        list << session.toString();
    // One multi-argument call fills in the values, so a "%1" inside a session's text or the error
    // message is not replaced in turn. The calls are qualified because the member of the same name
    // hides the free functions.
    return QStringLiteral("ChatSessionState(%1, %2, currentSessionId: %3, sessions: [%4], unreadCount: %5, "
                          "errorMessage: %6)")
        .arg(mz::toString(transport), mz::toString(business),
             currentSessionId ? QString::number(*currentSessionId) : QStringLiteral("null"),
             list.join(QStringLiteral(", ")), QString::number(unreadCount),
             errorMessage.value_or(QStringLiteral("null")));
}

} // namespace mz
