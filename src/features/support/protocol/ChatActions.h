#pragma once

#include "core/result/JsonFwd.h"

#include <QString>

namespace mz {

// The outgoing actions of the chat protocol, as objects ready for compact encoding (keys in protocol order).
inline constexpr int chatHistoryPageSize = 50;

Json buildChatMySessions();
Json buildChatEnterSession(qint64 sessionId);
Json buildChatLeaveSession();
// A text message ("msg_type" 1).
Json buildChatSendMessage(const QString& clientMessageId, qint64 sessionId, const QString& content);
// `page` counts from 1 (the newest page).
Json buildChatHistoryRequest(qint64 sessionId, int page);
Json buildChatReadRequest(qint64 sessionId, qint64 lastMsgId);
Json buildChatPing();
Json buildChatPong();

// The one-line JSON text of a frame.
QString encodeChatFrame(const Json& frame);

} // namespace mz
