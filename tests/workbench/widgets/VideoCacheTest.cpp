/*
 * Runs the video cache against a local HTTP server and checks what ends up on disk, how many
 * requests were made and how failures surface. Each test builds a rig that ties server, client and
 * cache together, asks for a URL, then compares the cache folder and the request log with what it
 * expects. The server and the client run on separate manual clocks, so slow bodies and deadlines
 * move only when a test advances them. The request count is the evidence for hits, shared
 * downloads and refusals, since a returned path alone would not show whether the network was used.
 */
#include "support/TestSupport.h"

#include "features/workbench/widgets/video/VideoCache.h"

#include "StandinServer.h"
#include "core/network/DownloadClient.h"
#include "core/network/HttpClient.h"
#include "core/result/HttpError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace mz;

namespace {
// Member order matters: the clocks come before the server, client and cache that use them, so they
// outlive them. The temporary folder is declared first and therefore removed last.
struct VideoCacheRig {
    explicit VideoCacheRig(VideoCacheSettings settings = {}) {
        QVERIFY(server.listen());
        // A directory given by the test is kept; otherwise the cache gets a path below the
        // temporary root. The rig does not create that folder, so a test that plants files must
        // make it first.
        if (settings.directory.isEmpty())
            settings.directory = root.path() + QStringLiteral("/cache/moxel-videos");
        http = HttpClient::create(downloadHttpClientOptions(clientClock));
        cache = std::make_shared<VideoCache>(http, clientClock, settings);
    }
    // Closes the client while the server and both clocks still exist, before the members are
    // destroyed.
    ~VideoCacheRig() { http->close(true); }
    // The file name is free: a.mp4, shared.mp4 and planted.mp4 all come back with the bytes of the
    // bundled clip, so each test can have a URL of its own.
    QString url(const QString& name) { return server.baseUrl() + QStringLiteral("/standin/videos/") + name; }
    // Counts every logged request, whatever its answer, so a 404 adds one just like a success.
    int downloads() { return server.requestLog().count(); }
    // Uses the cache's own naming, which lets a test put a file where a copy will be looked for
    // before anything is downloaded.
    QString pathOf(const QString& url) const { return cache->directory() + '/' + VideoCache::fileNameFor(url); }
    QStringList files() const {
        // Hidden and system entries are included so that a left-over partial file or a broken link
        // would show up. A folder that does not exist gives an empty list.
        return QDir(cache->directory()).entryList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name);
    }

    QTemporaryDir root;
    ManualClock serverClock;
    ManualClock clientClock;
    StandinServer server{serverClock};
    std::shared_ptr<HttpClient> http;
    std::shared_ptr<VideoCache> cache;
};

// A file that cannot be opened reads as empty, the same as an empty file, so a missing copy fails
// the comparison with the clip.
QByteArray videoCacheTestRead(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray videoCacheTestClip() {
    return videoCacheTestRead(QStringLiteral(":/standin/videos/clip-5s.mp4"));
}
} // namespace

