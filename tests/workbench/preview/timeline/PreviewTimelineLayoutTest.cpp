// The timeline's geometry: clip widths with their 1 px gaps, the totals, x and time mapped both ways (a boundary
// belongs to the earlier clip, a gap to the next), and the ruler's tick step and ticks.
#include "support/TestSupport.h"

#include "features/workbench/preview/ui/PreviewTimelineLayout.h"

#include <QTest>

using namespace mz;

namespace {

// The durations are stored as given, negative ones included, so the tables test how the layout
// itself treats odd values.
PreviewTimelineLayout layoutOf(QList<qint64> durations, double pxPerSecond) {
    PreviewTimelineLayout layout;
    layout.durations = std::move(durations);
    layout.pxPerSecond = pxPerSecond;
    return layout;
}

} // namespace

// Most tables use two clips of 2000 ms at 50 px/s. The first covers x 0 to 100, the gap 100 to 101
// and the second 101 to 201, with 20 ms to a pixel. The expected values follow from these numbers.
class PreviewTimelineLayoutTest : public QObject {
    Q_OBJECT

private slots:
    // The width is the sum of the clips' widths plus 1 px between neighbours, so n clips have n -
    // 1 gaps and an empty list has none.
    void totals_data() {
        QTest::addColumn<QList<qint64>>("durations");
        QTest::addColumn<double>("pxPerSecond");
        QTest::addColumn<double>("totalWidth");
        QTest::addColumn<qint64>("totalDurationMs");
        QTest::newRow("no clips") << QList<qint64>{} << 50.0 << 0.0 << qint64(0);
        QTest::newRow("one clip, no gap") << QList<qint64>{3000} << 50.0 << 150.0 << qint64(3000);
        QTest::newRow("two clips, one gap") << QList<qint64>{2000, 2000} << 50.0 << 201.0 << qint64(4000);
        // 15 + 5 + 10 px for the clips and 2 px for the gaps.
        QTest::newRow("three clips at 10") << QList<qint64>{1500, 500, 1000} << 10.0 << 32.0 << qint64(3000);
        // A negative duration is a clip of no width and no time; its gaps stay.
        QTest::newRow("negative duration") << QList<qint64>{2000, -500, 2000} << 50.0 << 202.0 << qint64(4000);
        // Without zoom the clips have no width, but the gap between them keeps its 1 px. The
        // duration does not depend on the zoom.
        QTest::newRow("zero zoom") << QList<qint64>{2000, 2000} << 0.0 << 1.0 << qint64(4000);
        // A negative zoom counts as zero; otherwise the width would be -10.
        QTest::newRow("negative zoom") << QList<qint64>{2000} << -5.0 << 0.0 << qint64(2000);
    }
    void totals() {
        QFETCH(QList<qint64>, durations);
        QFETCH(double, pxPerSecond);
        QFETCH(double, totalWidth);
        QFETCH(qint64, totalDurationMs);
        const PreviewTimelineLayout layout = layoutOf(durations, pxPerSecond);
        QCOMPARE(layout.totalWidth(), totalWidth);
        QCOMPARE(layout.totalDurationMs(), totalDurationMs);
    }

    // Time stands still across a gap: every x from 100 to 101 gives 2000 ms. Outside the clips the
    // result is clamped to 0 or to the total duration.
    void timeAtX_data() {
        QTest::addColumn<QList<qint64>>("durations");
        QTest::addColumn<double>("x");
        QTest::addColumn<qint64>("timeMs");
        const QList<qint64> two{2000, 2000};
        QTest::newRow("start") << two << 0.0 << qint64(0);
        QTest::newRow("inside the first") << two << 25.0 << qint64(500);
        QTest::newRow("end of the first") << two << 100.0 << qint64(2000);
        QTest::newRow("in the gap") << two << 100.5 << qint64(2000);
        QTest::newRow("end of the gap") << two << 101.0 << qint64(2000);
        // 50 px into the second clip is 1000 ms, on top of the 2000 ms of the first.
        QTest::newRow("inside the second") << two << 151.0 << qint64(3000);
        QTest::newRow("end") << two << 201.0 << qint64(4000);
        QTest::newRow("beyond the end") << two << 500.0 << qint64(4000);
        QTest::newRow("before the start") << two << -20.0 << qint64(0);
        // Rounded to the nearest millisecond: 0.01 px is 0.2 ms, 0.03 px 0.6 ms.
        QTest::newRow("rounds down") << two << 0.01 << qint64(0);
        QTest::newRow("rounds up") << two << 0.03 << qint64(1);
        QTest::newRow("no clips") << QList<qint64>{} << 40.0 << qint64(0);
        QTest::newRow("no width") << QList<qint64>{0, 0} << 0.5 << qint64(0);
        // A clip of no width between two others: its gap and its own x give the next clip's start.
        QTest::newRow("past an empty clip") << QList<qint64>{2000, 0, 2000} << 101.5 << qint64(2000);
        // The empty clip sits at 101 and the third starts at 102, after a second gap. So 152 is 50
        // px into the third clip: 2000 + 1000 ms.
        QTest::newRow("after an empty clip") << QList<qint64>{2000, 0, 2000} << 152.0 << qint64(3000);
    }
    void timeAtX() {
        QFETCH(QList<qint64>, durations);
        QFETCH(double, x);
        QFETCH(qint64, timeMs);
        QCOMPARE(layoutOf(durations, 50).timeMsAtX(x), timeMs);
    }

