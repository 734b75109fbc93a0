/*
 * Pins down how build settings become an environment configuration and how capability gates answer
 * for a given set of flags and platforms. The environment rows feed one slot that splits on the
 * error column: accepted rows compare the loaded config, refused rows compare the exception's
 * message. The gate rows run the standard table through a gate built by hand, while the provider
 * case reads the gate out of a Scope with and without overrides. Each _data function fills the
 * table for the slot it is named after, so column names and types must agree with the QFETCH lines
 * there.
 */
#include "support/TestSupport.h"

#include "core/config/CapabilityGate.h"
#include "core/result/Exceptions.h"

using namespace mz;

namespace {
const QString kHost = QStringLiteral("api.mozhou.app");
const QString kCanonical = QStringLiteral("https://api.mozhou.app");
} // namespace

class ConfigTest : public QObject {
    Q_OBJECT
private slots:
    void environment_data() {
        QTest::addColumn<QString>("env");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("ws");
        QTest::addColumn<QString>("error"); // empty: accepted
        QTest::addColumn<QString>("expectedUrl");
        QTest::addColumn<QString>("expectedWs");
        const QString absolute = QStringLiteral("Expected an absolute HTTP(S) URL");
        const QString prodUrl = QStringLiteral("prod requires API_BASE_URL");
        QTest::newRow("dev empty gives canonical") << "dev" << "" << "" << "" << kCanonical << kHost;
        QTest::newRow("dev blanks give canonical") << "dev" << "   " << "" << "" << kCanonical << kHost;
        QTest::newRow("dev loopback") << "dev" << "http://127.0.0.1:18480" << "" << "" << "http://127.0.0.1:18480"
                                      << "127.0.0.1";
        QTest::newRow("dev padded url") << "dev" << "  http://localhost:8080  " << "" << ""
                                        << "http://localhost:8080" << "localhost";
        QTest::newRow("stage empty fails") << "stage" << "" << "" << "stage requires API_BASE_URL" << "" << "";
        QTest::newRow("stage local http port") << "stage" << "http://localhost:9000" << "" << ""
                                               << "http://localhost:9000" << "localhost";
        // Padding around the WebSocket host is trimmed, and in stage it may differ from the API
        // host.
        QTest::newRow("stage own ws host") << "stage" << "http://localhost:9000" << " ws.local " << ""
                                           << "http://localhost:9000" << "ws.local";
        QTest::newRow("prod canonical") << "prod" << kCanonical << "" << "" << kCanonical << kHost;
        // A lone trailing slash passes and is removed from the result, while the /api row below
        // shows that a real path is refused.
        QTest::newRow("prod trailing slash") << "prod" << kCanonical + "/" << "" << "" << kCanonical << kHost;
        QTest::newRow("prod same ws host") << "prod" << kCanonical << kHost << "" << kCanonical << kHost;
        QTest::newRow("prod empty fails") << "prod" << "" << "" << "prod requires API_BASE_URL to be set" << "" << "";
        QTest::newRow("prod http") << "prod" << "http://api.mozhou.app" << "" << prodUrl << "" << "";
        // Port 443 is the https default, yet spelling it out is refused: prod wants the canonical
        // form, not merely an equivalent address.
        QTest::newRow("prod port 443") << "prod" << "https://api.mozhou.app:443" << "" << prodUrl << "" << "";
        QTest::newRow("prod path") << "prod" << "https://api.mozhou.app/api" << "" << prodUrl << "" << "";
        QTest::newRow("prod query") << "prod" << "https://api.mozhou.app?x=1" << "" << prodUrl << "" << "";
        QTest::newRow("prod fragment") << "prod" << "https://api.mozhou.app#top" << "" << prodUrl << "" << "";
        QTest::newRow("prod user info") << "prod" << "https://me@api.mozhou.app" << "" << prodUrl << "" << "";
        QTest::newRow("prod other host") << "prod" << "https://evil.example" << "" << prodUrl << "" << "";
        // The URL here is valid, so the refusal comes from the WebSocket host alone.
        QTest::newRow("prod other ws host") << "prod" << kCanonical << "ws.example"
                                            << "prod WebSocket host must match the canonical API host" << "" << "";
        QTest::newRow("ftp") << "dev" << "ftp://api.mozhou.app" << "" << absolute << "" << "";
        QTest::newRow("bare host") << "dev" << "api.mozhou.app" << "" << absolute << "" << "";
        // Environment names match by exact case and are not trimmed, unlike the URL and the
        // WebSocket host. This row and the next use the canonical URL so that only the name can be
        // at fault.
        QTest::newRow("Prod capitalised") << "Prod" << kCanonical << "" << "Expected dev, stage, or prod" << "" << "";
        QTest::newRow("prod leading space") << " prod" << kCanonical << "" << "Expected dev, stage, or prod" << ""
                                            << "";
    }
    void environment() {
        QFETCH(QString, env);
        QFETCH(QString, url);
        QFETCH(QString, ws);
        QFETCH(QString, error);
        QFETCH(QString, expectedUrl);
        QFETCH(QString, expectedWs);
        const EnvironmentBuildSettings settings{env, url, ws, kHost};
        // An empty error column marks an accepted row, so a row that should be refused must carry
        // some text.
        if (error.isEmpty()) {
            const auto config = loadEnvironmentConfig(settings);
            QCOMPARE(config.apiBaseUrl, expectedUrl);
            QCOMPARE(config.webSocketHost, expectedWs);
            QCOMPARE(config.environment, parseAppEnvironment(env));
            return;
        }
        try {
            loadEnvironmentConfig(settings);
            QFAIL("accepted a configuration it must refuse");
        } catch (const Exception& e) {
            // Only the start of the message is compared, because several prod refusals share the
            // prefix "prod requires API_BASE_URL" and their endings are not pinned here.
            QVERIFY2(e.message().startsWith(error), qPrintable(e.message()));
        }
    }

