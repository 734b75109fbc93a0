/*
 * Exercises the asynchronous building blocks (races, cancellation, shared futures, broadcast,
 * debouncing, timers, ids and UTC text) without waiting on real time where possible. Coroutines
 * run against a ManualClock and a ManualUiDispatcher, so a sleep ends when the test advances the
 * clock and a posted callback runs when the test runs the dispatcher. The usual order is to start
 * a coroutine with startRunning, move the clock or dispatcher, then look at the record it
 * returned. Clock, dispatcher and flags are locals passed by pointer, so a coroutine has to finish
 * or stay suspended once its test returns.
 */
#include "support/Running.h"
#include "support/TestSupport.h"

#include "core/async/BroadcastChannel.h"
#include "core/async/CancelToken.h"
#include "core/async/Debouncer.h"
#include "core/async/IdSource.h"
#include "core/async/ManualClock.h"
#include "core/async/ManualUiDispatcher.h"
#include "core/async/Race.h"
#include "core/async/SharedFuture.h"
#include "core/async/TimerSource.h"
#include "core/async/UtcTime.h"
#include "core/result/Exceptions.h"

#include <QRegularExpression>

#include <array>
#include <set>

using namespace mz;
using namespace std::chrono_literals;

namespace {

// Sets the flag after the sleep and before returning, so a test can see that the body ran to its
// end even when the result was discarded by a race.
QCoro::Task<int> valueAfter(ManualClock* clock, int ms, int value, bool* finished) {
    co_await clock->sleep(std::chrono::milliseconds(ms));
    *finished = true;
    co_return value;
}

// The error is thrown after a suspension, so it is stored in the task and reaches whoever awaits
// it instead of the code that started the coroutine.
QCoro::Task<int> failAfter(ManualClock* clock, int ms) {
    co_await clock->sleep(std::chrono::milliseconds(ms));
    throw StateError(QStringLiteral("arm failed"));
}

// Both arms are started before the race is built, because a QCoro task runs eagerly up to its
// first suspension. The first arm's timer is therefore scheduled ahead of the second's, which
// matters for a tie.
QCoro::Task<RaceWinner> raceTwo(ManualClock* clock, int firstMs, int secondMs, bool* firstDone, bool* secondDone) {
    auto first = valueAfter(clock, firstMs, 1, firstDone);
    auto second = valueAfter(clock, secondMs, 2, secondDone);
    auto raced = race(std::move(first), std::move(second));
    co_return co_await std::move(raced);
}

// The arms yield different types, an int and the bool of a sleep. The race reports which one won
// and not its value.
QCoro::Task<RaceWinner> raceFailing(ManualClock* clock) {
    auto first = failAfter(clock, 10);
    auto second = clock->sleep(50ms);
    auto raced = race(std::move(first), std::move(second));
    co_return co_await std::move(raced);
}

// The token is passed by value, yet a cancel on the caller's copy ends the second arm: copies
// share one state. The work does not receive the token, so cancelling leaves its sleep running.
QCoro::Task<RaceWinner> raceCancel(ManualClock* clock, CancelToken token, bool* workDone) {
    auto work = valueAfter(clock, 100, 7, workDone);
    auto cancelled = token.whenCancelled();
    auto raced = race(std::move(work), std::move(cancelled));
    co_return co_await std::move(raced);
}

// Taking the future by value keeps a copy in the coroutine frame for as long as it is suspended; a
// reference could outlive the caller's temporary.
QCoro::Task<int> awaitFuture(SharedFuture<int> future) {
    co_return co_await future;
}

// Returns the flag as read after resuming, which shows that the token is already marked cancelled
// when its waiters wake.
QCoro::Task<bool> awaitCancelled(CancelToken token) {
    co_await token.whenCancelled();
    co_return token.isCancelled();
}

// Logs in three stages: a post made before suspending, the line after a zero sleep, and a post
// made from the resumed coroutine. The last one appears only if the dispatcher is run again after
// the timer.
QCoro::Task<> postThenSleep(ManualClock* clock, ManualUiDispatcher* dispatcher, QStringList* log) {
    dispatcher->post([log]() { *log << QStringLiteral("posted"); });
    co_await clock->sleep(0ms);
    *log << QStringLiteral("timer");
    dispatcher->post([log]() { *log << QStringLiteral("posted again"); });
}

} // namespace