    // A time on a boundary maps to the end of the earlier clip, so x jumps over the gap with the
    // next millisecond: 2000 ms is at 100 and 2001 ms at 101 + 0.05.
    void xForTime_data() {
        QTest::addColumn<QList<qint64>>("durations");
        QTest::addColumn<qint64>("timeMs");
        QTest::addColumn<double>("x");
        const QList<qint64> two{2000, 2000};
        QTest::newRow("start") << two << qint64(0) << 0.0;
        QTest::newRow("boundary: end of the earlier clip") << two << qint64(2000) << 100.0;
        QTest::newRow("just past the boundary") << two << qint64(2001) << 101.05;
        QTest::newRow("inside the second") << two << qint64(3000) << 151.0;
        QTest::newRow("end") << two << qint64(4000) << 201.0;
        QTest::newRow("beyond the end") << two << qint64(9000) << 201.0;
        QTest::newRow("negative") << two << qint64(-50) << 0.0;
        QTest::newRow("no clips") << QList<qint64>{} << qint64(1000) << 0.0;
    }
    void xForTime() {
        QFETCH(QList<qint64>, durations);
        QFETCH(qint64, timeMs);
        QFETCH(double, x);
        QCOMPARE(layoutOf(durations, 50).xForTimeMs(timeMs), x);
    }

