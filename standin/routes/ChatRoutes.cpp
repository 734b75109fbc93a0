// The customer-service chat's WebSocket endpoint. The handshake is admitted only with a live bearer token; each
// connection then speaks the chat's JSON frames for the token's account.
#include "ChatRoutes.h"

#include "AuthRefreshRoutes.h"
#include "CommerceRoutes.h"
#include "StandinServer.h"
#include "StandinWorkbench.h"

#include "core/async/TimerSource.h"

#include <QDateTime>
#include <QPointer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <map>

namespace mz {

namespace {

using Json = nlohmann::ordered_json;

const QString chatPath = QStringLiteral("/ws/chat/connect");

// What is remembered of an open socket after its handshake: the account it speaks for, and the
// bare token, kept so that its liveness can be checked again later.
struct ChatConnection {
    qint64 userId = 0;
    QByteArray token;
};

qint64 nowSeconds() {
    return QDateTime::currentSecsSinceEpoch();
}

// Accepts an id sent as text or as a whole number, so "7" and 7 both become "7". Any other kind,
// null included, gives an empty string, which answerSend treats as a missing client id.
QString textOf(const Json& value) {
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    if (value.is_number_integer())
        return QString::number(value.get<qint64>());
    return {};
}

// Counterpart of textOf for numbers: 12 and "12" both give 12. Text that is not a number, a
// fraction such as 2.0, and a missing value (passed in as null) all give 0.
qint64 intOf(const Json& value) {
    if (value.is_number_integer())
        return value.get<qint64>();
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>()).toLongLong();
    return 0;
}

} // namespace

// The chat's state of one server: its connections and settings (the data lives in the store).
class StandinChat : public QObject {
public:
    explicit StandinChat(StandinServer& server) : QObject(&server), m_server(server) {
        // chatOf finds this object by its name. The class declares no meta-object of its own, so
        // the name is what tells it apart from the server's other direct children.
        setObjectName(QStringLiteral("standin-chat"));
        QObject::connect(server.webSocketServer(), &QWebSocketServer::newConnection, this, [this]() {
            // One signal may stand for several waiting sockets, so the queue is drained until it
            // returns null.
            while (QWebSocket* socket = m_server.webSocketServer()->nextPendingConnection())
                adopt(socket);
        });
    }

    // Read at the moment of use, so a change made through standinChatSettings takes effect on the
    // next frame or handshake without reconnecting.
    StandinChatSettings settings;
    // Filled by adopt and emptied by the disconnected handler. One account may have several
    // sockets here, and pushToUser reaches all of them.
    std::map<QWebSocket*, ChatConnection> connections;
    // Frames from clients that parsed as JSON objects, in order of arrival. They are recorded
    // before the token check, so frames refused for an expired token are here too.
    QList<Json> received;

    // Decides on a handshake before the upgrade: 0 raises no objection, another value is the HTTP
    // status of the refusal. The checks run in the order forced refusal, audience, token, so a
    // wrong audience with a dead token gives 400, not 401.
    int admit(const StandinRequest& request) {
        if (request.path != chatPath)
            return 0; // not the chat's: left to whoever serves it
        // A countdown that only handshakes on the chat's path use up: with 2, the next two get
        // refusalStatus whatever their token, and the third goes on to the normal checks.
        if (settings.refuseHandshakes > 0) {
            --settings.refuseHandshakes;
            return settings.refusalStatus;
        }
        if (request.query.queryItemValue(QStringLiteral("audience")) != QLatin1String("mobile_app"))
            return 400;
        return standinBearerSession(m_server, request) ? 0 : 401;
    }

    Json& sessions() { return m_server.store().table("chat_sessions"); }
    Json& messages() { return m_server.store().table("chat_messages"); }

    // Returns a pointer into the stored array, or null when the account has no session. Adding a
    // session may move the array's elements, so do not keep the pointer across ensureSession.
    Json* sessionOf(qint64 userId) {
        for (Json& session : sessions()) {
            if (session.value("user_id", qint64(0)) == userId)
                return &session;
        }
        return nullptr;
    }

