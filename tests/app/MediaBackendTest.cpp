/*
 * Checks which sources the mpv back end agrees to play and how it loads its library. Web addresses
 * need a host, and local files must really lie inside the configured video cache. Loading is
 * explicit: before load() there is no handle to ask for properties, a second load() changes
 * nothing, and a failed one leaves the back end unloaded.
 */
#include "support/TestSupport.h"

#include "app/MpvMediaBackend.h"
#include "core/result/Exceptions.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace mz;

class MediaBackendTest : public QObject {
    Q_OBJECT
private slots:
    // The temporary folders are known only when a row runs, so {cache} and {outside} stand for
    // them until the test puts the real paths in.
    void acceptsOnlyWebAndCachedSources_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("https") << "https://cdn.example/v/1.mp4" << true;
        QTest::newRow("http") << "http://127.0.0.1:8080/v/1.mp4" << true;
        QTest::newRow("upper-case scheme") << "HTTPS://cdn.example/v/1.mp4" << true;
        QTest::newRow("no host") << "https:///v/1.mp4" << false;
        QTest::newRow("ftp") << "ftp://cdn.example/v/1.mp4" << false;
        QTest::newRow("youtube-dl style") << "ytdl://abc" << false;
        QTest::newRow("playlist protocol") << "memory://#EXTM3U" << false;
        QTest::newRow("cached file") << "file:{cache}/clip.mp4" << true;
        QTest::newRow("missing cached file") << "file:{cache}/gone.mp4" << false;
        QTest::newRow("file outside the cache") << "file:{outside}/clip.mp4" << false;
        // The file this path leads to exists, so it has to be refused for where it lies once the
        // dots are resolved. The link in the next row is the same case.
        QTest::newRow("dot-dot out of the cache") << "file:{cache}/../outside/clip.mp4" << false;
        QTest::newRow("link out of the cache") << "file:{cache}/link.mp4" << false;
        QTest::newRow("cache folder itself") << "file:{cache}" << false;
        // The path of the folder cache-x begins with the cache's own path, so comparing plain text
        // prefixes would accept it.
        QTest::newRow("sibling with the cache's prefix") << "file:{cache}-x/clip.mp4" << false;
    }
    void acceptsOnlyWebAndCachedSources() {
        QFETCH(QString, source);
        QFETCH(bool, accepted);
        QTemporaryDir root;
        const QString cache = root.path() + QStringLiteral("/cache");
        const QString outside = root.path() + QStringLiteral("/outside");
        // All three folders get a clip.mp4, so no refusal outside the cache can be explained by an
        // absent file. The files are empty, which shows that acceptance does not depend on their
        // content.
        for (const QString& folder : {cache, outside, cache + QStringLiteral("-x")}) {
            QVERIFY(QDir().mkpath(folder));
            QFile clip(folder + QStringLiteral("/clip.mp4"));
            QVERIFY(clip.open(QIODevice::WriteOnly));
        }
        QVERIFY(QFile::link(outside + QStringLiteral("/clip.mp4"), cache + QStringLiteral("/link.mp4")));
        MpvMediaBackend::Options options;
        options.videoCacheDirectory = cache;
        const MpvMediaBackend backend(options);
        source.replace(QStringLiteral("{cache}"), cache).replace(QStringLiteral("{outside}"), outside);
        QCOMPARE(backend.acceptsSource(QUrl(source)), accepted);
    }

    // Without a cache folder, even an existing local file is refused, while web addresses still
    // work.
    void noCacheFolderAcceptsNoFile() {
        QTemporaryDir root;
        QFile clip(root.path() + QStringLiteral("/clip.mp4"));
        QVERIFY(clip.open(QIODevice::WriteOnly));
        const MpvMediaBackend backend;
        QVERIFY(!backend.acceptsSource(QUrl::fromLocalFile(clip.fileName())));
        QVERIFY(backend.acceptsSource(QUrl(QStringLiteral("https://cdn.example/1.mp4"))));
    }

    void loadsAHardenedHandleOnce() {
        MpvMediaBackend backend;
        QVERIFY(!backend.isLoaded());
        // No value at all, as opposed to an empty one, while there is no handle.
        QCOMPARE(backend.property("ytdl"), std::optional<QString>());
        backend.load();
        backend.load();
        QVERIFY(backend.isLoaded());
        // Reads every option back from the loaded handle, which shows that the player took the
        // values and was not merely given them.
        for (const auto& [name, value] : MpvMediaBackend::hardenedOptions())
            QCOMPARE(backend.property(name.constData()), std::optional<QString>(QString::fromLatin1(value)));
    }

    void aMissingLibraryFailsEveryTime() {
        MpvMediaBackend::Options options;
        options.library = QStringLiteral("libmpv-that-is-not-there.so.9");
        MpvMediaBackend backend(options);
        // Tries twice because the first failure must not be remembered as a finished load: the
        // second call has to throw as well.
        for (int attempt = 0; attempt < 2; ++attempt) {
            // One call covers one message, so it is repeated for each attempt. The test also fails
            // if the warning does not appear.
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("failed to load")));
            try {
                backend.load();
                QFAIL("a missing library loaded");
            } catch (const StateError& e) {
                QVERIFY(e.message().startsWith(QStringLiteral("The media player back end could not be loaded: ")));
                QVERIFY(e.message().contains(QStringLiteral("libmpv-that-is-not-there")));
            }
            QVERIFY(!backend.isLoaded());
        }
    }
};

MZ_TEST(MediaBackendTest)
#include "MediaBackendTest.moc"
