/*
 * Drives WorkbenchTaskSupervisor through polls of remote tasks on a clock moved by hand, and
 * checks how each observation ends: with an observed task, a stop reason or an error. The fixture
 * joins a scripted snapshot source, a task registry and, on request, a session store to one
 * supervisor. A test sets the source's answers, calls observe, advances the clock and reads the
 * handle's outcome. Writes to the session store settle through the event loop, so tests that look
 * at stored references drain or retry first.
 */
#include "support/TestSupport.h"
#include "workbench/core/ActiveSessionTestValues.h"

#include "core/async/ManualClock.h"
#include "core/async/SharedFuture.h"
#include "core/result/AppFailure.h"
#include "features/workbench/core/session/ActiveSessionStore.h"
#include "features/workbench/operations/tasks/WorkbenchTaskSupervisor.h"

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

using namespace mz;
using namespace mz::test;
using namespace std::chrono_literals;

namespace {

using Reason = WorkbenchTaskObservationStopReason;

// The defaults fit the project7 owner: project 7, no copy named. Passing nullopt as projectId
// differs from leaving it out, since it makes an answer that names no project.
SupervisedTask remote(qint64 taskId, SupervisedTaskStatus status, std::optional<qint64> projectId = 7,
                      std::optional<qint64> copyId = std::nullopt, double progress = 40) {
    SupervisedTask task;
    task.taskId = taskId;
    task.status = status;
    task.progress = progress;
    task.stage = QStringLiteral("generating");
    task.projectId = projectId;
    task.scriptCopyId = copyId;
    return task;
}

// Answers each fetch from a script: at once, or held until the test lets it go. Every call is counted.
class ScriptedSnapshotSource final : public WorkbenchTaskSnapshotSource {
public:
    ScriptedSnapshotSource() : WorkbenchTaskSnapshotSource(nullptr) {}
    // Fails the promises still pending, so that a fetchSnapshot suspended on one can resume and
    // finish. The isDone check is needed because a test may complete an entry directly through
    // held, which leaves it in the list.
    ~ScriptedSnapshotSource() override {
        for (auto& promise : held) {
            if (!promise.isDone())
                promise.fail(std::make_exception_ptr(CancelledFailure(QStringLiteral("test over"))));
        }
    }

    // What a fetch answers when nothing is queued: running, of project 7.
    std::function<SupervisedTask(qint64)> answer = [](qint64 taskId) {
        return remote(taskId, SupervisedTaskStatus::running);
    };
    // Each entry serves one fetch, front first, and goes before answer. A held fetch returns
    // before it reaches the queue and uses up no entry.
    std::deque<std::function<SupervisedTask(qint64)>> queued;
    // Read at the start of each fetch, so a change affects later fetches and leaves those already
    // held as they are.
    bool hold = false;
    std::vector<SharedPromise<SupervisedTask>> held;
    int calls = 0;

    // The count rises before anything can suspend or throw, so calls includes held and failed
    // fetches. An exception thrown by the answer function leaves through the coroutine and reaches
    // whoever awaits it as a failed fetch.
    QCoro::Task<SupervisedTask> fetchSnapshot(qint64 taskId) override {
        ++calls;
        if (hold) {
            SharedPromise<SupervisedTask> promise;
            // The stored copy and the local promise share one state: completing the entry in held
            // is what resumes the await below.
            held.push_back(promise);
            const SharedFuture<SupervisedTask> future = promise.future();
            co_return co_await future;
        }
        std::function<SupervisedTask(qint64)> next = answer;
        if (!queued.empty()) {
            next = std::move(queued.front());
            queued.pop_front();
        }
        co_return next(taskId);
    }
    void answerHeld(const SupervisedTask& snapshot) {
        // The list is emptied before the first promise completes, because completing one can
        // resume the supervisor at once, and a fetch started from there would append to held
        // during the loop. Such a fetch waits for the next answerHeld instead.
        auto pending = std::exchange(held, {});
        for (auto& promise : pending)
            promise.complete(snapshot);
    }
};

// Member order matters, as destruction runs in reverse: the supervisor goes before the store, the
// store before the key-value backend it was built on, and the clock outlives them all.
struct TaskSupervisorFixture {
    ManualClock clock;
    std::shared_ptr<ScriptedSnapshotSource> source = std::make_shared<ScriptedSnapshotSource>();
    std::shared_ptr<ActiveTaskRegistry> registry = std::make_shared<ActiveTaskRegistry>();
    std::optional<TestKeyValue> keyValue;
    std::shared_ptr<ActiveSessionStore> store;
    // The session the supervisor sees in memory. It is kept apart from the stored record, so a
    // test can make the two disagree.
    std::optional<WorkbenchActiveSession> active;
    std::optional<QString> userId = QStringLiteral("u-1");
    std::shared_ptr<WorkbenchTaskSupervisor> supervisor;
    int waits = 0;
    std::vector<std::pair<WorkbenchTaskObservationRequest, SupervisedTask>> hooked;