    // Creates the account's session on first need. Listing sessions, an agent's message and
    // seeding come through here; sending and asking for history do not, so they need a session
    // that already exists.
    Json& ensureSession(qint64 userId) {
        if (Json* existing = sessionOf(userId))
            return *existing;
        const qint64 now = nowSeconds();
        sessions().push_back(Json{{"session_id", m_server.store().nextId()},
                                  {"user_id", userId},
                                  {"status", 1},
                                  {"status_text", "进行中"},
                                  {"service_name", "墨舟客服"},
                                  {"created_at", now},
                                  {"last_message_at", now}});
        const qint64 sessionId = sessions().back()["session_id"].get<qint64>();
        // Runs just after creation, so the demo conversation is seeded once per session and not on
        // later lookups.
        if (isDemoAccount(userId))
            seedDemoConversation(sessionId, now);
        return *sessionOf(userId);
    }

    bool isDemoAccount(qint64 userId) {
        for (const Json& user : m_server.store().table("auth_users")) {
            if (user.value("id", qint64(0)) == userId)
                return user.value("mobile", std::string()) == StandinWorkbench::demoMobile().toStdString();
        }
        return false;
    }

    // 120 messages of all four kinds, ten minutes apart, so that older pages load: texts (one that looks like
    // HTML), loopback images, voices with durations, files with and without names.
    void seedDemoConversation(qint64 sessionId, qint64 now) {
        const std::string base = m_server.baseUrl().toStdString();
        for (int i = 0; i < 120; ++i) {
            const bool mine = i % 3 == 0;
            // Message 0 is 72000 seconds (20 hours) old and message 119 is 600 seconds old. The
            // read time is a minute after creation, so the seeded conversation adds nothing to the
            // unread count.
            Json fields{{"created_at", now - (120 - i) * 600}, {"read_at", now - (120 - i) * 600 + 60}};
            // The last digit of i picks the kind: 4 is an image, 7 a voice, 9 a file, which makes
            // 12 of each and leaves 84 texts. The sender follows i % 3 separately, so both sides
            // send all kinds.
            if (i % 10 == 4) {
                fields["msg_type"] = 2;
                fields["image_url"] = base + "/standin/workbench/images/" + std::to_string(9000 + i) + ".png";
            } else if (i % 10 == 7) {
                fields["msg_type"] = 3;
                fields["voice_url"] = base + "/standin/chat/voice-" + std::to_string(i) + ".mp3";
                fields["voice_duration"] = 5 + i;
            } else if (i % 10 == 9) {
                fields["msg_type"] = 4;
                fields["file_url"] = base + "/standin/chat/file-" + std::to_string(i);
                // Every second file gets a name: 9, 29, 49 have one, while 19, 39, 59 have no
                // "file_name" member at all.
                if (i % 20 == 9)
                    fields["file_name"] = "分镜说明-" + std::to_string(i) + ".pdf";
                fields["file_size"] = 2048 + i;
            } else if (i == 50) {
                fields["content"] = "<b>这不是粗体</b> <a href=\"https://example.com\">也不是链接</a>";
            } else {
                fields["content"] = (mine ? "请问第 " : "您好，关于第 ") + std::to_string(i) +
                                    (mine ? " 集的生成进度如何？" : " 集，我们正在为您查看。");
            }
            if (!mine) {
                fields["sender_name"] = "墨舟客服";
                fields["sender_id"] = "agent-1";
            }
            // Passing through storeMessage also moves the session's last_message_at, which ends at
            // the time of message 119 and not at the session's creation time.
            storeMessage(sessionId, mine ? 1 : 2, fields);
        }
    }

    // Copies in stored order, oldest first; historyFrame pages by this order. Editing a copy does
    // not change the store, so code that marks messages as read walks messages() instead.
    QList<Json> messagesOf(qint64 sessionId) {
        QList<Json> list;
        for (const Json& message : messages()) {
            if (message.value("session_id", qint64(0)) == sessionId)
                list.append(message);
        }
        return list;
    }

