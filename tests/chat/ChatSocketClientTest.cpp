/*
 * Exercises the chat socket client from address and port up to its recovery after failures. The
 * client takes an access token, opens a handshake and publishes what happens as typed events,
 * which the tests compare as text and in order. Messages sent while it is away wait in a queue
 * that is flushed after the reconnect. A lost connection leads to a timed reconnect with growing
 * delays, but a rejected token stops the timers. The clock is moved by hand, so each limit can be
 * checked one millisecond before and at the moment it is reached.
 */
#include "ChatSocketStack.h"

#include "features/support/protocol/ChatActions.h"

#include "core/result/Diagnostics.h"

#include <nlohmann/json.hpp>

using namespace mz;
using namespace mz::test;
using namespace std::chrono_literals;

class ChatSocketClientTest : public QObject {
    Q_OBJECT
private slots:
    void theAddressFollowsTheApiScheme_data() {
        QTest::addColumn<QString>("apiBaseUrl");
        QTest::addColumn<QString>("expected");
        // Only https gives wss; http and a base address that cannot be parsed both give ws. The
        // host comes from the second config value, and the API's own port, such as 8080, is not
        // taken over.
        QTest::newRow("https") << "https://api.example.com"
                               << "wss://chat.example.com:7272/ws/chat/connect?audience=mobile_app";
        QTest::newRow("http") << "http://api.example.com:8080"
                              << "ws://chat.example.com:7272/ws/chat/connect?audience=mobile_app";
        QTest::newRow("unparsable") << "::not a url"
                                    << "ws://chat.example.com:7272/ws/chat/connect?audience=mobile_app";
    }
    void theAddressFollowsTheApiScheme() {
        QFETCH(QString, apiBaseUrl);
        QFETCH(QString, expected);
        const AppConfig config{apiBaseUrl, QStringLiteral("chat.example.com")};
        QCOMPARE(ChatSocketClient::buildChatSocketUri(config).toString(), expected);
        // The client's own address() must agree with the static builder, and it is available
        // without connecting.
        QCOMPARE(ChatSocketClient(config, nullptr, TimerSource::system(), Clock::system(), UiDispatcher::system())
                     .address()
                     .toString(),
                 expected);
    }

    // The chat's port is fixed, except that a dev build follows the run's stand-in.
    void theChatPortMovesOnlyInADevBuild_data() {
        QTest::addColumn<QString>("environment");
        QTest::addColumn<QString>("devPort");
        QTest::addColumn<int>("port");
        QTest::newRow("dev, none") << "dev"
                                   << "" << 7272;
        QTest::newRow("dev, moved") << "dev"
                                    << "7300" << 7300;
        // 70000 is beyond 65535, the highest port number, so the value is ignored and the default
        // 7272 stays.
        QTest::newRow("dev, not a port") << "dev"
                                         << "70000" << 7272;
        QTest::newRow("dev, text") << "dev"
                                   << "chat" << 7272;
        // 7300 would be a valid port, yet outside dev it has no effect.
        QTest::newRow("stage") << "stage"
                               << "7300" << 7272;
        QTest::newRow("prod") << "prod"
                              << "7300" << 7272;
    }
    void theChatPortMovesOnlyInADevBuild() {
        QFETCH(QString, environment);
        QFETCH(QString, devPort);
        QFETCH(int, port);
        QCOMPARE(int(ChatSocketClient::chatPortFor(parseAppEnvironment(environment), devPort)), port);
    }

    void theBackOffDoublesUpToThirtySeconds() {
        // Attempts count from 1 and the delay is 500 ms × 2^(attempt − 1). Attempt 7 would give
        // 32000 ms and is cut to 30000, as are the ones after it.
        QList<qint64> delays;
        for (int attempt = 1; attempt <= 10; ++attempt)
            delays << ChatSocketClient::reconnectDelay(attempt).count();
        QCOMPARE(delays, (QList<qint64>{500, 1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000, 30000}));
    }

