/*
 * Checks the text format of chat frames in both directions: the builders must produce exact JSON,
 * and the decoder must turn incoming JSON into events, a reply and connection flags. Decoding
 * results are flattened to one string, so a table row can state the whole outcome of a frame,
 * including its order. Fields that such a string does not show, and the errors that come out as
 * exceptions, have their own tests. The helpers for authentication error texts and payment times
 * are called directly, without a frame around them.
 */
#include "support/FixedTimeZone.h"
#include "support/TestSupport.h"

#include "features/support/protocol/ChatActions.h"
#include "features/support/protocol/ChatFrameDecoder.h"

#include "core/result/Exceptions.h"

#include <nlohmann/json.hpp>

#include <QTimeZone>

using namespace mz;

Q_DECLARE_METATYPE(mz::Json)

namespace {

// Parts come out in a fixed order: events as decoded, then reply, pong and close. Expected strings
// in the tables must follow it. An empty optional gives "ignored", while a decoding with nothing
// set would give an empty string, so the two cases stay distinguishable.
QString eventsText(const std::optional<ChatFrameDecoding>& decoding) {
    if (!decoding)
        return QStringLiteral("ignored");
    QStringList parts;
    for (const ChatEvent& event : decoding->events)
        parts << chatEventToString(event);
    if (decoding->reply)
        parts << QStringLiteral("reply ") + *decoding->reply;
    if (decoding->pongReceived)
        parts << QStringLiteral("pong");
    if (decoding->closeConnection)
        parts << QStringLiteral("close");
    return parts.join(QStringLiteral(" | "));
}

} // namespace

// Qt Test pairs each slot with the slot of the same name plus "_data" and runs it once per row.
// Renaming one of a pair therefore means renaming the other, and the QFETCH names must match the
// added columns.
class ChatProtocolTest : public QObject {
    Q_OBJECT
private slots:
    // The comparison is on text, so whitespace and key order count. Serialising with sorted keys
    // would break the send, history and read rows; in history, for instance, "page" would move
    // ahead of "session_id".
    void buildersWriteCompactFramesInKeyOrder_data() {
        QTest::addColumn<QString>("built");
        QTest::addColumn<QString>("expected");
        QTest::newRow("my sessions") << encodeChatFrame(buildChatMySessions())
                                     << R"({"action":"chat.my_sessions","data":{}})";
        QTest::newRow("enter") << encodeChatFrame(buildChatEnterSession(7))
                               << R"({"action":"chat.enter_session","data":{"session_id":7}})";
        QTest::newRow("leave") << encodeChatFrame(buildChatLeaveSession())
                               << R"({"action":"chat.leave_session","data":{}})";
        // The caller passes only the client id, session and text; the builder adds msg_type 1.
        // Chinese characters must stay unescaped, while the inner quotes get a backslash.
        QTest::newRow("send") << encodeChatFrame(
                                     buildChatSendMessage(QStringLiteral("cm_1"), 7, QStringLiteral("你好 \"x\"")))
                              << QStringLiteral("{\"action\":\"chat.send\",\"data\":{\"client_message_id\":\"cm_1\","
                                                "\"session_id\":7,\"msg_type\":1,\"content\":\"你好 \\\"x\\\"\"}}");
        // The second argument is the page number; the page size of 50 comes from the builder.
        QTest::newRow("history") << encodeChatFrame(buildChatHistoryRequest(7, 2))
                                 << R"({"action":"chat.history","data":{"session_id":7,"page":2,"page_size":50}})";
        QTest::newRow("read") << encodeChatFrame(buildChatReadRequest(7, 99))
                              << R"({"action":"chat.read","data":{"session_id":7,"last_msg_id":99}})";
        // Ping and pong carry no "data" key at all, unlike the session list request, which sends
        // an empty object.
        QTest::newRow("ping") << encodeChatFrame(buildChatPing()) << R"({"action":"ping"})";
        QTest::newRow("pong") << encodeChatFrame(buildChatPong()) << R"({"action":"pong"})";
    }
    void buildersWriteCompactFramesInKeyOrder() {
        QFETCH(QString, built);
        QFETCH(QString, expected);
        QCOMPARE(built, expected);
    }