    // The wire form of a stored session: the internal "user_id" is dropped, and the unread count
    // and last message are computed afresh from the messages. Unread means not sent by the account
    // (sender_type other than 1) and with a null read_at.
    Json sessionFrame(const Json& session) {
        Json out = session;
        out.erase("user_id");
        qint64 unread = 0;
        for (const Json& message : messagesOf(session["session_id"].get<qint64>())) {
            if (message.value("sender_type", 2) != 1 && message["read_at"].is_null())
                ++unread;
        }
        out["unread_count"] = unread;
        // Images, voices and files keep the empty default content, so after one of them
        // "last_message" is an empty string.
        if (const QList<Json> list = messagesOf(session["session_id"].get<qint64>()); !list.isEmpty())
            out["last_message"] = list.back().value("content", std::string());
        return out;
    }

    // A non-empty listedSessions replaces the account's real session in the answer, while the
    // stored session stays as it is.
    Json sessionsFrame(const Json& session) {
        const Json list =
            settings.listedSessions.empty() ? Json::array({sessionFrame(session)}) : settings.listedSessions;
        return Json{{"action", "chat.my_sessions"}, {"data", {{"sessions", list}}}};
    }

    // Starts from the defaults of an unread text sent now, then lays the given fields over them,
    // so a caller can override any default, as the seeding does with created_at and read_at.
    // Returns a copy of what was stored.
    Json storeMessage(qint64 sessionId, int senderType, Json fields) {
        Json message{{"id", m_server.store().nextId()},
                     {"session_id", sessionId},
                     {"sender_type", senderType},
                     {"msg_type", 1},
                     {"content", ""},
                     {"created_at", nowSeconds()},
                     {"read_at", nullptr}};
        for (auto it = fields.begin(); it != fields.end(); ++it)
            message[it.key()] = it.value();
        messages().push_back(message);
        for (Json& session : sessions()) {
            // Takes the message's own time, not the clock, so the last message stored decides even
            // when it is backdated.
            if (session["session_id"] == sessionId)
                session["last_message_at"] = message["created_at"];
        }
        return message;
    }

    void sendTo(QWebSocket* socket, const Json& frame) {
        // The pointer is looked up before it is used, so a socket that disconnected after its
        // caller collected it is skipped.
        if (socket && connections.count(socket))
            socket->sendTextMessage(QString::fromStdString(frame.dump()));
    }

    void pushToUser(qint64 userId, const Json& frame) {
        std::vector<QWebSocket*> targets;
        for (const auto& [socket, connection] : connections) {
            if (connection.userId == userId)
                targets.push_back(socket);
        }
        for (QWebSocket* socket : targets)
            sendTo(socket, frame);
    }

    // Stores first and pushes second, so with no connection open the message still waits in the
    // history. It stays unread until the client sends "chat.read" for it.
    Json agentSays(qint64 userId, const QString& content) {
        const Json& session = ensureSession(userId);
        const qint64 sessionId = session["session_id"].get<qint64>();
        Json message = storeMessage(
            sessionId, 2,
            Json{{"content", content.toStdString()}, {"sender_name", "墨舟客服"}, {"sender_id", "agent-1"}});
        pushToUser(userId, Json{{"action", "chat.message"}, {"data", {{"message", message}}}});
        return message;
    }

    // User 0 closes the connections of all accounts. Targets are collected first because closing
    // can trigger the disconnected handler, which erases from the map and would break a loop
    // running over it.
    void closeUser(qint64 userId) {
        std::vector<QWebSocket*> targets;
        for (const auto& [socket, connection] : connections) {
            if (userId == 0 || connection.userId == userId)
                targets.push_back(socket);
        }
        for (QWebSocket* socket : targets)
            socket->close(QWebSocketProtocol::CloseCodeNormal, QStringLiteral("server closing"));
    }

