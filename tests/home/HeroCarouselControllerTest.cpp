// The hero carousel's index and autoplay on the manual clock: wrapping moves, the 4 s re-armed by every move, a new
// slide count, and a timer that fires late (cancelled or overtaken) or after dispose.
#include "support/TestSupport.h"

#include "core/async/ManualClock.h"
#include "features/home/hero/HeroCarouselController.h"

#include <QTest>

using namespace mz;
using namespace std::chrono_literals;

namespace {

// Timers whose cancel is lost: a timer that was already due still fires, as one can on a busy event loop.
class LateTimers final : public TimerSource {
public:
    explicit LateTimers(ManualClock& clock) : m_clock(clock) {}
    TimerId schedule(std::chrono::milliseconds delay, Callback callback) override {
        return m_clock.schedule(delay, std::move(callback));
    }
    void cancel(TimerId) override {}

private:
    ManualClock& m_clock;
};

struct Carousel {
    ManualClock clock;
    QList<int> changes;
    std::unique_ptr<HeroCarouselController> controller;

    explicit Carousel(int count, TimerSource* timers = nullptr) {
        controller = std::make_unique<HeroCarouselController>(
            count, [this](int index) { changes << index; }, timers ? *timers : clock);
    }
};

} // namespace

class HeroCarouselControllerTest : public QObject {
    Q_OBJECT

private slots:
    void moves_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("moves");
        QTest::addColumn<QList<int>>("changes");
        QTest::newRow("previous wraps to the last") << 3 << "p" << QList<int>{2};
        QTest::newRow("next from the last wraps to 0") << 3 << "pn" << QList<int>{2, 0};
        QTest::newRow("select past the end wraps") << 3 << "s4" << QList<int>{1};
        QTest::newRow("select the current index reports nothing") << 3 << "s0" << QList<int>{};
        QTest::newRow("one slide never changes") << 1 << "npn" << QList<int>{};
        QTest::newRow("no slides do nothing") << 0 << "nps2" << QList<int>{};
    }
    void moves() {
        QFETCH(int, count);
        QFETCH(QString, moves);
        QFETCH(QList<int>, changes);
        Carousel c(count);
        for (int i = 0; i < moves.size(); ++i) {
            if (moves[i] == QLatin1Char('n'))
                c.controller->next();
            else if (moves[i] == QLatin1Char('p'))
                c.controller->previous();
            else
                c.controller->select(moves[++i].digitValue());
        }
        QCOMPARE(c.changes, changes);
        QCOMPARE(c.controller->hasPendingTimer(), count > 0);
    }

    void autoplayIsReArmedByEveryMove() {
        Carousel c(3);
        c.clock.advance(3999ms);
        QCOMPARE(c.changes, QList<int>{});
        c.clock.advance(1ms);
        QCOMPARE(c.changes, QList<int>{1});
        // A manual move restarts the 4 s.
        c.clock.advance(3000ms);
        c.controller->select(0);
        c.clock.advance(3999ms);
        QCOMPARE(c.changes, (QList<int>{1, 0}));
        c.clock.advance(1ms);
        QCOMPARE(c.changes, (QList<int>{1, 0, 1}));
        QCOMPARE(c.clock.pendingTimers(), 1);
    }

    void updateCount() {
        Carousel c(5);
        c.controller->select(4);
        c.clock.advance(2000ms);
        // A shorter list brings the index into range and reports it; the 4 s start again.
        c.controller->updateCount(3);
        QCOMPARE(c.controller->index(), 1);
        QCOMPARE(c.changes, (QList<int>{4, 1}));
        c.clock.advance(3999ms);
        QCOMPARE(c.changes.size(), 2);
        // An equal length keeps the index and restarts the 4 s.
        c.controller->updateCount(3);
        QCOMPARE(c.changes.size(), 2);
        c.clock.advance(3999ms);
        QCOMPARE(c.changes.size(), 2);
        c.clock.advance(1ms);
        QCOMPARE(c.changes.last(), 2);
        // No slides: index 0, no timer.
        c.controller->updateCount(0);
        QCOMPARE(c.changes.last(), 0);
        QVERIFY(!c.controller->hasPendingTimer());
        QCOMPARE(c.clock.pendingTimers(), 0);
    }

    void lateTimersDoNothing() {
        ManualClock clock;
        LateTimers late(clock);
        Carousel c(3, &late);
        // Overtaken: the first timer still fires at 4 s but its ticket is stale.
        clock.advance(1000ms);
        c.controller->next();
        clock.advance(3000ms);
        QCOMPARE(c.changes, QList<int>{1});
        clock.advance(1000ms);
        QCOMPARE(c.changes, (QList<int>{1, 2}));
        // Due after dispose: nothing moves.
        c.controller->dispose();
        clock.advance(4000ms);
        QCOMPARE(c.changes, (QList<int>{1, 2}));
        c.controller->next();
        c.controller->updateCount(1);
        QCOMPARE(c.changes, (QList<int>{1, 2}));
    }
};

MZ_TEST(HeroCarouselControllerTest)
#include "HeroCarouselControllerTest.moc"
