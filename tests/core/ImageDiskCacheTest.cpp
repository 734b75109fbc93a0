#include "core/network/ImageDiskCache.h"
#include "StandinServer.h"
#include "core/async/TimerSource.h"
#include "core/result/Diagnostics.h"
#include "support/TestSupport.h"

#include <QAbstractNetworkCache>
#include <QDateTime>
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

using namespace mz;

namespace {

struct Fetched {
    int status = 0;
    bool fromCache = false;
    QByteArray body;
};

Fetched fetch(QNetworkAccessManager& manager, const QString& url) {
    std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(QUrl(url))));
    if (!test::waitFor([&] { return reply->isFinished(); }))
        return {};
    return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
            reply->attribute(QNetworkRequest::SourceIsFromCacheAttribute).toBool(), reply->readAll()};
}

} // namespace

// The views' picture cache over the network, against the stand-in on loopback: what it keeps, what it answers from
// the disk instead of the service, and where and how much it keeps.
class ImageDiskCacheTest : public QObject {
    Q_OBJECT

    std::unique_ptr<StandinServer> m_server;
    diagnostics::Sink m_previousSink;

private slots:
    void init() {
        m_previousSink = diagnostics::setSink([](const QString&) {});
        m_server = std::make_unique<StandinServer>(TimerSource::system());
        // A picture (or not) answered with the status, type and headers its query names.
        m_server->router().get(QStringLiteral("/test/answer"), [](const StandinRequest& request) {
            const auto query = [&](const char* name) { return request.query.queryItemValue(QLatin1String(name)); };
            StandinResponse response =
                StandinResponse::bytes(QByteArray("picture bytes"), query("type").toUtf8(), query("status").toInt());
            if (!query("cacheControl").isEmpty())
                response.setHeader("Cache-Control", query("cacheControl").toUtf8());
            if (!query("expires").isEmpty())
                response.setHeader("Expires", query("expires").toUtf8());
            if (!query("location").isEmpty())
                response.setHeader("Location", query("location").toUtf8());
            return response;
        });
        QVERIFY(m_server->listen());
    }
    void cleanup() {
        m_server.reset();
        diagnostics::setSink(m_previousSink);
    }

