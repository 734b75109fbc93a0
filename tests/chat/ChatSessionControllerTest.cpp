/*
 * Drives the chat session controller through a socket to a test server that can withhold answers,
 * refuse handshakes, expire tokens or push frames. On a connection the controller asks for
 * chat.my_sessions, picks a current session from the answer and enters it; its state keeps the
 * transport apart from the business status, so one can fail while the other stays open. Timeouts
 * and back-off run on a manual clock that the tests advance, whereas socket traffic is awaited
 * with until. Counts of requests and connections show that recovery happens once and not twice.
 */
#include "ChatControllerStack.h"

#include "routes/AuthRefreshRoutes.h"

#include "core/network/ApiClient.h"

#include <nlohmann/json.hpp>

#include <QSignalSpy>

using namespace mz;
using namespace mz::test;
using namespace std::chrono_literals;

namespace {

// A session without an id shows up as -1, so the list keeps its length and a missing id fails the
// comparison.
QList<qint64> idsOf(const QList<ChatSession>& sessions) {
    QList<qint64> ids;
    for (const auto& session : sessions)
        ids << session.sessionId.value_or(-1);
    return ids;
}

} // namespace

class ChatSessionControllerTest : public QObject {
    Q_OBJECT
private slots:
    void theNewestSessionBecomesCurrent() {
        // With false the stack does not start the controller, so the server's answers can be set
        // up before startController.
        ChatControllerStack chat(false);
        standinChatSettings(chat.stack.server).listedSessions =
            Json::array({Json{{"session_id", 1}, {"last_message_at", 100}, {"unread_count", 1}},
                         Json{{"session_id", 2}, {"last_message_at", 300}, {"unread_count", 2}},
                         Json{{"session_id", 3}, {"unread_count", 4}}});
        chat.startController();
        QCOMPARE(chat.state().transport, CustomerServiceTransportStatus::idle);
        QVERIFY(chat.until([&] { return chat.ready(); }));
        QCOMPARE(chat.state().transport, CustomerServiceTransportStatus::open);
        // Session 2 wins with a last_message_at of 300 against 100; session 3 has no time at all
        // and does not count as newest. The list keeps the server's order, and the unread total is
        // 1 + 2 + 4 = 7.
        QCOMPARE(chat.state().currentSessionId, 2);
        QCOMPARE(idsOf(chat.state().sessions), (QList<qint64>{1, 2, 3}));
        QCOMPARE(chat.state().unreadCount, 7);
        QVERIFY(chat.controller->isUsable());
        QVERIFY(chat.until([&] { return chat.lastEntered() == 2; }));
        QCOMPARE(chat.received(QStringLiteral("chat.my_sessions")), 1);

        // Updates replace or append; a later list keeps the current session.
        standinChatPush(chat.stack.server, chat.stack.userId,
                        Json{{"action", "chat.session_update"},
                             {"data", {{"session_id", 1}, {"last_message_at", 400}, {"unread_count", 0}}}});
        // Session 1 is replaced in place and 9 is new, so it goes to the end. The unread total
        // becomes 0 + 2 + 4 + 5 = 11.
        standinChatPush(chat.stack.server, chat.stack.userId,
                        Json{{"action", "chat.session_update"}, {"data", {{"session_id", 9}, {"unread_count", 5}}}});
        QVERIFY(chat.until([&] { return chat.state().sessions.size() == 4; }));
        QCOMPARE(idsOf(chat.state().sessions), (QList<qint64>{1, 2, 3, 9}));
        QCOMPARE(chat.state().unreadCount, 11);
        standinChatSettings(chat.stack.server).listedSessions =
            Json::array({Json{{"session_id", 5}, {"last_message_at", 900}}});
        test::await(chat.controller->retryConnection());
        QCOMPARE(chat.state().business, CustomerServiceBusinessStatus::bindingSession);
        QVERIFY(chat.until([&] { return chat.ready(); }));
        // Session 2 stays current although session 1 became newer (400 against 300) and the new
        // list holds only session 5. Picking the newest again would move the user out of an open
        // conversation.
        QCOMPARE(chat.state().currentSessionId, 2);
        QCOMPARE(idsOf(chat.state().sessions), QList<qint64>{5});

        // A closed current session is left; the next message adopts its session.
        standinChatPush(chat.stack.server, chat.stack.userId,
                        Json{{"action", "chat.session_closed"}, {"session_id", "2"}});
        // The closing frame carries the id as the string "2" beside the action, not inside data,
        // and must still match the numeric current id 2.
        QVERIFY(chat.until([&] { return !chat.state().currentSessionId; }));
        standinChatPush(chat.stack.server, chat.stack.userId,
                        Json{{"action", "chat.message"},
                             {"data", {{"message", {{"id", 1}, {"session_id", 8}, {"content", "您好"}}}}}});
        // Session 8 is not in the list, which holds only 5. With no current session, the message
        // alone is enough to adopt and enter it.
        QVERIFY(chat.until([&] { return chat.state().currentSessionId == 8; }));
        QVERIFY(chat.until([&] { return chat.lastEntered() == 8; }));
    }