class AsyncKitTest : public QObject {
    Q_OBJECT
private slots:
    void raceAnswersTheFirst_data() {
        QTest::addColumn<int>("firstMs");
        QTest::addColumn<int>("secondMs");
        QTest::addColumn<RaceWinner>("winner");
        QTest::addColumn<int>("decidedAtMs");
        QTest::newRow("first sooner") << 10 << 50 << RaceWinner::first << 10;
        QTest::newRow("second sooner") << 80 << 20 << RaceWinner::second << 20;
        // Both timers fall due at 30 ms. The first arm was scheduled earlier and the clock runs
        // equal times in scheduling order, so it wins.
        QTest::newRow("tie goes to the first") << 30 << 30 << RaceWinner::first << 30;
        // A zero sleep still waits for the clock: advancing by 0 ms is what fires it.
        QTest::newRow("first already done") << 0 << 40 << RaceWinner::first << 0;
    }
    void raceAnswersTheFirst() {
        QFETCH(int, firstMs);
        QFETCH(int, secondMs);
        QFETCH(RaceWinner, winner);
        QFETCH(int, decidedAtMs);
        ManualClock clock;
        bool firstDone = false;
        bool secondDone = false;
        auto running = test::startRunning(raceTwo(&clock, firstMs, secondMs, &firstDone, &secondDone));
        clock.advance(std::chrono::milliseconds(decidedAtMs));
        // The clock stands exactly at the winner's due time, so a race that waited for both arms
        // would not be done yet.
        QVERIFY(running->done);
        QCOMPARE(*running->value, winner);
        // The loser runs on to its end.
        clock.advance(std::chrono::milliseconds(std::max(firstMs, secondMs)));
        // The clock is now at the deciding time plus the longer sleep, for example 10 + 50 = 60
        // ms, which is past both arms.
        QVERIFY(firstDone);
        QVERIFY(secondDone);
    }

    void raceRethrowsTheWinnersError() {
        ManualClock clock;
        auto running = test::startRunning(raceFailing(&clock));
        clock.advance(10ms);
        QVERIFY(running->done);
        // The race was decided by an exception, and that exception is the outcome: the other arm's
        // later success does not replace it.
        QVERIFY(running->errorAs<StateError>());
        clock.advance(100ms);
        // At 110 ms the losing 50 ms sleep has fired too, so nothing is left in the clock.
        QCOMPARE(clock.pendingTimers(), 0);
    }

    void whenCancelledEndsARace_data() {
        QTest::addColumn<int>("cancelAtMs");
        QTest::addColumn<RaceWinner>("winner");
        QTest::newRow("cancelled first") << 30 << RaceWinner::second;
        // The work needs 100 ms, so the advance to 150 ms finishes it before cancel is called.
        QTest::newRow("work first") << 150 << RaceWinner::first;
        QTest::newRow("cancelled before the race") << -1 << RaceWinner::second;
    }
    void whenCancelledEndsARace() {
        QFETCH(int, cancelAtMs);
        QFETCH(RaceWinner, winner);
        ManualClock clock;
        auto token = CancelToken::create();
        // A negative time stands for a token cancelled before the race starts; whenCancelled then
        // has to be ready without a later cancel call.
        if (cancelAtMs < 0)
            token.cancel();
        bool workDone = false;
        auto running = test::startRunning(raceCancel(&clock, token, &workDone));
        if (cancelAtMs >= 0) {
            clock.advance(std::chrono::milliseconds(cancelAtMs));
            token.cancel();
        }
        QVERIFY(running->done);
        QCOMPARE(*running->value, winner);
        // Losing does not stop the work. With the cancel at 30 ms the clock reaches 230 ms here,
        // past the 100 ms it needs; finishing it also keeps it from outliving the locals it points
        // to.
        clock.advance(200ms);
        QVERIFY(workDone);
    }