    // The callbacks handed out here capture this, so the fixture must stay where it was built.
    // Without a store the binding is empty, and a test sees just outcomes, polls and
    // registrations.
    explicit TaskSupervisorFixture(bool withStore = false) {
        std::optional<TaskSessionBinding> binding;
        if (withStore) {
            keyValue.emplace();
            store = std::make_shared<ActiveSessionStore>(keyValue->store);
            TaskSessionBinding b;
            b.store = store;
            b.clock = &clock;
            // Both lambdas read the members when called, so a test can change the user or the
            // session between two observe calls on the same supervisor.
            b.currentUserId = [this]() { return userId; };
            b.activeSession = [this]() { return active; };
            binding = std::move(b);
        }
        supervisor = WorkbenchTaskSupervisor::create(
            source, registry, binding,
            [this](const WorkbenchTaskObservationRequest& request, const SupervisedTask& snapshot) {
                hooked.emplace_back(request, snapshot);
            });
    }
    // Disposal comes first, while the clock, source and store still exist, and the drain then lets
    // the work it released finish before the members go. A test may have disposed the supervisor
    // already, so a repeated dispose has to be harmless.
    ~TaskSupervisorFixture() {
        supervisor->dispose();
        registry->dispose();
        drain(clock);
    }

    // Counts a wait when it begins, so one that is cut short counts too. The stop token is passed
    // on to the timer; without it, a departing observer could not end the wait early.
    TaskPollDelay delay() {
        TaskPollDelay plain = plainTimerDelay(clock);
        return [this, plain](std::chrono::milliseconds duration, CancelToken stop) {
            ++waits;
            return plain(duration, std::move(stop));
        };
    }
    // Empty rounds leave the limit to the supervisor, which comes to 15 fetches in the time-out
    // test. Each call builds its own delay, but they all add to the same waits counter.
    TaskObservationHandle observe(const WorkbenchTaskOwner& owner, qint64 taskId,
                                  std::optional<int> rounds = std::nullopt, TaskProgressCallback onProgress = {}) {
        const WorkbenchTaskObservationRequest request{owner, WorkbenchRecoverableTaskType::assetImageGeneration};
        return supervisor->observe(request, delay(), taskId, rounds, std::move(onProgress));
    }

    // Lets the store's reads and writes settle.
    std::optional<WorkbenchActiveSession> stored() {
        // Pending writes get a chance to land before the read. The record is looked up under the
        // current userId, which must therefore hold a value, and the same one the session was
        // written under.
        drain(clock);
        return await(store->read(*userId));
    }
    // Sets the in-memory session and the stored record alike, which is the state in which a
    // reference can be written. Assigning active alone afterwards makes them differ.
    void storeActive(const WorkbenchActiveSession& session) {
        active = session;
        await(store->write(*userId, session));
    }
};

// Empty has three meanings: still running, ended with an error, or ended with an observed task. A
// test that must tell these apart also asks isDone, hasError or isObserved.
std::optional<Reason> stopOf(const TaskObservationHandle& handle) {
    if (!handle.outcome.isDone() || handle.outcome.hasError())
        return std::nullopt;
    return handle.outcome.peek().stopReason();
}

const WorkbenchTaskOwner project7 = WorkbenchTaskOwner::project(7);

} // namespace

