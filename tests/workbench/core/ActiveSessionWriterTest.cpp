/*
 * Tests the writer that delays and merges session writes, and the gate that runs page flushes one
 * after another. Time comes from a manual clock, and the write function is a fake that records
 * sessions and can be held or made to fail, so a test decides when each step happens. bind names
 * the session and user the writer accepts; schedule then waits for one quiet second, while
 * flushNow writes without that wait. A session whose write failed stays pending, and a new bind
 * drops what the old binding had pending. Tests that hold a write release it through a shared
 * promise and then let the event loop run, since the waiters resume there.
 */
#include "support/Running.h"
#include "support/TestSupport.h"

#include "ActiveSessionTestValues.h"

#include "core/async/Detached.h"
#include "core/result/Exceptions.h"
#include "features/workbench/core/session/ActiveSessionWriter.h"
#include "features/workbench/core/session/WorkbenchPageFlushGate.h"

using namespace mz;
using namespace std::chrono_literals;
using mz::test::draftSession;
using mz::test::projectSession;

namespace {

const QString activeSessionWriterUser = QStringLiteral("42");

// Records every write; a write can be held until released, or fail.
struct FakeWrites {
    // Holds sessions whose write finished, in that order. A write that is held or has failed is
    // missing here but is counted in started.
    QList<WorkbenchActiveSession> written;
    QStringList users;
    // While this is set, a new write waits on its future. To release, a test copies the promise,
    // resets this member and completes the copy, so the waiting write goes on and later ones are
    // not held.
    std::optional<SharedPromise<void>> hold;
    // The number of coming writes that fail; each failure uses up one, so 1 means that the next
    // write fails and the one after it succeeds.
    int failNext = 0;
    int started = 0;
};

// The arguments are taken by value because the coroutine can be suspended at the hold, when
// references to a caller's objects might no longer be valid.
QCoro::Task<> fakeWrite(std::shared_ptr<FakeWrites> fake, QString userId, WorkbenchActiveSession session) {
    ++fake->started;
    if (fake->hold) {
        // The future is copied into the coroutine before it waits. The test empties fake->hold
        // during the wait, so nothing may be read from it after resuming.
        const SharedFuture<void> released = fake->hold->future();
        co_await released;
    }
    if (fake->failNext > 0) {
        --fake->failNext;
        throw StateError(QStringLiteral("Unable to persist workbench active session."));
    }
    // Reached by successful writes only. Both lists grow together, so equal positions belong to
    // the same write.
    fake->users << userId;
    fake->written << session;
}

// The order of members matters: the writer is built from the clock and the fake, so both come
// before it and are destroyed after it.
struct WriterFixture {
    ManualClock clock;
    std::shared_ptr<FakeWrites> fake = std::make_shared<FakeWrites>();
    ActiveSessionWriter writer{
        [fake = fake](QString u, WorkbenchActiveSession s) { return fakeWrite(fake, std::move(u), std::move(s)); },
        clock};
};

// Sessions from here share project, step and time, so two of them are equal exactly when title and
// session id match.
WorkbenchActiveSession titled(const QString& title, const QString& sessionId = QStringLiteral("s-1")) {
    return projectSession(sessionId, 57, title);
}

} // namespace

class ActiveSessionWriterTest : public QObject {
    Q_OBJECT

private slots:
    void tenSchedulesWithinASecondGiveOneWrite() {
        WriterFixture f;
        f.writer.bind(QStringLiteral("s-1"), activeSessionWriterUser);
        // Schedules at 0, 100, up to 900 ms, and the clock ends at 1000 ms. If later calls did not
        // restart the delay, the first one would already have written at 1000 ms.
        for (int i = 0; i < 10; ++i) {
            f.writer.schedule(titled(QString::number(i)), activeSessionWriterUser);
            f.clock.advance(100ms);
        }
        f.clock.advance(899ms); // 999 ms after the last schedule
        QCOMPARE(f.fake->written.size(), 0);
        f.clock.advance(1ms);
        QCOMPARE(f.fake->written.size(), 1);
        // The ten sessions collapse into the last one scheduled, titled "9"; the nine before it
        // are never written.
        QCOMPARE(f.fake->written[0], titled(QStringLiteral("9")));
        QCOMPARE(f.fake->users, QStringList{activeSessionWriterUser});
        f.clock.advance(5s);
        QCOMPARE(f.fake->written.size(), 1);
    }