    void theHandshakeCarriesTheTokenAndTheLogOnlyItsLength() {
        ChatSocketStack stack;
        QStringList lines;
        const auto previous = diagnostics::setSink([&](const QString& line) { lines << line; });
        const bool connected = stack.connectNow();
        // The sink is global and its lambda refers to the local list of lines. A failing QVERIFY
        // returns from the test at once, so the old sink is put back before the first check.
        diagnostics::setSink(previous);
        QVERIFY(connected);
        QCOMPARE(stack.eventTexts(), QStringList{"ChatConnectedEvent"});
        QVERIFY(stack.serverSees(1));
        QCOMPARE(standinChatConnectionCount(stack.server, stack.userId), 1);
        const QString expected =
            QStringLiteral("[WS] connecting to ws://127.0.0.1:%1/ws/chat/connect?audience=mobile_app "
                           "with Bearer token (len=%2), audience=mobile_app")
                .arg(stack.server.port())
                .arg(stack.token.size());
        // The length is enough to tell a missing token from a present one. The next check makes
        // sure that the token appears in none of the lines.
        QVERIFY2(lines.contains(expected), qPrintable(lines.join('\n')));
        QVERIFY(!lines.join('\n').contains(stack.token));

        // What the user writes is not logged either.
        lines.clear();
        diagnostics::setSink([&](const QString& line) { lines << line; });
        stack.client->send(buildChatSendMessage(QStringLiteral("cm_1"), 1, QStringLiteral("我的秘密")));
        diagnostics::setSink(previous);
        // Exactly one line for the message, so the text cannot have slipped into a second one.
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines.first().startsWith(QStringLiteral("[WS] send() → ")));
        QVERIFY(!lines.first().contains(QStringLiteral("我的秘密")));
    }

    void withoutALiveTokenNoConnectionOpens() {
        ChatSocketStack stack;
        test::await(stack.client->connect());
        QVERIFY(stack.heard(1));
        QCOMPARE(stack.eventTexts(), QStringList{"ChatConnectionErrorEvent(未登录，无法建立连接)"});
        // Even without a token the failed attempt counts as a connection error and sets the first
        // reconnect at 500 ms.
        QCOMPARE(stack.clock.nextDue(), 500ms);

        stack.events.clear();
        stack.client->setAccessToken(QStringLiteral("at-unknown"));
        test::await(stack.client->connect());
        QVERIFY(stack.heard(1));
        // Only the first event is looked at here. What else follows a 401 is covered by the test
        // of refused handshakes.
        const QString text = stack.eventTexts().value(0);
        QVERIFY2(text.startsWith(QStringLiteral("ChatConnectionErrorEvent(WebSocket 连接失败: ")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("401")), qPrintable(text));
        QVERIFY(!stack.client->isConnected());
        QCOMPARE(standinChatConnectionCount(stack.server), 0);

        stack.events.clear();
        // The token set next is a valid one, so the error can only come from the network being
        // reported as away.
        stack.reachability = ConnectivityService::Reachability::disconnected;
        stack.client->setAccessToken(stack.token);
        test::await(stack.client->connect());
        QVERIFY(stack.heard(1));
        QCOMPARE(stack.eventTexts(), QStringList{"ChatConnectionErrorEvent(网络不可用)"});
    }

    void twoConnectsOpenOneConnection() {
        ChatSocketStack stack;
        stack.client->setAccessToken(stack.token);
        auto first = stack.client->connect();
        // Called while the first attempt is still under way. It has to join that attempt, since a
        // second handshake would publish a second ChatConnectedEvent.
        auto second = stack.client->connect();
        test::await(std::move(second));
        test::await(std::move(first));
        QVERIFY(stack.heard(1));
        test::processEvents();
        QCOMPARE(stack.eventTexts(), QStringList{"ChatConnectedEvent"});
        QVERIFY(stack.serverSees(1));
    }

    void aServerCloseReconnectsHalfASecondLater() {
        ChatSocketStack stack;
        QVERIFY(stack.connectNow());
        QVERIFY(stack.serverSees(1));
        standinChatCloseConnections(stack.server);
        // The heard counts include the ChatConnectedEvent from the start, so the disconnect is
        // event 2 and the reconnect event 3.
        QVERIFY(stack.heard(2));
        QCOMPARE(stack.eventTexts().value(1), QStringLiteral("ChatDisconnectedEvent"));
        QVERIFY(!stack.client->isConnected());
        // 499 ms is just short of the first delay of 500 ms, so no third event may exist yet.
        stack.clock.advance(499ms);
        test::processEvents();
        QCOMPARE(stack.events.size(), 2);
        stack.clock.advance(1ms);
        QVERIFY(stack.heard(3));
        QCOMPARE(stack.eventTexts().value(2), QStringLiteral("ChatReconnectedEvent"));
        QVERIFY(stack.client->isConnected());
        // Success sets the counter back to 0, so the next loss starts again with 500 ms and not
        // with a longer delay.
        QCOMPARE(stack.client->reconnectAttempts(), 0);
    }

    void tenRefusalsEndTheReconnects() {
        ChatSocketStack stack;
        // Eleven refusals cover the explicit connect and the ten reconnects after it.
        standinChatSettings(stack.server).refuseHandshakes = 11;
        stack.client->setAccessToken(stack.token);
        test::await(stack.client->connect());
        QList<qint64> waits;
        for (int attempt = 1; attempt <= 10; ++attempt) {
            // Before advancing, the error of the previous handshake must have arrived, because
            // only then is the next reconnect timer set.
            QVERIFY(stack.heard(attempt));
            QVERIFY(stack.last<ChatConnectionErrorEvent>());
            waits << stack.clock.nextDue().count();
            stack.clock.advance(stack.clock.nextDue());
        }
        // One error from the explicit connect, ten from the reconnects and one saying that the
        // limit is reached make 12. The last one has index 11.
        QVERIFY(stack.heard(12));
        QCOMPARE(waits, (QList<qint64>{500, 1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000, 30000}));
        QCOMPARE(stack.eventTexts().value(11), QStringLiteral("ChatConnectionErrorEvent(重连次数已达上限)"));
        QCOMPARE(stack.clock.pendingTimers(), 0);
        QCOMPARE(stack.events.size(), 12);

        // An explicit connect starts again.
        QVERIFY(stack.connectNow());
        // Reported as a reconnect although no connection was open before in this test: the failed
        // attempts are enough.
        QCOMPARE(stack.eventTexts().last(), QStringLiteral("ChatReconnectedEvent"));
    }

    // A handshake refused for the token is no connection failure to retry with the same token.
    void aRefusedHandshakeForTheTokenIsAnAuthenticationFailure_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("authFailure");
        QTest::newRow("401") << 401 << true;
        QTest::newRow("403") << 403 << true;
        QTest::newRow("503") << 503 << false;
    }
    void aRefusedHandshakeForTheTokenIsAnAuthenticationFailure() {
        QFETCH(int, status);
        QFETCH(bool, authFailure);
        ChatSocketStack stack;
        standinChatSettings(stack.server).refuseHandshakes = 1;
        standinChatSettings(stack.server).refusalStatus = status;
        stack.client->setAccessToken(stack.token);
        test::await(stack.client->connect());
        // A token refusal publishes a second event after the connection error; a 503 publishes
        // just the error.
        QVERIFY(stack.heard(authFailure ? 2 : 1));
        test::processEvents();
        QVERIFY2(
            stack.eventTexts().value(0).startsWith(QStringLiteral("ChatConnectionErrorEvent(WebSocket 连接失败: ")),
            qPrintable(stack.eventTexts().join('\n')));
        // Without a timer the owner of the client can fetch a new token first. A 503 has nothing
        // to do with the token, so the usual reconnect after 500 ms remains.
        if (authFailure) {
            QCOMPARE(stack.eventTexts().value(1), QStringLiteral("ChatAuthFailedEvent(handshake)"));
            QCOMPARE(stack.clock.pendingTimers(), 0);
        } else {
            QCOMPARE(stack.events.size(), 1);
            QCOMPARE(stack.clock.nextDue(), 500ms);
        }
        QVERIFY(!stack.client->isConnected());
    }

    // A frame nested 100,000 deep (about 200 KB) is refused as it is read, like any text that is no frame; the
    // connection stays.
    void aDeeplyNestedFrameIsRefusedAndTheConnectionStays() {
        ChatSocketStack stack;
        QVERIFY(stack.connectNow());
        const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
        const std::string frame = R"({"action":"chat.history","data":{"session_id":1,"messages":)" + deep + "}}";
        standinChatPushText(stack.server, stack.userId, QString::fromStdString(frame));
        // A normal frame sent right behind the nested one. It arrives as event 2, directly after
        // the connect, which shows that the nested frame published nothing and did not block the
        // connection.
        standinChatPush(stack.server, stack.userId,
                        Json{{"action", "chat.read"}, {"data", {{"session_id", "5"}, {"last_msg_id", 3}}}});
        QVERIFY(stack.heard(2));
        QVERIFY(std::holds_alternative<ChatReadEvent>(stack.events.value(1)));
        QVERIFY(stack.client->isConnected());
        // An element of the wrong kind is named by its place and kind, not printed.
        standinChatPushText(stack.server, stack.userId,
                            QStringLiteral(R"({"action":"chat.history","data":{"messages":[{"id":1},[[["x"]]]]}})"));
        QVERIFY(stack.heard(3));
        // This frame is readable JSON, so unlike the nested one it is reported. The index counts
        // from 0: messages[0] is an object, messages[1] the array at fault.
        QCOMPARE(stack.eventTexts().value(2),
                 QStringLiteral("ChatErrorEvent(消息解析失败: messages[1] is an array, not an object)"));
    }

    void aMessageQueuedWhileAwayIsSentOnceAfterTheReconnect() {
        ChatSocketStack stack;
        QVERIFY(stack.connectNow());
        // Binding comes before the loss, because the message needs a session id that the server
        // knows.
        const qint64 sessionId = stack.bindSession();
        QVERIFY(sessionId > 0);
        standinChatCloseConnections(stack.server);
        QVERIFY(waitFor([&] { return stack.last<ChatDisconnectedEvent>(); }));
        const Json message = buildChatSendMessage(QStringLiteral("cm_away"), sessionId, QStringLiteral("还在吗"));
        stack.client->send(message, QStringLiteral("cm_away"));
        stack.client->send(message, QStringLiteral("cm_away"));
        // Both copies wait in the queue. The repeated key is sorted out only when the queue is
        // flushed, so the count is 2 here and the server still gets one message.
        QCOMPARE(stack.client->queuedCount(), 2);
        const int before = int(stack.events.size());
        stack.clock.advance(500ms);
        // Two more events are expected: the reconnect first, then the ChatSentEvent for the
        // flushed message.
        QVERIFY(stack.heard(before + 2));
        QCOMPARE(stack.eventTexts().value(before), QStringLiteral("ChatReconnectedEvent"));
        QVERIFY(std::holds_alternative<ChatSentEvent>(stack.events.value(before + 1)));
        QCOMPARE(stack.client->queuedCount(), 0);
        QVERIFY(waitFor([&] { return standinChatReceivedCount(stack.server, QStringLiteral("chat.send")) == 1; }));
        test::processEvents();
        QCOMPARE(standinChatMessages(stack.server, stack.userId).size(), 1);
        // The second copy is not reported as dropped, since a report would mark a message as lost
        // that was in fact sent.
        QVERIFY(stack.dropped.isEmpty());
    }

    void aMissingPongEndsTheConnection() {
        ChatSocketStack stack;
        standinChatSettings(stack.server).answerPings = false;
        QVERIFY(stack.connectNow());
        stack.clock.advance(25s);
        // The ping has to reach the server before the clock moves on; the five seconds allowed for
        // the pong run from that ping.
        QVERIFY(waitFor([&] { return standinChatReceivedCount(stack.server, QStringLiteral("ping")) == 1; }));
        stack.clock.advance(4999ms);
        test::processEvents();
        QCOMPARE(stack.events.size(), 1);
        // 4999 ms + 1 ms completes the 5 s. Up to then the connect is still the only event.
        stack.clock.advance(1ms);
        QVERIFY(stack.heard(2));
        QCOMPARE(stack.eventTexts().value(1), QStringLiteral("ChatConnectionErrorEvent(心跳超时)"));
        QVERIFY(!stack.client->isConnected());
        // A missed pong is treated like any lost connection, so the first back-off step follows.
        QCOMPARE(stack.clock.nextDue(), 500ms);

        // Answered pings keep it.
        standinChatSettings(stack.server).answerPings = true;
        stack.clock.advance(500ms);
        QVERIFY(stack.heard(3));
        stack.clock.advance(25s);
        QVERIFY(waitFor([&] { return standinChatReceivedCount(stack.server, QStringLiteral("ping")) == 2; }));
        // The pong ends the wait: only the next ping stays due.
        QVERIFY(waitFor([&] { return stack.clock.pendingTimers() == 1; }));
        // Passes the moment at which the missing pong ended the connection before; no fourth event
        // may come of it.
        stack.clock.advance(5s);
        test::processEvents();
        QCOMPARE(stack.events.size(), 3);
        QVERIFY(stack.client->isConnected());
    }

    void anAuthenticationErrorClosesWithoutReconnecting() {
        ChatSocketStack stack;
        QVERIFY(stack.connectNow());
        QVERIFY(stack.serverSees(1));
        standinExpireAccessTokens(stack.server);
        standinChatCheckTokens(stack.server);
        QVERIFY(stack.heard(3));
        // The server's error is published first and the authentication failure after it, so a
        // listener has the reason before it has to act.
        QCOMPARE(stack.eventTexts().mid(1),
                 (QStringList{"ChatErrorEvent(access token expired)", "ChatAuthFailedEvent"}));
        QVERIFY(!stack.client->isConnected());
        // Neither a ping nor a reconnect may stay due, as both would go on with the expired token.
        QCOMPARE(stack.clock.pendingTimers(), 0);
    }

    void droppedKeysAreReportedAndACloseDuringTheHandshakePublishesNothing() {
        ChatSocketStack stack;
        // Nothing is connected yet, so both messages are queued, one with a key and one without.
        stack.client->send(buildChatSendMessage(QStringLiteral("cm_lost"), 1, QStringLiteral("x")),
                           QStringLiteral("cm_lost"));
        stack.client->send(buildChatMySessions());
        stack.client->resetSession();
        // The report is waited for and not expected at once. Only cm_lost is named, because
        // chat.my_sessions has no key.
        QVERIFY(waitFor([&] { return stack.dropped.size() == 1; }));
        QCOMPARE(stack.dropped, QStringList{"cm_lost"});
        QCOMPARE(stack.client->queuedCount(), 0);

        stack.client->setAccessToken(stack.token);
        auto attempt = stack.client->connect();
        // Closes while the handshake is under way. The pending connect must still finish, or the
        // await below would hang, and its late result must not be published as a connection or an
        // error.
        stack.client->closeConnection();
        test::await(std::move(attempt));
        test::processEvents();
        QVERIFY(stack.events.isEmpty());
        QVERIFY(!stack.client->isConnected());
        QVERIFY(stack.serverSees(0));
    }
};

MZ_TEST(ChatSocketClientTest)
#include "ChatSocketClientTest.moc"