class TaskSupervisorTest : public QObject {
    Q_OBJECT

private slots:
    void aTaskThatNeverEndsTimesOutAfterItsRounds_data() {
        QTest::addColumn<std::optional<int>>("rounds");
        QTest::addColumn<int>("fetches");
        QTest::addColumn<int>("waits");
        // Waits fall between fetches, so n rounds make n fetches and n - 1 waits: 15 give 14, and
        // a single round gives none.
        QTest::newRow("default rounds") << std::optional<int>() << 15 << 14;
        QTest::newRow("one round, no wait") << std::optional<int>(1) << 1 << 0;
        QTest::newRow("recovery's five") << std::optional<int>(5) << 5 << 4;
    }
    void aTaskThatNeverEndsTimesOutAfterItsRounds() {
        QFETCH(std::optional<int>, rounds);
        QFETCH(int, fetches);
        QFETCH(int, waits);
        TaskSupervisorFixture f;
        int progress = 0;
        const auto handle = f.observe(project7, 41, rounds, [&](const SupervisedTask&) { ++progress; });
        // The first fetch already happened inside observe. Each pass stops 1 ms short of the 30 s
        // interval, where the count must not have moved, then crosses it. With 15 rounds there are
        // 14 passes, and the last one brings fetch 15.
        for (int i = 1; i < fetches; ++i) {
            QCOMPARE(f.source->calls, i);
            QVERIFY(!handle.outcome.isDone());
            f.clock.advance(30s - 1ms);
            QCOMPARE(f.source->calls, i);
            f.clock.advance(1ms);
        }
        QCOMPARE(f.source->calls, fetches);
        QCOMPARE(f.waits, waits);
        QCOMPARE(progress, fetches);
        // No wait after the last fetch: the time-out is at once, and it is not a failure of the connection.
        QCOMPARE(stopOf(handle), std::optional<Reason>(Reason::timedOut));
        QCOMPARE(f.clock.pendingTimers(), 0);
        // Ten minutes span twenty intervals, so a poll left running would show up as extra calls.
        f.clock.advance(10min);
        QCOMPARE(f.source->calls, fetches);
        QCOMPARE(f.supervisor->observationCount(), 0);
        QCOMPARE(f.registry->registrationCount(), 0);
    }

    void twoObserversShareOnePollAndOneRequestPerRound() {
        TaskSupervisorFixture f;
        // Holding the fetch keeps the first round open while the second observer joins, so the
        // single call shows that it shares the request in flight.
        f.source->hold = true;
        QList<double> first;
        QList<double> second;
        const auto a = f.observe(project7, 41, std::nullopt, [&](const SupervisedTask& t) { first << t.progress; });
        const auto b = f.observe(project7, 41, std::nullopt, [&](const SupervisedTask& t) { second << t.progress; });
        QCOMPARE(f.source->calls, 1);
        QCOMPARE(f.supervisor->observationCount(), 1);
        f.source->answerHeld(remote(41, SupervisedTaskStatus::running, 7, std::nullopt, 10));
        QCOMPARE(first, QList<double>{10});
        QCOMPARE(second, QList<double>{10});
        f.clock.advance(30s);
        QCOMPARE(f.source->calls, 2);
        // One leaves; the other keeps the poll and gets every snapshot and the end.
        a.cancel();
        QCOMPARE(stopOf(a), std::optional<Reason>(Reason::detached));
        // This answers the second fetch, which was already in flight when the first observer left,
        // so its list has to stay at 10.
        f.source->answerHeld(remote(41, SupervisedTaskStatus::running, 7, std::nullopt, 50));
        f.clock.advance(30s);
        QCOMPARE(f.source->calls, 3);
        f.source->answerHeld(remote(41, SupervisedTaskStatus::success, 7, std::nullopt, 100));
        QCOMPARE(first, QList<double>{10});
        QCOMPARE(second, (QList<double>{10, 50, 100}));
        QVERIFY(b.outcome.isDone());
        QVERIFY(b.outcome.peek().isObserved());
        QCOMPARE(b.outcome.peek().task()->status, SupervisedTaskStatus::success);
        // The snapshot hook runs once per fetch and not once per observer: the three rounds made
        // four progress callbacks, two of them in the first round, but three hook calls.
        QCOMPARE(static_cast<int>(f.hooked.size()), 3);
    }