    void aControllerDroppedUndisposedLeavesNothingWaiting() {
        ChatControllerStack chat(false);
        // Taken as a baseline, because the check is about the controller's own timer and not about
        // timers the stack may already hold.
        const int before = chat.stack.clock.pendingTimers();
        chat.startController();
        QCOMPARE(chat.stack.clock.pendingTimers(), before + 1); // the first pause before connecting
        chat.controller.reset();
        // The pending pause has to go with the controller; left behind, it would come due for an
        // object that no longer exists. Flushing the clock afterwards shows that nothing connects
        // or asks for sessions.
        QCOMPARE(chat.stack.clock.pendingTimers(), before);
        chat.stack.clock.flush();
        QCOMPARE(chat.received(QStringLiteral("chat.my_sessions")), 0);
        QVERIFY(!chat.client->isConnected());
    }

    void aLateBindAnswerStillMakesTheChatReady() {
        ChatControllerStack chat(false);
        standinChatSettings(chat.stack.server).answerMySessions = false;
        chat.startController();
        // The binding time limit is measured from here on: the request has arrived, but the server
        // has been told not to answer it.
        QVERIFY(chat.until([&] { return chat.received(QStringLiteral("chat.my_sessions")) == 1; }));
        QCOMPARE(chat.state().business, CustomerServiceBusinessStatus::bindingSession);
        chat.stack.clock.advance(9999ms);
        QCOMPARE(chat.state().business, CustomerServiceBusinessStatus::bindingSession);
        // 9999 ms + 1 ms makes the limit of 10 s; one millisecond earlier the chat is still
        // binding.
        chat.stack.clock.advance(1ms);
        QCOMPARE(chat.state().business, CustomerServiceBusinessStatus::failed);
        QCOMPARE(chat.state().errorMessage, QStringLiteral("客服会话连接超时，请重试"));
        // Only the business status fails. The connection stays open, which is what lets an answer
        // still come in later.
        QCOMPARE(chat.state().transport, CustomerServiceTransportStatus::open);
        QVERIFY(chat.controller->isFailed());

        standinChatAnswerSessions(chat.stack.server, chat.stack.userId);
        // No retry is called here: the late answer itself lifts the failed status, clears the
        // message and sets the current session.
        QVERIFY(chat.until([&] { return chat.ready(); }));
        QCOMPARE(chat.state().errorMessage, std::nullopt);
        QCOMPARE(chat.state().currentSessionId, standinChatSessionId(chat.stack.server, chat.stack.userId));
    }

