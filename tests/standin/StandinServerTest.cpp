#include "core/async/TimerSource.h"
#include "support/TestSupport.h"

#include "StandinServer.h"
#include "StandinTestServer.h"
#include "core/async/ManualClock.h"
#include "core/network/HttpClient.h"
#include "routes/AuthRefreshRoutes.h"

#include <nlohmann/json.hpp>

#include <QNetworkRequest>
#include <QWebSocket>

using namespace mz;
using namespace std::chrono_literals;

namespace {

// The status of a GET of `path`, or the kind of error as a negative number.
int statusOf(HttpClient& client, const QString& path) {
    try {
        return test::await(client.fetch(HttpRequest::make("GET", path))).statusCode;
    } catch (const HttpError& error) {
        // An error status such as 404 or 503 arrives as an exception that still holds its
        // response, so it comes back as a plain number; -1 means that no response arrived.
        return error.response() ? error.statusCode() : -1;
    }
}

// The status and the envelope's "code" of a request, whatever the status.
struct Answer {
    int status = 0;
    // Stays 0 when the body has no "code", so 0 alone does not prove that the envelope reported
    // success.
    int code = 0;
};

Answer answerOf(HttpClient& client, const QByteArray& method, const QString& path, const QByteArray& bearer) {
    auto request = HttpRequest::make(method, path);
    // A POST carries an empty JSON object, which lets one helper call every route in the table
    // without knowing its fields.
    if (method == "POST")
        request->jsonBody = std::make_shared<const nlohmann::ordered_json>(nlohmann::ordered_json::object());
    // An empty bearer leaves the header out altogether, which is a different case from sending
    // "Bearer " with no token after it.
    if (!bearer.isEmpty())
        request->setHeader("Authorization", bearer);
    HttpResponse response;
    try {
        response = test::await(client.fetch(request));
    } catch (const HttpError& error) {
        // Without a response there is nothing to parse; -1 in both fields cannot be mistaken for
        // the 401 the callers look for.
        if (!error.response())
            return {-1, -1};
        response = *error.response();
    }
    const auto& body = response.json();
    return {response.statusCode, body.is_object() && body.contains("code") ? body["code"].get<int>() : 0};
}

} // namespace

class StandinServerTest : public QObject {
    Q_OBJECT

    std::unique_ptr<StandinServer> m_server;
    std::shared_ptr<HttpClient> m_client;

private slots:
    // Qt Test runs this before each test function and each data row, so queued faults, log counts
    // and issued tokens start afresh every time.
    void init() { QVERIFY(test::startStandin(m_server, m_client)); }
    void cleanup() {
        m_client.reset();
        m_server.reset();
    }

    void listensOnLoopbackOnly() {
        QVERIFY(m_server->port() != 0);
        QCOMPARE(m_server->baseUrl(), QStringLiteral("http://127.0.0.1:%1").arg(m_server->port()));
        StandinServer second{TimerSource::system()};
        // The port comes from the server already listening, so a second one asking for it must
        // report failure and not share it.
        QVERIFY(!second.listen(m_server->port())); // the port is taken
    }

    void statusSequenceIsTakenInOrderThenTheRouteAnswers() {
        // A 0 in the sequence lets the route itself answer that turn, so the four requests give
        // 500, 200, 503 and, with the queue empty, 200 again. All four are in the log, including
        // those answered by a fault.
        m_server->faults().pushStatuses("GET", QStringLiteral("/standin/ping"), {500, 0, 503});
        QCOMPARE(statusOf(*m_client, QStringLiteral("/standin/ping")), 500);
        QCOMPARE(statusOf(*m_client, QStringLiteral("/standin/ping")), 200);
        QCOMPARE(statusOf(*m_client, QStringLiteral("/standin/ping")), 503);
        QCOMPARE(m_server->faults().pending("GET", QStringLiteral("/standin/ping")), 0);
        QCOMPARE(statusOf(*m_client, QStringLiteral("/standin/ping")), 200);
        QCOMPARE(m_server->requestLog().matching("GET", QStringLiteral("/standin/ping")).size(), 4);
    }