    void theLastObserverLeavingDuringTheWaitStopsThePolling() {
        TaskSupervisorFixture f;
        const auto only = f.observe(project7, 41);
        QCOMPARE(f.source->calls, 1);
        QCOMPARE(f.clock.pendingTimers(), 1);
        // Ten seconds into a 30 s wait, so the cancel has to interrupt a timer that is still
        // running.
        f.clock.advance(10s);
        only.cancel();
        QCOMPARE(stopOf(only), std::optional<Reason>(Reason::detached));
        // The wait ended at once and gave its timer back; nothing more is fetched.
        QCOMPARE(f.clock.pendingTimers(), 0);
        QCOMPARE(f.supervisor->observationCount(), 0);
        QCOMPARE(f.registry->registrationCount(), 0);
        f.clock.advance(5min);
        QCOMPARE(f.source->calls, 1);
        // A new observer starts a new observation.
        const auto again = f.observe(project7, 41);
        // The new observation fetches at once; it does not sit out what was left of the old
        // interval.
        QCOMPARE(f.source->calls, 2);
        again.cancel();
    }

    void theLastObserverLeavingDuringAFetchAbandonsIt() {
        TaskSupervisorFixture f;
        f.source->hold = true;
        const auto only = f.observe(project7, 41);
        QCOMPARE(f.supervisor->fetchCount(), 1);
        // The source's promise is still pending here, so the outcome must settle and the fetch be
        // given up without waiting for an answer.
        only.cancel();
        QCOMPARE(stopOf(only), std::optional<Reason>(Reason::detached));
        QCOMPARE(f.supervisor->fetchCount(), 0);
        // The late answer goes nowhere.
        f.source->answerHeld(remote(41, SupervisedTaskStatus::success));
        QVERIFY(f.hooked.empty());
    }

    // A mismatch needs an id that contradicts the owner. For copy 7/3, an answer naming copy 4 or
    // project 9 is refused, while one that names project 7 and no copy is accepted. A user owner
    // is not held to the project id in the answer.
    void ownershipIsCheckedOnEverySnapshot_data() {
        QTest::addColumn<int>("ownerKind"); // 0 user, 1 project 7, 2 copy 7/3
        QTest::addColumn<std::optional<qint64>>("projectId");
        QTest::addColumn<std::optional<qint64>>("copyId");
        QTest::addColumn<bool>("mismatch");
        QTest::newRow("project, same project") << 1 << std::optional<qint64>(7) << std::optional<qint64>(3) << false;
        QTest::newRow("project, other project") << 1 << std::optional<qint64>(8) << std::optional<qint64>() << true;
        QTest::newRow("copy, same copy") << 2 << std::optional<qint64>(7) << std::optional<qint64>(3) << false;
        QTest::newRow("copy, other copy") << 2 << std::optional<qint64>(7) << std::optional<qint64>(4) << true;
        QTest::newRow("copy, other project") << 2 << std::optional<qint64>(9) << std::optional<qint64>(3) << true;
        QTest::newRow("copy, copy not named") << 2 << std::optional<qint64>(7) << std::optional<qint64>() << false;
        QTest::newRow("user, any project") << 0 << std::optional<qint64>(0) << std::optional<qint64>() << false;
    }
    void ownershipIsCheckedOnEverySnapshot() {
        QFETCH(int, ownerKind);
        QFETCH(std::optional<qint64>, projectId);
        QFETCH(std::optional<qint64>, copyId);
        QFETCH(bool, mismatch);
        const WorkbenchTaskOwner owner = ownerKind == 0   ? WorkbenchTaskOwner::user()
                                         : ownerKind == 1 ? WorkbenchTaskOwner::project(7)
                                                          : WorkbenchTaskOwner::copy(7, 3);
        // The stored session is of project 7, so the project and copy rows get a reference when
        // observed, and the end of the test can check whether it was kept or released. A user task
        // gets none, so in that row the list is empty from the start.
        TaskSupervisorFixture f(true);
        f.storeActive(projectSession(QStringLiteral("s-1"), 7));
        // The status is terminal, so one fetch ends the observation inside observe and the clock
        // need not move.
        f.source->answer = [&](qint64 taskId) {
            return remote(taskId, SupervisedTaskStatus::success, projectId, copyId, 100);
        };
        int progress = 0;
        const auto handle = f.observe(owner, 41, std::nullopt, [&](const SupervisedTask&) { ++progress; });
        QVERIFY(handle.outcome.isDone());
        if (mismatch) {
            QCOMPARE(stopOf(handle), std::optional<Reason>(Reason::ownershipMismatch));
            // Another owner's data reaches nobody.
            QCOMPARE(progress, 0);
            QVERIFY(f.hooked.empty());
        } else {
            QVERIFY(handle.outcome.peek().isObserved());
            QCOMPARE(progress, 1);
        }
        if (mismatch) {
            // A record that is not this task's says nothing of how the task ended: its reference stays for
            // recovery (the store answers from the event loop).
            test::processEvents();
            QCOMPARE(int(f.stored()->taskRefs().size()), 1);
        } else {
            // A task that ended releases its reference.
            QTRY_VERIFY(f.stored()->taskRefs().empty());
        }
    }

