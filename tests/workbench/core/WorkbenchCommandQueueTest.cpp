// The project command queue: order per project, lanes side by side, capacity, coalescing, conflicts and their
// recovery, lane-ending failures and closing.
#include "features/workbench/core/project/WorkbenchCommandQueue.h"
#include "../../integration/PendingTask.h"
#include "core/async/SharedFuture.h"
#include "core/result/AppFailure.h"
#include "support/TestSupport.h"

#include <QTest>

#include <map>

using namespace mz;
using namespace mz::test;

namespace {

// Shared promises resume their waiters from the event loop: let every hop of a lane run.
void workbenchCommandQueueSettle() {
    // One round may resume a coroutine that queues the next resumption, so a single pass is not
    // enough. Eight is a fixed bound: a longer chain of hops would need more rounds, or the checks
    // after it would run too early.
    for (int i = 0; i < 8; ++i)
        QCoreApplication::processEvents();
}

// A command body the test finishes by hand: each run waits on its own gate.
struct Gates {
    std::map<QString, std::shared_ptr<SharedPromise<void>>> gates;
    // Names are added when a body begins, before its wait, so this shows the start order and
    // includes commands that have not finished.
    QStringList started;

    // The gate is registered when the action is made, not when it runs, so a test can look it up
    // for a command that is still queued. Reusing a name replaces the earlier gate in the map, so
    // names should be unique within a test.
    WorkbenchCommandQueue::Action<QString> action(const QString& name) {
        auto gate = std::make_shared<SharedPromise<void>>();
        gates[name] = gate;
        // The coroutine reads its captures again after the wait, and those live in the lambda
        // object. The queue therefore has to keep the Action alive until the command has ended.
        return [this, name, gate](ProjectCommandGuard guard) -> QCoro::Task<QString> {
            started << name;
            const SharedFuture<void> opened = gate->future();
            co_await opened;
            // Checked after the wait, so a queue closed in the meantime turns the answer into an
            // error instead of returning the name.
            guard.check();
            co_return name;
        };
    }
    void finish(const QString& name) {
        // The lookup with at() throws for a name that no action was made for, which exposes a typo
        // in a test.
        gates.at(name)->complete();
        workbenchCommandQueueSettle();
    }
    // Taking the failure by its own type matters: make_exception_ptr stores the static type, and
    // the queue chooses its reaction by what it catches.
    template <class Failure> void fail(const QString& name, Failure failure) {
        gates.at(name)->fail(std::make_exception_ptr(failure));
        workbenchCommandQueueSettle();
    }
};

// Settles before returning, so the caller can check right away whether the command started, is
// waiting or was refused.
template <class T> std::shared_ptr<Pending<T>> workbenchCommandQueueStart(QCoro::Task<T> task) {
    auto pending = startPending(std::move(task));
    workbenchCommandQueueSettle();
    return pending;
}

// Reduces an outcome to one comparable string. A superseded command gets its own word, an
// AppFailure is prefixed with its type, as in "ConflictFailure: version", and other Exception
// types give their bare message. The handlers run from specific to general, so keep that order
// when adding one.
template <class T> QString errorText(const std::shared_ptr<Pending<T>>& pending) {
    if (!pending->done)
        return QStringLiteral("pending");
    if (!pending->error)
        return QStringLiteral("value");
    try {
        std::rethrow_exception(pending->error);
    } catch (const WorkbenchCommandSuperseded&) {
        return QStringLiteral("superseded");
    } catch (const AppFailure& failure) {
        return failureTypeName(failure.kind()) + QStringLiteral(": ") + failure.message();
    } catch (const Exception& error) {
        return error.message();
    }
    return QStringLiteral("other");
}

// A recovery hook that the test answers.
struct Recovery {
    int calls = 0;
    // Null until the hook has run, and replaced at each call. A test must first cause a conflict
    // before it can answer the recovery.
    std::shared_ptr<SharedPromise<void>> gate;
    // The returned hook keeps a pointer to this object, so the Recovery has to outlive the queue's
    // use of it; the tests declare it before the queue.
    WorkbenchCommandQueue::RecoveryHook hook() {
        return [this](qint64, std::exception_ptr) -> QCoro::Task<> {
            ++calls;
            gate = std::make_shared<SharedPromise<void>>();
            const SharedFuture<void> answered = gate->future();
            co_await answered;
        };
    }
};

} // namespace

