/*
 * Converts chat messages to cache rows and back. chatMessageToRow writes a message as named
 * columns under the key from chatCacheKey, and chatRowToMessage rebuilds a message from a row that
 * was read. Text ids become integers on the way in and text again on the way out, and creation
 * times are kept as whole seconds, so a round trip need not give back the exact message. Both row
 * types can also render themselves as readable text.
 */
#include "features/support/store/ChatMessageRow.h"

#include "features/support/protocol/ChatFrameDecoder.h"

#include <QDateTime>
#include <QStringList>

namespace mz {

namespace {

QString rowText(const std::optional<QString>& value) {
    return value ? *value : QStringLiteral("null");
}

QString rowNumber(const std::optional<qint64>& value) {
    return value ? QString::number(*value) : QStringLiteral("null");
}

// An absent value becomes a null QVariant, which the store writes as NULL; an empty string stays
// an empty string.
QVariant variantOfText(const std::optional<QString>& value) {
    return value ? QVariant(*value) : QVariant();
}

QVariant variantOfNumber(const std::optional<qint64>& value) {
    return value ? QVariant(*value) : QVariant();
}

// The whole text must be a base-10 number that fits 64 bits: "42" gives 42, while "a42", an empty
// text or a number too large gives 0.
qint64 decimalOrZero(const std::optional<QString>& value) {
    if (!value)
        return 0;
    bool ok = false;
    const qint64 parsed = value->toLongLong(&ok, 10);
    return ok ? parsed : 0;
}

bool rowNonEmpty(const std::optional<QString>& value) {
    return value && !value->isEmpty();
}

// Gives Unix seconds, or 0 for text that is absent or does not parse; a row with 0 sorts among the
// oldest in the store's newest-first order.
qint64 createdSeconds(const std::optional<QString>& createdText) {
    if (!createdText)
        return 0;
    QString textValue = createdText->trimmed();
    // In "YYYY-MM-DD hh:mm:ss" the date fills indexes 0 to 9, so index 10 is the separator; the
    // size check keeps that index in range for a bare date.
    if (textValue.size() > 10 && textValue[10] == QLatin1Char(' '))
        textValue[10] = QLatin1Char('T');
    const QDateTime parsed = QDateTime::fromString(textValue, Qt::ISODateWithMs);
    if (!parsed.isValid())
        return 0;
    // Text without an offset was read as local time. The division drops the milliseconds: 1500 ms
    // becomes 1.
    return parsed.toMSecsSinceEpoch() / 1000;
}

} // namespace

// Holds the content and the URLs in full. An absent value and the text "null" look the same here.
QString ChatMessageRowData::toString() const {
    const QStringList fields{
        QStringLiteral("accountId: ") + accountId,
        QStringLiteral("cacheKey: ") + cacheKey,
        QStringLiteral("id: ") + QString::number(id),
        QStringLiteral("sessionId: ") + QString::number(sessionId),
        QStringLiteral("senderType: ") + QString::number(senderType),
        QStringLiteral("senderId: ") + rowNumber(senderId),
        QStringLiteral("msgType: ") + QString::number(msgType),
        QStringLiteral("content: ") + rowText(content),
        QStringLiteral("imageUrl: ") + rowText(imageUrl),
        QStringLiteral("voiceUrl: ") + rowText(voiceUrl),
        QStringLiteral("fileUrl: ") + rowText(fileUrl),
        QStringLiteral("fileName: ") + rowText(fileName),
        QStringLiteral("fileSize: ") + rowNumber(fileSize),
        QStringLiteral("createdAt: ") + QString::number(createdAt),
        QStringLiteral("readAt: ") + rowNumber(readAt),
        QStringLiteral("isRead: ") + (isRead ? QStringLiteral("true") : QStringLiteral("false")),
        QStringLiteral("isSent: ") + (isSent ? QStringLiteral("true") : QStringLiteral("false")),
        QStringLiteral("localId: ") + rowText(localId),
        QStringLiteral("clientMessageId: ") + rowText(clientMessageId),
    };
    return QStringLiteral("ChatMessageRowData(") + fields.join(QStringLiteral(", ")) + QLatin1Char(')');
}

bool ChatMessageRowCompanion::has(const QString& column) const {
    for (const auto& [name, value] : columns) {
        if (name == column)
            return true;
    }
    return false;
}

// Gives a null QVariant both for a column left out and for one set to NULL; only has tells them
// apart.
QVariant ChatMessageRowCompanion::value(const QString& column) const {
    for (const auto& [name, value] : columns) {
        if (name == column)
            return value;
    }
    return {};
}

QString ChatMessageRowCompanion::toString() const {
    // Every field by its record name, present or not, in table order.
    static const QList<QPair<QString, QString>> labels{
        {QStringLiteral("accountId"), QStringLiteral("account_id")},
        {QStringLiteral("cacheKey"), QStringLiteral("cache_key")},
        {QStringLiteral("id"), QStringLiteral("id")},
        {QStringLiteral("sessionId"), QStringLiteral("session_id")},
        {QStringLiteral("senderType"), QStringLiteral("sender_type")},
        {QStringLiteral("senderId"), QStringLiteral("sender_id")},
        {QStringLiteral("msgType"), QStringLiteral("msg_type")},
        {QStringLiteral("content"), QStringLiteral("content")},
        {QStringLiteral("imageUrl"), QStringLiteral("image_url")},
        {QStringLiteral("voiceUrl"), QStringLiteral("voice_url")},
        {QStringLiteral("fileUrl"), QStringLiteral("file_url")},
        {QStringLiteral("fileName"), QStringLiteral("file_name")},
        {QStringLiteral("fileSize"), QStringLiteral("file_size")},
        {QStringLiteral("createdAt"), QStringLiteral("created_at")},
        {QStringLiteral("readAt"), QStringLiteral("read_at")},
        {QStringLiteral("isRead"), QStringLiteral("is_read")},
        {QStringLiteral("isSent"), QStringLiteral("is_sent")},
        {QStringLiteral("localId"), QStringLiteral("local_id")},
        {QStringLiteral("clientMessageId"), QStringLiteral("client_message_id")},
        {QStringLiteral("rowid"), QStringLiteral("rowid")},
    };
    QStringList fields;
    for (const auto& [label, column] : labels) {
        QString shown = QStringLiteral("absent");
        // Tells a column left out from one that writes NULL: a row from chatMessageToRow shows
        // "senderId: absent", while a message without content shows "content: null".
        if (has(column)) {
            const QVariant present = value(column);
            shown = present.isNull() ? QStringLiteral("null") : present.toString();
        }
        fields << label + QStringLiteral(": ") + shown;
    }
    return QStringLiteral("ChatMessageRowCompanion(") + fields.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// With the client id first, a message keeps its key once it also has a server id: session "7" and
// client id "c1" give "client:7:c1" either way. An empty client or local id counts as absent, but
// an empty session id does not and stays empty in the key.
QString chatCacheKey(const ChatMessage& message) {
    const QString session = message.sessionId.value_or(QStringLiteral("0"));
    if (rowNonEmpty(message.clientMessageId))
        return QStringLiteral("client:") + session + QLatin1Char(':') + *message.clientMessageId;
    if (rowNonEmpty(message.localId))
        return QStringLiteral("local:") + session + QLatin1Char(':') + *message.localId;
    return QStringLiteral("server:") + session + QLatin1Char(':') + message.id.value_or(QStringLiteral("0"));
}

ChatMessageRowCompanion chatMessageToRow(const ChatMessage& message, const QString& accountId) {
    ChatMessageRowCompanion row;
    // sender_id is not written, so it takes its default even when this row replaces an older one.
    // sender_type and is_sent both come from isFromUser: 1 and 1 for the user's own message, 2 and
    // 0 otherwise.
    row.columns = {
        {QStringLiteral("account_id"), accountId},
        {QStringLiteral("cache_key"), chatCacheKey(message)},
        {QStringLiteral("id"), decimalOrZero(message.id)},
        {QStringLiteral("session_id"), decimalOrZero(message.sessionId.value_or(QStringLiteral("0")))},
        {QStringLiteral("sender_type"), qint64(message.isFromUser ? 1 : 2)},
        {QStringLiteral("msg_type"), message.msgType},
        {QStringLiteral("content"), variantOfText(message.content)},
        {QStringLiteral("image_url"), variantOfText(message.imageUrl)},
        {QStringLiteral("voice_url"), variantOfText(message.voiceUrl)},
        {QStringLiteral("file_url"), variantOfText(message.fileUrl)},
        {QStringLiteral("file_name"), variantOfText(message.fileName)},
        {QStringLiteral("file_size"), variantOfNumber(message.fileSize)},
        {QStringLiteral("created_at"), createdSeconds(message.createdText)},
        {QStringLiteral("read_at"), variantOfNumber(message.readAt)},
        {QStringLiteral("is_read"), qint64(message.isRead ? 1 : 0)},
        {QStringLiteral("is_sent"), qint64(message.isFromUser ? 1 : 0)},
        {QStringLiteral("local_id"), variantOfText(message.localId)},
        {QStringLiteral("client_message_id"), variantOfText(message.clientMessageId)},
    };
    return row;
}

// Not an exact inverse of chatMessageToRow: an id or session that was absent or not a number comes
// back as "0". senderRole and voiceDuration have no column, so they keep the values of a fresh
// ChatMessage.
ChatMessage chatRowToMessage(const ChatMessageRowData& row) {
    ChatMessage message;
    message.id = QString::number(row.id);
    message.sessionId = QString::number(row.sessionId);
    message.msgType = row.msgType;
    message.content = row.content;
    message.imageUrl = row.imageUrl;
    message.voiceUrl = row.voiceUrl;
    message.fileUrl = row.fileUrl;
    message.fileName = row.fileName;
    message.fileSize = row.fileSize;
    message.readAt = row.readAt;
    message.isRead = row.isRead;
    message.localId = row.localId;
    message.clientMessageId = row.clientMessageId;
    // The side is taken from is_sent alone; sender_type is read from the table but not used here.
    message.isFromUser = row.isSent;
    // Rebuilt from whole seconds, so the text can differ from what the message first carried; an
    // unknown time is passed on as 0.
    message.createdText = chatLocalDateTimeText(row.createdAt);
    return message;
}

} // namespace mz