    void anObserverOfAnotherOwnerIsRefusedAndTheRunningObservationGoesOn() {
        TaskSupervisorFixture f;
        const auto a = f.observe(WorkbenchTaskOwner::copy(7, 3), 41);
        // The default answer names project 7 and no copy, which contradicts neither owner. The
        // refusal therefore comes from comparing this owner with the one already observing task
        // 41, not from a snapshot.
        const auto b = f.observe(WorkbenchTaskOwner::copy(7, 4), 41);
        QCOMPARE(stopOf(b), std::optional<Reason>(Reason::ownershipMismatch));
        QVERIFY(!a.outcome.isDone());
        f.source->answer = [](qint64 taskId) { return remote(taskId, SupervisedTaskStatus::failure, 7, 3); };
        f.clock.advance(30s);
        QVERIFY(a.outcome.peek().isObserved());
        QCOMPARE(a.outcome.peek().task()->status, SupervisedTaskStatus::failure);
    }

    void malformedAndFailedFetches() {
        TaskSupervisorFixture f;
        // The return type has to be written out: a lambda that does nothing but throw would be
        // deduced as returning void and would not fit answer.
        f.source->answer = [](qint64) -> SupervisedTask {
            throw InvalidResponseFailure(QStringLiteral("workbench task returned invalid progress"));
        };
        const auto malformed = f.observe(project7, 41);
        QCOMPARE(stopOf(malformed), std::optional<Reason>(Reason::unsupportedRemoteStatus));
        f.source->answer = [](qint64 taskId) { return remote(taskId, SupervisedTaskStatus::unknown); };
        const auto unknown = f.observe(project7, 42);
        QCOMPARE(stopOf(unknown), std::optional<Reason>(Reason::unsupportedRemoteStatus));
        // A network failure gets no stop reason. It becomes the outcome's error, so the caller can
        // rethrow it with its type and message intact.
        f.source->answer = [](qint64) -> SupervisedTask { throw NetworkFailure(QStringLiteral("connection reset")); };
        const auto failed = f.observe(project7, 43);
        QVERIFY(failed.outcome.hasError());
        try {
            std::rethrow_exception(failed.outcome.error());
        } catch (const NetworkFailure& failure) {
            QCOMPARE(failure.message(), QStringLiteral("connection reset"));
        }
        // Three observations, three fetches: neither a malformed answer, an unknown status nor a
        // network failure is retried.
        QCOMPARE(f.source->calls, 3);
        QCOMPARE(f.clock.pendingTimers(), 0);
    }

