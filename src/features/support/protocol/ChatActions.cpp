/*
 * Builds the chat's outgoing frames as JSON objects and turns a frame into text. Most builders
 * fill a "data" object and pass it to action(), which wraps it with the action's name; ping and
 * pong carry the name alone. Nothing is sent from here.
 */
#include "features/support/protocol/ChatActions.h"

#include <nlohmann/json.hpp>

namespace mz {

namespace {

Json action(const char* name, Json data) {
    Json frame = Json::object();
    frame["action"] = name;
    frame["data"] = std::move(data);
    return frame;
}

} // namespace

// Has no parameters, yet still carries an empty "data" object, unlike ping and pong.
Json buildChatMySessions() {
    return action("chat.my_sessions", Json::object());
}

Json buildChatEnterSession(qint64 sessionId) {
    Json data = Json::object();
    data["session_id"] = sessionId;
    return action("chat.enter_session", std::move(data));
}

Json buildChatLeaveSession() {
    return action("chat.leave_session", Json::object());
}

Json buildChatSendMessage(const QString& clientMessageId, qint64 sessionId, const QString& content) {
    Json data = Json::object();
    // toStdString gives UTF-8, the encoding the JSON library expects in its strings.
    data["client_message_id"] = clientMessageId.toStdString();
    data["session_id"] = sessionId;
    data["msg_type"] = 1;
    data["content"] = content.toStdString();
    return action("chat.send", std::move(data));
}

Json buildChatHistoryRequest(qint64 sessionId, int page) {
    Json data = Json::object();
    data["session_id"] = sessionId;
    data["page"] = page;
    data["page_size"] = chatHistoryPageSize;
    return action("chat.history", std::move(data));
}

Json buildChatReadRequest(qint64 sessionId, qint64 lastMsgId) {
    Json data = Json::object();
    data["session_id"] = sessionId;
    data["last_msg_id"] = lastMsgId;
    return action("chat.read", std::move(data));
}

Json buildChatPing() {
    return Json{{"action", "ping"}};
}

Json buildChatPong() {
    return Json{{"action", "pong"}};
}

QString encodeChatFrame(const Json& frame) {
    // An indent of -1 keeps the text on one line. With the replace handler, invalid UTF-8 becomes
    // the replacement character, where the default handler would throw.
    return QString::fromStdString(frame.dump(-1, ' ', false, Json::error_handler_t::replace));
}

} // namespace mz