// Each test enqueues gated commands, finishes or fails them by name, and compares the start order
// and outcomes. Enqueue takes the action, a label that turns up in error messages, the project id
// and an optional coalescing key.
class WorkbenchCommandQueueTest : public QObject {
    Q_OBJECT

private slots:
    void oneProjectRunsInOrderTwoProjectsSideBySide() {
        Recovery recovery;
        WorkbenchCommandQueue queue(recovery.hook());
        Gates g;
        auto a = workbenchCommandQueueStart(queue.enqueue(g.action("7a"), QStringLiteral("a"), 7));
        auto b = workbenchCommandQueueStart(queue.enqueue(g.action("7b"), QStringLiteral("b"), 7));
        auto c = workbenchCommandQueueStart(queue.enqueue(g.action("7c"), QStringLiteral("c"), 7));
        auto other = workbenchCommandQueueStart(queue.enqueue(g.action("8a"), QStringLiteral("a"), 8));
        QCOMPARE(g.started, (QStringList{"7a", "8a"}));
        // The running command is not counted: of 7a, 7b and 7c, the last two wait.
        QCOMPARE(queue.waitingCount(7), 2);
        g.finish("7a");
        QCOMPARE(*a->value, QStringLiteral("7a"));
        // Finishing 7a starts 7b while 8a is still running, so the lanes do not hold each other
        // up.
        QCOMPARE(g.started, (QStringList{"7a", "8a", "7b"}));
        QVERIFY(!other->done);
        g.finish("7b");
        g.finish("8a");
        QCOMPARE(g.started.last(), QStringLiteral("7c"));
        QVERIFY(b->done && other->done && !c->done);
        g.finish("7c");
        QCOMPARE(*c->value, QStringLiteral("7c"));
        // An idle lane is dropped.
        QVERIFY(!queue.hasLane(7) && !queue.hasLane(8));
    }

    void theTwentyFirstWaitingIsRefusedUnlessItCoalesces() {
        WorkbenchCommandQueue queue({});
        Gates g;
        auto running = workbenchCommandQueueStart(queue.enqueue(g.action("run"), QStringLiteral("run"), 7));
        QList<std::shared_ptr<Pending<QString>>> waiting;
        // With "run" already started, these twenty fill the waiting places exactly. Only w3
        // carries a coalescing key, so it is the one command that a later enqueue can replace.
        for (int i = 0; i < 20; ++i) {
            const QString name = QStringLiteral("w%1").arg(i);
            waiting << workbenchCommandQueueStart(queue.enqueue(
                g.action(name), name, 7, i == 3 ? std::optional<QString>("title-autosave") : std::nullopt));
        }
        QCOMPARE(queue.waitingCount(7), 20);
        // It has no key, so it cannot take over a place and is refused at once, leaving the count
        // unchanged.
        auto refused = workbenchCommandQueueStart(queue.enqueue(g.action("x"), QStringLiteral("x"), 7));
        QCOMPARE(errorText(refused), QStringLiteral("OverloadedFailure: 项目命令队列已满，请稍后重试"));
        QCOMPARE(queue.waitingCount(7), 20);
        // Another project is not affected.
        auto elsewhere = workbenchCommandQueueStart(queue.enqueue(g.action("e"), QStringLiteral("e"), 8));
        QVERIFY(!elsewhere->done);

        // The lane is still full, but the shared key removes w3 before the newcomer is added: 20 -
        // 1 + 1 stays 20. The labels differ, which shows that the key and not the label decides.
        auto newer = workbenchCommandQueueStart(queue.enqueue(g.action("newer"), QStringLiteral("save-project-title"),
                                                              7, QStringLiteral("title-autosave")));
        QCOMPARE(errorText(waiting[3]), QStringLiteral("superseded"));
        QVERIFY(!newer->done);
        QCOMPARE(queue.waitingCount(7), 20);
        // The newer one waits at the end, in the superseded one's place.
        g.finish("run");
        // Finishing in queue order matters, since each completion lets the next command start. w3
        // is skipped because it was dropped and its body must not run.
        for (int i = 0; i < 20; ++i)
            if (i != 3)
                g.finish(QStringLiteral("w%1").arg(i));
        QVERIFY(!g.started.contains(QStringLiteral("w3")));
        QCOMPARE(g.started.last(), QStringLiteral("newer"));
        g.finish("newer");
        QCOMPARE(*newer->value, QStringLiteral("newer"));
        g.finish("e");
        QVERIFY(elsewhere->value);
    }

    // All three share the key "k". The first is running when the second arrives, so the second
    // waits; the third then replaces the second and leaves the first alone.
    void aRunningCommandIsNotSuperseded() {
        WorkbenchCommandQueue queue({});
        Gates g;
        auto first =
            workbenchCommandQueueStart(queue.enqueue(g.action("first"), QStringLiteral("s"), 7, QStringLiteral("k")));
        auto second =
            workbenchCommandQueueStart(queue.enqueue(g.action("second"), QStringLiteral("s"), 7, QStringLiteral("k")));
        auto third =
            workbenchCommandQueueStart(queue.enqueue(g.action("third"), QStringLiteral("s"), 7, QStringLiteral("k")));
        QCOMPARE(errorText(second), QStringLiteral("superseded"));
        QVERIFY(!first->done);
        g.finish("first");
        g.finish("third");
        QCOMPARE(*first->value, QStringLiteral("first"));
        QCOMPARE(*third->value, QStringLiteral("third"));
    }