    void referencesAreWrittenAndRemovedInTheStoredSession() {
        TaskSupervisorFixture f(true);
        f.storeActive(projectSession(QStringLiteral("s-1"), 7));
        // With every fetch held, no terminal answer can release a reference before the test has
        // looked at it.
        f.source->hold = true;
        const auto copyTask = f.observe(WorkbenchTaskOwner::copy(7, 3), 41);
        const auto projectTask = f.observe(project7, 42);
        const auto userTask = f.observe(WorkbenchTaskOwner::user(), 43);
        // Four observations leave two references. The user task belongs to no project, and project
        // 8 is not the project of the active session, so neither is recorded.
        const auto otherProject = f.observe(WorkbenchTaskOwner::project(8), 44);
        // The store answers its writes from the event loop.
        QTRY_COMPARE(f.stored() ? static_cast<int>(f.stored()->taskRefs().size()) : -1, 2);
        auto stored = f.stored();
        QVERIFY(stored.has_value());
        const WorkbenchTaskRef& copyRef = stored->taskRefs()[0];
        QCOMPARE(copyRef.taskId(), qint64(41));
        QCOMPARE(copyRef.scopeKind(), WorkbenchTaskScopeKind::copy);
        QCOMPARE(copyRef.scriptCopyId(), std::optional<qint64>(3));
        const WorkbenchTaskRef& projectRef = stored->taskRefs()[1];
        QCOMPARE(projectRef.taskId(), qint64(42));
        QCOMPARE(projectRef.scopeKind(), WorkbenchTaskScopeKind::project);
        QCOMPARE(projectRef.projectId(), std::optional<qint64>(7));
        QCOMPARE(projectRef.scriptCopyId(), std::optional<qint64>());
        QCOMPARE(projectRef.type(), WorkbenchRecoverableTaskType::assetImageGeneration);
        // The clock has not moved since observe, so both times must equal it exactly.
        QVERIFY(projectRef.startedAt() == f.clock.now());
        QVERIFY(stored->updatedAt() == f.clock.now());
        // The in-memory session is not touched.
        QVERIFY(f.active->taskRefs().empty());

        // A terminal answer lets its reference go; the others stay.
        QCOMPARE(static_cast<int>(f.source->held.size()), 4);
        // Fetches begin in the order of the observe calls, so held[0] belongs to task 41. It is
        // completed alone, which keeps the other three tasks open, and a failure counts as an end
        // just as a success does.
        f.source->held[0].complete(remote(41, SupervisedTaskStatus::failure, 7, 3, 0));
        // The -1 stands for no stored record, so the retry goes on instead of reading an empty
        // optional.
        QTRY_COMPARE(f.stored() ? static_cast<int>(f.stored()->taskRefs().size()) : -1, 1);
        stored = f.stored();
        QCOMPARE(static_cast<int>(stored->taskRefs().size()), 1);
        QCOMPARE(stored->taskRefs()[0].taskId(), qint64(42));
        QCOMPARE(copyTask.outcome.peek().task()->status, SupervisedTaskStatus::failure);
        Q_UNUSED(projectTask);
        Q_UNUSED(userTask);
        Q_UNUSED(otherProject);
    }

    void timedOutDetachedAndAbandonedObservationsKeepTheirReference_data() {
        QTest::addColumn<int>("ending"); // 0 timed out, 1 detached, 2 abandoned, 3 disposed
        QTest::newRow("timed out") << 0;
        QTest::newRow("project detached") << 1;
        QTest::newRow("last observer left") << 2;
        QTest::newRow("supervisor disposed") << 3;
    }
    void timedOutDetachedAndAbandonedObservationsKeepTheirReference() {
        QFETCH(int, ending);
        TaskSupervisorFixture f(true);
        f.storeActive(projectSession(QStringLiteral("s-1"), 7));
        // With two rounds, the first fetch happens here and a single 30 s wait separates it from
        // the last. One advance is therefore enough to time out, while the other endings strike
        // during that wait.
        const auto handle = f.observe(project7, 42, 2);
        QCOMPARE(static_cast<int>(f.stored()->taskRefs().size()), 1);
        if (ending == 0)
            f.clock.advance(30s);
        else if (ending == 1)
            f.supervisor->detachProject(7);
        else if (ending == 2)
            handle.cancel();
        else
            f.supervisor->dispose();
        // Detaching the project, losing the last observer and disposing the supervisor look the
        // same to the handle; the time-out alone has its own reason.
        const Reason expected = ending == 0 ? Reason::timedOut : Reason::detached;
        QCOMPARE(stopOf(handle), std::optional<Reason>(expected));
        // None of these endings says that the remote task is over, so its reference has to survive
        // for recovery. Just a terminal answer may remove it.
        const auto stored = f.stored();
        QCOMPARE(static_cast<int>(stored->taskRefs().size()), 1);
        QCOMPARE(stored->taskRefs()[0].taskId(), qint64(42));
    }