    void faultsAreKeptPerRouteAndMethod() {
        m_server->faults().pushStatuses("POST", QStringLiteral("/standin/ping"), {500});
        m_server->faults().pushStatuses("GET", QStringLiteral("/standin/echo"), {502});
        QCOMPARE(statusOf(*m_client, QStringLiteral("/standin/ping")), 200);
        QCOMPARE(statusOf(*m_client, QStringLiteral("/standin/echo")), 502);
        // The GET above went to the same path but left this fault in place, so the method is part
        // of the key.
        QCOMPARE(m_server->faults().pending("POST", QStringLiteral("/standin/ping")), 1);
        QCOMPARE(statusOf(*m_client, QStringLiteral("/unknown/route")), 404);
    }

    void aSegmentPatternTakesAnyOneSegmentOnce() {
        m_server->faults().pushStatuses("GET", QStringLiteral("/standin/:name"), {503});
        // This path does not fit the pattern and must not use up the fault; the next request takes
        // it, and the one after reaches the route.
        QCOMPARE(statusOf(*m_client, QStringLiteral("/unknown/route")), 404);
        QCOMPARE(statusOf(*m_client, QStringLiteral("/standin/echo")), 503);
        QCOMPARE(statusOf(*m_client, QStringLiteral("/standin/echo")), 200);
    }

    void delayHoldsTheAnswerBack() {
        ManualClock clock;
        m_server->setTimers(&clock);
        StandinFault slow;
        slow.delay = 5s;
        m_server->faults().push("GET", QStringLiteral("/standin/ping"), slow);
        auto pending = std::make_shared<int>(0);
        // Client and result are passed as parameters because the coroutine frame keeps its own
        // copies of them, while captures would live in the lambda object. The same holds for the
        // coroutine in the trickle test.
        auto task = [](std::shared_ptr<HttpClient> client, std::shared_ptr<int> status) -> QCoro::Task<> {
            *status = (co_await client->fetch(HttpRequest::make("GET", QStringLiteral("/standin/ping")))).statusCode;
        };
        task(m_client, pending);
        // The clock may move only once the delay is armed; an earlier advance would pass before
        // the timer exists and the answer would then come later than expected.
        QVERIFY(test::waitFor([&] { return clock.pendingTimers() == 1; }));
        // One millisecond short of the 5 s delay nothing may arrive; the last millisecond
        // completes 4999 + 1 = 5000 and releases the answer.
        clock.advance(4999ms);
        test::processEvents();
        QCOMPARE(*pending, 0);
        clock.advance(1ms);
        QVERIFY(test::waitFor([&] { return *pending == 200; }));
    }

