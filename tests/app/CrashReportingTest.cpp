/*
 * Checks how crash reporting reads its settings and what it does around the app's main function.
 * Settings text becomes a CrashReportConfig, which either leaves reporting off, so the function
 * simply runs, or lets the reporter record an exception before passing it on. The reporter is one
 * instance shared by all tests, and QtTest runs them in the order declared, so the test that
 * expects it disabled stands before the one that calls init().
 */
#include "support/TestSupport.h"

#include "app/CrashReporting.h"
#include "core/result/Exceptions.h"

#include <QTemporaryDir>

using namespace mz;

class CrashReportingTest : public QObject {
    Q_OBJECT
private slots:
    // For refused texts the rate column is only a filler and is not read.
    void sampleRate_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<double>("rate");
        QTest::newRow("empty gives 0.1") << "" << true << 0.1;
        QTest::newRow("blanks give 0.1") << "   " << true << 0.1;
        // Both ends of the range are allowed, so tracing can be switched off fully or applied to
        // everything.
        QTest::newRow("zero") << "0" << true << 0.0;
        QTest::newRow("one") << "1" << true << 1.0;
        QTest::newRow("padded half") << " 0.5 " << true << 0.5;
        QTest::newRow("above one") << "1.5" << false << 0.0;
        QTest::newRow("negative") << "-0.1" << false << 0.0;
        QTest::newRow("word") << "often" << false << 0.0;
        // NaN needs a row of its own: every comparison with it is false, so a check for "below 0
        // or above 1" alone would let it through.
        QTest::newRow("NaN") << "NaN" << false << 0.0;
        QTest::newRow("Infinity") << "Infinity" << false << 0.0;
    }
    void sampleRate() {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QFETCH(double, rate);
        if (accepted) {
            QCOMPARE(CrashReportConfig::fromSettings({}, text).tracesSampleRate, rate);
            return;
        }
        try {
            CrashReportConfig::fromSettings({}, text);
            QFAIL("accepted a bad sample rate");
        } catch (const FormatException& e) {
            // The message has to name the setting and the range, so that whoever set the value can
            // correct it.
            QVERIFY(e.message().contains(QStringLiteral("MZ_TRACE_SAMPLE_RATE")));
            QVERIFY(e.message().contains(QStringLiteral("between 0 and 1")));
        }
    }

    // An endpoint of blanks counts as none. The function still runs, and its result 3 comes back
    // unchanged.
    void blankEndpointRunsDirectly() {
        const auto config = CrashReportConfig::fromSettings(QStringLiteral("   "), {});
        QVERIFY(!config.enabled());
        bool ran = false;
        QCOMPARE(runWithCrashReporting([&] {
                     ran = true;
                     return 3;
                 },
                                       config),
                 3);
        QVERIFY(ran);
        QVERIFY(!CrashReporter::instance().isEnabled());
    }

    void enabledReporterCapturesAndRethrows() {
        QTemporaryDir dir;
        const auto config = CrashReportConfig::fromSettings(QStringLiteral(" https://crash.example/1 "), QStringLiteral("0.2"));
        QCOMPARE(config.dsn, QStringLiteral("https://crash.example/1"));
        CrashReporter::instance().init(config, dir.path());
        // The exception is recorded but not swallowed: the caller still gets the StateError.
        QVERIFY_THROWS_EXCEPTION(StateError, runWithCrashReporting([]() -> int { throw StateError(QStringLiteral("boom")); }, config));
        const auto& reports = CrashReporter::instance().reports();
        // Comes first because last() must not be called on an empty list.
        QVERIFY(!reports.isEmpty());
        QCOMPARE(reports.last().message, QStringLiteral("Bad state: boom"));
        // Each report in memory has one JSON file in the folder given to init().
        QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("*.json")}).size(), reports.size());
    }
};

MZ_TEST(CrashReportingTest)
#include "CrashReportingTest.moc"
