/*
 * Tests the lock, shared futures, cancellable sleeps, timer order, request generations and
 * detached error reports on a ManualClock. Small coroutines suspend in a sleep or on a lock and
 * write to a log or flag, and the tests advance the clock to resume them and compare the order of
 * events. Several tasks are started and their return values dropped: a QCoro task begins at once
 * and keeps running without its Task object. The locals they point to must therefore live until
 * the clock has carried them to their end.
 */
#include "support/TestSupport.h"

#include "core/async/AsyncLock.h"
#include "core/async/Detached.h"
#include "core/async/ManualClock.h"
#include "core/async/RequestGeneration.h"
#include "core/async/SharedFuture.h"
#include "core/result/Exceptions.h"

using namespace mz;
using namespace std::chrono_literals;

namespace {

// The guard lives in the coroutine frame, so the lock is held across the sleep and released after
// the "out" entry. The name is taken by value because it is needed again after suspending.
QCoro::Task<> critical(AsyncLock* lock, ManualClock* clock, QStringList* log, QString name, int ms) {
    auto guard = co_await lock->acquire();
    *log << name + QStringLiteral(" in");
    co_await clock->sleep(std::chrono::milliseconds(ms));
    *log << name + QStringLiteral(" out");
}

// Counts on entry, before the first suspension, so a second start would show even if it did not
// finish.
QCoro::Task<int> slowValue(ManualClock* clock, int* starts) {
    ++*starts;
    co_await clock->sleep(100ms);
    co_return 42;
}

// The added number tells the joiners apart while they share one result.
QCoro::Task<int> joinAndAdd(SharedFuture<int> future, int add) { co_return co_await future + add; }

QCoro::Task<int> failing(ManualClock* clock) {
    co_await clock->sleep(10ms);
    throw StateError(QStringLiteral("nope"));
}

QCoro::Task<> throwsLater(ManualClock* clock) {
    co_await clock->sleep(5ms);
    throw StateError(QStringLiteral("detached failure"));
}

} // namespace

class AsyncTest : public QObject {
    Q_OBJECT
private slots:
    void lockIsFifoAndExclusive() {
        ManualClock clock;
        AsyncLock lock;
        QStringList log;
        critical(&lock, &clock, &log, QStringLiteral("a"), 50);
        critical(&lock, &clock, &log, QStringLiteral("b"), 10);
        critical(&lock, &clock, &log, QStringLiteral("c"), 10);
        // Each call ran up to its first suspension: a holds the lock and sleeps, b and c are
        // queued.
        QCOMPARE(lock.waiting(), 2);
        // The sleeps of b and c begin during this advance and have to end within it: 50 + 10 + 10
        // = 70 ms.
        clock.advance(200ms);
        QCOMPARE(log, (QStringList{"a in", "a out", "b in", "b out", "c in", "c out"}));
        QVERIFY(!lock.isLocked());
    }

    void lockIsNotReentrant() {
        AsyncLock lock;
        // Both lambdas take pointers as parameters instead of capturing. Captures live in the
        // lambda object, and the inner one is a temporary that is gone while its coroutine still
        // waits.
        auto first = [](AsyncLock* l, bool* second) -> QCoro::Task<> {
            auto outer = co_await l->acquire();
            auto pending = [](AsyncLock* l2, bool* flag) -> QCoro::Task<> {
                auto inner = co_await l2->acquire();
                *flag = true;
            }(l, second);
            // The inner acquire waits for this holder; it only gets in once the outer guard goes.
            (void)pending;
        };
        bool second = false;
        first(&lock, &second);
        QVERIFY(second); // released at the end of the outer coroutine, then handed over
        QVERIFY(!lock.isLocked());
    }

    void sharedFutureSingleFlight() {
        ManualClock clock;
        int starts = 0;
        auto future = SharedFuture<int>::fromTask(slowValue(&clock, &starts));
        auto a = joinAndAdd(future, 1);
        auto b = joinAndAdd(future, 2);
        QVERIFY(!future.isDone());
        clock.advance(100ms);
        // Two joiners, one start: the work began in fromTask, and joining merely waits for its
        // result, 42, giving 43 and 44.
        QCOMPARE(starts, 1);
        QVERIFY(future.isDone());
        QCOMPARE(test::await(std::move(a)), 43);
        QCOMPARE(test::await(std::move(b)), 44);
        // Joining after completion gives the same value at once.
        QCOMPARE(test::await(joinAndAdd(future, 0)), 42);
    }

