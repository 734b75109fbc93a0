/*
 * Drives version trackers from a registry with writes whose replies the test holds back. Each
 * write gets the version its tracker holds at that moment, and an accepted reply becomes the
 * version for the next write in the queue. Because a reply stays open until the test completes or
 * fails it, the queue can be inspected between steps. The cases cover replies that do not raise
 * the version, failures that stop the queue or let it go on, waits for idle, and argument checks.
 */
#include "support/TestSupport.h"

#include "core/async/SharedFuture.h"
#include "core/result/AppFailure.h"
#include "features/workbench/core/copy/ScriptCopyVersionRegistry.h"

using namespace mz;

namespace {

// The service's answer to a held write; its waiters resume from the event loop, which each answer runs.
struct HeldReply {
    SharedPromise<qint64> promise;
    void complete(qint64 version) {
        promise.complete(version);
        test::processEvents();
    }
    void fail(std::exception_ptr error) {
        promise.fail(std::move(error));
        test::processEvents();
    }
    SharedFuture<qint64> future() const { return promise.future(); }
};

// A write the test finishes by hand: it records the version it was given and returns what the test says.
struct HeldWrite {
    // Stays empty until the queue calls the function, so an empty value shows that the write has
    // not started.
    std::optional<qint64> expected;
    HeldReply reply;

    // The returned function captures this, so the HeldWrite must stay in place until the queue has
    // called it. The future is copied into the coroutine before it suspends, and the resumed body
    // then needs neither the closure nor the HeldWrite.
    ScriptCopyVersionWriteFn fn() {
        return [this](qint64 version) -> QCoro::Task<qint64> {
            expected = version;
            const SharedFuture<qint64> answer = reply.future();
            co_return co_await answer;
        };
    }
};

// Rethrows, because an exception_ptr gives no other access to its content. The pointer must not be
// null, and an exception that does not derive from Exception passes through to the caller.
QString messageOf(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        return e.message();
    }
    return {};
}

template <class T> std::exception_ptr errorOf(const SharedFuture<T>& future) {
    return future.error();
}

} // namespace

class ScriptCopyVersionsTest : public QObject {
    Q_OBJECT

private slots:
    void writesRunInOrderEachExpectingThePreviousVersion() {
        ScriptCopyVersionRegistry registry;
        auto tracker = registry.trackerFor(5, 1, 2);
        HeldWrite first, second;
        const auto a = tracker->enqueue(first.fn());
        const auto b = tracker->enqueue(second.fn());
        // No events were processed yet, so the first write starts inside enqueue, while the second
        // waits for the first reply.
        QCOMPARE(first.expected, std::optional<qint64>(5));
        QVERIFY(!second.expected);
        first.reply.complete(qint64(6));
        test::processEvents();
        QVERIFY(a.isDone());
        QCOMPARE(a.peek(), 6);
        // The reply 6 replaced the starting 5 before the second write was called.
        QCOMPARE(second.expected, std::optional<qint64>(6));
        second.reply.complete(qint64(7));
        test::processEvents();
        QCOMPARE(b.peek(), 7);
        QCOMPARE(tracker->version(), 7);
        QVERIFY(!tracker->isRunning());
        // The version given later is ignored for a known key.
        QCOMPARE(registry.trackerFor(99, 1, 2).get(), tracker.get());
        QCOMPARE(registry.trackerFor(99, 1, 2)->version(), 7);
    }

    // The tracker starts at 5. A reply of 5 passes only when the same version is allowed, while 4
    // is refused either way. An empty message marks the row that must succeed.
    void aReplyThatDoesNotRaiseTheVersionFails_data() {
        QTest::addColumn<qint64>("returned");
        QTest::addColumn<bool>("allowSame");
        QTest::addColumn<QString>("message");
        QTest::newRow("same") << qint64(5) << false << "Script mutation returned a non-increasing version";
        QTest::newRow("older") << qint64(4) << false << "Script mutation returned an older version";
        QTest::newRow("older, same allowed") << qint64(4) << true << "Script mutation returned an older version";
        QTest::newRow("same allowed") << qint64(5) << true << QString();
    }
    void aReplyThatDoesNotRaiseTheVersionFails() {
        QFETCH(qint64, returned);
        QFETCH(bool, allowSame);
        QFETCH(QString, message);
        ScriptCopyVersionRegistry registry;
        auto tracker = registry.trackerFor(5, 1, 2);
        HeldWrite write;
        const auto future = tracker->enqueue(write.fn(), allowSame);
        write.reply.complete(returned);
        test::processEvents();
        QVERIFY(future.isDone());
        if (message.isEmpty()) {
            QVERIFY(!future.hasError());
            QVERIFY(!tracker->blockingFailure());
        } else {
            QCOMPARE(messageOf(errorOf(future)), message);
            // A refused reply fails the caller's future and also blocks the tracker. The refused
            // number is not stored, so the version stays 5.
            QCOMPARE(messageOf(tracker->blockingFailure()), message);
            QCOMPARE(tracker->version(), 5);
        }
    }

