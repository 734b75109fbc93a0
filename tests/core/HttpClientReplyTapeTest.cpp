#include "StandinServer.h"
#include "core/async/TimerSource.h"
#include "core/network/HttpClient.h"
#include "core/result/Diagnostics.h"
#include "core/result/ReplyTape.h"
#include "support/TestSupport.h"

#include <nlohmann/json.hpp>

using namespace mz;
using namespace std::chrono_literals;

namespace {

const QString kTapePath = QStringLiteral("/standin/files/video.mp4");

} // namespace

// The HTTP client over the network, against the stand-in on loopback: a request that asks for its reply on a tape.
class HttpClientReplyTapeTest : public QObject {
    Q_OBJECT

    std::unique_ptr<StandinServer> m_server;
    std::shared_ptr<HttpClient> m_client;
    diagnostics::Sink m_previousSink;

    std::shared_ptr<HttpRequest> request(bool onTape) const {
        auto request = HttpRequest::make("GET", m_server->baseUrl() + kTapePath);
        request->replyOnTape = onTape;
        return request;
    }

    // The reply to a request, or the response of its failure.
    HttpResponse replyTo(std::shared_ptr<HttpRequest> request) {
        try {
            return test::await(m_client->fetch(std::move(request)), 30s);
        } catch (const HttpError& error) {
            return error.response().value_or(HttpResponse());
        }
    }

private slots:
    void init() {
        m_previousSink = diagnostics::setSink([](const QString&) {});
        m_server = std::make_unique<StandinServer>(TimerSource::system());
        QVERIFY(m_server->listen());
        m_client = HttpClient::create(apiHttpClientOptions(m_server->baseUrl(), TimerSource::system()));
    }
    void cleanup() {
        m_client.reset();
        m_server.reset();
        diagnostics::setSink(m_previousSink);
    }

    // A 2xx JSON body comes on a tape, read in place, not decoded: the document is made only when asked for, and is
    // the one a decoded reply has.
    void aJsonReplyComesOnATape() {
        StandinFault reply;
        reply.jsonBody = R"({"code":0,"message":"","data":{"title":"雾港","ids":[1,2]}})";
        m_server->faults().push("GET", kTapePath, reply, 2);
        const HttpResponse onTape = replyTo(request(true));
        const HttpResponse decoded = replyTo(request(false));
        QCOMPARE(onTape.statusCode, 200);
        QVERIFY(onTape.tape);
        QVERIFY(!onTape.body);
        QVERIFY(onTape.rawBody.isEmpty());
        QCOMPARE(onTape.tape->root().field("data").field("title").text(), std::string_view("雾港"));
        QVERIFY(decoded.body && !decoded.tape);
        QCOMPARE(onTape.json().dump(), decoded.json().dump());
        QCOMPARE(HttpResponse(onTape).takeJson().dump(), decoded.json().dump());
    }

    // A body that is no JSON has no tape and keeps its text, as it has no document; a failure's body is decoded for
    // the failure's readers.
    void otherRepliesAreAsWithoutATape() {
        StandinFault junk;
        junk.malformedBody = true;
        m_server->faults().push("GET", kTapePath, junk);
        const HttpResponse malformed = replyTo(request(true));
        QCOMPARE(malformed.statusCode, 200);
        QVERIFY(!malformed.tape && !malformed.body);
        QVERIFY(!malformed.rawBody.isEmpty());
        QVERIFY(malformed.json().is_null());

        m_server->faults().pushStatuses("GET", kTapePath, {404});
        const HttpResponse failure = replyTo(request(true));
        QCOMPARE(failure.statusCode, 404);
        QVERIFY(!failure.tape);
        QVERIFY(failure.body);
        QVERIFY(failure.json()["code"] == 404);
    }
};

MZ_TEST(HttpClientReplyTapeTest)
#include "HttpClientReplyTapeTest.moc"