    // Every route that acts for an account answers a request without a live bearer token as expired, in the form
    // the switch chose; with a live one it serves the request.
    void protectedRoutesRefuseARequestWithoutALiveBearer_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("bodyCode");
        const QList<QPair<QByteArray, QString>> routes{
            {"GET", QStringLiteral("/api/mobile/auth/me")},
            {"POST", QStringLiteral("/api/mobile/auth/logout")},
            {"GET", QStringLiteral("/api/mobile/user/info")},
            {"POST", QStringLiteral("/api/mobile/user/cancel")},
            {"GET", QStringLiteral("/api/mobile/user/profile")},
            {"GET", QStringLiteral("/api/mobile/user/auth/status")},
            {"GET", QStringLiteral("/standin/session")},
        };
        // Seven routes in two refusal forms give 14 rows, and the form is part of the row name so
        // that a failure shows which one broke.
        for (const auto& [method, path] : routes) {
            for (const bool bodyCode : {false, true}) {
                const QByteArray name = method + ' ' + path.toUtf8() + (bodyCode ? " (code 401)" : " (HTTP 401)");
                QTest::newRow(name.constData()) << method << path << bodyCode;
            }
        }
    }
    void protectedRoutesRefuseARequestWithoutALiveBearer() {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(bool, bodyCode);
        standinSetExpiryReply(*m_server, bodyCode ? StandinExpiryReply::bodyCode : StandinExpiryReply::httpStatus);
        m_server->store()
            .table("auth_users")
            .push_back({{"id", 7},
                        {"username", "用户0007"},
                        {"mobile", "13800000007"},
                        {"email", nullptr},
                        {"cancelled", false}});
        const StandinTokenPair live = standinIssueTokens(*m_server, 7);
        // Both tokens belong to the same account, so when only this one is refused the cause is
        // its own revoked flag and not the user.
        const StandinTokenPair revoked = standinIssueTokens(*m_server, 7);
        for (auto& entry : m_server->store().table("auth_tokens"))
            if (entry["accessToken"] == revoked.accessToken.toStdString())
                entry["revoked"] = true;

        // Five ways to lack a live bearer: no header, an empty token, an unknown one, a revoked
        // one, and a live token under the wrong scheme.
        for (const QByteArray& bearer :
             {QByteArray(), QByteArray("Bearer "), QByteArray("Bearer unknown"),
              "Bearer " + revoked.accessToken.toUtf8(), "Basic " + live.accessToken.toUtf8()}) {
            const Answer answer = answerOf(*m_client, method, path, bearer);
            // The envelope code is 401 in both forms; only the HTTP status differs, 200 when the
            // switch puts the expiry in the body and 401 otherwise.
            QVERIFY2(answer.status == (bodyCode ? 200 : 401) && answer.code == 401, bearer.constData());
        }
        // Only a code other than 401 is required, so a route that turns down the empty body for
        // another reason still counts as having accepted the token.
        const Answer served = answerOf(*m_client, method, path, "Bearer " + live.accessToken.toUtf8());
        QVERIFY2(served.code != 401, qPrintable(QString::number(served.status)));
    }

    // A streamed answer is made while it is sent: its whole body arrives (announced or chunked) and is valid JSON.
    void streamedBodyArrivesWhole_data() {
        QTest::addColumn<bool>("chunked");
        QTest::newRow("with its length") << false;
        QTest::newRow("chunked") << true;
    }
    void streamedBodyArrivesWhole() {
        QFETCH(bool, chunked);
        StandinFault huge;
        // That is 3,145,745 bytes; the extra 17 keep the size off any round block boundary, so a
        // short last piece has to be sent and counted too.
        huge.streamedBodyBytes = 3 * 1024 * 1024 + 17;
        huge.chunked = chunked;
        m_server->faults().push("GET", QStringLiteral("/standin/ping"), huge);
        const HttpResponse response =
            test::await(m_client->fetch(HttpRequest::make("GET", QStringLiteral("/standin/ping"))));
        // The client keeps only the decoded form of a JSON body: the stand-in's count says what went out.
        QCOMPARE(m_server->streamedBodyBytes(), huge.streamedBodyBytes);
        QCOMPARE(response.json()["code"].get<int>(), 0);
        QCOMPARE(statusOf(*m_client, QStringLiteral("/standin/ping")), 200); // the connection is good for more
    }

    void trickledBodyComesOnePieceAtEachTick() {
        ManualClock clock;
        m_server->setTimers(&clock);
        StandinFault trickle;
        trickle.trickleInterval = 5s;
        trickle.trickleBytes = 4;
        m_server->faults().push("GET", QStringLiteral("/standin/ping"), trickle);
        // Below zero means not finished: -1 while waiting, -2 if the reply was not a JSON object.
        // Otherwise it holds the body's length in bytes.
        auto pending = std::make_shared<qsizetype>(-1);
        auto task = [](std::shared_ptr<HttpClient> client, std::shared_ptr<qsizetype> size) -> QCoro::Task<> {
            const HttpResponse response =
                co_await client->fetch(HttpRequest::make("GET", QStringLiteral("/standin/ping")));
            // A JSON body is kept decoded only; its announced length is what was trickled.
            *size = response.json().is_object() ? response.header("Content-Length").toLongLong() : -2;
        };
        task(m_client, pending);
        QVERIFY(test::waitFor([&] { return m_server->requestLog().count() == 1; }));
        // The first piece goes out at once, every further one at the next tick (and not before).
        int ticks = 0;
        // The cap of 1000 ticks ends the loop if the body never completes.
        while (*pending < 0 && ticks < 1000) {
            // After a tick either the next piece's timer is armed or the whole reply has arrived;
            // waiting for just one of them would hang at the last piece.
            QVERIFY(test::waitFor([&] { return clock.pendingTimers() == 1 || *pending >= 0; }));
            if (*pending >= 0)
                break;
            clock.advance(4999ms);
            test::processEvents();
            // The timer is still pending at 4999 ms, which shows that no piece went out early.
            QCOMPARE(clock.pendingTimers(), 1);
            clock.advance(1ms);
            ++ticks;
        }
        QVERIFY(test::waitFor([&] { return *pending >= 0; }));
        // More than 8 bytes means at least three pieces of 4, so the interval is exercised more
        // than once.
        QVERIFY(*pending > 8);
        // Rounds up to whole pieces and takes off the first, which needs no tick. A body of 30
        // bytes, for example, makes (30 + 3) / 4 = 8 pieces and so 7 ticks.
        QCOMPARE(ticks, static_cast<int>((*pending + 3) / 4) - 1);
        // The clock is local to this function while the server lives on until cleanup, so the
        // server is detached from it here.
        m_server->setTimers(nullptr);
    }

    void keepAliveConnectionServesRequestsInOrder() {
        for (int i = 0; i < 5; ++i)
            QCOMPARE(statusOf(*m_client, QStringLiteral("/standin/ping")), 200);
        QCOMPARE(m_server->requestLog().count(), 5);
    }

    void consoleHookCapturesLines() {
        QStringList lines;
        // The sink has to be called within printToConsole itself, as the lines are compared right
        // after it with no event processing between.
        m_server->setConsoleSink([&](const QString& line) { lines << line; });
        m_server->printToConsole(QStringLiteral("code for 138****0000: 123456"));
        QCOMPARE(lines, QStringList{QStringLiteral("code for 138****0000: 123456")});
    }

    void generatedImageIsAPng() {
        const HttpResponse response = test::await(
            m_client->fetch(HttpRequest::make("GET", QStringLiteral("/standin/images/banner-1.png?w=64&h=32"))));
        QCOMPARE(response.header("Content-Type"), QByteArray("image/png"));
        QImage image;
        // The raw bytes can be read here because an image, unlike a JSON body, is not kept in
        // decoded form only.
        QVERIFY(image.loadFromData(response.rawBody, "PNG"));
        QCOMPARE(image.size(), QSize(64, 32));
    }

    void webSocketUpgradeReachesTheWebSocketServer() {
        // The upgrade goes through the HTTP port with its handshake intact: the chat reads the bearer from it and
        // answers a frame over the connection it adopted.
        const StandinTokenPair tokens = standinIssueTokens(*m_server, 7);
        QWebSocket client;
        QStringList received;
        // Connected before the socket opens, so no frame can arrive unseen.
        connect(&client, &QWebSocket::textMessageReceived, this, [&](const QString& text) { received << text; });
        QNetworkRequest request(
            QUrl(QStringLiteral("ws://127.0.0.1:%1/ws/chat/connect?audience=mobile_app").arg(m_server->port())));
        request.setRawHeader("Authorization", "Bearer " + tokens.accessToken.toUtf8());
        client.open(request);
        // A text frame can be sent only on an open connection, so the handshake has to finish
        // first.
        QVERIFY(test::waitFor([&] { return client.state() == QAbstractSocket::ConnectedState; }));
        client.sendTextMessage(QStringLiteral(R"({"action":"ping"})"));
        // Comparing the whole list also proves that the pong is the only frame received up to
        // then.
        QVERIFY(test::waitFor([&] { return received == QStringList{QStringLiteral(R"({"action":"pong"})")}; }));
        client.close();
    }

    void webSocketUpgradeWithoutALiveBearerIsRefused() {
        QWebSocket client;
        bool ended = false;
        connect(&client, &QWebSocket::disconnected, this, [&]() { ended = true; });
        client.open(
            QUrl(QStringLiteral("ws://127.0.0.1:%1/ws/chat/connect?audience=mobile_app").arg(m_server->port())));
        // A socket that has not yet tried is not connected either, so the state below means
        // something only after the attempt has ended.
        QVERIFY(test::waitFor([&] { return ended; }));
        QVERIFY(client.state() != QAbstractSocket::ConnectedState);
        // The status in the error text tells a refused handshake from a connection that failed for
        // some other reason.
        QVERIFY(client.errorString().contains(QLatin1String("401")));
    }
};

MZ_TEST(StandinServerTest)
#include "StandinServerTest.moc"