    void framesBecomeEvents_data() {
        QTest::addColumn<QString>("frame");
        QTest::addColumn<QString>("expected");
        QTest::newRow("not json") << "{oops"
                                  << "ignored";
        QTest::newRow("not an object") << "[1,2]"
                                       << "ignored";
        QTest::newRow("unknown action") << R"({"action":"chat.typing","data":{}})"
                                        << "ignored";
        // An unrecognised "event" does not end decoding: "action" is still examined, so this frame
        // counts as a pong.
        QTest::newRow("unknown event") << R"({"event":"chat.other","action":"pong"})"
                                       << "pong";
        // The decoder hands back the encoded answer as the reply, leaving the sending to its
        // caller.
        QTest::newRow("ping") << R"({"action":"ping"})"
                              << R"(reply {"action":"pong"})";
        QTest::newRow("pong") << R"({"action":"pong"})"
                              << "pong";
        // One frame yields two events here, the error first and the authentication failure second,
        // plus the request to close.
        QTest::newRow("error with token") << R"({"action":"chat.error","message":"invalid token"})"
                                          << "ChatErrorEvent(invalid token) | ChatAuthFailedEvent | close";
        QTest::newRow("error with 401") << R"({"action":"chat.error","message":"HTTP 401"})"
                                        << "ChatErrorEvent(HTTP 401) | ChatAuthFailedEvent | close";
        QTest::newRow("error with 403") << R"({"action":"chat.error","message":"403 forbidden"})"
                                        << "ChatErrorEvent(403 forbidden) | ChatAuthFailedEvent | close";
        // Matching is case-sensitive, so "TOKEN" remains an ordinary error and the connection
        // stays open.
        QTest::newRow("error in capitals") << R"({"action":"chat.error","message":"TOKEN"})"
                                           << "ChatErrorEvent(TOKEN)";
        QTest::newRow("plain error") << R"({"action":"chat.error","message":"会话不存在"})"
                                     << "ChatErrorEvent(会话不存在)";
        QTest::newRow("error without message") << R"({"action":"chat.error"})"
                                               << "ChatErrorEvent(未知错误)";
        // The order id is accepted as a string, and without a status text the number itself is
        // used, giving "2".
        QTest::newRow("pay result")
            << R"({"event":"chat.pay_result","data":{"order_id":"42","status":2}})"
            << R"(ChatPayResultEvent(ChatPayResult(orderId: 42, status: 2, statusText: "2", transactionNo: null, payTime: null)))";
        QTest::newRow("pay result order 0") << R"({"event":"chat.pay_result","data":{"order_id":0,"status":2}})"
                                            << "ignored";
        QTest::newRow("pay result without status") << R"({"event":"chat.pay_result","data":{"order_id":3}})"
                                                   << "ignored";
        QTest::newRow("pay result data not an object") << R"({"event":"chat.pay_result","data":[1]})"
                                                       << "ignored";
        // The session id is read from the top level only. In the next row it sits inside "data",
        // and the event is still emitted, but with an empty id.
        QTest::newRow("session closed at top") << R"({"action":"chat.session_closed","session_id":12})"
                                               << "ChatSessionClosedEvent(12)";
        QTest::newRow("session closed inside data") << R"({"action":"chat.session_closed","data":{"session_id":12}})"
                                                    << "ChatSessionClosedEvent()";
        QTest::newRow("sessions not a list") << R"({"action":"chat.my_sessions","data":{"sessions":{"a":1}}})"
                                             << "ignored";
        // Numbers are read leniently: "5" becomes 5 and 1.9 is cut to 1. The empty object is kept
        // as a session whose fields are null, except for the unread count, which falls back to 0.
        QTest::newRow("sessions")
            << R"({"action":"chat.my_sessions","data":{"sessions":[{"session_id":"5","status":null,"last_message_at":1.9,"unread_count":"2"},{}]}})"
            << "ChatMySessionsEvent([ChatSession(sessionId: 5, status: null, lastMessageAt: 1, "
               "unreadCount: 2), ChatSession(sessionId: null, status: null, lastMessageAt: null, "
               "unreadCount: 0)])";
        // An id that is present but unreadable becomes 0, whereas a missing one in the list row
        // above becomes null.
        QTest::newRow("unreadable session id") << R"({"action":"chat.session_update","data":{"session_id":"x"}})"
                                               << "ChatSessionUpdateEvent(ChatSession(sessionId: 0, status: null, "
                                                  "lastMessageAt: null, unreadCount: 0))";
        QTest::newRow("read without session") << R"({"action":"chat.read","data":{"read_at":5}})"
                                              << "ignored";
        QTest::newRow("read") << R"({"action":"chat.read","data":{"session_id":7,"read_at":5,"last_msg_id":"9"}})"
                              << R"(ChatReadEvent(ChatReadReceipt(sessionId: "7", readAt: 5, lastMsgId: 9)))";
        QTest::newRow("sent without message") << R"({"action":"chat.sent","data":{"message":"x"}})"
                                              << "ignored";
        QTest::newRow("message without data") << R"({"action":"chat.message"})"
                                              << "ignored";
        QTest::newRow("history not a list") << R"({"action":"chat.history","data":{"messages":null}})"
                                            << "ignored";
        // An empty list is a valid answer and produces an event, unlike the null list above.
        QTest::newRow("history empty") << R"({"action":"chat.history","data":{"messages":[]}})"
                                       << "ChatHistoryEvent([])";
    }
    void framesBecomeEvents() {
        QFETCH(QString, frame);
        QFETCH(QString, expected);
        QCOMPARE(eventsText(decodeChatFrame(frame)), expected);
    }