    void anAuthFailureIsRetriedWithARefresh() {
        ChatControllerStack chat;
        QVERIFY(chat.until([&] { return chat.ready(); }));
        standinExpireAccessTokens(chat.stack.server);
        // The order matters: the tokens expire first, so that the check on the open connection
        // finds an expired one.
        standinChatCheckTokens(chat.stack.server);
        QVERIFY(chat.until([&] { return chat.controller->isFailed(); }));
        QCOMPARE(chat.state().transport, CustomerServiceTransportStatus::disconnected);
        QCOMPARE(chat.state().errorMessage, QStringLiteral("WebSocket 认证失败"));
        // An authentication failure schedules no reconnect, since the same token would be refused
        // again. Only the explicit retries below bring the chat back.
        QCOMPARE(chat.stack.clock.pendingTimers(), 0);

        // A refresh that fails: the session is over.
        StandinFault unavailable;
        unavailable.status = 503;
        // The fault answers one refresh request with 503. The next retry's refresh gets through,
        // which is why the count goes from 1 to 2 further down.
        chat.stack.server.faults().push("POST", QStringLiteral("/api/mobile/auth/refresh"), unavailable);
        test::await(chat.controller->retryConnection());
        QCOMPARE(chat.state().business, CustomerServiceBusinessStatus::failed);
        QCOMPARE(chat.state().errorMessage, QStringLiteral("登录已过期，请重新登录"));
        QCOMPARE(chat.stack.count("POST", QStringLiteral("/api/mobile/auth/refresh")), 1);

        // One that succeeds connects with the new token and binds once more.
        const int binds = chat.received(QStringLiteral("chat.my_sessions"));
        test::await(chat.controller->retryConnection());
        QVERIFY2(chat.until([&] { return chat.ready(); }), qPrintable(chat.state().toString()));
        QCOMPARE(chat.stack.count("POST", QStringLiteral("/api/mobile/auth/refresh")), 2);
        // Compared with the count taken just before the retry, so that the binding from the start
        // of the test cannot satisfy the wait.
        QVERIFY(chat.until([&] { return chat.received(QStringLiteral("chat.my_sessions")) > binds; }));
        // Gives a surplus connection the chance to show up before the connections are counted.
        test::processEvents();
        QCOMPARE(chat.state().errorMessage, std::nullopt);
        QCOMPARE(standinChatConnectionCount(chat.stack.server, chat.stack.userId), 1);
    }

    // Ten refused reconnects (about 150 s) stop the chat with a notice; an open page, the service's return or the
    // page's periodic try brings it back once the service answers again.
    void usedUpReconnectsSayItAndComeBack_data() {
        QTest::addColumn<QString>("wake");
        QTest::newRow("page opened") << QStringLiteral("page");
        QTest::newRow("service returned") << QStringLiteral("service");
        QTest::newRow("open page tries again") << QStringLiteral("probe");
    }
    // Steps through the whole back-off by hand, adding up the time spent, until the controller
    // gives up; then the server recovers and one of three triggers has to bring the chat back.
    void usedUpReconnectsSayItAndComeBack() {
        QFETCH(QString, wake);
        ChatControllerStack chat;
        QVERIFY(chat.until([&] { return chat.ready(); }));
        // The periodic try belongs to an open page, so in this row the page is open before the
        // outage. The other rows keep it closed, so that their own trigger is what wakes the chat.
        if (wake == QLatin1String("probe"))
            chat.controller->pageOpened();
        // Far more refusals than the run can use up, so the server stays away until the number is
        // set back to 0.
        standinChatSettings(chat.stack.server).refuseHandshakes = 1000;
        standinChatCloseConnections(chat.stack.server);
        QVERIFY(chat.until([&] { return chat.state().business == CustomerServiceBusinessStatus::reconnecting; }));
        QCOMPARE(chat.controller->connectionNote(), QStringLiteral("正在重新连接客服…"));
        std::chrono::milliseconds away{0};
        // Twenty steps leave room for the ten reconnects and still end the loop if the controller
        // never gives up.
        for (int step = 0; step < 20 && !chat.controller->isFailed(); ++step) {
            // A handshake is refused over the real socket, not by the clock, so each step waits
            // until the next timer is set or the chat has failed.
            QVERIFY(chat.until([&] { return chat.stack.clock.pendingTimers() > 0 || chat.controller->isFailed(); }));
            if (chat.controller->isFailed())
                break;
            const auto due = chat.stack.clock.nextDue();
            away += due;
            chat.stack.clock.advance(due);
        }
        QVERIFY(chat.until([&] { return chat.controller->isFailed(); }));
        QCOMPARE(chat.client->reconnectAttempts(), 10);
        QCOMPARE(chat.state().errorMessage, QStringLiteral("客服连接已断开，请重试"));
        QCOMPARE(chat.state().transport, CustomerServiceTransportStatus::disconnected);
        // The waits add up to 0.5 + 1 + 2 + 4 + 8 + 16 + 4 × 30 = 151.5 s.
        QVERIFY(away >= 150s);
        // Still away at three minutes.
        chat.stack.clock.advance(180s - away - 1s);
        // After 151.5 s of waits the advance above is 27.5 s, which puts the clock 179 s past the
        // start of the waits. The server still refuses, so the chat must still be failed.
        QVERIFY(chat.until([&] { return chat.controller->isFailed(); }));
        // Lifted before the trigger, because the attempt it starts has to meet a server that
        // answers.
        standinChatSettings(chat.stack.server).refuseHandshakes = 0;
        if (wake == QLatin1String("page"))
            chat.controller->pageOpened();
        else if (wake == QLatin1String("service"))
            chat.controller->serviceReturned();
        else
            chat.stack.clock.advance(30s);
        QVERIFY2(chat.until([&] { return chat.ready(); }), qPrintable(chat.state().toString()));
        QCOMPARE(chat.state().errorMessage, std::nullopt);
        QVERIFY(chat.controller->isUsable());
        // Closes the page opened in the "page" and "probe" rows; in the "service" row none was
        // opened.
        chat.controller->pageClosed();
    }