    void aSessionOfAnotherProjectOrAnotherSessionIdGetsNoReference() {
        TaskSupervisorFixture f(true);
        // The memory and the store agree here, but on project 8, while the observed task belongs
        // to project 7.
        f.storeActive(projectSession(QStringLiteral("s-1"), 8));
        const auto other = f.observe(project7, 42);
        QVERIFY(f.stored()->taskRefs().empty());
        other.cancel();
        // The stored record moved to another session of the same project meanwhile.
        f.active = projectSession(QStringLiteral("s-2"), 7);
        // The in-memory session, s-2 of project 7, now fits the owner, but the store still holds
        // s-1 of project 8. Agreement in memory is not enough: the stored record must match as
        // well, or the reference would land in a different session.
        const auto moved = f.observe(project7, 43);
        QVERIFY(f.stored()->taskRefs().empty());
        moved.cancel();
        f.active = projectSession(QStringLiteral("s-1"), 8);
        f.userId = QStringLiteral("  ");
        f.active = projectSession(QStringLiteral("s-1"), 7);
        const auto blankUser = f.observe(project7, 44);
        // stored() looks the record up under userId, so the real id has to be back before the next
        // check.
        f.userId = QStringLiteral("u-1");
        QVERIFY(f.stored()->taskRefs().empty());
        blankUser.cancel();
    }

    void detachRefusesTheProjectUntilItIsAttachedAgain() {
        TaskSupervisorFixture f;
        const auto running = f.observe(project7, 41);
        // The default answer names project 7 for this task too, yet detaching that project leaves
        // it running: the owner given to observe decides, not the project in the snapshot.
        const auto user = f.observe(WorkbenchTaskOwner::user(), 50);
        f.supervisor->detachProject(7);
        QCOMPARE(stopOf(running), std::optional<Reason>(Reason::detached));
        QVERIFY(!user.outcome.isDone());
        // A copy belongs to its project, so copy 7/3 is refused along with project 7, although it
        // was not being observed when the project was detached.
        QCOMPARE(stopOf(f.observe(WorkbenchTaskOwner::copy(7, 3), 42)), std::optional<Reason>(Reason::detached));
        const auto otherUser = f.observe(WorkbenchTaskOwner::user(), 51);
        QVERIFY(!otherUser.outcome.isDone());
        f.supervisor->attachProject(7);
        const auto again = f.observe(project7, 41);
        QVERIFY(!again.outcome.isDone());
        // The registry matches task and owner together: task 41 counts as observed for project 7
        // and not for project 8.
        QVERIFY(f.registry->isObserving(41, project7));
        QVERIFY(!f.registry->isObserving(41, WorkbenchTaskOwner::project(8)));
    }

