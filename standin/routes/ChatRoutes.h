#pragma once

#include <nlohmann/json.hpp>

#include <QList>
#include <QSet>
#include <QString>

#include <chrono>

namespace mz {

class StandinServer;

// The customer-service chat over WebSocket at "/ws/chat/connect?audience=mobile_app": one session per account,
// made at its first "chat.my_sessions"; messages kept in the store ("chat_sessions", "chat_messages"); an agent's
// reply and a read receipt after settable delays on the server's timers. What tests cue is below.
struct StandinChatSettings {
    // After a user's message: the agent's answer, and the read receipt of the user's messages.
    std::chrono::milliseconds agentReplyDelay{1500};
    std::chrono::milliseconds readReceiptDelay{800};
    bool agentReplies = true;
    // Pings go unanswered while false.
    bool answerPings = true;
    // "chat.my_sessions" goes unanswered while false.
    bool answerMySessions = true;
    // When not empty, "chat.my_sessions" lists these session objects instead of the account's own session.
    nlohmann::ordered_json listedSessions = nlohmann::ordered_json::array();
    // The next n handshakes are refused with `refusalStatus` (HTTP 503 unless set).
    int refuseHandshakes = 0;
    int refusalStatus = 503;
    // History pages leave out the client message ids of the user's messages.
    bool historyOmitsClientIds = false;
    // "chat.sent" is withheld for these client message ids, or for every one while `withholdSent` is set (the
    // message is still stored).
    QSet<QString> withholdSentFor;
    bool withholdSent = false;
    // "chat.history" goes unanswered while false (standinChatAnswerHistory answers later).
    bool answerHistory = true;
    // The connection is closed right after the next "chat.send": once stored, or before storing it.
    bool closeAfterNextSendStored = false;
    bool closeAfterNextSendUnstored = false;
};

StandinChatSettings& standinChatSettings(StandinServer& server);

// Open chat connections (of one account, or all with 0).
int standinChatConnectionCount(StandinServer& server, qint64 userId = 0);
// Every frame the chat received so far, in order, and how many carried this action.
QList<nlohmann::ordered_json> standinChatReceived(StandinServer& server);
int standinChatReceivedCount(StandinServer& server, const QString& action);
// The account's session id (0 before its first "chat.my_sessions") and its stored messages, oldest first.
qint64 standinChatSessionId(StandinServer& server, qint64 userId);
QList<nlohmann::ordered_json> standinChatMessages(StandinServer& server, qint64 userId);
// Sends a frame to every open connection of the account (session updates and closes, errors, pay results).
void standinChatPush(StandinServer& server, qint64 userId, const nlohmann::ordered_json& frame);
// Sends a text frame as it is (not necessarily JSON) to every open connection of the account.
void standinChatPushText(StandinServer& server, qint64 userId, const QString& text);
// Answers "chat.my_sessions" now on every open connection of the account.
void standinChatAnswerSessions(StandinServer& server, qint64 userId);
// Answers "chat.history" for that page of the account's session now, on every open connection of the account.
void standinChatAnswerHistory(StandinServer& server, qint64 userId, int page);
// A service message stored in the account's session and pushed as "chat.message"; gives the stored message.
nlohmann::ordered_json standinChatAgentSays(StandinServer& server, qint64 userId, const QString& content);
// Stores `count` messages in the account's session, before any of its own, `apartSeconds` apart (0: all in one
// second, numbered in order as the service numbers a burst) and alternating between the user and the agent, with the
// texts "历史 1" (the oldest) to "历史 <count>".
void standinChatSeedMessages(StandinServer& server, qint64 userId, int count, int apartSeconds = 60);
// The server ends every connection of the account (all with 0) with a normal close.
void standinChatCloseConnections(StandinServer& server, qint64 userId = 0);
// Connections whose access token is no longer live get a "chat.error" naming the token.
void standinChatCheckTokens(StandinServer& server);

} // namespace mz