    // An access token that expired while connected: the handshake is refused, the token refreshed once and the
    // chat connected again; refused again after that, the notice says so and its retry refreshes once more.
    void aRefusedHandshakeRefreshesTheTokenOnce() {
        ChatControllerStack chat;
        QVERIFY(chat.until([&] { return chat.ready(); }));
        standinExpireAccessTokens(chat.stack.server);
        // Closing after the expiry makes the reconnect present the expired token in its handshake,
        // which is the case under test.
        standinChatCloseConnections(chat.stack.server);
        QVERIFY(chat.until([&] { return chat.state().business == CustomerServiceBusinessStatus::reconnecting; }));
        // 500 ms is the first back-off step. After it the refused handshake, the refresh and the
        // second handshake follow without another advance of the clock.
        chat.stack.clock.advance(500ms);
        QVERIFY2(chat.until([&] { return chat.ready(); }), qPrintable(chat.state().toString()));
        QCOMPARE(chat.stack.count("POST", QStringLiteral("/api/mobile/auth/refresh")), 1);
        QCOMPARE(standinChatConnectionCount(chat.stack.server, chat.stack.userId), 1);

        // Refused twice: one refresh, then the notice.
        standinChatSettings(chat.stack.server).refuseHandshakes = 2;
        // The 401 is forced on the next two handshakes, whatever token they carry. The first
        // refusal uses up the one refresh, and the second meets the refreshed token, so refreshing
        // again would only go round in circles.
        standinChatSettings(chat.stack.server).refusalStatus = 401;
        standinChatCloseConnections(chat.stack.server);
        QVERIFY(chat.until([&] { return chat.state().business == CustomerServiceBusinessStatus::reconnecting; }));
        chat.stack.clock.advance(500ms);
        QVERIFY2(chat.until([&] { return chat.controller->isFailed(); }), qPrintable(chat.state().toString()));
        QCOMPARE(chat.state().errorMessage, QStringLiteral("WebSocket 认证失败"));
        // One refresh from the first half of the test and one from this half. A loop of refreshes
        // would show as a higher number.
        QCOMPARE(chat.stack.count("POST", QStringLiteral("/api/mobile/auth/refresh")), 2);
        QCOMPARE(chat.stack.clock.pendingTimers(), 0);
        test::await(chat.controller->retryConnection());
        QVERIFY2(chat.until([&] { return chat.ready(); }), qPrintable(chat.state().toString()));
        // The two forced refusals are used up, so the retry's own refresh leads straight to a
        // connection.
        QCOMPARE(chat.stack.count("POST", QStringLiteral("/api/mobile/auth/refresh")), 3);
    }

    void aTokenChangeBindsAgainOnce() {
        ChatControllerStack chat;
        QVERIFY(chat.until([&] { return chat.ready(); }));
        QCOMPARE(chat.received(QStringLiteral("chat.my_sessions")), 1);
        // A request meets a 401 and the session's token is refreshed: the chat follows it.
        standinExpireAccessTokens(chat.stack.server);
        // The request itself meets the 401. The refresh and the repeat happen underneath it, so
        // the caller sees only the 200.
        const auto response = test::await(chat.stack.api->get(QStringLiteral("/standin/session")));
        QCOMPARE(response.statusCode, 200);
        QCOMPARE(chat.stack.count("POST", QStringLiteral("/api/mobile/auth/refresh")), 1);
        QVERIFY(chat.until([&] { return chat.received(QStringLiteral("chat.my_sessions")) == 2; }));
        QVERIFY(chat.until([&] { return chat.ready(); }));
        // A second binding or connection would arrive a little later, so pending events are
        // handled before the final counts.
        test::processEvents();
        QCOMPARE(chat.received(QStringLiteral("chat.my_sessions")), 2);
        QCOMPARE(standinChatConnectionCount(chat.stack.server, chat.stack.userId), 1);
    }