    // Wraps the kept token in a request holding just the header, so that the chat judges tokens by
    // the same check as the HTTP routes.
    bool tokenLive(const ChatConnection& connection) {
        StandinRequest request;
        request.headers.append({"Authorization", "Bearer " + connection.token});
        return standinBearerSession(m_server, request) != nullptr;
    }

    // Tells the connections whose token has died, without waiting for their next frame. The
    // sockets are left open; a later frame on one gets the same error from onFrame.
    void checkTokens() {
        std::vector<QWebSocket*> revoked;
        for (const auto& [socket, connection] : connections) {
            if (!tokenLive(connection))
                revoked.push_back(socket);
        }
        for (QWebSocket* socket : revoked)
            sendTo(socket, Json{{"action", "chat.error"}, {"message", "access token expired"}});
    }

private:
    // Turns an upgraded socket into a chat connection. The gate passes on no account, so the token
    // is read again from the handshake's own header; one that is no longer live is closed here and
    // never enters the map.
    void adopt(QWebSocket* socket) {
        socket->setParent(this);
        const QNetworkRequest handshake = socket->request();
        StandinRequest request;
        request.headers.append({"Authorization", handshake.rawHeader("Authorization")});
        const Json* session = standinBearerSession(m_server, request);
        if (!session) {
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("unauthorized"));
            socket->deleteLater();
            return;
        }
        ChatConnection connection;
        connection.userId = session->value("userId", qint64(0));
        // Skips the seven characters of "Bearer ", leaving the bare token that tokenLive puts its
        // own prefix before.
        connection.token = handshake.rawHeader("Authorization").mid(7).trimmed();
        connections.emplace(socket, connection);
        QPointer<QWebSocket> guard(socket);
        QObject::connect(socket, &QWebSocket::textMessageReceived, this, [this, guard](const QString& text) {
            if (guard)
                onFrame(guard, text);
        });
        QObject::connect(socket, &QWebSocket::disconnected, this, [this, socket]() {
            connections.erase(socket);
            // Deletion is deferred because this handler runs inside a signal of the very socket.
            socket->deleteLater();
        });
    }

    void onFrame(QWebSocket* socket, const QString& text) {
        // With exceptions turned off, broken JSON comes back as a discarded value, and the frame
        // is ignored without an answer.
        const Json frame = Json::parse(text.toStdString(), nullptr, false);
        if (frame.is_discarded() || !frame.is_object())
            return;
        received.append(frame);
        auto found = connections.find(socket);
        if (found == connections.end())
            return;
        // A copy, because a handler may close the socket and so remove the map entry while the
        // frame is still being worked on.
        const ChatConnection connection = found->second;
        // Checked for every action, so even a ping on a revoked token gets the error in place of a
        // pong.
        if (!tokenLive(connection)) {
            sendTo(socket, Json{{"action", "chat.error"}, {"message", "access token expired"}});
            return;
        }
        const std::string action = frame.value("action", std::string());
        // Missing or non-object data becomes an empty object, so the handlers can read members
        // with defaults.
        const Json data = frame.contains("data") && frame["data"].is_object() ? frame["data"] : Json::object();
        if (action == "ping") {
            if (settings.answerPings)
                sendTo(socket, Json{{"action", "pong"}});
        } else if (action == "chat.my_sessions") {
            // The session is created even when the answer is switched off, so
            // standinChatAnswerSessions can deliver it later.
            Json& session = ensureSession(connection.userId);
            if (settings.answerMySessions)
                sendTo(socket, sessionsFrame(session));
        } else if (action == "chat.history") {
            answerHistory(socket, connection, data);
        } else if (action == "chat.send") {
            answerSend(socket, connection, data);
        } else if (action == "chat.read") {
            markServiceRead(connection, data);
        }
        // "chat.enter_session", "chat.leave_session" and "pong" need no answer.
    }

    bool ownsSession(const ChatConnection& connection, qint64 sessionId) {
        const Json* session = sessionOf(connection.userId);
        return session && (*session)["session_id"].get<qint64>() == sessionId;
    }

    void answerHistory(QWebSocket* socket, const ChatConnection& connection, const Json& data) {
        if (!settings.answerHistory)
            return;
        sendTo(socket, historyFrame(connection.userId, data));
    }