    // Some bad content throws instead of giving an empty optional, so callers of decodeChatFrame
    // have to handle both. One bad element fails the whole frame: the valid {} before the 3 is not
    // delivered.
    void listElementsThatAreNoObjectsFailTheFrame() {
        QVERIFY_THROWS_EXCEPTION(FormatException,
                                 decodeChatFrame(R"({"action":"chat.history","data":{"messages":[{},3]}})"));
        QVERIFY_THROWS_EXCEPTION(
            FormatException, decodeChatFrame(R"({"action":"chat.message","data":{"message":{"created_at":9e15}}})"));
    }

    void messagesAreReadLeniently() {
        // Must exist before decoding, because createdText is written in local time. With the fixed
        // zone, created_at 0 is always 08:00 on 1 January 1970, whatever the machine's setting.
        const test::FixedTimeZone zone;
        const auto decoding = decodeChatFrame(
            R"({"action":"chat.message","data":{"message":{"id":31,"msg_type":"3","content":null,"text":"语音",)"
            R"("voice_url":"http://x/v.mp3","voice_duration":"12","from_user_id":88,"from_user":"客服小王",)"
            R"("session_id":7,"created_at":0,"read_at":"5","client_message_id":"cm_9"}}})");
        // QVERIFY leaves the test on failure, which protects the first() call and the later
        // dereference. The event pointer refers into decoding, so that object must outlive it.
        QVERIFY(decoding && decoding->events.size() == 1);
        const auto* event = std::get_if<ChatMessageEvent>(&decoding->events.first());
        QVERIFY(event);
        const ChatMessage& message = event->message;
        QCOMPARE(message.id, QStringLiteral("31"));
        QCOMPARE(message.msgType, 3);
        // "content" is null in the frame, so the value is taken from "text".
        QCOMPARE(message.content, QStringLiteral("语音"));
        QCOMPARE(message.voiceDuration, 12);
        QCOMPARE(message.senderId, QStringLiteral("88"));
        QCOMPARE(message.senderName, QStringLiteral("客服小王"));
        QCOMPARE(message.senderRole, QStringLiteral("service"));
        QVERIFY(!message.isFromUser);
        QCOMPARE(message.sessionId, QStringLiteral("7"));
        QCOMPARE(message.createdText, QStringLiteral("1970-01-01T08:00:00.000"));
        // The frame has no separate read flag; a read_at of "5" is enough to mark the message as
        // read.
        QVERIFY(message.isRead);
        QCOMPARE(message.readAt, 5);
        QCOMPARE(message.clientMessageId, QStringLiteral("cm_9"));

        // Covers the opposite branches: sender_type 1 means the user, a creation time that is no
        // number is kept as given, numeric content becomes text, and a missing read_at leaves the
        // message unread.
        const ChatMessage own = readChatMessage(Json{{"sender_type", 1}, {"created", "昨天"}, {"content", 5}});
        QVERIFY(own.isFromUser);
        QCOMPARE(own.senderRole, QStringLiteral("user"));
        QCOMPARE(own.createdText, QStringLiteral("昨天"));
        QCOMPARE(own.content, QStringLiteral("5"));
        QVERIFY(!own.isRead);
    }

    // The check is a plain substring search, so "tokens" and "e401" match as well. Any error text
    // that happens to contain these digits counts as a failure.
    void authFailureTexts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("failure");
        QTest::newRow("token") << "token expired" << true;
        QTest::newRow("inside a word") << "tokens" << true;
        QTest::newRow("401") << "e401" << true;
        QTest::newRow("403") << "403" << true;
        QTest::newRow("capitals") << "Token" << false;
        QTest::newRow("other") << "busy" << false;
    }
    void authFailureTexts() {
        QFETCH(QString, text);
        QFETCH(bool, failure);
        QCOMPARE(isChatAuthFailureText(text), failure);
    }

    // Whole numbers and digit strings are seconds since the epoch; read as milliseconds,
    // 1'700'000'000 would land in January 1970. Text without a zone is local time, while a
    // trailing Z means UTC. Expected values are built in the machine's own zone, so no fixed zone
    // is needed.
    void payTimes() {
        QCOMPARE(parseChatPayTime(Json(1'700'000'000)), QDateTime::fromSecsSinceEpoch(1'700'000'000).toLocalTime());
        QCOMPARE(parseChatPayTime(Json("1700000000")), QDateTime::fromSecsSinceEpoch(1'700'000'000).toLocalTime());
        QCOMPARE(parseChatPayTime(Json("2024-05-01 14:03:09")), QDateTime(QDate(2024, 5, 1), QTime(14, 3, 9)));
        QCOMPARE(parseChatPayTime(Json("2024-05-01T14:03:09Z")),
                 QDateTime(QDate(2024, 5, 1), QTime(14, 3, 9), QTimeZone::utc()));
        QCOMPARE(parseChatPayTime(Json("soon")), std::nullopt);
        QCOMPARE(parseChatPayTime(Json(1.5)), std::nullopt);
        QCOMPARE(parseChatPayTime(Json()), std::nullopt);
    }
};

// The .moc include below is required because a Q_OBJECT class is defined in a .cpp file; without
// it the meta-object code would be missing at link time.
MZ_TEST(ChatProtocolTest)
#include "ChatProtocolTest.moc"
