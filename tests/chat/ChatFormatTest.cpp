/*
 * Checks the chat's clock-time and duration formatters from tables: each slot ending in _data
 * fills rows, and Qt Test runs the slot of the same name once per row. The chat-time rows depend
 * on a fixed local zone eight hours ahead of UTC, which is set up before the first row and
 * released after the last.
 */
#include "support/FixedTimeZone.h"
#include "support/TestSupport.h"

#include "features/support/ui/FormatChatTime.h"

#include "core/text/FormatDurationMmSs.h"

#include <optional>

using namespace mz;

class ChatFormatTest : public QObject {
    Q_OBJECT

    std::optional<test::FixedTimeZone> m_zone;

private slots:
    // Holding the zone for the whole class keeps the zoned rows independent of the machine's own
    // zone.
    void initTestCase() { m_zone.emplace(); }
    void cleanupTestCase() { m_zone.reset(); }

    void chatTimes_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("local") << "2024-05-01T14:03:09.000"
                               << "14:03";
        QTest::newRow("leading zeros") << "2024-05-01T09:05:00"
                                       << "09:05";
        QTest::newRow("space") << "2024-05-01 23:59:59"
                               << "23:59";
        QTest::newRow("zoned is shown in local time") << "2024-05-01T06:03:09Z"
                                                      << "14:03";
        // 08:03 at two hours ahead is 06:03 UTC, which is 14:03 local.
        QTest::newRow("offset") << "2024-05-01T08:03:09+02:00"
                                << "14:03";
        QTest::newRow("no date-time") << "昨天"
                                      << "";
        QTest::newRow("empty") << ""
                               << "";
    }
    void chatTimes() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(formatChatTime(text), expected);
    }

    void durations_data() {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("expected");
        // A negative count is shown as zero, not with a sign.
        QTest::newRow("negative") << qint64(-3) << "00:00";
        QTest::newRow("zero") << qint64(0) << "00:00";
        QTest::newRow("59") << qint64(59) << "00:59";
        QTest::newRow("61") << qint64(61) << "01:01";
        QTest::newRow("75") << qint64(75) << "01:15";
        // Minutes do not roll over into hours: 3600 / 60 gives 60, and 6000 gives three digits.
        QTest::newRow("3600") << qint64(3600) << "60:00";
        QTest::newRow("6000") << qint64(6000) << "100:00";
    }
    void durations() {
        QFETCH(qint64, seconds);
        QFETCH(QString, expected);
        QCOMPARE(formatDurationMmSs(seconds), expected);
    }
};

MZ_TEST(ChatFormatTest)
#include "ChatFormatTest.moc"