    void aBindDropsWhatWasPending() {
        WriterFixture f;
        f.writer.bind(QStringLiteral("s-1"), activeSessionWriterUser);
        f.writer.schedule(titled(QStringLiteral("old")), activeSessionWriterUser);
        // Binding to another session must clear the pending one at once. Otherwise its timer would
        // write the old session over the record of the new one.
        f.writer.bind(QStringLiteral("s-2"), activeSessionWriterUser);
        QVERIFY(!f.writer.hasPending());
        f.clock.advance(2s);
        QCOMPARE(f.fake->written.size(), 0);
        // The old session is no longer accepted, even flushed.
        mz::test::await(f.writer.flushNow(titled(QStringLiteral("old")), activeSessionWriterUser));
        QCOMPARE(f.fake->written.size(), 0);
        mz::test::await(
            f.writer.flushNow(titled(QStringLiteral("new"), QStringLiteral("s-2")), activeSessionWriterUser));
        QCOMPARE(f.fake->written, QList<WorkbenchActiveSession>{titled(QStringLiteral("new"), QStringLiteral("s-2"))});
    }

    void aFlushWritesAtOnceAndTheTimerThenDoesNothing() {
        WriterFixture f;
        f.writer.bind(QStringLiteral("s-1"), activeSessionWriterUser);
        f.writer.schedule(titled(QStringLiteral("a")), activeSessionWriterUser);
        f.clock.advance(300ms);
        // At 300 ms the flush writes "b", which takes the place of the waiting "a". The timer
        // would be due at 1000 ms and must then find nothing left to write.
        mz::test::await(f.writer.flushNow(titled(QStringLiteral("b")), activeSessionWriterUser));
        QCOMPARE(f.fake->written, QList<WorkbenchActiveSession>{titled(QStringLiteral("b"))});
        f.clock.advance(3s);
        QCOMPARE(f.fake->written.size(), 1);
    }

    void sessionsOfAnotherUserOrSessionAreNeverWritten() {
        WriterFixture f;
        // Nothing is bound yet, so both calls are ignored without an error. The session must not
        // be kept for later either: the bind below and the two seconds after it would bring it
        // out.
        f.writer.schedule(titled(QStringLiteral("unbound")), activeSessionWriterUser);
        mz::test::await(f.writer.flushNow(titled(QStringLiteral("unbound")), activeSessionWriterUser));
        f.writer.bind(QStringLiteral("s-1"), activeSessionWriterUser);
        mz::test::await(f.writer.flushNow(titled(QStringLiteral("other user")), QStringLiteral("7")));
        mz::test::await(
            f.writer.flushNow(titled(QStringLiteral("other session"), QStringLiteral("s-9")), activeSessionWriterUser));
        f.clock.advance(2s);
        QCOMPARE(f.fake->written.size(), 0);
        // reset ends the binding, so even the session and user accepted before are now refused.
        f.writer.reset();
        mz::test::await(f.writer.flushNow(titled(QStringLiteral("after reset")), activeSessionWriterUser));
        QCOMPARE(f.fake->written.size(), 0);
    }

    void aDisposedWriterDoesNothing() {
        WriterFixture f;
        f.writer.bind(QStringLiteral("s-1"), activeSessionWriterUser);
        f.writer.schedule(titled(QStringLiteral("a")), activeSessionWriterUser);
        f.writer.dispose();
        // A bind after dispose has no effect. If it took hold, the calls below would be accepted
        // again and write after the owner had finished with the writer.
        f.writer.bind(QStringLiteral("s-1"), activeSessionWriterUser);
        QCOMPARE(f.writer.boundSessionId(), std::optional<QString>());
        f.writer.schedule(titled(QStringLiteral("b")), activeSessionWriterUser);
        mz::test::await(f.writer.flushNow(titled(QStringLiteral("c")), activeSessionWriterUser));
        mz::test::await(f.writer.replace(titled(QStringLiteral("d")), activeSessionWriterUser));
        f.clock.advance(2s);
        QCOMPARE(f.fake->written.size(), 0);
    }

