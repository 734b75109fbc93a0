/*
 * Checks the text shown for counts, dates and times, and the parsing that comes before it. The
 * time rows go through parseServiceTime and then both formatters, so one row covers reading the
 * written form, moving it to local time and printing it. The expected values assume a local zone
 * eight hours ahead of UTC, held for the whole run.
 */
#include "support/FixedTimeZone.h"
#include "support/TestSupport.h"

#include "core/text/DisplayFormat.h"

#include <QTest>

#include <optional>

using namespace mz;

// One way for every count, one for every day and one for every moment, in local time (the test's zone is fixed).
class DisplayFormatTest : public QObject {
    Q_OBJECT

    std::optional<test::FixedTimeZone> m_zone;

private slots:
    // The optional lets the zone start before the first case and end after the last. Without it
    // the expected local times would vary with the machine.
    void initTestCase() { m_zone.emplace(); }
    void cleanupTestCase() { m_zone.reset(); }

    void counts_data() {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("text");
        // The cast matters: a plain literal would be stored as int, which does not match the
        // qint64 column.
        QTest::newRow("zero") << qint64(0) << "0";
        QTest::newRow("below a thousand") << qint64(999) << "999";
        QTest::newRow("a thousand") << qint64(1000) << "1K";
        QTest::newRow("one decimal") << qint64(137919) << "137.9K";
        QTest::newRow("a million") << qint64(1000000) << "1M";
        // 2450000 is 2.45 million and prints as 2.5M, so the last digit is rounded, not cut.
        QTest::newRow("millions") << qint64(2450000) << "2.5M";
    }
    void counts() {
        QFETCH(qint64, count);
        QFETCH(QString, text);
        QCOMPARE(formatCount(count), text);
    }

    void times_data() {
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("dateTime");
        // A time without a zone counts as local already. Seconds are cut, not rounded: 19:59:37
        // prints as 19:59.
        QTest::newRow("no zone: as written") << "2026-12-24T19:59:37"
                                             << "2026-12-24"
                                             << "2026-12-24 19:59";
        QTest::newRow("service form") << "2026-12-24 19:59:37"
                                      << "2026-12-24"
                                      << "2026-12-24 19:59";
        QTest::newRow("utc to local") << "2026-12-24T16:30:00Z"
                                      << "2026-12-25"
                                      << "2026-12-25 00:30";
        // 23:30 at -08:00 is 07:30 UTC on the next day and 15:30 local, so the year changes too.
        QTest::newRow("offset to local") << "2025-12-31T23:30:00-08:00"
                                         << "2026-01-01"
                                         << "2026-01-01 15:30";
        QTest::newRow("milliseconds") << "2026-03-05T08:07:06.123+08:00"
                                      << "2026-03-05"
                                      << "2026-03-05 08:07";
        QTest::newRow("date only") << "2024-01-05"
                                   << "2024-01-05"
                                   << "2024-01-05 00:00";
        // An empty date column means that parsing must fail; times() then stops before the
        // formatters.
        QTest::newRow("not a time") << "昨天" << QString() << QString();
    }
    void times() {
        QFETCH(QString, written);
        QFETCH(QString, date);
        QFETCH(QString, dateTime);
        const std::optional<QDateTime> time = parseServiceTime(written);
        QCOMPARE(time.has_value(), !date.isEmpty());
        if (!time)
            return;
        QCOMPARE(formatDate(*time), date);
        QCOMPARE(formatDateTime(*time), dateTime);
    }

    void secondsSinceTheEpochAreLocal() {
        QCOMPARE(formatDateTime(QDateTime::fromSecsSinceEpoch(0, Qt::UTC)), QStringLiteral("1970-01-01 08:00"));
        // 1772730599 is 2026-03-05 17:09:59 UTC; eight hours later it is 01:09:59 on 6 March.
        QCOMPARE(formatDate(QDateTime::fromSecsSinceEpoch(1772730599, Qt::UTC)), QStringLiteral("2026-03-06"));
    }
};

MZ_TEST(DisplayFormatTest)
#include "DisplayFormatTest.moc"