public:
    // Pages count back from the newest message, while a page itself runs oldest to newest. With
    // 120 messages and a page size of 50, page 1 is 70 to 119, page 2 is 20 to 69, page 3 is 0 to
    // 19 and page 4 is empty. A session that is not the account's own gives an empty list, not an
    // error.
    Json historyFrame(qint64 userId, const Json& data) {
        const qint64 sessionId = intOf(data.value("session_id", Json()));
        const qint64 page = std::max<qint64>(1, intOf(data.value("page", Json())));
        // A missing or unreadable size counts as 0 and is raised to 1; sizes above 100 are cut to
        // 100.
        const qint64 pageSize = std::clamp<qint64>(intOf(data.value("page_size", Json())), 1, 100);
        Json list = Json::array();
        const Json* own = sessionOf(userId);
        if (own && (*own)["session_id"].get<qint64>() == sessionId) {
            const QList<Json> all = messagesOf(sessionId);
            const qint64 end = std::max<qint64>(0, all.size() - (page - 1) * pageSize);
            const qint64 begin = std::max<qint64>(0, end - pageSize);
            for (qint64 i = begin; i < end; ++i) {
                list.push_back(all[i]);
                // Removed from the outgoing copy only. The stored message keeps its client id,
                // which answerSend needs to recognise a resend.
                if (settings.historyOmitsClientIds)
                    list.back().erase("client_message_id");
            }
        }
        return Json{{"action", "chat.history"},
                    {"data", {{"session_id", sessionId}, {"page", page}, {"messages", list}}}};
    }