    void whenCancelledWaits() {
        auto token = CancelToken::create();
        auto running = test::startRunning(awaitCancelled(token));
        QVERIFY(!running->done);
        token.cancel(QStringLiteral("stop"));
        // Nothing is pumped between the cancel and this check: cancel resumes its waiters before
        // it returns.
        QVERIFY(running->done);
        QVERIFY(*running->value);
    }

    // Covers subscribing, removing before and during completion, awaiting, and subscribing to a
    // future that is already settled.
    void sharedFutureSubscriptionsAreRemovable() {
        ManualUiDispatcher dispatcher;
        SharedPromise<int> promise(dispatcher);
        auto future = promise.future();
        QStringList log;
        auto kept = future.subscribe([&log]() { log << QStringLiteral("kept"); });
        auto dropped = future.subscribe([&log]() { log << QStringLiteral("dropped"); });
        dropped.remove();
        auto removesOther = future.subscribe([&]() {
            log << QStringLiteral("first");
            kept.remove(); // removed during completion: not told any more
        });
        auto waiter = test::startRunning(awaitFuture(future));
        promise.complete(5);
        // With subscribers or waiters present, complete leaves the notifying to the dispatcher, so
        // the log fills here.
        dispatcher.runPosted();
        // Subscribers run in subscription order, so kept has logged before the last subscriber
        // removes it. The entry for dropped is missing because its handle was removed before
        // completion.
        QCOMPARE(log, (QStringList{"kept", "first"}));
        QCOMPARE(*waiter->value, 5);
        bool late = false;
        // On a settled future the callback runs inside subscribe itself, without the dispatcher
        // being pumped.
        auto after = future.subscribe([&late]() { late = true; });
        QVERIFY(late);
    }

    // The second column selects the calls that take a dispatcher as argument, in place of those
    // using the promise's own one.
    void sharedFutureResumesNoWaiterInsideTheCompleter_data() {
        QTest::addColumn<bool>("failing");
        QTest::addColumn<bool>("otherDispatcher");
        QTest::newRow("completeLater") << false << true;
        QTest::newRow("failLater") << true << true;
    }
    void sharedFutureResumesNoWaiterInsideTheCompleter() {
        QFETCH(bool, failing);
        QFETCH(bool, otherDispatcher);
        // Two dispatchers make it visible where the wake-up goes: one is bound to the promise, the
        // other is handed to the completing call.
        ManualUiDispatcher own;
        ManualUiDispatcher other;
        SharedPromise<int> promise(own);
        auto first = test::startRunning(awaitFuture(promise.future()));
        QStringList log;
        auto subscribed = promise.future().subscribe([&log]() { log << QStringLiteral("subscriber"); });
        if (failing && otherDispatcher)
            promise.failLater(other, std::make_exception_ptr(StateError(QStringLiteral("gone"))));
        else if (failing)
            promise.fail(std::make_exception_ptr(StateError(QStringLiteral("gone"))));
        else if (otherDispatcher)
            promise.completeLater(other, 9);
        else
            promise.complete(9);
        // Nothing ran inside the completing call: the waiters resume from the dispatcher.
        QVERIFY(promise.isDone());
        QVERIFY(!first->done);
        QVERIFY(log.isEmpty());
        promise.complete(1); // the first completion wins
        // A waiter that arrives while the outcome is settling queues behind the earlier ones.
        auto late = test::startRunning(awaitFuture(promise.future()));
        QVERIFY(!late->done);
        ManualUiDispatcher& used = otherDispatcher ? other : own;
        QCOMPARE((otherDispatcher ? own : other).pendingPosts(), 0);
        // One post serves the first waiter, the subscriber and the late waiter. The late one
        // joined that queue rather than adding a post or overtaking the others.
        QCOMPARE(used.pendingPosts(), 1);
        used.runPosted();
        QVERIFY(first->done);
        QVERIFY(late->done);
        QCOMPARE(log, QStringList{QStringLiteral("subscriber")});
        if (failing) {
            QVERIFY(first->errorAs<StateError>());
            QVERIFY(late->errorAs<StateError>());
        } else {
            // The later complete(1) was dropped, so both waiters see 9.
            QCOMPARE(*first->value, 9);
            QCOMPARE(*late->value, 9);
        }
    }