    // Here the index names the clip, so the start of the second clip is 101, while the same moment
    // given as a time of 2000 ms maps to 100. The index and the position are both clamped, the
    // position to its own clip's duration.
    void xForClipPosition_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<qint64>("positionMs");
        QTest::addColumn<double>("x");
        QTest::newRow("first clip's start") << 0 << qint64(0) << 0.0;
        QTest::newRow("inside the first") << 0 << qint64(1000) << 50.0;
        QTest::newRow("second clip's start, after the gap") << 1 << qint64(0) << 101.0;
        QTest::newRow("inside the second") << 1 << qint64(500) << 126.0;
        QTest::newRow("beyond its duration: its end") << 1 << qint64(5000) << 201.0;
        QTest::newRow("negative position") << 1 << qint64(-300) << 101.0;
        QTest::newRow("index past the end is the last") << 7 << qint64(0) << 101.0;
        QTest::newRow("negative index is the first") << -2 << qint64(1000) << 50.0;
    }
    void xForClipPosition() {
        QFETCH(int, index);
        QFETCH(qint64, positionMs);
        QFETCH(double, x);
        QCOMPARE(layoutOf({2000, 2000}, 50).xForClipPosition(index, positionMs), x);
        // With no clips there is no index to clamp to, and the answer is 0 for every row.
        QCOMPARE(layoutOf({}, 50).xForClipPosition(index, positionMs), 0.0);
    }

    // Time to x and back gives the time again, away from the gaps.
    void mappingsAgree() {
        // The steps of 100 ms also land on the boundaries at 1200, 4600 and 5400 ms. These return
        // unchanged, because both directions give a boundary to the earlier clip.
        const PreviewTimelineLayout layout = layoutOf({1200, 3400, 800, 2600}, 37.5);
        for (qint64 ms = 0; ms <= layout.totalDurationMs(); ms += 100)
            QCOMPARE(layout.timeMsAtX(layout.xForTimeMs(ms)), ms);
    }

    // A step must be wide enough on screen and must not give too many ticks. At 10 px/s a step of
    // 2 is only 20 px, so 5 with its 50 px is taken; at 16 px/s the 32 px of step 2 are just
    // enough.
    void tickStep_data() {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<double>("pxPerSecond");
        QTest::addColumn<int>("step");
        QTest::newRow("95 s at 50") << qint64(95) << 50.0 << 1;
        QTest::newRow("95 s at 10") << qint64(95) << 10.0 << 5;
        QTest::newRow("95 s at 20") << qint64(95) << 20.0 << 2;
        QTest::newRow("95 s at 16: 2 is exactly 32 px") << qint64(95) << 16.0 << 2;
        // Step 5 is wide enough at 50 px, but 1000 / 5 + 1 = 201 ticks are too many; step 10 needs
        // 101.
        QTest::newRow("1000 s at 10: 5 would give 201 ticks") << qint64(1000) << 10.0 << 10;
        QTest::newRow("3600 s at 50") << qint64(3600) << 50.0 << 30;
        QTest::newRow("100000 s: the fallback") << qint64(100000) << 50.0 << 600;
        // From 600 the step doubles until the ticks are few enough: 4800 still leaves over 200
        // intervals, while 9600 leaves about 104.
        QTest::newRow("1000000 s: doubled again") << qint64(1000000) << 50.0 << 9600;
        // At zero zoom no step can reach the needed width, so the choice ends at 300 and must not
        // go on searching.
        QTest::newRow("nothing wide enough at 0") << qint64(95) << 0.0 << 300;
        QTest::newRow("no seconds count as one") << qint64(0) << 50.0 << 1;
    }
    void tickStep() {
        QFETCH(qint64, seconds);
        QFETCH(double, pxPerSecond);
        QFETCH(int, step);
        QCOMPARE(timelineTickStep(seconds, pxPerSecond), step);
    }

    // Ticks are whole seconds, and the total is rounded up, with at least one second. The end is
    // always the last tick, even where it falls between two steps.
    void ticks_data() {
        QTest::addColumn<qint64>("totalDurationMs");
        QTest::addColumn<double>("pxPerSecond");
        QTest::addColumn<QList<qint64>>("ticks");
        QTest::newRow("no clips: 0 and 1") << qint64(0) << 50.0 << QList<qint64>{0, 1};
        QTest::newRow("7 s: no duplicate end") << qint64(7000) << 50.0 << QList<qint64>{0, 1, 2, 3, 4, 5, 6, 7};
        QTest::newRow("7.2 s rounds up to 8") << qint64(7200) << 50.0 << QList<qint64>{0, 1, 2, 3, 4, 5, 6, 7, 8};
        // The steps give 0, 5 and 10; 12 is added as the end, so the last interval is shorter than
        // the others.
        QTest::newRow("12 s by 5: the end appended") << qint64(12000) << 10.0 << QList<qint64>{0, 5, 10, 12};
        QTest::newRow("10 s by 5: the end is a tick") << qint64(10000) << 10.0 << QList<qint64>{0, 5, 10};
    }
    void ticks() {
        QFETCH(qint64, totalDurationMs);
        QFETCH(double, pxPerSecond);
        QFETCH(QList<qint64>, ticks);
        QCOMPARE(timelineTicks(totalDurationMs, pxPerSecond), ticks);
    }

    void ninetyFiveSecondsHaveEveryLabel() {
        // At 50 px/s the step is 1, so the ticks run from 0 to 95 with both ends included, which
        // makes 96.
        const QList<qint64> ticks = timelineTicks(95'000, 50);
        QCOMPARE(ticks.size(), 96);
        QCOMPARE(ticks.first(), 0);
        QCOMPARE(ticks.last(), 95);
    }

    void trackWords() {
        QCOMPARE(previewTrackWord(PreviewTrackType::video), QStringLiteral("video"));
        QCOMPARE(previewTrackWord(PreviewTrackType::voice), QStringLiteral("voice"));
        QCOMPARE(previewTrackWord(PreviewTrackType::subtitle), QStringLiteral("subtitle"));
    }
};

MZ_TEST(PreviewTimelineLayoutTest)
#include "PreviewTimelineLayoutTest.moc"