private:
    // Stores a client's message at most once per client id and session, then acknowledges it. The
    // two closing settings cut the connection before or after storing, so a client can meet both
    // kinds of lost acknowledgement.
    void answerSend(QWebSocket* socket, const ChatConnection& connection, const Json& data) {
        const qint64 sessionId = intOf(data.value("session_id", Json()));
        const QString clientId = textOf(data.value("client_message_id", Json()));
        if (!ownsSession(connection, sessionId) || clientId.isEmpty()) {
            sendTo(socket, Json{{"action", "chat.error"}, {"message", "会话不存在"}});
            return;
        }
        // The exchange clears the setting as it reads it, so one send is dropped. Nothing was
        // stored, and the client's resend counts as a new message.
        if (std::exchange(settings.closeAfterNextSendUnstored, false)) {
            socket->close(QWebSocketProtocol::CloseCodeNormal, QStringLiteral("server closing"));
            return;
        }
        // A resend of a stored message gets the stored one back.
        std::optional<Json> stored;
        for (const Json& message : messages()) {
            if (message.value("session_id", qint64(0)) == sessionId &&
                textOf(message.value("client_message_id", Json())) == clientId)
                stored = message;
        }
        const bool fresh = !stored;
        if (fresh) {
            stored = storeMessage(sessionId, 1,
                                  Json{{"content", data.value("content", std::string())},
                                       {"client_message_id", clientId.toStdString()},
                                       {"sender_id", std::to_string(connection.userId)}});
        }
        // The message is already stored, so a resend finds it and gets the same id back. This
        // return also comes before scheduleAnswers, and the resend is no longer fresh, so neither
        // attempt schedules a receipt or reply.
        if (std::exchange(settings.closeAfterNextSendStored, false)) {
            socket->close(QWebSocketProtocol::CloseCodeNormal, QStringLiteral("server closing"));
            return;
        }
        // Withholding affects the acknowledgement alone, for all sends or for listed client ids;
        // the message stays stored and the later answers still come.
        if (!settings.withholdSent && !settings.withholdSentFor.contains(clientId))
            sendTo(socket, Json{{"action", "chat.sent"}, {"data", {{"message", *stored}}}});
        // A resend is acknowledged again but must not bring a second receipt and a second agent
        // reply.
        if (fresh)
            scheduleAnswers(connection.userId, sessionId, (*stored)["id"].get<qint64>());
    }

    // Plays the agent's side after a send: a read receipt, then optionally a reply. Both delays
    // count from the send, so a shorter reply delay puts the reply first. The guarded pointer lets
    // a timer that outlives the chat do nothing.
    void scheduleAnswers(qint64 userId, qint64 sessionId, qint64 messageId) {
        QPointer<StandinChat> self(this);
        m_server.timerSource().schedule(settings.readReceiptDelay, [self, userId, sessionId, messageId]() {
            if (!self)
                return;
            const qint64 now = nowSeconds();
            for (Json& message : self->messages()) {
                // Marks the account's own unread messages up to the one answered. If 41 and 42
                // were sent, the receipt for 41 leaves 42 unread until its own timer fires.
                if (message.value("session_id", qint64(0)) == sessionId && message.value("sender_type", 2) == 1 &&
                    message["read_at"].is_null() && message["id"].get<qint64>() <= messageId)
                    message["read_at"] = now;
            }
            self->pushToUser(userId,
                             Json{{"action", "chat.read"},
                                  {"data", {{"session_id", sessionId}, {"read_at", now}, {"last_msg_id", messageId}}}});
        });
        if (!settings.agentReplies)
            return;
        m_server.timerSource().schedule(settings.agentReplyDelay, [self, userId]() {
            if (self)
                self->agentSays(userId, QStringLiteral("您好，客服已收到您的消息，正在为您处理。"));
        });
    }

    // The client has read the agent's messages up to last_msg_id, which lowers the unread_count of
    // later session frames. No answer is sent, and a session of another account is ignored.
    void markServiceRead(const ChatConnection& connection, const Json& data) {
        const qint64 sessionId = intOf(data.value("session_id", Json()));
        const qint64 last = intOf(data.value("last_msg_id", Json()));
        if (!ownsSession(connection, sessionId))
            return;
        for (Json& message : messages()) {
            if (message.value("session_id", qint64(0)) == sessionId && message.value("sender_type", 2) != 1 &&
                message["read_at"].is_null() && message["id"].get<qint64>() <= last)
                message["read_at"] = nowSeconds();
        }
    }

    StandinServer& m_server;
};

namespace {

// Dereferences the result directly, so registerChatRoutes must have run on this server before any
// of the functions below is called.
StandinChat& chatOf(StandinServer& server) {
    return *server.findChild<StandinChat*>(QStringLiteral("standin-chat"), Qt::FindDirectChildrenOnly);
}

} // namespace

StandinChatSettings& standinChatSettings(StandinServer& server) {
    return chatOf(server).settings;
}

// User 0 counts the connections of all accounts.
int standinChatConnectionCount(StandinServer& server, qint64 userId) {
    int count = 0;
    for (const auto& [socket, connection] : chatOf(server).connections) {
        if (userId == 0 || connection.userId == userId)
            ++count;
    }
    return count;
}

QList<Json> standinChatReceived(StandinServer& server) {
    return chatOf(server).received;
}

int standinChatReceivedCount(StandinServer& server, const QString& action) {
    int count = 0;
    for (const Json& frame : chatOf(server).received) {
        if (frame.value("action", std::string()) == action.toStdString())
            ++count;
    }
    return count;
}

// Looks without creating: 0 means that the account has no session yet.
qint64 standinChatSessionId(StandinServer& server, qint64 userId) {
    const Json* session = chatOf(server).sessionOf(userId);
    return session ? (*session)["session_id"].get<qint64>() : 0;
}

QList<Json> standinChatMessages(StandinServer& server, qint64 userId) {
    const qint64 sessionId = standinChatSessionId(server, userId);
    return sessionId == 0 ? QList<Json>() : chatOf(server).messagesOf(sessionId);
}