    // A bad value raises ArgumentError, which names the field and can carry the value, while a
    // required URL that is absent raises StateError. The reported name depends on the entry point:
    // loading the config gives "apiBaseUrl", parsing the environment gives "name".
    void errorTypes() {
        try {
            loadEnvironmentConfig({QStringLiteral("dev"), QStringLiteral("ftp://x"), {}, kHost});
            QFAIL("accepted ftp");
        } catch (const ArgumentError& e) {
            QCOMPARE(e.name(), QStringLiteral("apiBaseUrl"));
            QCOMPARE(e.invalidValue().toString(), QStringLiteral("ftp://x"));
        }
        try {
            parseAppEnvironment(QStringLiteral("Prod"));
            QFAIL("accepted Prod");
        } catch (const ArgumentError& e) {
            QCOMPARE(e.name(), QStringLiteral("name"));
        }
        QVERIFY_THROWS_EXCEPTION(StateError, loadEnvironmentConfig({QStringLiteral("stage"), {}, {}, kHost}));
        QCOMPARE(toString(AppEnvironment::stage), QStringLiteral("AppEnvironment.stage"));
    }

    void buildDefaults() {
        // The default build talks to the stand-in on loopback.
        const auto config = loadEnvironmentConfig();
        // Holds only for a build configured as dev. The URL is checked just for being set, since
        // its value depends on the build.
        QCOMPARE(config.environment, AppEnvironment::dev);
        QVERIFY(!config.apiBaseUrl.isEmpty());
    }

    void gate_data() {
        QTest::addColumn<int>("capability");
        QTest::addColumn<bool>("commercial");
        QTest::addColumn<bool>("mvMaker");
        QTest::addColumn<bool>("isDesktop");
        QTest::addColumn<bool>("isMobile");
        QTest::addColumn<bool>("open");
        // The ids are cast to int because the column is declared as int and Qt needs the streamed
        // type to match it; gate() casts them back.
        const int assets = int(AppCapabilityId::assetLibrary), workbench = int(AppCapabilityId::workbench),
                  source = int(AppCapabilityId::inspirationSource), fork = int(AppCapabilityId::inspirationFork);
        // The workbench follows the mvMaker flag: it is closed here although commercial and both
        // platforms are true, and the next row opens it with mvMaker on.
        QTest::newRow("workbench off everywhere") << workbench << true << false << true << true << false;
        QTest::newRow("workbench on") << workbench << true << true << true << false << true;
        QTest::newRow("asset library stays open") << assets << false << false << false << false << true;
        QTest::newRow("source off") << source << false << true << true << false << false;
        QTest::newRow("fork off") << fork << false << true << true << false << false;
        // The source needs the commercial flag but no platform, while a fork also needs desktop or
        // mobile. That is why the last row is closed with both flags on.
        QTest::newRow("source on, no platform") << source << true << true << false << false << true;
        QTest::newRow("fork on desktop") << fork << true << true << true << false << true;
        QTest::newRow("fork on mobile") << fork << true << true << false << true << true;
        QTest::newRow("fork on neither") << fork << true << true << false << false << false;
    }
    void gate() {
        QFETCH(int, capability);
        QFETCH(bool, commercial);
        QFETCH(bool, mvMaker);
        QFETCH(bool, isDesktop);
        QFETCH(bool, isMobile);
        QFETCH(bool, open);
        // Both braced values are filled by position. The platform one takes mobile before desktop,
        // the reverse of the row columns, so a swap would still compile and turn the desktop row
        // into a mobile one.
        const AppCapabilityGate gate(CapabilityTable::standard(), FeatureFlags{commercial, mvMaker},
                                     AppPlatformCapabilities{isMobile, isDesktop, false, false});
        QCOMPARE(gate.isEnabled(AppCapabilityId(capability)), open);
    }

    void gateClosedDefaultsAndMissingRows() {
        const AppCapabilityGate closed;
        QVERIFY(!closed.canUseWorkbench());
        // The standard table opens the asset library even with both flags and both platforms
        // false, so a closed answer here shows that a default gate does not carry that table's
        // rows.
        QVERIFY(!closed.isEnabled(AppCapabilityId::assetLibrary));
        CapabilityTable partial = CapabilityTable::standard();
        partial.rows.removeLast();
        QVERIFY(!isCapabilityEnabled(partial, AppCapabilityId::inspirationFork, {}, kDesktopPlatformCapabilities));
        QCOMPARE(toString(AppCapabilityId::inspirationFork), QStringLiteral("AppCapabilityId.inspirationFork"));
    }

    void gateProviders() {
        {
            // Without overrides the workbench stays closed, so forgetting to install them hides it
            // rather than opening it.
            Scope scope;
            QVERIFY(!scope.read(capabilityGateProvider).canUseWorkbench());
            QCOMPARE(scope.read(platformCapabilitiesProvider), kDefaultPlatformCapabilities);
        }
        // Flags and platform are overridden alongside the gate because the checks below need them:
        // mvMaker for the workbench, commercial for the source, and commercial plus a desktop or
        // mobile platform for the fork.
        Scope root({platformCapabilitiesProvider.overrideWithValue(kDesktopPlatformCapabilities),
                    featureFlagsProvider.overrideWithValue(FeatureFlags{true, true}), capabilityGateOverride()});
        const auto gate = root.read(capabilityGateProvider);
        QVERIFY(gate.canUseWorkbench());
        QVERIFY(gate.canUseInspirationSource());
        QVERIFY(gate.canForkInspiration());
    }
};

MZ_TEST(ConfigTest)
#include "ConfigTest.moc"
