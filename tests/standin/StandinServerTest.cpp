#include "support/TestSupport.h"

#include "StandinServer.h"
#include "core/async/ManualClock.h"
#include "core/network/HttpClient.h"

#include <QWebSocket>
#include <QWebSocketServer>

using namespace mz;
using namespace std::chrono_literals;

namespace {

// The status of a GET of `path`, or the kind of error as a negative number.
int statusOf(HttpClient& client, const QString& path) {
    try {
        return test::await(client.fetch(HttpRequest::make("GET", path))).statusCode;
    } catch (const HttpError& error) {
        return error.response() ? error.statusCode() : -1;
    }
}

} // namespace

class StandinServerTest : public QObject {
    Q_OBJECT

    std::unique_ptr<StandinServer> m_server;
    std::shared_ptr<HttpClient> m_client;

private slots:
    void init() {
        m_server = std::make_unique<StandinServer>();
        QVERIFY(m_server->listen());
        HttpClientOptions options;
        options.baseUrl = m_server->baseUrl();
        m_client = HttpClient::create(options);
    }
    void cleanup() {
        m_client.reset();
        m_server.reset();
    }

    void listensOnLoopbackOnly() {
        QVERIFY(m_server->port() != 0);
        QCOMPARE(m_server->baseUrl(), QStringLiteral("http://127.0.0.1:%1").arg(m_server->port()));
        StandinServer second;
        QVERIFY(!second.listen(m_server->port())); // the port is taken
    }

    void statusSequenceIsTakenInOrderThenTheRouteAnswers() {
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
        QCOMPARE(m_server->faults().pending("POST", QStringLiteral("/standin/ping")), 1);
        QCOMPARE(statusOf(*m_client, QStringLiteral("/unknown/route")), 404);
    }

    void delayHoldsTheAnswerBack() {
        ManualClock clock;
        m_server->setTimers(&clock);
        StandinFault slow;
        slow.delay = 5s;
        m_server->faults().push("GET", QStringLiteral("/standin/ping"), slow);
        auto pending = std::make_shared<int>(0);
        auto task = [](std::shared_ptr<HttpClient> client, std::shared_ptr<int> status) -> QCoro::Task<> {
            *status = (co_await client->fetch(HttpRequest::make("GET", QStringLiteral("/standin/ping")))).statusCode;
        };
        task(m_client, pending);
        QVERIFY(test::waitFor([&] { return clock.pendingTimers() == 1; }));
        clock.advance(4999ms);
        test::processEvents();
        QCOMPARE(*pending, 0);
        clock.advance(1ms);
        QVERIFY(test::waitFor([&] { return *pending == 200; }));
    }

    void keepAliveConnectionServesRequestsInOrder() {
        for (int i = 0; i < 5; ++i)
            QCOMPARE(statusOf(*m_client, QStringLiteral("/standin/ping")), 200);
        QCOMPARE(m_server->requestLog().count(), 5);
    }

    void consoleHookCapturesLines() {
        QStringList lines;
        m_server->setConsoleSink([&](const QString& line) { lines << line; });
        m_server->printToConsole(QStringLiteral("code for 138****0000: 123456"));
        QCOMPARE(lines, QStringList{QStringLiteral("code for 138****0000: 123456")});
    }

    void generatedImageIsAPng() {
        const HttpResponse response = test::await(
            m_client->fetch(HttpRequest::make("GET", QStringLiteral("/standin/images/banner-1.png?w=64&h=32"))));
        QCOMPARE(response.header("Content-Type"), QByteArray("image/png"));
        QImage image;
        QVERIFY(image.loadFromData(response.rawBody, "PNG"));
        QCOMPARE(image.size(), QSize(64, 32));
    }

    void webSocketUpgradeReachesTheWebSocketServer() {
        QWebSocketServer* sockets = m_server->webSocketServer();
        QWebSocket client;
        QStringList received;
        connect(&client, &QWebSocket::textMessageReceived, this, [&](const QString& text) { received << text; });
        client.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws/chat/connect").arg(m_server->port())));
        QVERIFY(test::waitFor([&] { return sockets->hasPendingConnections(); }));
        std::unique_ptr<QWebSocket> serverSide(sockets->nextPendingConnection());
        QCOMPARE(serverSide->requestUrl().path(), QStringLiteral("/ws/chat/connect"));
        serverSide->sendTextMessage(QStringLiteral("hello"));
        QVERIFY(test::waitFor([&] { return received == QStringList{QStringLiteral("hello")}; }));
        client.close();
    }
};

MZ_TEST(StandinServerTest)
#include "StandinServerTest.moc"