    // With nobody to wake there is no reason to post: the future settles inside complete, and a
    // later await finishes without running the dispatcher.
    void sharedFutureWithoutWaitersIsDoneAtOnce() {
        ManualUiDispatcher dispatcher;
        SharedPromise<int> promise(dispatcher);
        promise.complete(3);
        QVERIFY(promise.future().isDone());
        QCOMPARE(dispatcher.pendingPosts(), 0);
        auto waiter = test::startRunning(awaitFuture(promise.future()));
        QCOMPARE(*waiter->value, 3);
    }

    void broadcastIsSynchronousAndOrdered() {
        BroadcastChannel<QString> channel;
        QStringList log;
        // Both handles are declared ahead of the first listener because its lambda captures them
        // by reference and uses them before the test has finished subscribing.
        ListenerHandle second;
        ListenerHandle late;
        auto first = channel.subscribe([&](const QString& v) {
            log << QStringLiteral("a:") + v;
            second.remove();
            if (!late.isActive())
                late = channel.subscribe([&](const QString& w) { log << QStringLiteral("late:") + w; });
        });
        second = channel.subscribe([&](const QString& v) { log << QStringLiteral("b:") + v; });
        channel.send(QStringLiteral("1"));
        // The listener removed during this send is skipped although its turn had not come, and the
        // one added during it does not hear the message under way.
        QCOMPARE(log, (QStringList{"a:1"}));
        channel.send(QStringLiteral("2"));
        // The late listener is active by now, so the first one does not subscribe it again, and it
        // is told after the first.
        QCOMPARE(log, (QStringList{"a:1", "a:2", "late:2"}));
        first.remove();
        late.remove();
        QCOMPARE(channel.listenerCount(), 0);
    }

    // A listener destroys the channel in the middle of a send. The remaining listener is still
    // told, so heard is 2; send may not rely on the channel object once a callback has run.
    void broadcastSurvivesItsOwnDeath() {
        auto channel = std::make_unique<BroadcastChannel<int>>();
        int heard = 0;
        auto a = channel->subscribe([&](int) {
            ++heard;
            channel.reset();
        });
        auto b = channel->subscribe([&](int) { ++heard; });
        channel->send(1);
        QCOMPARE(heard, 2);
        a.remove(); // the channel is gone: removing does nothing
    }

    // Posts and frame callbacks wait in separate queues. A frame callback takes two steps:
    // presentFrame makes it a post, and the next runPosted runs it.
    void dispatcherRunsPostsAndFrames() {
        ManualUiDispatcher dispatcher;
        QStringList log;
        dispatcher.afterFrame([&]() { log << QStringLiteral("frame"); });
        dispatcher.post([&]() {
            log << QStringLiteral("post");
            dispatcher.post([&]() { log << QStringLiteral("nested"); });
        });
        QVERIFY(log.isEmpty());
        // The nested post is added while the queue is being run and still belongs to this pass,
        // hence a count of 2 with the frame callback left out.
        QCOMPARE(dispatcher.runPosted(), 2);
        QCOMPARE(log, (QStringList{"post", "nested"}));
        QCOMPARE(dispatcher.waitingForFrame(), 1);
        dispatcher.presentFrame();
        QCOMPARE(log.size(), 2); // after the frame, from the event loop
        dispatcher.runPosted();
        QCOMPARE(log.last(), QStringLiteral("frame"));
    }