    void aPictureAskedAgainComesFromTheDisk_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("status");
        // The second answer comes from the disk.
        QTest::addColumn<bool>("fromDisk");
        // How often the address reached the service.
        QTest::addColumn<int>("asked");
        QTest::newRow("a picture sent without a lifetime") << "type=image/png&status=200" << 200 << true << 1;
        QTest::newRow("a picture typed loosely") << "type=application/octet-stream&status=200" << 200 << true << 1;
        QTest::newRow("a picture with a long lifetime")
            << "type=image/jpeg&status=200&cacheControl=public, max-age=31536000, immutable" << 200 << true << 1;
        QTest::newRow("a picture whose lifetime ran out")
            << "type=image/png&status=200&expires=Thu, 01 Jan 1970 00:00:00 GMT" << 200 << false << 2;
        QTest::newRow("a picture marked no-store")
            << "type=image/png&status=200&cacheControl=no-store" << 200 << false << 2;
        QTest::newRow("a picture marked no-cache")
            << "type=image/png&status=200&cacheControl=no-cache" << 200 << false << 2;
        QTest::newRow("a missing picture") << "type=image/png&status=404" << 404 << false << 2;
        QTest::newRow("a failing service") << "type=image/png&status=503" << 503 << false << 2;
        // The redirect is asked for again; the picture it leads to is kept at its own address.
        QTest::newRow("a picture moved for a while")
            << "type=text/plain&status=302&location=/standin/images/cover.png" << 200 << true << 2;
        QTest::newRow("a JSON answer") << "type=application/json&status=200" << 200 << false << 2;
        QTest::newRow("a text answer") << "type=text/html&status=200" << 200 << false << 2;
    }
    // Asked twice: a kept answer reaches the service once and comes back from the disk the second time, the same
    // bytes; one that is not kept is asked for again.
    void aPictureAskedAgainComesFromTheDisk() {
        QFETCH(QString, query);
        QFETCH(int, status);
        QFETCH(bool, fromDisk);
        QFETCH(int, asked);
        QTemporaryDir dir;
        ImageCacheSettings settings;
        settings.directory = dir.filePath(QStringLiteral("images"));
        std::unique_ptr<QNetworkAccessManager> manager(createImageNetworkAccessManager(settings, nullptr));
        const QString url = m_server->baseUrl() + QStringLiteral("/test/answer?") + query;

        const Fetched first = fetch(*manager, url);
        QCOMPARE(first.status, status);
        QVERIFY(!first.fromCache);
        const Fetched second = fetch(*manager, url);
        QCOMPARE(second.status, status);
        QCOMPARE(second.fromCache, fromDisk);
        QCOMPARE(second.body, first.body);
        QCOMPARE(m_server->requestLog().matching("GET", QStringLiteral("/test/answer")).size(), asked);
    }

    // A picture sent without a lifetime is kept fresh for the settings' time, a day by default.
    void aPictureWithoutALifetimeIsFreshForTheSettingsTime() {
        QTemporaryDir dir;
        ImageCacheSettings settings;
        settings.directory = dir.filePath(QStringLiteral("images"));
        QCOMPARE(settings.freshFor, std::chrono::seconds(std::chrono::hours(24)));
        const QString url = m_server->baseUrl() + QStringLiteral("/test/answer?type=image/png&status=200");
        std::unique_ptr<QNetworkAccessManager> manager(createImageNetworkAccessManager(settings, nullptr));
        const QDateTime asked = QDateTime::currentDateTimeUtc();
        QCOMPARE(fetch(*manager, url).status, 200);
        const QDateTime expires = manager->cache()->metaData(QUrl(url)).expirationDate();
        QVERIFY2(qAbs(asked.secsTo(expires) - 24 * 3600) < 300, qPrintable(expires.toString(Qt::ISODate)));
    }

    // A manager made later over the same folder (another of the engine's threads, the next run) finds what an
    // earlier one kept; one without a folder keeps nothing.
    void theFolderIsSharedAndOptional() {
        QTemporaryDir dir;
        ImageCacheSettings settings;
        settings.directory = dir.filePath(QStringLiteral("images"));
        const QString url = m_server->baseUrl() + QStringLiteral("/standin/images/cover.png?w=64&h=64");
        {
            std::unique_ptr<QNetworkAccessManager> manager(createImageNetworkAccessManager(settings, nullptr));
            QVERIFY(!fetch(*manager, url).fromCache);
        }
        std::unique_ptr<QNetworkAccessManager> next(createImageNetworkAccessManager(settings, nullptr));
        QVERIFY(fetch(*next, url).fromCache);
        QCOMPARE(m_server->requestLog().matching("GET", QStringLiteral("/standin/images/cover.png")).size(), 1);

        std::unique_ptr<QNetworkAccessManager> none(createImageNetworkAccessManager(ImageCacheSettings{}, nullptr));
        QVERIFY(!none->cache());
        QVERIFY(!fetch(*none, url).fromCache);
        QVERIFY(!fetch(*none, url).fromCache);
        QCOMPARE(m_server->requestLog().matching("GET", QStringLiteral("/standin/images/cover.png")).size(), 3);
    }

    // The app's own: "images" in its cache location, capped at 100 MB; the manager's cache takes both.
    void theAppKeepsItsPicturesInItsCacheLocation() {
        Scope scope;
        const ImageCacheSettings settings = scope.read(imageCacheSettingsProvider);
        QCOMPARE(
            settings.directory,
            QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)).filePath(QStringLiteral("images")));
        QCOMPARE(settings.maximumBytes, qint64(100) * 1024 * 1024);

        QTemporaryDir dir;
        ImageCacheSettings mine;
        mine.directory = dir.filePath(QStringLiteral("images"));
        mine.maximumBytes = 5 * 1024 * 1024;
        std::unique_ptr<QNetworkAccessManager> manager(createImageNetworkAccessManager(mine, nullptr));
        auto* cache = dynamic_cast<ImageDiskCache*>(manager->cache());
        QVERIFY(cache);
        QCOMPARE(QDir(cache->cacheDirectory()).absolutePath(), QDir(mine.directory).absolutePath());
        QCOMPARE(cache->maximumCacheSize(), mine.maximumBytes);
    }
};

MZ_TEST(ImageDiskCacheTest)
#include "ImageDiskCacheTest.moc"