    void sharedFutureError() {
        ManualClock clock;
        auto future = SharedFuture<int>::fromTask(failing(&clock));
        auto joined = joinAndAdd(future, 1);
        clock.advance(10ms);
        QVERIFY(future.hasError());
        // The error is stored in the future and thrown again in the joiner.
        QVERIFY_THROWS_EXCEPTION(StateError, test::await(std::move(joined)));
        SharedPromise<QString> promise;
        promise.complete(QStringLiteral("done"));
        // A second completion is ignored and does not throw; the first value stays.
        promise.complete(QStringLiteral("ignored"));
        QCOMPARE(test::await([](SharedFuture<QString> f) -> QCoro::Task<QString> { co_return co_await f; }(promise.future())),
                 QStringLiteral("done"));
    }

    void sleepAndCancel() {
        ManualClock clock;
        auto token = CancelToken::create();
        // Three states: empty while the sleep is pending, true once the time has elapsed, false
        // when it was cancelled.
        std::optional<bool> elapsed, cancelled;
        [](ManualClock* c, std::optional<bool>* out) -> QCoro::Task<> { *out = co_await c->sleep(30ms); }(&clock, &elapsed);
        [](ManualClock* c, CancelToken t, std::optional<bool>* out) -> QCoro::Task<> {
            *out = co_await c->sleep(1000ms, t);
        }(&clock, token, &cancelled);
        clock.advance(29ms);
        QVERIFY(!elapsed);
        clock.advance(1ms);
        QCOMPARE(elapsed, std::optional<bool>(true));
        token.cancel(QStringLiteral("user"));
        QCOMPARE(cancelled, std::optional<bool>(false));
        // Cancelling also takes the 1000 ms timer out of the clock instead of leaving it to fire
        // later.
        QCOMPARE(clock.pendingTimers(), 0);
        QCOMPARE(token.reason(), QStringLiteral("user"));
        // A token that is already cancelled runs new callbacks at once.
        bool ran = false;
        // The id 0 says that nothing was registered, since the callback has already run.
        QCOMPARE(token.onCancel([&] { ran = true; }), quint64(0));
        QVERIFY(ran);
        QVERIFY(!CancelToken().canCancel());
    }

    // A callback that removes a later one (its owner gone) keeps that one from running.
    void cancelSkipsACallbackRemovedByAnEarlierOne() {
        auto token = CancelToken::create();
        QStringList ran;
        // The first callback captures this by reference, so it sees the id assigned after that
        // callback was registered.
        quint64 second = 0;
        token.onCancel([&] {
            ran << "first";
            token.removeCallback(second);
        });
        second = token.onCancel([&] { ran << "second"; });
        token.onCancel([&] { ran << "third"; });
        token.cancel(QStringLiteral("user"));
        QCOMPARE(ran, (QStringList{"first", "third"}));
    }

    void manualClockOrdersTimers() {
        ManualClock clock;
        QStringList order;
        clock.schedule(20ms, [&] { order << "b"; });
        clock.schedule(10ms, [&] { order << "a"; });
        const auto dropped = clock.schedule(15ms, [&] { order << "x"; });
        clock.schedule(20ms, [&] { order << "c"; });
        clock.cancel(dropped);
        clock.advance(20ms);
        // Timers run by due time, and those due together in the order they were scheduled: a at 10
        // ms, then b and c at 20 ms.
        QCOMPARE(order, (QStringList{"a", "b", "c"}));
        ScopedTimer timer(clock);
        timer.start(5ms, [&] { order << "never"; });
        timer.stop();
        clock.advance(10ms);
        QCOMPARE(order.size(), 3);
    }

    void requestGeneration() {
        RequestGeneration guard;
        const auto first = guard.begin();
        QCOMPARE(first, std::optional<int>(1));
        QVERIFY(!guard.begin()); // busy
        guard.invalidate();      // e.g. the account changed
        guard.finish(*first);    // the stale run ends: nothing changes
        QVERIFY(!guard.isBusy());
        const auto second = guard.begin();
        // The number is 3 and not 2 because invalidate used one up. That is how a run started
        // before it is recognised as stale.
        QCOMPARE(second, std::optional<int>(3));
        // Number 1 is out of date, so finishing it must not release the run that holds number 3.
        guard.finish(1);
        QVERIFY(guard.isBusy());
        guard.finish(*second);
        QVERIFY(!guard.isBusy());
    }

    void detachedErrorsAreReported() {
        ManualClock clock;
        QString reported;
        // The reporter is shared by the whole process and this one captures a local, so the
        // previous one has to be put back before the test ends.
        auto previous = setDetachedErrorReporter(
            [&](const QString& label, std::exception_ptr error) { reported = label + ": " + describeException(error); });
        runDetached(QStringLiteral("job"), throwsLater(&clock));
        clock.advance(5ms);
        setDetachedErrorReporter(previous);
        // The text joins the label given to runDetached with describeException's wording, which
        // puts "Bad state: " before the message of a StateError.
        QCOMPARE(reported, QStringLiteral("job: Bad state: detached failure"));
    }
};

MZ_TEST(AsyncTest)
#include "AsyncTest.moc"