    void debouncerRunsAfterQuiet_data() {
        QTest::addColumn<QList<int>>("callsAtMs");
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<QList<int>>("firesAtMs");
        QTest::newRow("single") << QList<int>{0} << 100 << QList<int>{100};
        // Each call restarts the delay, so the last one decides: 90 + 100 = 190.
        QTest::newRow("burst") << QList<int>{0, 50, 90} << 100 << QList<int>{190};
        // The pause from 20 to 300 ms is longer than the delay, so two runs result: 20 + 100 = 120
        // and 300 + 100 = 400.
        QTest::newRow("two bursts") << QList<int>{0, 20, 300} << 100 << QList<int>{120, 400};
        // Advancing to 100 ms fires the first run before the second call is made. That call starts
        // a new delay instead of extending the old one, which gives 100 and 200.
        QTest::newRow("exactly at the delay") << QList<int>{0, 100} << 100 << QList<int>{100, 200};
    }
    void debouncerRunsAfterQuiet() {
        QFETCH(QList<int>, callsAtMs);
        QFETCH(int, delayMs);
        QFETCH(QList<int>, firesAtMs);
        ManualClock clock;
        const auto start = clock.now();
        Debouncer debouncer(clock, std::chrono::milliseconds(delayMs));
        QList<int> fired;
        // Measured from the clock's time at the start, so the test does not depend on the clock
        // beginning at zero.
        auto elapsedMs = [&]() {
            return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - start).count());
        };
        for (int at : callsAtMs) {
            // Turns absolute times into steps: for calls at 0, 50 and 90 the clock moves by 0, 50
            // and 40 ms.
            clock.advance(std::chrono::milliseconds(at - elapsedMs()));
            debouncer.call([&]() { fired << elapsedMs(); });
        }
        // Longer than the delays in the table, so the last pending run fires before the
        // comparison.
        clock.advance(std::chrono::milliseconds(1000));
        QCOMPARE(fired, firesAtMs);
        QVERIFY(!debouncer.isPending());
    }

    void debouncerFlushAndCancel() {
        ManualClock clock;
        int runs = 0;
        {
            Debouncer debouncer(clock, 100ms);
            debouncer.call([&]() { ++runs; });
            // Runs the pending callback now and uses it up; its timer must not run it a second
            // time later.
            debouncer.flush();
            QCOMPARE(runs, 1);
            debouncer.call([&]() { ++runs; });
            debouncer.cancel();
            debouncer.call([&]() { ++runs; });
        } // destroyed while pending: dropped
        // Well past the 100 ms delay: a timer left behind by flush, cancel or the destructor would
        // raise the count here.
        clock.advance(500ms);
        QCOMPARE(runs, 1);
        QCOMPARE(clock.pendingTimers(), 0);
    }

    void uuidV4Form() {
        // The fixed 4 is the UUID version digit, and the digit after the next hyphen must be 8, 9,
        // a or b, which marks the variant. Upper-case hex is refused.
        static const QRegularExpression form(
            QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
        std::set<QString> seen;
        for (int i = 0; i < 200; ++i) {
            const QString id = generateUuidV4();
            QVERIFY2(form.match(id).hasMatch(), qPrintable(id));
            seen.insert(id);
        }
        // The set drops duplicates, so a repeated id would make it smaller than 200.
        QCOMPARE(seen.size(), size_t(200));
        SecureIdSource secure;
        QVERIFY(form.match(secure.nextId()).hasMatch());
    }

    void scriptedIdSource() {
        ScriptedIdSource ids({QStringLiteral("k-1"), QStringLiteral("k-2")});
        QCOMPARE(ids.nextId(), QStringLiteral("k-1"));
        QCOMPARE(ids.nextId(), QStringLiteral("k-2"));
        // Once the script is used up, ids are made from the running number of the request: the
        // third one becomes id-3.
        QCOMPARE(ids.nextId(), QStringLiteral("id-3"));
        QCOMPARE(ids.issued(), 3);
    }

    // Covers both widths of the fraction: three digits when the time is a whole number of
    // milliseconds, six otherwise. So 120000 microseconds print as .120 and 120450 as .120450.
    void utcRoundTrip_data() {
        QTest::addColumn<qint64>("micros");
        QTest::addColumn<QString>("text");
        QTest::newRow("epoch") << qint64(0) << QStringLiteral("1970-01-01T00:00:00.000Z");
        QTest::newRow("milliseconds") << qint64(1767256200120000) << QStringLiteral("2026-01-01T08:30:00.120Z");
        QTest::newRow("microseconds") << qint64(1767256200120450) << QStringLiteral("2026-01-01T08:30:00.120450Z");
        QTest::newRow("one microsecond") << qint64(1767256200000001) << QStringLiteral("2026-01-01T08:30:00.000001Z");
        QTest::newRow("leap day") << qint64(1709164799999000) << QStringLiteral("2024-02-28T23:59:59.999Z");
        // One millisecond before zero has to round down to the previous second: -1000 microseconds
        // is second -1 plus 999 ms, not second 0 with a negative fraction.
        QTest::newRow("before the epoch") << qint64(-1000) << QStringLiteral("1969-12-31T23:59:59.999Z");
    }
    void utcRoundTrip() {
        QFETCH(qint64, micros);
        QFETCH(QString, text);
        const TimePoint time{std::chrono::microseconds(micros)};
        QCOMPARE(formatUtcIso8601(time), text);
        const auto parsed = parseUtcIso8601(text);
        QVERIFY(parsed);
        QCOMPARE(parsed->time_since_epoch().count(), micros);
    }

    void utcParserReadsZones_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("utc");
        QTest::newRow("no fraction") << QStringLiteral("2026-01-01T08:30:00Z")
                                     << QStringLiteral("2026-01-01T08:30:00.000Z");
        // An east offset is subtracted, 16:30 - 8:00 = 08:30. A fraction of .5 means 500 ms, not
        // 5.
        QTest::newRow("east offset") << QStringLiteral("2026-01-01T16:30:00.5+08:00")
                                     << QStringLiteral("2026-01-01T08:30:00.500Z");
        // A west offset is added: 23:30 + 9:30 = 33:00, which is 09:00 on the next day and here
        // also in the next year.
        QTest::newRow("west offset, next day")
            << QStringLiteral("2025-12-31T23:30:00-09:30") << QStringLiteral("2026-01-01T09:00:00.000Z");
        // Digits beyond microseconds are cut, not rounded: .123456789 gives .123456 and not
        // .123457.
        QTest::newRow("nanoseconds cut") << QStringLiteral("2026-01-01T08:30:00.123456789Z")
                                         << QStringLiteral("2026-01-01T08:30:00.123456Z");
    }
    void utcParserReadsZones() {
        QFETCH(QString, text);
        QFETCH(QString, utc);
        const auto parsed = parseUtcIso8601(text);
        QVERIFY(parsed);
        QCOMPARE(formatUtcIso8601(*parsed), utc);
    }

    // The parser takes one strict form. A missing zone is refused rather than read as local time
    // or UTC, because guessing would shift the instant unnoticed.
    void utcParserRefuses_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("no zone") << QStringLiteral("2026-01-01T08:30:00.120");
        QTest::newRow("no zone, no fraction") << QStringLiteral("2026-01-01T08:30:00");
        QTest::newRow("date only") << QStringLiteral("2026-01-01");
        QTest::newRow("space separator") << QStringLiteral("2026-01-01 08:30:00Z");
        QTest::newRow("lowercase zone") << QStringLiteral("2026-01-01T08:30:00z");
        QTest::newRow("empty fraction") << QStringLiteral("2026-01-01T08:30:00.Z");
        QTest::newRow("month 13") << QStringLiteral("2026-13-01T08:30:00Z");
        // Day 30 is in range for a day field, but the date does not exist; it is refused instead
        // of rolling over into March.
        QTest::newRow("30 February") << QStringLiteral("2026-02-30T08:30:00Z");
        QTest::newRow("hour 24") << QStringLiteral("2026-01-01T24:00:00Z");
        QTest::newRow("offset without colon") << QStringLiteral("2026-01-01T08:30:00+0800");
        // The whole text has to match, so even a single space at the end is refused.
        QTest::newRow("trailing text") << QStringLiteral("2026-01-01T08:30:00Z ");
        QTest::newRow("empty") << QString();
    }
    void utcParserRefuses() {
        QFETCH(QString, text);
        QVERIFY(!parseUtcIso8601(text));
    }

    void awaitTimeOutLeavesNoDanglingFrame() {
        ManualUiDispatcher dispatcher;
        SharedPromise<int> promise(dispatcher);
        auto task = awaitFuture(promise.future());
        bool timedOut = false;
        try {
            // Nothing completes the promise, so the wait gives up after 1 ms while the coroutine
            // stays suspended on the future.
            test::await(std::move(task), 1ms);
        } catch (const test::TaskTimeout&) {
            timedOut = true;
        }
        QVERIFY(timedOut);
        // The coroutine ends after the helper returned: it writes into the state it shares, not into a dead frame.
        std::array<char, 512> overwrite{};
        // Filling a local array writes over stack memory that the returned helper may have used,
        // so a late write into its frame is more likely to show.
        overwrite.fill('x');
        // Wakes the coroutine after its awaiter has gone. A waiter is registered, so the
        // resumption happens in runPosted.
        promise.complete(4);
        dispatcher.runPosted();
        QCOMPARE(overwrite.back(), 'x');
    }

    void drainRunsTimersAndPostsUntilQuiet() {
        ManualClock clock;
        ManualUiDispatcher dispatcher;
        QStringList log;
        auto running = test::startRunning(postThenSleepValue(&clock, &dispatcher, &log));
        // Due 5 ms ahead. Draining runs what is due now without moving the clock, so this timer
        // stays and accounts for the one still pending.
        clock.schedule(5ms, [&log]() { log << QStringLiteral("not due"); });
        test::drain(clock, dispatcher);
        QCOMPARE(log, (QStringList{"posted", "timer", "posted again"}));
        QVERIFY(running->done);
        QCOMPARE(clock.pendingTimers(), 1); // time does not move
    }

    // The process's timers: each runs once, later, unless cancelled first, and a callback may cancel or schedule
    // others (the time-outs of a transfer restart from inside the callbacks of its reply).
    void systemTimersRunOnceUnlessCancelled() {
        // These timers use real time and need the event loop, so the callbacks run inside qWaitFor
        // and not while the test is still scheduling.
        TimerSource& timers = TimerSource::system();
        QStringList log;
        // Captured by reference and filled in further down. The first callback reads it once the
        // event loop runs, by which time it holds the real id.
        TimerSource::TimerId cancelledByFirst = 0;
        timers.schedule(0ms, [&timers, &log, &cancelledByFirst]() {
            log << QStringLiteral("first");
            timers.cancel(cancelledByFirst);
            timers.schedule(0ms, [&log]() { log << QStringLiteral("scheduled by the first"); });
        });
        const TimerSource::TimerId cancelled = timers.schedule(0ms, [&log]() { log << QStringLiteral("cancelled"); });
        cancelledByFirst = timers.schedule(0ms, [&log]() { log << QStringLiteral("cancelled by the first"); });
        timers.schedule(0ms, [&log]() { log << QStringLiteral("last"); });
        timers.cancel(cancelled);
        // Cancelling the same id twice is deliberate: the second call must do nothing and must not
        // hit another timer.
        timers.cancel(cancelled);
        QVERIFY(log.isEmpty());
        QVERIFY(QTest::qWaitFor([&log]() { return log.contains(QStringLiteral("scheduled by the first")); }, 5000));
        // A second round through the event loop gives a cancelled timer that was wrongly kept a
        // chance to show up in the log.
        bool settled = false;
        timers.schedule(0ms, [&settled]() { settled = true; });
        QVERIFY(QTest::qWaitFor([&settled]() { return settled; }, 5000));
        // Two of the five original and nested callbacks are missing: one was cancelled by the
        // test, the other by the first callback although both were due together.
        QCOMPARE(log, (QStringList{"first", "last", "scheduled by the first"}));
    }

private:
    // Wraps the void coroutine so that the running record has a value. The inner task is held in
    // this frame until it ends.
    static QCoro::Task<bool> postThenSleepValue(ManualClock* clock, ManualUiDispatcher* dispatcher, QStringList* log) {
        auto inner = postThenSleep(clock, dispatcher, log);
        co_await std::move(inner);
        co_return true;
    }
};

MZ_TEST(AsyncKitTest)
#include "AsyncKitTest.moc"
