/*
 * Each test here is a pair: the slot ending in _data fills a table, and Qt Test runs its partner
 * once per row, reading the columns back with QFETCH by the same names and types. The largest pair
 * builds real folders on disk and sends one URL through videoSourceFor and then through the
 * controller factory, so both must agree on what is refused. The smaller pairs check the
 * environment's policy, which URLs may be cached, and how a URL is shortened for the log.
 */
#include "support/TestSupport.h"

#include "features/workbench/widgets/video/DefaultVideoControllerFactory.h"
#include "features/workbench/widgets/video/MpvMediaBackend.h"
#include "features/workbench/widgets/video/VideoCache.h"
#include "features/workbench/widgets/video/VideoSources.h"

#include "core/result/Exceptions.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace mz;

class VideoSourcesTest : public QObject {
    Q_OBJECT
private slots:
    // What reaches the player: https, http only in the dev build, and the cache's own files; nothing else.
    void onlyWebAndCachedFilesArePlayed_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowHttp");
        QTest::addColumn<QString>("expected"); // "network", "file" or "refused"
        // The rows are built before the test's temporary folder exists, so paths carry the markers
        // {cache} and {outside} until the test fills them in. The test body derives the same file
        // name from the same URL; if the two URLs differed, the cached rows would name a file that
        // is never written.
        const QString hash = VideoCache::fileNameFor(QStringLiteral("https://cdn.example/a.mp4"));
        QTest::newRow("https") << "https://cdn.example/v/1.mp4?sig=x" << false << "network";
        QTest::newRow("https with spaces") << "  https://cdn.example/v/1.mp4 " << false << "network";
        QTest::newRow("upper-case scheme") << "HTTPS://cdn.example/v/1.mp4" << false << "network";
        // This row and the next use the same URL and differ only in allowHttp, so the flag alone
        // decides the outcome.
        QTest::newRow("http in the dev build") << "http://127.0.0.1:8080/v/1.mp4" << true << "network";
        QTest::newRow("http elsewhere") << "http://127.0.0.1:8080/v/1.mp4" << false << "refused";
        QTest::newRow("https without host") << "https:///v/1.mp4" << false << "refused";
        QTest::newRow("https with user") << "https://u:p@cdn.example/v/1.mp4" << false << "refused";
        // The refused schemes from here to the empty text run with allowHttp on, so their refusal
        // can't be put down to the plain http switch.
        QTest::newRow("data") << "data:video/mp4;base64,AAAA" << true << "refused";
        QTest::newRow("blob") << "blob:https://cdn.example/1234" << true << "refused";
        QTest::newRow("av protocol") << "av://lavfi:testsrc" << true << "refused";
        QTest::newRow("ytdl") << "ytdl://abc" << true << "refused";
        QTest::newRow("memory playlist") << "memory://#EXTM3U" << true << "refused";
        QTest::newRow("lavf prefix") << "lavf://file:/etc/passwd" << true << "refused";
        QTest::newRow("ftp") << "ftp://cdn.example/1.mp4" << true << "refused";
        QTest::newRow("empty") << "  " << true << "refused";
        QTest::newRow("cached file path") << "{cache}/" + hash << false << "file";
        QTest::newRow("cached file URL") << "file://{cache}/" + hash << false << "file";
        // The test never creates a file with this name, so being inside the cache folder is not
        // enough: the file has to exist.
        QTest::newRow("cached name missing")
            << "{cache}/" + QString(64, QLatin1Char('0')) + ".mp4" << false << "refused";
        // Here the file does exist, because the test writes clip.mp4 into the cache as well. The
        // refusal therefore depends on the name, not on a missing file.
        QTest::newRow("other name in the cache") << "{cache}/clip.mp4" << false << "refused";
        QTest::newRow("file outside the cache") << "{outside}/" + hash << false << "refused";
        QTest::newRow("bare relative path") << "clip.mp4" << true << "refused";
        // Once resolved, this path reaches an existing file with an accepted name, but in the
        // outside folder.
        QTest::newRow("dot-dot out of the cache") << "{cache}/../outside/" + hash << false << "refused";
        // This one resolves to the very file that the "cached file path" row accepts, yet it is
        // refused: a path with dot-dot is turned down even when it ends in the right place.
        QTest::newRow("dot-dot back into the cache") << "{cache}/../cache/" + hash << false << "refused";
        // The link has a name that fileNameFor produces and sits directly in the cache, but its
        // target is in the outside folder. Checking only name and parent folder would let it
        // through.
        QTest::newRow("link in the cache")
            << "{cache}/" + VideoCache::fileNameFor(QStringLiteral("link")) << false << "refused";
        QTest::newRow("cache folder itself") << "{cache}" << false << "refused";
        // The sibling's path begins with the whole cache path, so a plain text prefix comparison
        // without the separator would accept it.
        QTest::newRow("sibling with the cache's prefix") << "{cache}-x/" + hash << false << "refused";
    }
    void onlyWebAndCachedFilesArePlayed() {
        QFETCH(QString, url);
        QFETCH(bool, allowHttp);
        QFETCH(QString, expected);
        QTemporaryDir root;
        const QString cache = root.path() + QStringLiteral("/cache");
        const QString outside = root.path() + QStringLiteral("/outside");
        const QString hash = VideoCache::fileNameFor(QStringLiteral("https://cdn.example/a.mp4"));
        // All three folders get the same two files, so a refused path differs from an accepted one
        // by its place or name and not by whether the file is there.
        for (const QString& folder : {cache, outside, cache + QStringLiteral("-x")}) {
            QVERIFY(QDir().mkpath(folder));
            for (const QString& name : {hash, QStringLiteral("clip.mp4")}) {
                QFile clip(folder + QLatin1Char('/') + name);
                QVERIFY(clip.open(QIODevice::WriteOnly));
                clip.write("x");
            }
        }
        // QFile::link takes the target first and the link's own path second.
        QVERIFY(QFile::link(outside + QLatin1Char('/') + hash,
                            cache + QLatin1Char('/') + VideoCache::fileNameFor(QStringLiteral("link"))));
        url.replace(QStringLiteral("{cache}"), cache).replace(QStringLiteral("{outside}"), outside);
        VideoSourcePolicy policy;
        policy.allowHttp = allowHttp;
        policy.cacheDirectory = cache;
        const auto source = videoSourceFor(url, policy);
        // The empty result is tested first, since source may be dereferenced only when it holds a
        // value.
        const QString kind = !source                                   ? QStringLiteral("refused")
                             : source->kind == VideoSource::Kind::file ? QStringLiteral("file")
                                                                       : QStringLiteral("network");
        QCOMPARE(kind, expected);
        // The temporary folder may itself be reached through a link, so the expected path starts
        // from the canonical form of the cache folder rather than from the text put into the URL.
        if (source && source->kind == VideoSource::Kind::file)
            QCOMPARE(source->path, QFileInfo(cache).canonicalFilePath() + QLatin1Char('/') + hash);

        // The factory turns a refusal into a load failure, before anything of libmpv runs.
        MpvMediaBackend::Options options;
        options.library = QStringLiteral("libmpv-not-needed.so");
        DefaultVideoControllerFactory factory(std::make_shared<MpvMediaBackend>(options), policy);
        // Accepted rows must yield a controller even with the library name above, so creating one
        // can't depend on that library being loaded.
        if (expected == QLatin1String("refused")) {
            QVERIFY_THROWS_EXCEPTION(ArgumentError, factory.create(url));
        } else {
            QVERIFY(factory.create(url));
        }
    }

    // Plain http is opened only by the dev build.
    void httpOnlyInTheDevBuild_data() {
        QTest::addColumn<QString>("env");
        QTest::addColumn<bool>("http");
        QTest::newRow("dev") << "dev" << true;
        QTest::newRow("stage") << "stage" << false;
        QTest::newRow("prod") << "prod" << false;
        QTest::newRow("unknown") << "" << false;
    }
    void httpOnlyInTheDevBuild() {
        QFETCH(QString, env);
        QFETCH(bool, http);
        // The folder need not exist, because both URLs checked below are network sources.
        const VideoSourcePolicy policy = videoSourcePolicyFor(env, QStringLiteral("/cache"));
        QCOMPARE(policy.cacheDirectory, QStringLiteral("/cache"));
        QCOMPARE(videoSourceFor(QStringLiteral("http://cdn.example/1.mp4"), policy).has_value(), http);
        QVERIFY(videoSourceFor(QStringLiteral("https://cdn.example/1.mp4"), policy).has_value());
    }

    void cacheableUrls_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("cacheable");
        QTest::newRow("https") << "https://cdn.example/1.mp4" << true;
        QTest::newRow("http") << " http://127.0.0.1:1/1.mp4 " << true;
        QTest::newRow(".test host") << "https://media.example.test/1.mp4" << false;
        QTest::newRow(".TEST host") << "https://MEDIA.EXAMPLE.TEST/1.mp4" << false;
        // The host "a.b" has three characters, fewer than the five of ".test", so the suffix check
        // must cope with a host shorter than the suffix.
        QTest::newRow("short host") << "https://a.b/1.mp4" << true;
        QTest::newRow("data") << "data:video/mp4;base64,AAAA" << false;
        QTest::newRow("blob") << "blob:https://cdn.example/1" << false;
        QTest::newRow("path") << "/tmp/1.mp4" << false;
    }
    void cacheableUrls() {
        QFETCH(QString, url);
        QFETCH(bool, cacheable);
        QCOMPARE(isCacheableVideoUrl(url), cacheable);
    }

    void urlsAreLoggedWithoutTheirQuery_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("logged");
        const QString base = QStringLiteral("https://cdn.example/");
        QTest::newRow("query and fragment") << base + "v/1.mp4?token=secret#t=1" << base + "v/1.mp4";
        QTest::newRow("user") << "https://me:pw@cdn.example/1.mp4"
                              << "https://cdn.example/1.mp4";
        QTest::newRow("path query") << "/tmp/x.mp4?k=v"
                                    << "/tmp/x.mp4";
        // The base has 20 characters, so 76 letters are added to reach exactly 96, the longest
        // text logged uncut. One more character gives the first 96 followed by three dots.
        const QString at96 = base + QString(96 - base.size(), QLatin1Char('a'));
        QTest::newRow("96 characters") << at96 << at96;
        QTest::newRow("97 characters") << at96 + "b" << at96 + "...";
        // The whole text has 96 + 45 = 141 characters, but the query is removed before the length
        // is measured, so no dots are added.
        QTest::newRow("long with query") << at96 + "?sig=" + QString(40, QLatin1Char('s')) << at96;
        // Texts that are not URLs lose the same parts.
        QTest::newRow("bad host with user and query") << "https://me:pw@bad host/1.mp4?sig=x"
                                                      << "https://bad host/1.mp4";
        QTest::newRow("bad host with fragment") << "https://bad host/1.mp4#sig=x"
                                                << "https://bad host/1.mp4";
        QTest::newRow("path fragment") << "/tmp/x.mp4#t=1"
                                       << "/tmp/x.mp4";
    }
    void urlsAreLoggedWithoutTheirQuery() {
        QFETCH(QString, text);
        QFETCH(QString, logged);
        QCOMPARE(shortenUrlForLog(text), logged);
    }
};

MZ_TEST(VideoSourcesTest)
#include "VideoSourcesTest.moc"