    void replaceBindsAndWritesAtOnce() {
        WriterFixture f;
        // No bind comes before and the clock does not move: replace takes the session id from the
        // session it is given and waits for the write itself.
        mz::test::await(f.writer.replace(draftSession(QStringLiteral("d-1")), activeSessionWriterUser));
        QCOMPARE(f.fake->written, QList<WorkbenchActiveSession>{draftSession(QStringLiteral("d-1"))});
        QCOMPARE(f.writer.boundSessionId(), std::optional<QString>(QStringLiteral("d-1")));
    }

    // A bind while a write of the old binding is in flight: the old loop stops after that write, the old pending
    // session is dropped, and the next flush writes only the new session.
    void aBindStopsTheOldLoopAfterItsWrite() {
        WriterFixture f;
        f.fake->hold.emplace();
        f.writer.bind(QStringLiteral("s-1"), activeSessionWriterUser);
        // The lambda captures nothing and gets the writer as a parameter. The closure is a
        // temporary that is gone after this statement, while the coroutine goes on; parameters and
        // the local session live in the coroutine's own frame.
        auto first = mz::test::startRunning([](ActiveSessionWriter& w) -> QCoro::Task<bool> {
            const WorkbenchActiveSession session = titled(QStringLiteral("a"));
            co_await w.flushNow(session, activeSessionWriterUser);
            co_return true;
        }(f.writer));
        QCOMPARE(f.fake->started, 1);
        f.writer.schedule(titled(QStringLiteral("a2")), activeSessionWriterUser); // pending behind the write in flight
        f.writer.bind(QStringLiteral("s-2"), activeSessionWriterUser);
        auto second = mz::test::startRunning([](ActiveSessionWriter& w) -> QCoro::Task<bool> {
            const WorkbenchActiveSession session = titled(QStringLiteral("b"), QStringLiteral("s-2"));
            co_await w.flushNow(session, activeSessionWriterUser);
            co_return true;
        }(f.writer));
        QCOMPARE(f.fake->started, 1); // waits for the old loop to end
        // The promise is copied and the member emptied before completing, so the write of "b" that
        // follows is not held as well.
        auto hold = *f.fake->hold;
        f.fake->hold.reset();
        hold.complete();
        // Waiters of a shared promise resume from the event loop.
        QTRY_VERIFY(first->done && second->done);
        QVERIFY(!first->error && !second->error);
        // "a" is written although its binding is gone, because a write already started is not
        // cancelled. "a2" had not started and must not appear, not even after the two seconds
        // below.
        QCOMPARE(f.fake->written,
                 (QList<WorkbenchActiveSession>{titled(QStringLiteral("a")), titled(QStringLiteral("b"), "s-2")}));
        f.clock.advance(2s);
        QCOMPARE(f.fake->written.size(), 2);
    }

    // A change that arrives while a write runs is written right after it.
    void aChangeDuringAWriteIsNotLost() {
        WriterFixture f;
        f.fake->hold.emplace();
        f.writer.bind(QStringLiteral("s-1"), activeSessionWriterUser);
        f.writer.schedule(titled(QStringLiteral("a")), activeSessionWriterUser);
        // The delay runs out and the write of "a" starts, then stops at the hold. From here "b"
        // arrives while the writer is busy.
        f.clock.advance(1s);
        QCOMPARE(f.fake->started, 1);
        f.writer.schedule(titled(QStringLiteral("b")), activeSessionWriterUser);
        f.clock.advance(1s); // its timer marks it due while the first write still runs
        auto hold = *f.fake->hold;
        f.fake->hold.reset();
        hold.complete();
        QTRY_COMPARE(f.fake->written,
                     (QList<WorkbenchActiveSession>{titled(QStringLiteral("a")), titled(QStringLiteral("b"))}));
    }

    // A failed debounced write keeps the session pending; its error is not reported. A later flush of a newer
    // session writes only the newer one.
    void aFailedDebouncedWriteStaysPending() {
        WriterFixture f;
        QStringList reported;
        // The reporter receives errors that a detached task leaves uncaught. Collecting the labels
        // here shows whether the writer lets the failure of its timer's write escape.
        const auto previous =
            setDetachedErrorReporter([&reported](const QString& label, std::exception_ptr) { reported << label; });
        f.writer.bind(QStringLiteral("s-1"), activeSessionWriterUser);
        f.fake->failNext = 1;
        f.writer.schedule(titled(QStringLiteral("a")), activeSessionWriterUser);
        f.clock.advance(1s);
        QCOMPARE(f.fake->written.size(), 0);
        // Nothing was written, so the session must still count as pending; dropping it would lose
        // the change without anyone having been told.
        QVERIFY(f.writer.hasPending());
        mz::test::await(f.writer.flushNow(titled(QStringLiteral("b")), activeSessionWriterUser));
        // The collecting reporter refers to a local list, so the former one is put back before
        // that list goes out of scope.
        setDetachedErrorReporter(previous);
        QCOMPARE(f.fake->written, QList<WorkbenchActiveSession>{titled(QStringLiteral("b"))});
        QCOMPARE(reported, QStringList());
    }

