#include "support/TestSupport.h"

#include "core/result/Diagnostics.h"

#include "app/Startup.h"
#include "core/result/Exceptions.h"
#include "core/storage/InMemorySecureStorageBackend.h"
#include "core/storage/KeyValueStore.h"
#include "core/storage/SecureStorage.h"

#include <QTemporaryDir>

using namespace mz;

namespace {
struct Recorder {
    QStringList steps;
    QStringList removals;
};

StartupEnvironment environmentFor(Recorder* recorder, const QString& kvDir, QString refuseKey = {}) {
    StartupEnvironment env;
    env.keyValueDirectory = kvDir;
    env.initUiBinding = [recorder] { recorder->steps << "ui"; };
    env.initDesktopWindow = [recorder]() -> QCoro::Task<> {
        recorder->steps << "window";
        co_return;
    };
    env.installErrorView = [recorder] { recorder->steps << "error-view"; };
    env.makeSecureStorage = [recorder, refuseKey](std::shared_ptr<KeyValueStore>, const AppPlatformCapabilities&) {
        recorder->steps << "secure-storage";
        return std::make_shared<SecureStorage>(std::make_shared<InMemorySecureStorageBackend>(),
                                               [recorder, refuseKey](const QString& key) {
                                                   recorder->removals << key;
                                                   return key != refuseKey;
                                               });
    };
    return env;
}
} // namespace

class StartupTest : public QObject {
    Q_OBJECT
private slots:
    void eachPlatformServiceRegistersInItsOwnGuard() {
        QStringList lines;
        auto previous = diagnostics::setSink([&lines](const QString& line) { lines << line; });
        QStringList ran;
        const QStringList failed = registerPlatformServices({
            {QStringLiteral("file picking"), [&ran] { ran << "file picking"; }},
            {QStringLiteral("secure store"), [] { throw StateError(QStringLiteral("no keychain")); }},
            {QStringLiteral("opening URLs"), [&ran] { ran << "opening URLs"; }},
        });
        diagnostics::setSink(previous);
        QCOMPARE(ran, (QStringList{"file picking", "opening URLs"}));
        QCOMPARE(failed, QStringList{"secure store"});
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines.first().contains("secure store"));
        QVERIFY(lines.first().contains("no keychain"));
    }

    void badSampleRateStopsBeforeTheUi_data() {
        QTest::addColumn<QString>("rate");
        QTest::newRow("1.5") << "1.5";
        QTest::newRow("-0.1") << "-0.1";
        QTest::newRow("word") << "sometimes";
        QTest::newRow("NaN") << "NaN";
    }
    void badSampleRateStopsBeforeTheUi() {
        QFETCH(QString, rate);
        QTemporaryDir dir;
        Recorder recorder;
        auto env = environmentFor(&recorder, dir.path());
        env.traceSampleRate = rate;
        QVERIFY_THROWS_EXCEPTION(FormatException, test::await(runStartupSteps(env)));
        QVERIFY(recorder.steps.isEmpty());
    }

    void stepsRunInOrder() {
        QTemporaryDir dir;
        Recorder recorder;
        const auto state = test::await(runStartupSteps(environmentFor(&recorder, dir.path())));
        QCOMPARE(recorder.steps, (QStringList{"ui", "secure-storage", "window", "error-view"}));
        QCOMPARE(recorder.removals, (QStringList{"auth_session", "access_token", "refresh_token"}));
        QCOMPARE(state.crashReport.tracesSampleRate, 0.1);
        QVERIFY(state.keyValueStore);
        QVERIFY(mediaBackendInitialised());
    }

    void refusedLegacyRemovalStops() {
        QTemporaryDir dir;
        Recorder recorder;
        try {
            test::await(runStartupSteps(environmentFor(&recorder, dir.path(), QStringLiteral("auth_session"))));
            QFAIL("start-up went on after a refused removal");
        } catch (const StateError& e) {
            QCOMPARE(e.message(), QStringLiteral("Failed to remove legacy plaintext value for auth_session"));
        }
        QCOMPARE(recorder.removals, QStringList{"auth_session"});
        QVERIFY(!recorder.steps.contains("window"));
    }

    void noWindowOffDesktop() {
        QTemporaryDir dir;
        Recorder recorder;
        auto env = environmentFor(&recorder, dir.path());
        env.platform = kDefaultPlatformCapabilities;
        test::await(runStartupSteps(env));
        QVERIFY(!recorder.steps.contains("window"));
    }
};

MZ_TEST(StartupTest)
#include "StartupTest.moc"
