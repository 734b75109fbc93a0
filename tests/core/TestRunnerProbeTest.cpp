// The test runner itself: an exception that leaves a test function (a fixture's time-out) fails that function and
// the class goes on with the functions after it. The throw is planted only for the CTest entry that checks it
// (MZ_TEST_RUNNER_PROBE=throw); otherwise every function passes.
#include "support/TestSupport.h"

#include <stdexcept>

class TestRunnerProbeTest : public QObject {
    Q_OBJECT

private slots:
    void before() { QVERIFY(true); }
    void throws() {
        if (qEnvironmentVariable("MZ_TEST_RUNNER_PROBE") == QLatin1String("throw"))
            throw mz::test::TaskTimeout("planted time-out");
    }
    void after_data() {
        QTest::addColumn<int>("row");
        QTest::newRow("one") << 1;
    }
    void after() {
        QFETCH(int, row);
        QCOMPARE(row, 1);
    }
};

MZ_TEST(TestRunnerProbeTest)
#include "TestRunnerProbeTest.moc"