// Goes to the wire alone: the frame is not stored, so a message pushed this way does not appear in
// the history.
void standinChatPush(StandinServer& server, qint64 userId, const Json& frame) {
    chatOf(server).pushToUser(userId, frame);
}

// Sends the text as it is, without parsing, so it can also carry something that is not valid JSON.
void standinChatPushText(StandinServer& server, qint64 userId, const QString& text) {
    for (const auto& [socket, connection] : chatOf(server).connections) {
        if (connection.userId == userId)
            socket->sendTextMessage(text);
    }
}

// Sends the session list unasked, creating the session if needed and regardless of
// answerMySessions.
void standinChatAnswerSessions(StandinServer& server, qint64 userId) {
    StandinChat& chat = chatOf(server);
    chat.pushToUser(userId, chat.sessionsFrame(chat.ensureSession(userId)));
}

// Sends a page of 50 unasked, regardless of answerHistory. Without a session the page goes out
// empty, with session id 0.
void standinChatAnswerHistory(StandinServer& server, qint64 userId, int page) {
    StandinChat& chat = chatOf(server);
    const qint64 sessionId = standinChatSessionId(server, userId);
    chat.pushToUser(userId,
                    chat.historyFrame(userId, Json{{"session_id", sessionId}, {"page", page}, {"page_size", 50}}));
}

Json standinChatAgentSays(StandinServer& server, qint64 userId, const QString& content) {
    return chatOf(server).agentSays(userId, content);
}

// Puts older, already read texts in front of the conversation, odd numbers from the agent and even
// ones from the account. It writes the table directly, so last_message_at does not move, as it
// would through storeMessage.
void standinChatSeedMessages(StandinServer& server, qint64 userId, int count, int apartSeconds) {
    StandinChat& chat = chatOf(server);
    const qint64 sessionId = chat.ensureSession(userId)["session_id"].get<qint64>();
    const qint64 apart = std::max(0, apartSeconds);
    // The newest seeded message is an hour old: with 10 messages 60 seconds apart, first is now -
    // 4200 and message 10 falls at now - 3600. A negative distance counts as 0 and gives all of
    // them the same time.
    const qint64 first = QDateTime::currentSecsSinceEpoch() - qint64(count) * apart - 3600;
    Json& all = chat.messages();
    Json seeded = Json::array();
    for (int i = 1; i <= count; ++i) {
        const bool mine = i % 2 == 0;
        Json message{{"id", server.store().nextId()},
                     {"session_id", sessionId},
                     {"sender_type", mine ? 1 : 2},
                     {"msg_type", 1},
                     {"content", "历史 " + std::to_string(i)},
                     {"created_at", first + qint64(i) * apart},
                     {"read_at", first + qint64(i) * apart + 30}};
        if (!mine) {
            message["sender_name"] = "墨舟客服";
            message["sender_id"] = "agent-1";
        }
        seeded.push_back(std::move(message));
    }
    // Before the messages already there, which are newer.
    for (Json& message : all)
        seeded.push_back(std::move(message));
    all = std::move(seeded);
}

void standinChatCloseConnections(StandinServer& server, qint64 userId) {
    chatOf(server).closeUser(userId);
}

void standinChatCheckTokens(StandinServer& server) {
    chatOf(server).checkTokens();
}

void registerChatRoutes(StandinServer& server) {
    // Owned by the server through the QObject parent set in the constructor, which is why the
    // plain pointer is not deleted here and can be captured by the callbacks below.
    auto* chat = new StandinChat(server);
    server.setUpgradeGate([chat](const StandinRequest& request) { return chat->admit(request); });
    // A paid order's notice reaches the open connections of its account.
    standinOnPayResult(server, [chat](qint64 userId, const Json& notice) {
        // This notice names itself under "event", unlike the chat's other frames, which use
        // "action". It is pushed but not stored, so an account with no open connection does not
        // get it later.
        chat->pushToUser(userId, Json{{"event", "chat.pay_result"}, {"data", notice}});
    });
}

} // namespace mz