    void aBlockingFailureHoldsTheQueueUntilTheServerVersionIsRecorded() {
        ScriptCopyVersionRegistry registry;
        auto tracker = registry.trackerFor(5, 1, 2);
        HeldWrite failing, waiting;
        const auto a = tracker->enqueue(failing.fn());
        const auto b = tracker->enqueue(waiting.fn());
        failing.reply.fail(std::make_exception_ptr(ConflictFailure(QStringLiteral("version_conflict"))));
        test::processEvents();
        QCOMPARE(messageOf(a.error()), QStringLiteral("version_conflict"));
        // The second write is still queued but has not been called, and a blocked tracker does not
        // count as running.
        QVERIFY(!waiting.expected);
        QVERIFY(!tracker->isRunning());

        // The plain wait reports the failure, the one that ignores failures does not.
        QVERIFY_THROWS_EXCEPTION(ConflictFailure, test::await(tracker->waitIdle()));
        test::await(tracker->waitIdle(true));
        QVERIFY_THROWS_EXCEPTION(ConflictFailure, test::await(registry.waitIdle(1, 2)));
        // The wait for the whole project ends without an exception, unlike the wait for the single
        // copy before it.
        test::await(registry.waitProjectIdle(1));

        registry.recordServerVersion(1, 2, 9);
        // Recording 9 clears the block and starts the waiting write within the same call, with 9
        // in place of the old 5.
        QCOMPARE(waiting.expected, std::optional<qint64>(9));
        waiting.reply.complete(qint64(10));
        test::processEvents();
        QCOMPARE(b.peek(), 10);
        // The plain wait threw earlier; it returns now because the block is gone.
        test::await(tracker->waitIdle());
    }

    void aFailureThatDoesNotBlockLetsTheNextWriteRun() {
        ScriptCopyVersionRegistry registry;
        auto tracker = registry.trackerFor(5, 1, 2);
        HeldWrite failing, next;
        // The last argument decides whether a failure blocks the queue; false lets the next write
        // run. The one before it is the permission to return the same version.
        const auto a = tracker->enqueue(failing.fn(), false, false);
        tracker->enqueue(next.fn());
        failing.reply.fail(std::make_exception_ptr(NetworkFailure(QStringLiteral("down"))));
        test::processEvents();
        QVERIFY(a.hasError());
        QVERIFY(!tracker->blockingFailure());
        // The failed write produced no version, so the next one still gets 5.
        QCOMPARE(next.expected, std::optional<qint64>(5));
        next.reply.complete(qint64(6));
        test::processEvents();
    }

    void aHealthyTrackerKeepsItsOwnVersion() {
        ScriptCopyVersionRegistry registry;
        auto tracker = registry.trackerFor(5, 1, 2);
        // There is no blocking failure to clear here, so the recorded 3 does not replace the
        // tracker's 5.
        registry.recordServerVersion(1, 2, 3);
        QCOMPARE(tracker->version(), 5);
        registry.recordServerVersion(1, 77, 3); // no tracker: nothing happens
        QVERIFY(!registry.existing(1, 77));
    }

    // Two trackers belong to project 1, and the project wait must last until both have finished.
    void waitIdleEndsWhenTheRunningWriteEnds() {
        ScriptCopyVersionRegistry registry;
        auto tracker = registry.trackerFor(5, 1, 2);
        auto other = registry.trackerFor(3, 1, 4);
        HeldWrite write, otherWrite;
        tracker->enqueue(write.fn());
        other->enqueue(otherWrite.fn());
        bool idle = false;
        // The registry and the flag are parameters, not captures, so the suspended coroutine does
        // not depend on the lambda object.
        auto wait = [](ScriptCopyVersionRegistry& registry, bool& idle) -> QCoro::Task<> {
            co_await registry.waitProjectIdle(1);
            idle = true;
        };
        auto waiting = wait(registry, idle);
        write.reply.complete(qint64(6));
        test::processEvents();
        // The first tracker is finished, but copy 4 still has its write open.
        QVERIFY(!idle);
        otherWrite.reply.complete(qint64(4));
        test::processEvents();
        QVERIFY(idle);
        test::await(std::move(waiting));
    }

    // Each row makes one of the three numbers zero or negative and leaves the others at 1, the
    // smallest accepted value.
    void identitiesAndVersionsMustBePositive_data() {
        QTest::addColumn<qint64>("version");
        QTest::addColumn<qint64>("project");
        QTest::addColumn<qint64>("copy");
        QTest::newRow("version 0") << qint64(0) << qint64(1) << qint64(1);
        QTest::newRow("project 0") << qint64(1) << qint64(0) << qint64(1);
        QTest::newRow("copy -1") << qint64(1) << qint64(1) << qint64(-1);
    }
    void identitiesAndVersionsMustBePositive() {
        QFETCH(qint64, version);
        QFETCH(qint64, project);
        QFETCH(qint64, copy);
        ScriptCopyVersionRegistry registry;
        try {
            registry.trackerFor(version, project, copy);
            QFAIL("no argument error");
        } catch (const ArgumentError& error) {
            // One message covers all three numbers, so it does not tell which one was wrong.
            QCOMPARE(error.message(), QStringLiteral("Project, copy, and version identities must be positive"));
        }
        auto tracker = registry.trackerFor(1, 1, 1);
        try {
            tracker->recordServerVersion(0);
            QFAIL("no argument error");
        } catch (const ArgumentError& error) {
            // Here the error carries the argument's name apart from its message, unlike the
            // registry's error above.
            QCOMPARE(error.name(), QStringLiteral("serverVersion"));
            QCOMPARE(error.message(), QStringLiteral("must be positive"));
        }
    }
};

MZ_TEST(ScriptCopyVersionsTest)
#include "ScriptCopyVersionsTest.moc"
