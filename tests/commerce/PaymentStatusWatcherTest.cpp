/*
 * Checks what ends a wait for an order's payment status and what the wait then yields. A notice
 * for the order gives a snapshot, while a stop, a refused connection or the time limit gives an
 * empty optional; a lost connection or failed authentication ends the wait as well. Watch puts a
 * scripted channel and a manual clock under the watcher, so no test waits in real time. A test
 * starts the wait, emits a signal or advances the clock, turns the event loop and then reads the
 * Running handle.
 */
#include "support/Running.h"
#include "support/TestSupport.h"

#include "features/commerce/api/PaymentRealtimeChannel.h"
#include "features/commerce/payment/PaymentStatusWatcher.h"

#include "core/async/ManualClock.h"
#include "core/scope/PlatformProviders.h"

using namespace mz;
using namespace mz::test;
using namespace std::chrono_literals;

namespace {

// A connection whose readiness the test decides; it counts the connection attempts.
class ScriptedRealtime final : public PaymentRealtimeChannel {
public:
    bool ready = true;
    int attempts = 0;
    QCoro::Task<bool> ensureConnected(std::function<bool()> stillWanted) override {
        // Counted before the outcome is known, so refused attempts show up too.
        ++attempts;
        // Readiness alone isn't enough: a caller that has given up meanwhile gets false.
        co_return ready&& stillWanted();
    }
    void notice(qint64 orderId, qint64 status) {
        emit payResult(PaymentRealtimeNotice{orderId, status, QStringLiteral("text"), QStringLiteral("TX1"),
                                             QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC)});
    }
};

struct Watch {
    // Clock and channel come before scope, which holds the clock's bare address: they are built
    // before it and destroyed after it.
    ManualClock clock;
    std::shared_ptr<ScriptedRealtime> channel = std::make_shared<ScriptedRealtime>();
    Scope scope{
        {paymentRealtimeChannelProvider.overrideWithValue(std::static_pointer_cast<PaymentRealtimeChannel>(channel)),
         timerSourceProvider.overrideWithValue(static_cast<TimerSource*>(&clock))}};
    bool stop = false;

    std::shared_ptr<Running<std::optional<PaymentStatusSnapshot>>> wait(qint64 orderId) {
        return startRunning(scope.read(paymentStatusWatcherProvider)
                                ->waitForStatus(
                                    orderId, [this] { return stop; }, scope.read(paymentRealtimeWaitLimitProvider)));
    }
    // Lets queued events run, so that a wait ended by a signal or timer has finished before done
    // is read.
    static void turn() { QCoreApplication::processEvents(); }
};

} // namespace

class PaymentStatusWatcherTest : public QObject {
    Q_OBJECT

private slots:
    void theNoticeOfTheOrderEndsTheWait_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("expected");
        QTest::newRow("paid") << 2 << int(PaymentSessionStatus::paid);
        QTest::newRow("pending ends it too") << 1 << int(PaymentSessionStatus::pending);
        QTest::newRow("5 is failed here") << 5 << int(PaymentSessionStatus::failed);
        QTest::newRow("other") << 9 << int(PaymentSessionStatus::unknown);
    }
    void theNoticeOfTheOrderEndsTheWait() {
        QFETCH(int, status);
        QFETCH(int, expected);
        Watch w;
        auto waiting = w.wait(7);
        Watch::turn();
        // Order 8 is reported as paid, so a watcher that didn't compare order ids would end the
        // wait here.
        w.channel->notice(8, 2);
        Watch::turn();
        QVERIFY(!waiting->done);
        w.channel->notice(7, status);
        Watch::turn();
        QVERIFY(waiting->done);
        QVERIFY(waiting->value->has_value());
        QCOMPARE(int((*waiting->value)->status), expected);
        QCOMPARE((*waiting->value)->transactionNo, std::optional<QString>(QStringLiteral("TX1")));
        // The time carried by the notice isn't taken for an expiry.
        QCOMPARE((*waiting->value)->expiredAt, std::optional<TimePoint>());
        QCOMPARE(w.channel->attempts, 1);
        // A late notice changes nothing, and nothing of the wait is left on the clock.
        w.channel->notice(7, 3);
        Watch::turn();
        QCOMPARE(int((*waiting->value)->status), expected);
        QCOMPARE(w.clock.pendingTimers(), 0);
    }

    void aStopEndsTheWaitWithin200Milliseconds() {
        Watch w;
        auto waiting = w.wait(7);
        // The wait is in mid-course when stop changes, and a single further step of 200 ms must be
        // enough to notice it.
        w.clock.advance(1s);
        w.stop = true;
        w.clock.advance(200ms);
        Watch::turn();
        QVERIFY(waiting->done);
        QCOMPARE(*waiting->value, std::optional<PaymentStatusSnapshot>());
        QCOMPARE(w.clock.pendingTimers(), 0);
    }

    // The clock isn't moved, so neither the stop check nor the limit can be what ends this wait.
    void aRefusedConnectionEndsTheWaitAtOnce() {
        Watch w;
        w.channel->ready = false;
        auto waiting = w.wait(7);
        Watch::turn();
        QVERIFY(waiting->done);
        QCOMPARE(*waiting->value, std::optional<PaymentStatusSnapshot>());
    }

    // Three waits run in turn on the same channel, so the end of one must not spoil the next.
    void aLostConnectionOrTheLimitEndsIt() {
        Watch w;
        auto lost = w.wait(7);
        emit w.channel->disconnected();
        Watch::turn();
        QVERIFY(lost->done);
        auto refused = w.wait(8);
        emit w.channel->authenticationFailed();
        Watch::turn();
        QVERIFY(refused->done);
        auto timed = w.wait(9);
        // The limit is 300 s: after 299 s the wait still goes on, and one more second ends it.
        w.clock.advance(299s);
        Watch::turn();
        QVERIFY(!timed->done);
        w.clock.advance(1s);
        Watch::turn();
        QVERIFY(timed->done);
        QCOMPARE(*timed->value, std::optional<PaymentStatusSnapshot>());
    }

    void aWaitAlreadyStoppedNeverConnects() {
        Watch w;
        // Set before the wait begins, so the stop condition has to be asked before connecting, not
        // just while waiting.
        w.stop = true;
        auto waiting = w.wait(7);
        Watch::turn();
        QVERIFY(waiting->done);
        QCOMPARE(w.channel->attempts, 0);
    }
};

MZ_TEST(PaymentStatusWatcherTest)
#include "PaymentStatusWatcherTest.moc"