class VideoCacheTest : public QObject {
    Q_OBJECT
private slots:
    void aRemoteVideoIsDownloadedOnceIntoAPrivateFolder() {
        VideoCacheRig rig;
        const QString url = rig.url(QStringLiteral("a.mp4"));
        // The leading blanks must not reach the file name: the expected path is computed from the
        // bare URL.
        const QString path = test::await(rig.cache->resolveVideoPlaybackPath(QStringLiteral("  ") + url));
        QCOMPARE(path, rig.pathOf(url));
        // The name has a fixed length of 64 characters plus a four-character suffix, whatever the
        // URL's own file name is.
        QCOMPARE(QFileInfo(path).fileName().size(), 64 + 4);
        QCOMPARE(videoCacheTestRead(path), videoCacheTestClip());
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(rig.cache->directory()).constData(), &info), 0);
        // The mask drops the file type bits. What remains must be read, write and enter for the
        // owner and nothing for group or others.
        QCOMPARE(info.st_mode & 0777, 0700u);
        // Only the finished copy is left; a temporary download file would appear as a second
        // entry.
        QCOMPARE(rig.files(), QStringList{QFileInfo(path).fileName()});
        // A hit costs no request.
        QCOMPARE(test::await(rig.cache->resolveVideoPlaybackPath(url)), path);
        QCOMPARE(rig.downloads(), 1);
        // Not cacheable: handed back as it is.
        QCOMPARE(test::await(rig.cache->resolveVideoPlaybackPath(QStringLiteral(" https://x.example.test/1.mp4"))),
                 QStringLiteral("https://x.example.test/1.mp4"));
    }

    void aFolderOthersCouldReadIsClosed() {
        QTemporaryDir root;
        const QString folder = root.path() + QStringLiteral("/open");
        QVERIFY(QDir().mkpath(folder));
        // The mode is set explicitly because the one mkpath gives depends on the process's umask.
        // Starting at 0755, the folder must end at 0700 once a video has been cached.
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
        VideoCacheSettings settings;
        settings.directory = folder;
        VideoCacheRig rig(settings);
        test::await(rig.cache->cacheRemoteVideo(rig.url(QStringLiteral("a.mp4"))));
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(folder).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, 0700u);
    }

    void playersAskingAtOnceShareOneDownload() {
        VideoCacheRig rig;
        const QString url = rig.url(QStringLiteral("shared.mp4"));
        // Neither call is awaited before the other is made, so the second finds the first still in
        // flight. Its extra blanks show that requests are matched by the trimmed URL.
        const auto first = rig.cache->fetchCachedVideoPath(url);
        const auto second = rig.cache->fetchCachedVideoPath(QStringLiteral(" ") + url + QStringLiteral(" "));
        // Equal futures mean one shared result, not two downloads that happen to give the same
        // path.
        QVERIFY(first == second);
        QCOMPARE(rig.cache->inFlightCount(), 1);
        // The futures are taken by value so that the coroutine's frame holds its own copies across
        // the suspensions.
        auto both = [](SharedFuture<QString> a, SharedFuture<QString> b) -> QCoro::Task<QStringList> {
            const QString x = co_await a;
            const QString y = co_await b;
            co_return QStringList{x, y};
        };
        const QStringList paths = test::await(both(first, second));
        QCOMPARE(paths.at(0), paths.at(1));
        QCOMPARE(rig.downloads(), 1);
        // The entry must go once the download ends, or later requests would keep joining a
        // finished one.
        QCOMPARE(rig.cache->inFlightCount(), 0);
    }

    // Nothing planted in the folder is followed: a link at the copy's name is replaced by a real file, and a link
    // at a left-over download name is removed; the files they point at stay as they were.
    void plantedLinksAreNeverFollowed() {
        VideoCacheRig rig;
        const QString url = rig.url(QStringLiteral("planted.mp4"));
        const QString target = rig.root.path() + QStringLiteral("/precious.txt");
        {
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("keep me");
        }
        // The cache has not been used yet, so its folder has to be made before links can be placed
        // in it.
        QVERIFY(QDir().mkpath(rig.cache->directory()));
        const QString finalPath = rig.pathOf(url);
        // The target is a non-empty file, so a check that followed the link would see what looks
        // like a usable copy and skip the download.
        QVERIFY(QFile::link(target, finalPath));
        // A left-over download is named after the final file with 16 hex digits and .download
        // appended.
        QVERIFY(QFile::link(target, finalPath + QStringLiteral(".0123456789abcdef.download")));
        const QString path = test::await(rig.cache->cacheRemoteVideo(url));
        QCOMPARE(path, finalPath);
        QVERIFY(!QFileInfo(path).isSymLink());
        QCOMPARE(videoCacheTestRead(path), videoCacheTestClip());
        // Writing through either link would have replaced this text with video bytes.
        QCOMPARE(videoCacheTestRead(target), QByteArray("keep me"));
        QCOMPARE(rig.files(), QStringList{QFileInfo(finalPath).fileName()});
        QCOMPARE(rig.downloads(), 1);
    }

    // A zero-length file at the right name must not count as a hit, so existence alone is not
    // enough. The one request proves that the copy was fetched.
    void anEmptyCopyIsDownloadedAgain() {
        VideoCacheRig rig;
        const QString url = rig.url(QStringLiteral("empty-copy.mp4"));
        QVERIFY(QDir().mkpath(rig.cache->directory()));
        QFile empty(rig.pathOf(url));
        QVERIFY(empty.open(QIODevice::WriteOnly));
        empty.close();
        QCOMPARE(videoCacheTestRead(test::await(rig.cache->cacheRemoteVideo(url))), videoCacheTestClip());
        QCOMPARE(rig.downloads(), 1);
    }

    void failedDownloadsLeaveNothingAndAreTriedAgain_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("message");
        QTest::newRow("404") << "/standin/videos/missing.txt"
                             << "Video download failed with HTTP 404";
        QTest::newRow("empty body") << "/standin/files/empty.mp4?size=0"
                                    << "Downloaded video is empty";
        QTest::newRow("larger than the cache") << "/standin/files/big.mp4?size=300000"
                                               << "Video is larger than the cache";
    }
    void failedDownloadsLeaveNothingAndAreTriedAgain() {
        QFETCH(QString, path);
        QFETCH(QString, message);
        VideoCacheSettings settings;
        // The 300000-byte row is over this cap, while the other two rows fail for reasons that
        // have nothing to do with size.
        settings.maxBytes = 200'000;
        VideoCacheRig rig(settings);
        const QString url = rig.server.baseUrl() + path;
        // The second round shows that a failure is not remembered: the request count must go from
        // 1 to 2, with no file and no in-flight entry left after either round.
        for (int attempt = 1; attempt <= 2; ++attempt) {
            try {
                test::await(rig.cache->resolveVideoPlaybackPath(url));
                QFAIL("the download succeeded");
            } catch (const Exception& e) {
                QCOMPARE(e.message(), message);
            }
            QCOMPARE(rig.files(), QStringList());
            QCOMPARE(rig.cache->inFlightCount(), 0);
            QCOMPARE(rig.downloads(), attempt);
        }
    }

    // Copies are played as files, so the cache fetches only what a player could open itself: https, and http only
    // where it is allowed (the dev build). Nothing else is asked for.
    void onlyAllowedUrlsAreFetched_data() {
        QTest::addColumn<bool>("allowHttp");
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("fetched");
        QTest::newRow("http allowed") << true << "{base}/standin/videos/a.mp4" << true;
        QTest::newRow("http refused") << false << "{base}/standin/videos/a.mp4" << false;
        QTest::newRow("ftp") << true << "ftp://127.0.0.1/a.mp4" << false;
        // Differs from the first row only in the user name and password, so those alone must cause
        // the refusal.
        QTest::newRow("user info") << true << "http://me:pw@{host}/standin/videos/a.mp4" << false;
    }
    void onlyAllowedUrlsAreFetched() {
        QFETCH(bool, allowHttp);
        QFETCH(QString, url);
        QFETCH(bool, fetched);
        VideoCacheSettings settings;
        settings.allowHttp = allowHttp;
        VideoCacheRig rig(settings);
        // The rows hold placeholders because the server's address is known only once the rig has
        // started it. The authority used for {host} is the host and port without the scheme.
        url.replace(QStringLiteral("{base}"), rig.server.baseUrl());
        url.replace(QStringLiteral("{host}"), QUrl(rig.server.baseUrl()).authority());
        bool failed = false;
        try {
            test::await(rig.cache->cacheRemoteVideo(url));
        } catch (const ArgumentError&) {
            failed = true;
        }
        QCOMPARE(failed, !fetched);
        // A refusal has to come before any request is sent, so the log stays empty and no file
        // appears.
        QCOMPARE(rig.downloads(), fetched ? 1 : 0);
        QCOMPARE(rig.files().size(), fetched ? 1 : 0);
    }

    void aBodyThatDoesNotArriveInTimeFails() {
        VideoCacheRig rig;
        StandinFault slow;
        // At 100 bytes a second the 100000-byte body would need 1000 seconds, far beyond the 31
        // the loop allows.
        slow.trickleInterval = std::chrono::seconds(1);
        slow.trickleBytes = 100;
        rig.server.faults().push("GET", QStringLiteral("/standin/files/slow.mp4"), slow);
        auto pending = rig.cache->fetchCachedVideoPath(rig.server.baseUrl() +
                                                       QStringLiteral("/standin/files/slow.mp4?size=100000"));
        // The clocks stay still until the request has reached the server, so the simulated seconds
        // pass while the body is being sent.
        QVERIFY(test::waitFor([&] { return rig.downloads() == 1; }));
        // Pieces keep coming (within the 30 s between chunks), but the whole body is late.
        for (int second = 0; second < 31 && !pending.isDone(); ++second) {
            // The server's clock moves first and its events are handled, so a piece arrives before
            // the client's clock reaches the same second. The gap between pieces therefore stays
            // at about one second.
            rig.serverClock.advance(std::chrono::seconds(1));
            test::processEvents();
            rig.clientClock.advance(std::chrono::seconds(1));
            test::processEvents();
        }
        QVERIFY(test::waitFor([&] { return pending.isDone(); }));
        QVERIFY(pending.hasError());
        try {
            std::rethrow_exception(pending.error());
        } catch (const TimeoutException& e) {
            QCOMPARE(e.message(), QStringLiteral("Video download timed out"));
        }
        // The pieces received before the deadline must not stay behind as a partial file.
        QCOMPARE(rig.files(), QStringList());
    }

    // Closed with its scope while a download runs: the download ends, its deadline is off the timers (which may go
    // with the scope), and nothing new starts.
    void aClosedCacheStopsItsDownloads() {
        VideoCacheRig rig;
        StandinFault slow;
        slow.trickleInterval = std::chrono::seconds(1);
        slow.trickleBytes = 100;
        rig.server.faults().push("GET", QStringLiteral("/standin/files/slow.mp4"), slow);
        // The baseline is taken before the download starts, so any rise comes from the download
        // and must be gone after close.
        const int idle = rig.clientClock.pendingTimers();
        auto pending = rig.cache->fetchCachedVideoPath(rig.server.baseUrl() +
                                                       QStringLiteral("/standin/files/slow.mp4?size=100000"));
        QVERIFY(test::waitFor([&] { return rig.downloads() == 1; }));
        QVERIFY(rig.clientClock.pendingTimers() > idle);
        rig.cache->close();
        // Checked straight after close without handling events, so the timers have to be cancelled
        // within the call itself.
        QCOMPARE(rig.clientClock.pendingTimers(), idle);
        QVERIFY(test::waitFor([&] { return pending.isDone(); }));
        QVERIFY(pending.hasError());
        QCOMPARE(rig.files(), QStringList());
        // The refusal arrives as a failed future. The request count staying at 1 shows that the
        // server was not asked.
        auto refused = rig.cache->fetchCachedVideoPath(rig.url(QStringLiteral("clip-5s.mp4")));
        QVERIFY(test::waitFor([&] { return refused.isDone(); }));
        QVERIFY(refused.hasError());
        QCOMPARE(rig.downloads(), 1);
    }

    void theOldestCopiesGoAtTheCap() {
        const qint64 clip = videoCacheTestClip().size();
        VideoCacheSettings settings;
        // Room for two and a half clips: two fit, a third would make three, and dropping one
        // brings the total back to two.
        settings.maxBytes = clip * 2 + clip / 2;
        VideoCacheRig rig(settings);
        const QStringList urls{rig.url(QStringLiteral("1.mp4")), rig.url(QStringLiteral("2.mp4")),
                               rig.url(QStringLiteral("3.mp4"))};
        // Sets a copy's modification time, which the cache uses as the time of last use. The file
        // is open because setFileTime needs an open file.
        const auto age = [&](const QString& url, int secondsAgo) {
            const QDateTime when = QDateTime::currentDateTime().addSecs(-secondsAgo);
            QFile file(rig.pathOf(url));
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(when, QFileDevice::FileModificationTime));
        };
        test::await(rig.cache->cacheRemoteVideo(urls[0]));
        test::await(rig.cache->cacheRemoteVideo(urls[1]));
        // The ages make the order certain: by its file time the first copy is older, 300 seconds
        // against 200. Copies made moments apart might not differ clearly.
        age(urls[0], 300);
        age(urls[1], 200);
        // A hit counts as a use: the first is now the newest of the two.
        test::await(rig.cache->cacheRemoteVideo(urls[0]));
        test::await(rig.cache->cacheRemoteVideo(urls[2]));
        QVERIFY(QFileInfo::exists(rig.pathOf(urls[0])));
        QVERIFY(!QFileInfo::exists(rig.pathOf(urls[1])));
        QVERIFY(QFileInfo::exists(rig.pathOf(urls[2])));
        QCOMPARE(rig.files().size(), 2);
        // One request for each URL; asking for the first again was served from disk.
        QCOMPARE(rig.downloads(), 3);
    }
};

MZ_TEST(VideoCacheTest)
#include "VideoCacheTest.moc"
