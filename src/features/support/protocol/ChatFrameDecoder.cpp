/*
 * Turns one inbound text frame into events to publish, a reply to send and flags for the
 * connection. decodeChatFrame parses the text and branches on "event" for pay results, otherwise
 * on "action", and the record readers then fill messages and sessions field by field. A frame with
 * a missing part gives none, while a list element of the wrong kind or a time out of range throws
 * FormatException. The functions keep no state between frames, so each frame is decoded on its
 * own.
 */
#include "features/support/protocol/ChatFrameDecoder.h"

#include "features/support/protocol/ChatActions.h"

#include "core/network/FieldReaders.h"
#include "core/result/Exceptions.h"
#include "core/result/JsonValues.h"

#include <nlohmann/json.hpp>

#include <QTimeZone>

namespace mz {

namespace {

// The widest span of instants a date-time can hold: 100 000 000 days either side of the epoch.
constexpr qint64 maxEpochSeconds = 8'640'000'000'000LL;

// A value of the expected JSON type, or null (a value of the wrong type counts as missing).
const Json* objectAt(const Json& parent, const char* key) {
    // The returned pointer refers into the parsed frame and must not outlive it.
    const Json& value = jsonField(parent, key);
    return value.is_object() ? &value : nullptr;
}

const Json* arrayAt(const Json& parent, const char* key) {
    const Json& value = jsonField(parent, key);
    return value.is_array() ? &value : nullptr;
}

// Missing or null: none; otherwise the lenient integer, 0 when unreadable.
std::optional<qint64> presentIntOrZero(const Json& object, const char* key) {
    const Json& value = jsonField(object, key);
    if (value.is_null())
        return std::nullopt;
    return coerceIntOr(value);
}

// The fallback key is read when the first yields no text at all, so a field the service names in
// two ways is found under either name.
std::optional<QString> firstString(const Json& object, const char* key, const char* fallbackKey) {
    if (auto value = coerceString(jsonField(object, key)))
        return value;
    return coerceString(jsonField(object, fallbackKey));
}

// The kind of a JSON value, for a refusal's text: the value itself is the service's and may be anything.
QString jsonKind(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null:
        return QStringLiteral("null");
    case Json::value_t::array:
        return QStringLiteral("an array");
    case Json::value_t::string:
        return QStringLiteral("a text");
    case Json::value_t::boolean:
        return QStringLiteral("a boolean");
    case Json::value_t::object:
        return QStringLiteral("an object");
    // The number types of the library (signed, unsigned, floating) end here.
    default:
        return QStringLiteral("a number");
    }
}

template <class Read> auto readEach(const Json& list, const char* field, Read read) {
    // read(list) is not evaluated; it just names the record type that the reader returns.
    QList<decltype(read(list))> items;
    items.reserve(static_cast<qsizetype>(list.size()));
    qsizetype index = 0;
    for (const Json& element : list) {
        // One bad element refuses the whole list rather than leaving a gap. For a number in third
        // place the text is "sessions[2] is a number, not an object".
        if (!element.is_object())
            throw FormatException(QStringLiteral("%1[%2] is %3, not an object")
                                      .arg(QLatin1String(field), QString::number(index), jsonKind(element)));
        items.append(read(element));
        ++index;
    }
    return items;
}

std::optional<ChatFrameDecoding> single(ChatEvent event) {
    ChatFrameDecoding decoding;
    decoding.events.append(std::move(event));
    return decoding;
}

std::optional<ChatFrameDecoding> decodePayResult(const Json& frame) {
    const Json* data = objectAt(frame, "data");
    if (!data)
        return std::nullopt;
    const auto orderId = coerceInt(jsonField(*data, "order_id"));
    const auto status = coerceInt(jsonField(*data, "status"));
    // Without a positive order id and a readable status the result cannot be assigned to an order,
    // so the frame is ignored. An order id of 0 counts as missing.
    if (!orderId || *orderId < 1 || !status)
        return std::nullopt;
    ChatPayResult result;
    result.orderId = *orderId;
    result.status = *status;
    // A result without a status text shows its number instead: status 2 gives "2".
    result.statusText = coerceStringOr(jsonField(*data, "status_text"), QString::number(*status));
    result.transactionNo = coerceString(jsonField(*data, "transaction_no"));
    result.payTime = parseChatPayTime(jsonField(*data, "pay_time"));
    return single(ChatPayResultEvent{result});
}

// Both frames hold the record at data.message; `sent` merely selects the event that carries it.
std::optional<ChatFrameDecoding> decodeMessageFrame(const Json& frame, bool sent) {
    const Json* data = objectAt(frame, "data");
    const Json* message = data ? objectAt(*data, "message") : nullptr;
    if (!message)
        return std::nullopt;
    ChatMessage read = readChatMessage(*message);
    if (sent)
        return single(ChatSentEvent{std::move(read)});
    return single(ChatMessageEvent{std::move(read)});
}

std::optional<ChatFrameDecoding> decodeAction(const QString& action, const Json& frame) {
    if (action == QLatin1String("ping")) {
        ChatFrameDecoding decoding;
        // The answer is handed back as finished text, and no event is published for a ping.
        decoding.reply = encodeChatFrame(buildChatPong());
        return decoding;
    }
    if (action == QLatin1String("pong")) {
        ChatFrameDecoding decoding;
        decoding.pongReceived = true;
        return decoding;
    }
    if (action == QLatin1String("chat.sent"))
        return decodeMessageFrame(frame, true);
    if (action == QLatin1String("chat.message"))
        return decodeMessageFrame(frame, false);
    if (action == QLatin1String("chat.session_update")) {
        const Json* data = objectAt(frame, "data");
        if (!data)
            return std::nullopt;
        return single(ChatSessionUpdateEvent{readChatSession(*data)});
    }
    // The id is read from the frame itself here, not from "data" as in the neighbouring actions.
    if (action == QLatin1String("chat.session_closed"))
        return single(ChatSessionClosedEvent{coerceStringOr(jsonField(frame, "session_id"))});
    if (action == QLatin1String("chat.my_sessions")) {
        const Json* data = objectAt(frame, "data");
        const Json* sessions = data ? arrayAt(*data, "sessions") : nullptr;
        if (!sessions)
            return std::nullopt;
        return single(ChatMySessionsEvent{readEach(*sessions, "sessions", readChatSession)});
    }
    if (action == QLatin1String("chat.read")) {
        const Json* data = objectAt(frame, "data");
        if (!data)
            return std::nullopt;
        const auto sessionId = coerceString(jsonField(*data, "session_id"));
        // A receipt that names no session could not be matched to one, so it is ignored. The two
        // numbers read below may be missing.
        if (!sessionId || sessionId->isEmpty())
            return std::nullopt;
        ChatReadReceipt receipt;
        receipt.sessionId = *sessionId;
        receipt.readAt = coerceInt(jsonField(*data, "read_at"));
        receipt.lastMsgId = coerceInt(jsonField(*data, "last_msg_id"));
        return single(ChatReadEvent{receipt});
    }
    if (action == QLatin1String("chat.history")) {
        const Json* data = objectAt(frame, "data");
        const Json* messages = data ? arrayAt(*data, "messages") : nullptr;
        if (!messages)
            return std::nullopt;
        return single(ChatHistoryEvent{readEach(*messages, "messages", readChatMessage)});
    }
    if (action == QLatin1String("chat.error")) {
        const QString message = coerceStringOr(jsonField(frame, "message"), QStringLiteral("未知错误"));
        ChatFrameDecoding decoding;
        // The error event always goes first; an authentication failure adds its own event behind
        // it and asks for the connection to be closed.
        decoding.events.append(ChatErrorEvent{message});
        if (isChatAuthFailureText(message)) {
            decoding.events.append(ChatAuthFailedEvent{});
            decoding.closeConnection = true;
        }
        return decoding;
    }
    // An unknown action is no error: the frame is ignored.
    return std::nullopt;
}

} // namespace

