#include "core/network/DownloadClient.h"
#include "StandinServer.h"
#include "core/async/TimerSource.h"
#include "core/result/Diagnostics.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

using namespace mz;
using namespace std::chrono_literals;

namespace {

// The error a download ended with (it fails for any status outside 200-299).
std::optional<HttpError> failureOf(QCoro::Task<HttpResponse> download) {
    try {
        test::await(std::move(download), 60s);
    } catch (const HttpError& error) {
        return error;
    }
    return std::nullopt;
}

} // namespace

// The download client over the network, against the stand-in on loopback.
class DownloadClientTest : public QObject {
    Q_OBJECT

    std::unique_ptr<StandinServer> m_server;
    diagnostics::Sink m_previousSink;

    QString fileUrl(qsizetype size) const {
        return m_server->baseUrl() + QStringLiteral("/standin/files/video.mp4?size=%1").arg(size);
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

    // A failure's body is read only as far as the cap: the status still answers, with the first bytes, and a
    // server that would send hundreds of megabytes is cut off long before; no file is left.
    void aFailureBodyIsReadOnlyUpToItsCap_data() {
        QTest::addColumn<bool>("chunked");
        QTest::newRow("announced length") << false;
        QTest::newRow("chunked") << true;
    }
    void aFailureBodyIsReadOnlyUpToItsCap() {
        QFETCH(bool, chunked);
        QTemporaryDir dir;
        StandinFault huge;
        huge.status = 503;
        huge.streamedBodyBytes = 200'000'000;
        huge.chunked = chunked;
        m_server->faults().push("GET", QStringLiteral("/standin/files/video.mp4"), huge);
        const HttpClientOptions options = downloadHttpClientOptions(TimerSource::system());
        QCOMPARE(options.maxFileErrorBodyBytes, 64 * 1024);
        DownloadClient client(HttpClient::create(options));
        const std::optional<HttpError> error =
            failureOf(client.download(fileUrl(1000), dir.filePath(QStringLiteral("episode.mp4"))));
        QVERIFY(error);
        QCOMPARE(error->kind(), HttpErrorKind::badResponse);
        QVERIFY(error->response());
        QCOMPARE(error->response()->statusCode, 503);
        QCOMPARE(error->response()->rawBody.size(), options.maxFileErrorBodyBytes);
        QVERIFY(error->response()->rawBody.startsWith(R"({"code":0,"message":"ok")"));
        QVERIFY2(m_server->streamedBodyBytes() < 32 * 1024 * 1024,
                 qPrintable(QString::number(m_server->streamedBodyBytes())));
        QVERIFY(QDir(dir.path()).isEmpty());
    }

    // A short failure body stays whole and decoded; a 2xx body of any size goes to the file, not under the cap.
    void shortFailureBodiesAndFilesAreNotCut() {
        QTemporaryDir dir;
        DownloadClient client(HttpClient::create(downloadHttpClientOptions(TimerSource::system())));
        m_server->faults().pushStatuses("GET", QStringLiteral("/standin/files/video.mp4"), {404});
        const std::optional<HttpError> error =
            failureOf(client.download(fileUrl(1000), dir.filePath(QStringLiteral("a.mp4"))));
        QVERIFY(error && error->response());
        QCOMPARE(error->response()->statusCode, 404);
        QVERIFY(error->response()->json()["code"] == 404);

        const QString target = dir.filePath(QStringLiteral("b.mp4"));
        const HttpResponse response = test::await(client.download(fileUrl(300'000), target), 60s);
        QCOMPARE(response.statusCode, 200);
        QCOMPARE(QFileInfo(target).size(), 300'000);
    }
};

MZ_TEST(DownloadClientTest)
#include "DownloadClientTest.moc"
