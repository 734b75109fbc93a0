#include "core/async/TimerSource.h"
#include "support/TestSupport.h"

#include "StandinServer.h"
#include "core/network/ApiClient.h"
#include "core/network/ApiEnvelope.h"
#include "core/network/ApiResult.h"
#include "core/network/CreateHttpClient.h"
#include "core/result/AppFailure.h"
#include "core/result/Diagnostics.h"
#include "core/result/GuardedCall.h"
#include "core/result/JsonValues.h"

#include <nlohmann/json.hpp>

using namespace mz;

namespace {

// An older envelope whose data holds a list nested `depth` levels deep (about 2 bytes a level).
QByteArray nestedReply(int depth) {
    return QByteArray(R"({"code":0,"message":"ok","data":{"deep":)") + QByteArray(depth, '[') + QByteArray(depth, ']') +
           QByteArray("}}");
}

} // namespace

// Replies too deeply nested to copy, print or compare safely are refused where they are decoded, and reach the
// caller as the invalid response they are, through the real client against the stand-in.
class ReplyDepthIntegrationTest : public QObject {
    Q_OBJECT

    std::unique_ptr<StandinServer> m_server;
    diagnostics::Sink m_previousSink;

    HttpResponse fetchWith(const QByteArray& body) {
        StandinFault fault;
        fault.jsonBody = body;
        m_server->faults().push("GET", QStringLiteral("/standin/ping"), fault);
        auto api = std::make_shared<ApiClient>(
            createHttpClient(m_server->baseUrl(), apiHttpClientOptions({}, TimerSource::system())));
        return test::await(api->get(QStringLiteral("/standin/ping")));
    }

private slots:
    void init() {
        m_previousSink = diagnostics::setSink([](const QString&) {});
        m_server = std::make_unique<StandinServer>(TimerSource::system());
        QVERIFY(m_server->listen());
    }
    void cleanup() {
        m_server.reset();
        diagnostics::setSink(m_previousSink);
    }

    void aReplyNestedTooDeeplyIsAnInvalidResponse_data() {
        QTest::addColumn<int>("depth");
        QTest::addColumn<bool>("accepted");
        // The envelope and "data" take two levels.
        QTest::newRow("at the limit") << int(jsonDepthLimit) - 2 << true;
        QTest::newRow("one past the limit") << int(jsonDepthLimit) - 1 << false;
        QTest::newRow("10,000 deep") << 10'000 << false;
    }
    void aReplyNestedTooDeeplyIsAnInvalidResponse() {
        QFETCH(int, depth);
        QFETCH(bool, accepted);
        HttpResponse response = fetchWith(nestedReply(depth));
        QCOMPARE(response.statusCode, 200);
        QCOMPARE(response.json().is_object(), accepted);
        // The text of a refused body stays for the log; a decoded one is not kept twice.
        QCOMPARE(response.rawBody.isEmpty(), accepted);

        // What a repository sees: the guarded call turns the refusal into an invalid-response failure.
        auto read = [response = std::move(response)]() mutable -> QCoro::Task<qint64> {
            const Json data = requireApiResultObject(std::move(response), QStringLiteral("Deep GET"));
            co_return static_cast<qint64>(json::depth(data));
        };
        auto guarded = guardRepositoryCall(QStringLiteral("deep"), std::move(read));
        const Result<qint64> result = test::await(std::move(guarded));
        if (accepted) {
            QVERIFY(result.isSuccess());
            QCOMPARE(result.value(), qint64(depth) + 1);
        } else {
            QVERIFY(!result.isSuccess());
            QCOMPARE(result.failure().kind(), AppFailureKind::invalidResponse);
            QCOMPARE(result.failure().message(), QStringLiteral("Deep GET returned a non-object envelope"));
        }
    }
};

MZ_TEST(ReplyDepthIntegrationTest)
#include "ReplyDepthIntegrationTest.moc"