    // The failed command reports its conflict straight away, while recovery is still unanswered.
    // Until the hook completes, the lane keeps b queued but refuses new commands; afterwards b
    // starts without being enqueued again.
    void aConflictPausesTheLaneAndRecovers() {
        Recovery recovery;
        WorkbenchCommandQueue queue(recovery.hook());
        Gates g;
        auto failing = workbenchCommandQueueStart(queue.enqueue(g.action("a"), QStringLiteral("a"), 7));
        auto next = workbenchCommandQueueStart(queue.enqueue(g.action("b"), QStringLiteral("b"), 7));
        g.fail("a", ConflictFailure(QStringLiteral("version")));
        QCOMPARE(errorText(failing), QStringLiteral("ConflictFailure: version"));
        QVERIFY(queue.isPaused(7));
        QCOMPARE(recovery.calls, 1);
        // A paused lane rejects the newcomer instead of queueing it, and the message names the
        // project and the command's label.
        auto refused = workbenchCommandQueueStart(queue.enqueue(g.action("c"), QStringLiteral("save-draft-step-2"), 7));
        QCOMPARE(errorText(refused), QStringLiteral("项目 7 的命令队列已暂停，无法执行 save-draft-step-2"));
        QVERIFY(!g.started.contains(QStringLiteral("b")));
        // Completing the hook's promise is what ends the pause, and the settle that follows gives
        // the lane time to start b.
        recovery.gate->complete();
        workbenchCommandQueueSettle();
        QVERIFY(!queue.isPaused(7));
        QCOMPARE(g.started.last(), QStringLiteral("b"));
        g.finish("b");
        QCOMPARE(*next->value, QStringLiteral("b"));
    }

    // When the recovery itself fails, nothing that waited in the lane is run.
    void aFailedRecoveryEndsTheLane() {
        Recovery recovery;
        WorkbenchCommandQueue queue(recovery.hook());
        Gates g;
        auto failing = workbenchCommandQueueStart(queue.enqueue(g.action("a"), QStringLiteral("a"), 7));
        auto b = workbenchCommandQueueStart(queue.enqueue(g.action("b"), QStringLiteral("save-draft-step-1"), 7));
        auto c = workbenchCommandQueueStart(queue.enqueue(g.action("c"), QStringLiteral("save-project-title"), 7));
        g.fail("a", ConflictFailure(QStringLiteral("version")));
        recovery.gate->fail(std::make_exception_ptr(NetworkFailure(QStringLiteral("offline"))));
        workbenchCommandQueueSettle();
        // The waiting commands get the paused-lane error with their own labels, not the
        // NetworkFailure that the recovery ended with.
        QCOMPARE(errorText(b), QStringLiteral("项目 7 的命令队列已暂停，无法执行 save-draft-step-1"));
        QCOMPARE(errorText(c), QStringLiteral("项目 7 的命令队列已暂停，无法执行 save-project-title"));
        // Dropping the lane also drops its pause, which is why the same project accepts work again
        // below.
        QVERIFY(!queue.hasLane(7));
        // The next command starts a fresh lane.
        auto fresh = workbenchCommandQueueStart(queue.enqueue(g.action("d"), QStringLiteral("d"), 7));
        QCOMPARE(g.started.last(), QStringLiteral("d"));
        g.finish("d");
        QVERIFY(fresh->value);
    }