    void aFailedFlushPassesItsErrorOn() {
        WriterFixture f;
        f.writer.bind(QStringLiteral("s-1"), activeSessionWriterUser);
        // A flush has a caller waiting for it, so its failure is thrown to that caller, whereas
        // the failure of a timer's write is kept quiet.
        f.fake->failNext = 1;
        try {
            mz::test::await(f.writer.flushNow(titled(QStringLiteral("a")), activeSessionWriterUser));
            QFAIL("no error");
        } catch (const StateError& e) {
            QCOMPARE(e.message(), QStringLiteral("Unable to persist workbench active session."));
        }
        // Still pending and due: the next flush writes it.
        QVERIFY(f.writer.hasPending());
        mz::test::await(f.writer.flushNow(titled(QStringLiteral("a")), activeSessionWriterUser));
        QCOMPARE(f.fake->written, QList<WorkbenchActiveSession>{titled(QStringLiteral("a"))});
    }

    void theFlushGateRunsOneFlushAtATimeAndAnswersFalseAfterDispose() {
        int flushes = 0;
        SharedPromise<bool> release;
        // The outer lambda counts and hands the future to a captureless inner coroutine as a
        // parameter. The inner closure is a temporary, so a capture would not outlast the first
        // suspension.
        WorkbenchPageFlushGate gate([&flushes, future = release.future()]() -> QCoro::Task<bool> {
            ++flushes;
            return [](SharedFuture<bool> f) -> QCoro::Task<bool> { co_return co_await f; }(future);
        });
        auto a = mz::test::startRunning(gate.requestPageFlush());
        auto b = mz::test::startRunning(gate.requestPageFlush());
        QCOMPARE(flushes, 1); // b waits for a
        release.complete(true);
        QTRY_VERIFY(a->done && b->done);
        QCOMPARE(a->value, std::optional<bool>(true));
        QCOMPARE(b->value, std::optional<bool>(true));
        // The second request ran a flush of its own after the first had ended. Sharing the first
        // result would miss changes made on the page in between.
        QCOMPARE(flushes, 2);
        QVERIFY(!gate.isFlushing());
        QVERIFY(mz::test::await(gate.requestPageFlush())); // a new flush (already released)
        QCOMPARE(flushes, 3);
        gate.dispose();
        // After dispose the gate answers false at once and does not call the flush function, as
        // the unchanged count shows.
        QCOMPARE(mz::test::await(gate.requestPageFlush()), false);
        QCOMPARE(flushes, 3);
    }

    void theFlushGateForgetsAFailedFlush() {
        int flushes = 0;
        WorkbenchPageFlushGate gate([&flushes]() -> QCoro::Task<bool> {
            ++flushes;
            // The co_return behind the throw is never reached, but it makes the lambda a
            // coroutine. The error therefore arrives when the task is awaited and not while the
            // gate calls the function.
            return []() -> QCoro::Task<bool> {
                throw StateError(QStringLiteral("Unable to persist workbench active session."));
                co_return false;
            }();
        });
        QVERIFY_THROWS_EXCEPTION(StateError, mz::test::await(gate.requestPageFlush()));
        // A failure must clear the running state just as success does. If it stayed set, the next
        // request would wait for a flush that has already ended, or receive its old error.
        QVERIFY(!gate.isFlushing());
        QVERIFY_THROWS_EXCEPTION(StateError, mz::test::await(gate.requestPageFlush()));
        // Two calls show that the second error came from a new flush and was not the first one
        // handed out again.
        QCOMPARE(flushes, 2);
    }
};

MZ_TEST(ActiveSessionWriterTest)
#include "ActiveSessionWriterTest.moc"