    void disposeStopsEverything() {
        TaskSupervisorFixture f;
        const auto waiting = f.observe(project7, 41);
        // Set after the first observe, so task 41 has had its answer and sits in its wait while
        // task 42 stays in its fetch. Dispose then meets both states at once, plus a second
        // observer on the same fetch.
        f.source->hold = true;
        const auto fetching = f.observe(WorkbenchTaskOwner::user(), 42);
        const auto joined = f.observe(WorkbenchTaskOwner::user(), 42);
        QCOMPARE(f.clock.pendingTimers(), 1);
        f.supervisor->dispose();
        for (const auto* handle : {&waiting, &fetching, &joined})
            QCOMPARE(stopOf(*handle), std::optional<Reason>(Reason::detached));
        QCOMPARE(f.clock.pendingTimers(), 0);
        QCOMPARE(f.supervisor->observationCount(), 0);
        QCOMPARE(f.supervisor->fetchCount(), 0);
        QCOMPARE(f.registry->registrationCount(), 0);
        // Observing after disposal gives a different reason from detached, so a caller can tell
        // that no observation was started from one that was ended.
        QCOMPARE(stopOf(f.observe(project7, 43)), std::optional<Reason>(Reason::supervisorUnavailable));
        f.supervisor->dispose();
        f.clock.advance(10min);
        // The two calls are those for tasks 41 and 42: the joined observer added none, and neither
        // did the request made after disposal. The one hook call below came from task 41's
        // snapshot.
        QCOMPARE(f.source->calls, 2);
        QVERIFY(f.hooked.size() == 1);
    }

    void disposingTheRegistryEndsItsObservations() {
        TaskSupervisorFixture f;
        const auto handle = f.observe(project7, 41);
        f.registry->dispose();
        QCOMPARE(stopOf(handle), std::optional<Reason>(Reason::detached));
        // The supervisor itself has not been disposed, so a new request ends as detached and not
        // as supervisorUnavailable.
        QCOMPARE(stopOf(f.observe(project7, 42)), std::optional<Reason>(Reason::detached));
        QCOMPARE(f.clock.pendingTimers(), 0);
    }

    void stopStagesConvertByTheTable_data() {
        QTest::addColumn<QString>("stage");
        QTest::addColumn<SupervisedTaskStatus>("status");
        QTest::addColumn<std::optional<Reason>>("reason");
        const auto unknown = SupervisedTaskStatus::unknown;
        QTest::newRow("timeout") << taskStopStages::timeout << unknown << std::optional<Reason>(Reason::timedOut);
        QTest::newRow("recovery_timeout")
            << taskStopStages::recoveryTimeout << unknown << std::optional<Reason>(Reason::timedOut);
        QTest::newRow("ownership_mismatch")
            << taskStopStages::ownershipMismatch << unknown << std::optional<Reason>(Reason::ownershipMismatch);
        QTest::newRow("local_polling_stopped")
            << taskStopStages::localPollingStopped << unknown << std::optional<Reason>(Reason::detached);
        QTest::newRow("supervisor_unavailable")
            << taskStopStages::supervisorUnavailable << unknown << std::optional<Reason>(Reason::supervisorUnavailable);
        QTest::newRow("recovery_unavailable")
            << taskStopStages::recoveryUnavailable << unknown << std::optional<Reason>(Reason::supervisorUnavailable);
        // The status is running here to show that a listed stage outweighs it; by status alone, as
        // in the unlisted running row, the result would be detached.
        QTest::newRow("unsupported") << taskStopStages::unsupportedRemoteStatus << SupervisedTaskStatus::running
                                     << std::optional<Reason>(Reason::unsupportedRemoteStatus);
        // For a stage outside the table the status decides: unknown gives unsupportedRemoteStatus,
        // running gives detached.
        QTest::newRow("other, unknown") << QStringLiteral("x") << unknown
                                        << std::optional<Reason>(Reason::unsupportedRemoteStatus);
        QTest::newRow("other, running") << QStringLiteral("x") << SupervisedTaskStatus::running
                                        << std::optional<Reason>(Reason::detached);
        // Cancellation is an end of the task itself and not of the watching, so the expected
        // reason is empty.
        QTest::newRow("cancelled is observed")
            << taskStopStages::cancelled << SupervisedTaskStatus::cancelled << std::optional<Reason>();
    }
    void stopStagesConvertByTheTable() {
        QFETCH(QString, stage);
        QFETCH(SupervisedTaskStatus, status);
        QFETCH(std::optional<Reason>, reason);
        // The optionals are compared whole, so the cancelled row also fails if a reason appears
        // where none is expected.
        QCOMPARE(supervisedStopReason(stopSnapshot(1, stage, status)).stopReason(), reason);
    }
};

MZ_TEST(TaskSupervisorTest)
#include "TaskSupervisorTest.moc"