    void theBackgroundLeavesAndClosesAfterTenMinutes() {
        ChatControllerStack chat;
        QVERIFY(chat.until([&] { return chat.ready(); }));
        const qint64 session = *chat.state().currentSessionId;
        QVERIFY(chat.until([&] { return chat.received(QStringLiteral("chat.enter_session")) == 1; }));

        chat.controller->onForegroundChanged(false);
        QVERIFY(chat.until([&] { return chat.received(QStringLiteral("chat.leave_session")) == 1; }));
        // One second short of the ten minutes, so the connection is still there when the app comes
        // back.
        chat.stack.clock.advance(599s);
        chat.controller->onForegroundChanged(true);
        // Returning in time enters the session again over the same connection, without a new
        // chat.my_sessions.
        QVERIFY(chat.until([&] { return chat.received(QStringLiteral("chat.enter_session")) == 2; }));
        QCOMPARE(chat.lastEntered(), session);
        // This brings the clock to 601 s after the first move to the background. A closing timer
        // that had not been cancelled on return would have fired by now.
        chat.stack.clock.advance(2s);
        QVERIFY(chat.client->isConnected());

        chat.controller->onForegroundChanged(false);
        chat.stack.clock.advance(600s);
        QVERIFY(!chat.client->isConnected());
        QCOMPARE(chat.state().transport, CustomerServiceTransportStatus::disconnected);
        // Idle and not failed: this close is intended, so no error is shown and the return to the
        // foreground connects again.
        QCOMPARE(chat.state().business, CustomerServiceBusinessStatus::idle);
        // The client is closed as soon as the clock advances, but the server notices only when the
        // close reaches it.
        QVERIFY(chat.until([&] { return standinChatConnectionCount(chat.stack.server) == 0; }));

        chat.controller->onForegroundChanged(true);
        QVERIFY(chat.until([&] { return chat.ready(); }));
        // Two bindings in all: the start and this return. The short trip to the background added
        // none.
        QCOMPARE(chat.received(QStringLiteral("chat.my_sessions")), 2);
        QVERIFY(chat.until([&] { return chat.lastEntered() == session; }));
        test::processEvents();
        QCOMPARE(chat.received(QStringLiteral("chat.my_sessions")), 2);
    }

    void anotherAccountStartsAfresh() {
        ChatControllerStack chat;
        QVERIFY(chat.until([&] { return chat.ready(); }));
        // Both values are kept now, because the sign-in below replaces the stack's user and the
        // switch wipes the state.
        const qint64 firstUser = chat.stack.userId;
        const qint64 firstSession = *chat.state().currentSessionId;
        QSignalSpy changes(chat.controller.get(), &ChatSessionController::stateChanged);

        chat.stack.signInDirectly(QStringLiteral("13800000502"), QStringLiteral("other-user"));
        // Has to follow the sign-in, since identity() is taken from the stack and must describe
        // the new user.
        chat.controller->setAccount(chat.identity());
        // The state is empty as soon as setAccount returns, before any new connection, so no
        // session or unread count of the first account can be shown to the second.
        QCOMPARE(chat.state(), ChatSessionState());
        QVERIFY(changes.count() >= 1);
        QVERIFY(chat.until([&] { return chat.ready(); }));
        QVERIFY(chat.state().currentSessionId != firstSession);
        QCOMPARE(chat.state().currentSessionId, standinChatSessionId(chat.stack.server, chat.stack.userId));
        // The first user's connection must end too; otherwise the client would go on receiving
        // that account's messages.
        QVERIFY(chat.until([&] { return standinChatConnectionCount(chat.stack.server, firstUser) == 0; }));
        QCOMPARE(standinChatConnectionCount(chat.stack.server, chat.stack.userId), 1);
    }
};

MZ_TEST(ChatSessionControllerTest)
#include "ChatSessionControllerTest.moc"
