/*
 * Checks the back end that loads the mpv library at run time: its handles must carry the fixed
 * hardened options, and a load that fails must be reported on each attempt. The first test needs
 * an mpv library that can be loaded on the machine, while the second names one that is not there.
 */
#include "support/TestSupport.h"

#include "features/workbench/widgets/video/MpvMediaBackend.h"

#include "core/result/Exceptions.h"

#include <QRegularExpression>

using namespace mz;

class MediaBackendTest : public QObject {
    Q_OBJECT
private slots:
    void everyHandleIsHardened() {
        MpvMediaBackend backend;
        QVERIFY(!backend.isLoaded());
        backend.load();
        // Calling load() again on a loaded back end must change nothing.
        backend.load();
        QVERIFY(backend.isLoaded());
        const auto first = backend.createHandle();
        // An option given by the caller comes on top of the hardened ones; the loop below checks
        // that this handle has them too.
        const auto second = backend.createHandle({{"pause", "yes"}});
        QVERIFY(first->raw() != second->raw());
        for (const auto& handle : {first.get(), second.get()}) {
            for (const auto& [name, value] : MpvMediaBackend::hardenedOptions()) {
                // mpv prints key-value lists without the brackets that keep their commas together.
                const QString expected = QString::fromLatin1(value).remove(QLatin1Char('[')).remove(QLatin1Char(']'));
                // Reads the value back from the handle, which shows what mpv really took over and
                // not just what it was given.
                QCOMPARE(handle->property(name.constData()), std::optional<QString>(expected));
            }
        }
        QCOMPARE(second->property("pause"), std::optional<QString>(QStringLiteral("yes")));
        // What no handle may go without, named here rather than read back from the list.
        const QList<std::pair<const char*, QString>> required{
            {"config", QStringLiteral("no")},
            {"load-scripts", QStringLiteral("no")},
            {"ytdl", QStringLiteral("no")},
            {"input-default-bindings", QStringLiteral("no")},
            {"access-references", QStringLiteral("no")},
            {"demuxer-lavf-o", QStringLiteral("protocol_whitelist=file,http,https,tcp,tls")},
            {"stream-lavf-o", QStringLiteral("protocol_whitelist=file,http,https,tcp,tls")},
        };
        for (const auto& [name, value] : required)
            QCOMPARE(first->property(name), std::optional<QString>(value));
    }

    void aMissingLibraryFailsEveryTime() {
        MpvMediaBackend::Options options;
        options.library = QStringLiteral("libmpv-that-is-not-there.so.9");
        MpvMediaBackend backend(options);
        // Round 0 calls load(); round 1 goes straight to createHandle(), which has to try the load
        // itself and fail the same way.
        for (int attempt = 0; attempt < 2; ++attempt) {
            // One call covers one message, so it is repeated per round; the test also fails if the
            // warning does not come.
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("failed to load")));
            try {
                if (attempt == 0)
                    backend.load();
                else
                    backend.createHandle();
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