    void lanesEndOnNotFoundAndUnauthorizedOnly_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("ends");
        QTest::newRow("not found") << int(AppFailureKind::notFound) << true;
        QTest::newRow("unauthorized") << int(AppFailureKind::unauthorized) << true;
        QTest::newRow("validation") << int(AppFailureKind::validation) << false;
        QTest::newRow("network") << int(AppFailureKind::network) << false;
        // Stands for an error that is not an AppFailure: -1 reaches the default branch of the
        // switch, which throws a StateError.
        QTest::newRow("plain error") << -1 << false;
    }
    // A second command waits behind the failing one and shows what became of the lane: it is
    // either rejected along with it or started next.
    void lanesEndOnNotFoundAndUnauthorizedOnly() {
        QFETCH(int, kind);
        QFETCH(bool, ends);
        Recovery recovery;
        WorkbenchCommandQueue queue(recovery.hook());
        Gates g;
        auto failing = workbenchCommandQueueStart(queue.enqueue(g.action("a"), QStringLiteral("a"), 7));
        auto waiting = workbenchCommandQueueStart(queue.enqueue(g.action("b"), QStringLiteral("export-video"), 7));
        // Each kind is mapped to its concrete exception class, because the command has to fail
        // with a real exception and not with a number.
        switch (kind) {
        case int(AppFailureKind::notFound):
            g.fail("a", NotFoundFailure(QStringLiteral("gone")));
            break;
        case int(AppFailureKind::unauthorized):
            g.fail("a", UnauthorizedFailure(QStringLiteral("expired")));
            break;
        case int(AppFailureKind::validation):
            g.fail("a", ValidationFailure(QStringLiteral("bad")));
            break;
        case int(AppFailureKind::network):
            g.fail("a", NetworkFailure(QStringLiteral("offline")));
            break;
        default:
            g.fail("a", StateError(QStringLiteral("broken")));
        }
        QVERIFY(failing->error);
        // None of these failures asks for recovery, unlike the conflict in the tests above.
        QCOMPARE(recovery.calls, 0);
        if (ends) {
            // The waiting command fails with the same text as in a paused lane, although the lane
            // has ended here.
            QCOMPARE(errorText(waiting), QStringLiteral("项目 7 的命令队列已暂停，无法执行 export-video"));
            QVERIFY(!queue.hasLane(7));
        } else {
            QCOMPARE(g.started.last(), QStringLiteral("b"));
            g.finish("b");
            QCOMPARE(*waiting->value, QStringLiteral("b"));
        }
    }

    void closingFailsWaitingCommandsAndGuardsSeeIt_data() {
        QTest::addColumn<std::optional<QString>>("userId");
        QTest::addColumn<QString>("reason");
        // The spaces around the id test trimming at its edge: " u1 " still counts as a user, while
        // an id of nothing but spaces gets the same reason as no user.
        QTest::newRow("a signed-in user")
            << std::optional<QString>(QStringLiteral(" u1 ")) << QStringLiteral("workbench-user-identity-retired");
        QTest::newRow("a blank user id") << std::optional<QString>(QStringLiteral("  "))
                                         << QStringLiteral("workbench-identity-retired");
        QTest::newRow("no user") << std::optional<QString>() << QStringLiteral("workbench-identity-retired");
    }
    // Covers the three places where closing shows: a command that waits, one that is running, and
    // one enqueued afterwards.
    void closingFailsWaitingCommandsAndGuardsSeeIt() {
        QFETCH(std::optional<QString>, userId);
        QFETCH(QString, reason);
        QCOMPARE(WorkbenchCommandQueue::closeReasonFor(userId), reason);
        WorkbenchCommandQueue queue({});
        Gates g;
        auto running = workbenchCommandQueueStart(queue.enqueue(g.action("a"), QStringLiteral("a"), 7));
        auto waiting =
            workbenchCommandQueueStart(queue.enqueue(g.action("b"), QStringLiteral("save-project-title"), 7));
        queue.close(reason);
        // A second close changes nothing. The checks below still find the first reason in the
        // errors and in closeReason().
        queue.close(QStringLiteral("second"));
        workbenchCommandQueueSettle();
        QCOMPARE(errorText(waiting), QStringLiteral("项目命令队列已关闭，无法执行 save-project-title：") + reason);
        QCOMPARE(queue.closeReason(), std::optional<QString>(reason));
        // The running command is not interrupted; its answer fails through the guard.
        QVERIFY(!running->done);
        // The body resumes normally once its gate opens, then its guard check throws because the
        // queue has closed, so the caller gets an error and not the value "a".
        g.finish("a");
        QCOMPARE(errorText(running), QStringLiteral("项目命令队列已关闭，无法执行 a：") + reason);
        // Project 8 had no lane before the close, so this shows that closing applies to the whole
        // queue and not just to existing lanes.
        auto late = workbenchCommandQueueStart(queue.enqueue(g.action("c"), QStringLiteral("c"), 8));
        QCOMPARE(errorText(late), QStringLiteral("项目命令队列已关闭，无法执行 c：") + reason);
        QVERIFY(!g.started.contains(QStringLiteral("c")));
    }

    // The guard shares the closure state through the pointer instead of copying the flag, so
    // setting closed after the guard was made is seen by its next check.
    void aGuardOfAnOpenQueueLetsTheAnswerThrough() {
        auto closure = std::make_shared<WorkbenchCommandQueueClosure>();
        const ProjectCommandGuard guard(QStringLiteral("x"), closure);
        guard.check();
        QVERIFY(!guard.isClosed());
        closure->closed = true;
        QVERIFY_THROWS_EXCEPTION(WorkbenchCommandQueueClosed, guard.check());
        // Without a reason the message stops after the label. With one, a full-width colon and the
        // reason follow, as in the closing test above.
        QCOMPARE(WorkbenchCommandQueueClosed(QStringLiteral("x"), std::nullopt).message(),
                 QStringLiteral("项目命令队列已关闭，无法执行 x"));
    }
};

MZ_TEST(WorkbenchCommandQueueTest)
#include "WorkbenchCommandQueueTest.moc"
