#include "core/async/TimerSource.h"
#include "support/TestSupport.h"

#include "IntegrationSupport.h"

#include "StandinServer.h"
#include "core/async/ManualClock.h"
#include "core/network/DownloadClient.h"
#include "core/result/Diagnostics.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace mz;
using namespace std::chrono_literals;

namespace {

QByteArray pattern(qsizetype size) {
    QByteArray data(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        data[i] = static_cast<char>(i % 251);
    return data;
}

// Hidden entries and folders count too, so a partial file left under another name, even a dotted
// one, fails the comparison.
QStringList entriesOf(const QTemporaryDir& dir) {
    return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

class DownloadIntegrationTest : public QObject {
    Q_OBJECT

    // The stand-in's timers where a test holds its answer back; declared first, the stand-in goes before it.
    ManualClock m_serverClock;
    std::unique_ptr<StandinServer> m_server;
    std::unique_ptr<QTemporaryDir> m_dir;
    diagnostics::Sink m_previousSink;

    // The size travels in the query, while the faults below are queued under the path alone.
    QString fileUrl(qsizetype size) const {
        return m_server->baseUrl() + QStringLiteral("/standin/files/video.mp4?size=%1").arg(size);
    }

private slots:
    void init() {
        m_previousSink = diagnostics::setSink([](const QString&) {});
        m_server = std::make_unique<StandinServer>(TimerSource::system());
        QVERIFY(m_server->listen());
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }
    // The server goes first, while its folder and the silent sink are still in place. The previous
    // sink comes back last, so messages logged during the teardown stay quiet as well.
    void cleanup() {
        m_server.reset();
        m_dir.reset();
        diagnostics::setSink(m_previousSink);
    }

    void downloadLandsInTheChosenFile() {
        DownloadClient client(HttpClient::create(downloadHttpClientOptions(TimerSource::system())));
        const QString target = m_dir->filePath(QStringLiteral("episode.mp4"));
        qint64 lastProgress = 0;
        DownloadOptions options;
        options.headers = {{"Accept", "video/mp4,application/octet-stream,*/*"}};
        options.onProgress = [&](qint64 received, qint64) { lastProgress = received; };
        const HttpResponse response = test::await(client.download(fileUrl(300'000), target, options));
        QCOMPARE(response.statusCode, 200);
        // The body went to the file, so the response carries none of it.
        QVERIFY(response.rawBody.isEmpty());

        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), pattern(300'000));
        // The last progress call must report the full size, not just the last piece.
        QCOMPARE(lastProgress, 300'000);
        QCOMPARE(entriesOf(*m_dir), QStringList{QStringLiteral("episode.mp4")});
        // No default headers of the API's client on a download.
        QCOMPARE(m_server->requestLog().last().header("Accept"), QByteArray("video/mp4,application/octet-stream,*/*"));
        QVERIFY(m_server->requestLog().last().header("Content-Type").isEmpty());
    }

    void cancelMidwayLeavesNothingBehind() {
        // The stand-in sends the file 64 KiB at a time, a piece each time its clock moves, so the cancel comes
        // midway however slowly the machine runs (a download that a cancel does not end never ends).
        m_server->setTimers(&m_serverClock);
        StandinFault trickled;
        trickled.trickleInterval = 1s;
        trickled.trickleBytes = 64 * 1024;
        m_server->faults().push("GET", QStringLiteral("/standin/files/video.mp4"), trickled);
        // The client's receive time-out restarts with every event of the reply; on its own clock that tells when
        // the client has taken something in.
        ManualClock clock;
        HttpClientOptions http = downloadHttpClientOptions(clock);
        http.timers = &clock;
        const std::chrono::milliseconds receiveTimeout = http.timeouts.receive;
        DownloadClient client(HttpClient::create(http));
        const QString target = m_dir->filePath(QStringLiteral("episode.mp4"));
        const CancelToken token = CancelToken::create();
        DownloadOptions options;
        options.cancelToken = token;
        auto pending = test::startPending(client.download(fileUrl(1024 * 1024), target, options));
        QVERIFY(test::waitFor([&] { return m_server->requestLog().count() == 1; }));
        // The request going out and the reply's head restart it too: by the third restart a piece has been read.
        for (int piece = 0; piece < 3; ++piece) {
            // One millisecond leaves the running time-out at receiveTimeout - 1ms. Only a restart
            // brings nextDue() back to the full value, so the wait below cannot pass on the state
            // of the previous round.
            clock.advance(1ms);
            m_serverClock.advance(1s);
            QVERIFY(test::waitFor([&] { return clock.nextDue() == receiveTimeout; }));
        }
        // Three rounds release about 192 KiB of the 1024 KiB, so the transfer must still be open
        // here. Without this check the cancel could come after the end and prove nothing.
        QVERIFY(!pending->done);
        token.cancel();
        QVERIFY(test::waitFor([&] { return pending->done; }));
        QVERIFY(pending->httpError());
        QCOMPARE(pending->httpError()->kind(), HttpErrorKind::cancel);
        // Neither the target nor a partial file may remain.
        QCOMPARE(entriesOf(*m_dir), QStringList());
    }

    void cancelBeforeAnyByteLeavesNothingBehind() {
        // Held until the stand-in's clock moves, which it does not here.
        m_server->setTimers(&m_serverClock);
        StandinFault slow;
        slow.delay = 30s;
        m_server->faults().push("GET", QStringLiteral("/standin/files/video.mp4"), slow);
        DownloadClient client(HttpClient::create(downloadHttpClientOptions(TimerSource::system())));
        const CancelToken token = CancelToken::create();
        DownloadOptions options;
        options.cancelToken = token;
        auto pending =
            test::startPending(client.download(fileUrl(1000), m_dir->filePath(QStringLiteral("a.mp4")), options));
        // Cancelling only after the server has logged the request makes this a cancel of a sent
        // request that awaits its answer, not of one that never left.
        QVERIFY(test::waitFor([&] { return m_server->requestLog().count() == 1; }));
        token.cancel();
        QVERIFY(test::waitFor([&] { return pending->done; }));
        QCOMPARE(pending->httpError()->kind(), HttpErrorKind::cancel);
        QCOMPARE(entriesOf(*m_dir), QStringList());
    }

    void failedDownloadKeepsAnEarlierFileAsItWas() {
        const QString target = m_dir->filePath(QStringLiteral("episode.mp4"));
        {
            QFile earlier(target);
            QVERIFY(earlier.open(QIODevice::WriteOnly));
            earlier.write("earlier");
        }
        m_server->faults().pushStatuses("GET", QStringLiteral("/standin/files/video.mp4"), {404});
        DownloadClient client(HttpClient::create(downloadHttpClientOptions(TimerSource::system())));
        auto pending = test::startPending(client.download(fileUrl(1000), target));
        QVERIFY(test::waitFor([&] { return pending->done; }));
        const auto error = pending->httpError();
        QVERIFY(error);
        QCOMPARE(error->kind(), HttpErrorKind::badResponse);
        QVERIFY(error->response()->json()["code"] == 404); // the error body is decoded, not written to the file
        // A single entry shows that no partial file was left next to the earlier one.
        QCOMPARE(entriesOf(*m_dir), QStringList{QStringLiteral("episode.mp4")});
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("earlier"));
    }

    void saveLocationComesFromThePicker() {
        DownloadClient client(HttpClient::create(downloadHttpClientOptions(TimerSource::system())));
        // With no picker set, the answer is an empty optional rather than an error.
        QVERIFY(!test::await(client.pickSaveLocation({QStringLiteral("a.mp4"), {}, {}, {}})).has_value());
        // The request is taken by value, so the coroutine keeps its own copy in its frame,
        // whenever it runs.
        client.setSaveLocationPicker([](SaveLocationRequest request) -> QCoro::Task<std::optional<QString>> {
            co_return QStringLiteral("/chosen/") + request.suggestedName;
        });
        QCOMPARE(test::await(client.pickSaveLocation({QStringLiteral("a.mp4"), {}, {}, {}})),
                 std::optional<QString>(QStringLiteral("/chosen/a.mp4")));
    }
};

MZ_TEST(DownloadIntegrationTest)
#include "DownloadIntegrationTest.moc"
