/*
 * Renders the chat records as single lines that name every field, for reading and not for parsing
 * back: quotes inside a text are not escaped. The two helpers give absent values one form across
 * all records, and the event texts build on these methods.
 */
#include "features/support/api/ChatRecords.h"

#include <QStringList>

namespace mz {

namespace {

// The quotes keep three cases apart: an absent value prints null, an empty text prints "" and the
// text null prints "null".
QString optionalText(const std::optional<QString>& value) {
    return value ? QStringLiteral("\"%1\"").arg(*value) : QStringLiteral("null");
}

QString optionalNumber(const std::optional<qint64>& value) {
    return value ? QString::number(*value) : QStringLiteral("null");
}

} // namespace

QString ChatSession::toString() const {
    // All values go into one arg call, which fills the placeholders in a single pass.
    return QStringLiteral("ChatSession(sessionId: %1, status: %2, lastMessageAt: %3, unreadCount: %4)")
        .arg(optionalNumber(sessionId), optionalNumber(status), optionalNumber(lastMessageAt),
             QString::number(unreadCount));
}

QString ChatMessage::toString() const {
    // The fields are joined from a list, not put into numbered placeholders, so message content
    // holding something like %1 is never taken for one. The order follows the struct's
    // declaration, which makes a missing field easy to spot.
    const QStringList fields{
        QStringLiteral("id: ") + optionalText(id),
        QStringLiteral("msgType: ") + QString::number(msgType),
        QStringLiteral("content: ") + optionalText(content),
        QStringLiteral("imageUrl: ") + optionalText(imageUrl),
        QStringLiteral("videoUrl: ") + optionalText(videoUrl),
        QStringLiteral("voiceUrl: ") + optionalText(voiceUrl),
        QStringLiteral("voiceDuration: ") + optionalNumber(voiceDuration),
        QStringLiteral("fileUrl: ") + optionalText(fileUrl),
        QStringLiteral("fileName: ") + optionalText(fileName),
        QStringLiteral("fileSize: ") + optionalNumber(fileSize),
        QStringLiteral("senderId: ") + optionalText(senderId),
        QStringLiteral("senderName: ") + optionalText(senderName),
        QStringLiteral("senderRole: ") + optionalText(senderRole),
        QStringLiteral("toUserId: ") + optionalText(toUserId),
        QStringLiteral("sessionId: ") + optionalText(sessionId),
        QStringLiteral("source: ") + optionalText(source),
        QStringLiteral("createdText: ") + optionalText(createdText),
        QStringLiteral("isFromUser: ") + (isFromUser ? QStringLiteral("true") : QStringLiteral("false")),
        QStringLiteral("isRead: ") + (isRead ? QStringLiteral("true") : QStringLiteral("false")),
        QStringLiteral("readAt: ") + optionalNumber(readAt),
        QStringLiteral("localId: ") + optionalText(localId),
        QStringLiteral("clientMessageId: ") + optionalText(clientMessageId),
    };
    return QStringLiteral("ChatMessage(") + fields.join(QStringLiteral(", ")) + QLatin1Char(')');
}

QString ChatReadReceipt::toString() const {
    // The session id is plain text and never null here. Passing the values together keeps a %2
    // inside it from being replaced by the read time.
    return QStringLiteral("ChatReadReceipt(sessionId: \"%1\", readAt: %2, lastMsgId: %3)")
        .arg(sessionId, optionalNumber(readAt), optionalNumber(lastMsgId));
}

QString ChatPayResult::toString() const {
    // The pay time is printed in ISO form with milliseconds, so times within the same second stay
    // distinct. The status is printed as its raw number, which keeps unknown codes visible.
    return QStringLiteral("ChatPayResult(orderId: %1, status: %2, statusText: \"%3\", transactionNo: %4, payTime: %5)")
        .arg(QString::number(orderId), QString::number(status), statusText, optionalText(transactionNo),
             payTime ? payTime->toString(Qt::ISODateWithMs) : QStringLiteral("null"));
}

} // namespace mz