QString chatLocalDateTimeText(qint64 seconds) {
    // Checked before the conversion, since Qt counts in milliseconds. At the limit,
    // 8'640'000'000'000 s becomes 8'640'000'000'000'000 ms, which still fits in 64 bits, while an
    // arbitrary qint64 times 1000 might not.
    if (seconds > maxEpochSeconds || seconds < -maxEpochSeconds)
        throw FormatException(QStringLiteral("time out of range: ") + QString::number(seconds));
    return QDateTime::fromSecsSinceEpoch(seconds).toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

ChatMessage readChatMessage(const Json& object) {
    ChatMessage message;
    message.id = coerceString(jsonField(object, "id"));
    message.msgType = coerceIntOr(jsonField(object, "msg_type"));
    message.content = firstString(object, "content", "text");
    message.imageUrl = coerceString(jsonField(object, "image_url"));
    message.videoUrl = coerceString(jsonField(object, "video_url"));
    message.voiceUrl = coerceString(jsonField(object, "voice_url"));
    message.voiceDuration = coerceInt(jsonField(object, "voice_duration"));
    message.fileUrl = coerceString(jsonField(object, "file_url"));
    message.fileName = coerceString(jsonField(object, "file_name"));
    message.fileSize = coerceInt(jsonField(object, "file_size"));
    message.senderId = firstString(object, "sender_id", "from_user_id");
    message.senderName = firstString(object, "sender_name", "from_user");
    // Just sender_type 1 is the user. Any other number, and a missing or unreadable one through
    // the default 2, counts as the service.
    const bool fromUser = coerceIntOr(jsonField(object, "sender_type"), 2) == 1;
    message.senderRole = fromUser ? QStringLiteral("user") : QStringLiteral("service");
    message.toUserId = coerceString(jsonField(object, "to_user_id"));
    message.sessionId = coerceString(jsonField(object, "session_id"));
    message.source = coerceString(jsonField(object, "source"));
    // A numeric "created_at" wins and is turned into local date-time text; otherwise the text of
    // "created" is taken as it stands. A number out of range throws, which refuses the whole
    // frame.
    if (const auto created = coerceInt(jsonField(object, "created_at")))
        message.createdText = chatLocalDateTimeText(*created);
    else
        message.createdText = coerceString(jsonField(object, "created"));
    message.isFromUser = fromUser;
    message.readAt = coerceInt(jsonField(object, "read_at"));
    // Read state follows from the time alone: a message is read exactly when it has a readable
    // "read_at".
    message.isRead = message.readAt.has_value();
    message.localId = coerceString(jsonField(object, "local_id"));
    message.clientMessageId = coerceString(jsonField(object, "client_message_id"));
    return message;
}

ChatSession readChatSession(const Json& object) {
    ChatSession session;
    // For these three fields none and 0 differ: a missing field stays empty, an unreadable one
    // becomes 0.
    session.sessionId = presentIntOrZero(object, "session_id");
    session.status = presentIntOrZero(object, "status");
    session.lastMessageAt = presentIntOrZero(object, "last_message_at");
    const Json& unread = jsonField(object, "unread_count");
    session.unreadCount = unread.is_null() ? 0 : coerceIntOr(unread);
    return session;
}

bool isChatAuthFailureText(const QString& text) {
    // The comparison is case-sensitive, so "Token" by itself does not match.
    return text.contains(QLatin1String("401")) || text.contains(QLatin1String("403")) ||
           text.contains(QLatin1String("token"));
}

std::optional<QDateTime> parseChatPayTime(const Json& value) {
    // Fractional numbers are left out: 1.5 is neither an integer nor a text and gives none. A text
    // is tried as seconds first and as a date after that.
    if (value.is_number_integer() || value.is_string()) {
        if (const auto seconds = coerceInt(value)) {
            if (*seconds > maxEpochSeconds || *seconds < -maxEpochSeconds)
                throw FormatException(QStringLiteral("time out of range: ") + QString::number(*seconds));
            return QDateTime::fromSecsSinceEpoch(*seconds).toLocalTime();
        }
    }
    if (!value.is_string())
        return std::nullopt;
    // Trimmed first, so that leading blanks do not shift the position tested below.
    QString text = QString::fromStdString(value.get<std::string>()).trimmed();
    const qsizetype space = text.indexOf(QLatin1Char(' '));
    // Index 10 is the place right after "yyyy-MM-dd". "2024-05-01 10:00:00" becomes
    // "2024-05-01T10:00:00", the form Qt's ISO parser reads; a space elsewhere is left alone.
    if (space == 10)
        text[space] = QLatin1Char('T');
    const QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid())
        return std::nullopt;
    return parsed;
}

std::optional<ChatFrameDecoding> decodeChatFrame(const QString& text) {
    // Parsed with the depth limit every reader of the service keeps: a deeper text is refused as it is read, so no
    // walk over it (a copy, a text of it, its end) can run out of stack.
    const std::optional<Json> parsed = json::parse(text.toStdString());
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    const Json& frame = *parsed;
    // "event" is looked at before "action", so a pay result is recognised whatever its "action"
    // says.
    if (coerceStringOr(jsonField(frame, "event")) == QLatin1String("chat.pay_result"))
        return decodePayResult(frame);
    return decodeAction(coerceStringOr(jsonField(frame, "action")), frame);
}

} // namespace mz
