#pragma once

#include "features/support/api/ChatEvent.h"

#include "core/result/JsonFwd.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace mz {

// What one understood inbound frame asks of the socket client.
struct ChatFrameDecoding {
    // To publish, in order.
    QList<ChatEvent> events;
    // To send back (the answer to a ping).
    std::optional<QString> reply;
    // A pong arrived: the heartbeat's wait ends.
    bool pongReceived = false;
    // An authentication failure: the connection is closed without a reconnect.
    bool closeConnection = false;
};

// Decodes one text frame; none for a frame that is ignored (not JSON, not an object, an unknown action, a missing
// part, a text nested deeper than `jsonDepthLimit`). Throws FormatException for an understood frame that cannot be
// read (a list element that is no object, a time outside the representable range); the socket client reports that
// as a parse failure. The failure's text names the field, never the service's value.
std::optional<ChatFrameDecoding> decodeChatFrame(const QString& text);

// Whether a "chat.error" text tells of an authentication failure: it contains "401", "403" or "token".
bool isChatAuthFailureText(const QString& text);

// The payment time of a pay result: an integer (or integer text) of seconds since the epoch in local time, or an
// ISO-8601 text (a space may separate date and time); none otherwise.
std::optional<QDateTime> parseChatPayTime(const Json& value);

// The records as the protocol reads them from a JSON object.
ChatMessage readChatMessage(const Json& object);
ChatSession readChatSession(const Json& object);

// The local date-time of `seconds` since the epoch as "yyyy-MM-ddTHH:mm:ss.zzz" (no zone). Throws
// FormatException outside the representable range.
QString chatLocalDateTimeText(qint64 seconds);

} // namespace mz
