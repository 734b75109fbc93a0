#include "support/TestSupport.h"
#include "workbench/core/ActiveSessionTestValues.h"

#include "core/async/ManualClock.h"
#include "core/async/SharedFuture.h"
#include "core/result/AppFailure.h"
#include "core/result/Exceptions.h"
#include "core/scope/PlatformProviders.h"
#include "core/storage/KeyValueStore.h"
#include "features/account/api/AuthSessionView.h"
#include "features/workbench/core/session/ActiveSessionStore.h"
#include "features/workbench/core/session/WorkbenchSessionController.h"
#include "features/workbench/operations/pricing/BalanceRepo.h"
#include "features/workbench/operations/tasks/RecoveryRunRegistry.h"
#include "features/workbench/operations/tasks/WorkbenchTaskReferenceTracker.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

using namespace mz;
using namespace mz::test;
using namespace std::chrono_literals;

namespace {

using Type = WorkbenchRecoverableTaskType;
const QString user = QStringLiteral("u-1");

SupervisedTask taskRecoverySnapshot(qint64 taskId, SupervisedTaskStatus status, std::optional<qint64> projectId = 7) {
    SupervisedTask task;
    task.taskId = taskId;
    task.status = status;
    task.progress = 50;
    task.stage = QStringLiteral("generating");
    task.projectId = projectId;
    return task;
}

// Answers every fetch from `answer` (which may throw), or holds it until the test is over. Every call is counted.
class ScriptedSource final : public WorkbenchTaskSnapshotSource {
public:
    ScriptedSource() : WorkbenchTaskSnapshotSource(nullptr) {}
    ~ScriptedSource() override {
        for (auto& promise : held) {
            if (!promise.isDone())
                promise.fail(std::make_exception_ptr(CancelledFailure(QStringLiteral("test over"))));
        }
    }
    std::function<SupervisedTask(qint64)> answer = [](qint64 id) {
        return taskRecoverySnapshot(id, SupervisedTaskStatus::running);
    };
    bool holdAfterFirst = false;
    bool holdAll = false;
    std::vector<SharedPromise<SupervisedTask>> held;
    int calls = 0;

    QCoro::Task<SupervisedTask> fetchSnapshot(qint64 taskId) override {
        ++calls;
        if (holdAll || (holdAfterFirst && calls > 1)) {
            SharedPromise<SupervisedTask> promise;
            held.push_back(promise);
            const SharedFuture<SupervisedTask> future = promise.future();
            co_return co_await future;
        }
        co_return answer(taskId);
    }
};

// The page's side of recovery: every call is logged.
class FakeTarget final : public TaskRecoveryTarget {
public:
    QStringList calls;
    std::optional<qint64> projectId = 7;
    std::optional<qint64> currentCopy = 12;
    bool failLoads = false;
    std::optional<SharedPromise<void>> projectionGate;

    QCoro::Task<> firstProjection() override {
        if (projectionGate) {
            const SharedFuture<void> gate = projectionGate->future();
            co_await gate;
        }
    }
    std::optional<qint64> stateProjectId() const override { return projectId; }
    std::optional<qint64> stateScriptCopyId() const override { return currentCopy; }
    void showTaskFailureNotice(WorkbenchRecoverableTaskType type) override { calls << taskFailureNotice(type); }
    void markRecoveryUncertain() override { calls << taskRecoveryUncertainNotice; }
    // How often the project was marked busy with a task (by the run, then by a following), and let go again.
    int followingsBegun = 0;
    int followingsEnded = 0;
    void markTaskRunning(WorkbenchRecoverableTaskType, qint64) override { ++followingsBegun; }
    void clearTaskRunning(WorkbenchRecoverableTaskType) override { ++followingsEnded; }
    QCoro::Task<> reloadScriptCopy() override { return load(QStringLiteral("script")); }
    bool isCurrentCopy(qint64, qint64 copyId) const override { return copyId == currentCopy; }
    QCoro::Task<> reloadCopyAssets(qint64, qint64 copyId) override {
        return load(QStringLiteral("assets %1").arg(copyId));
    }
    QCoro::Task<> loadStoryboards(qint64, qint64 copyId) override {
        return load(QStringLiteral("storyboards %1").arg(copyId));
    }
    QCoro::Task<> refreshOtherCopy(qint64, qint64 copyId) override {
        return load(QStringLiteral("other copy %1").arg(copyId));
    }
    QCoro::Task<> fetchExportRecords(qint64) override { return load(QStringLiteral("exports")); }

private:
    QCoro::Task<> load(QString what) {
        calls << QStringLiteral("load ") + what;
        if (failLoads)
            throw NetworkFailure(QStringLiteral("offline"));
        co_return;
    }
};

QCoro::Task<bool> awaitRun(SharedFuture<bool> future) {
    co_return co_await future;
}

// The balance, read again once a recovered task ends: answered at once, counted.
struct CountedBalance final : BalanceRepo {
    CountedBalance() : BalanceRepo(nullptr) {}
    int reads = 0;
    QCoro::Task<Result<qint64>> getBalance() override {
        ++reads;
        co_return Result<qint64>(qint64(100));
    }
};

// A scope over the real store, supervisor, registry and recovery provider, with a manual clock, a scripted task
// source, the project's remote list, a fake page and a counted balance.
struct TaskRecoveryFixture {
    TestKeyValue kv;
    ManualClock clock{sessionTime()};
    std::shared_ptr<ScriptedSource> source = std::make_shared<ScriptedSource>();
    std::shared_ptr<FakeTarget> target = std::make_shared<FakeTarget>();
    std::shared_ptr<QList<WorkbenchV2AiTask>> remote = std::make_shared<QList<WorkbenchV2AiTask>>();
    std::shared_ptr<int> listCalls = std::make_shared<int>(0);
    std::shared_ptr<bool> listFails = std::make_shared<bool>(false);
    std::shared_ptr<CountedBalance> balance = std::make_shared<CountedBalance>();
    std::unique_ptr<Scope> scope;

    TaskRecoveryFixture() {
        std::vector<Override> o;
        o.push_back(balanceRepoProvider.overrideWithValue(std::shared_ptr<BalanceRepo>(balance)));
        o.push_back(keyValueStoreProvider.overrideWithValue(kv.store));
        o.push_back(clockProvider.overrideWithValue(&clock));
        o.push_back(timerSourceProvider.overrideWithValue(&clock));
        o.push_back(currentUserIdProvider.overrideWithValue(std::optional<QString>(user)));
        o.push_back(
            sessionIdentityProvider.overrideWithValue(std::optional<SessionIdentity>(SessionIdentity{user, 1})));
        o.push_back(workbenchTaskSnapshotSourceProvider.overrideWithValue(
            std::static_pointer_cast<WorkbenchTaskSnapshotSource>(source)));
        auto list = remote;
        auto count = listCalls;
        auto fails = listFails;
        o.push_back(projectTasksProvider.overrideWithValue(ProjectTasksFetch([list, count, fails](qint64) {
            ++*count;
            return listOf(*list, *fails);
        })));
        auto page = target;
        o.push_back(taskRecoveryTargetProvider.overrideWith(
            [page](Ref&, const qint64&) { return std::static_pointer_cast<TaskRecoveryTarget>(page); }));
        o.push_back(recoveryJitterSourceProvider.overrideWithValue(RecoveryJitterSource([] { return 0.5; })));
        scope = std::make_unique<Scope>(std::move(o));
    }
    ~TaskRecoveryFixture() {
        drain(clock);
        scope->dispose();
        drain(clock);
    }
    static QCoro::Task<QList<WorkbenchV2AiTask>> listOf(QList<WorkbenchV2AiTask> tasks, bool fails) {
        if (fails)
            throw NetworkFailure(QStringLiteral("offline"));
        co_return tasks;
    }

    WorkbenchTaskRef ref(qint64 taskId, Type type = Type::scriptGeneration, std::chrono::hours age = 1h,
                         std::optional<qint64> copy = std::nullopt) {
        return WorkbenchTaskRef(taskId, copy ? WorkbenchTaskScopeKind::copy : WorkbenchTaskScopeKind::project, 7, copy,
                                type, clock.now() - age);
    }
    // Stores the session and makes it the in-memory one.
    WorkbenchActiveSession open(const QString& sessionId, std::vector<WorkbenchTaskRef> refs) {
        const WorkbenchActiveSession s(sessionId, 7, QStringLiteral("雨夜"), WorkbenchStep::script, 4, clock.now(),
                                       std::nullopt, std::move(refs));
        await(scope->read(activeSessionStoreProvider)->write(user, s));
        scope->read(activeWorkbenchSessionProvider)->setState(s);
        return s;
    }
    bool run(const WorkbenchActiveSession& s) {
        const AsyncValue<bool> value = scope->read(taskReferenceTrackerProvider(TaskRecoveryKey{s}));
        const bool ran = await(awaitRun(value.future));
        drain(clock);
        return ran;
    }
    // Runs what is due, also what waits for the store's file writes (each observation records its reference).
    void settle() {
        const std::shared_ptr<ActiveSessionStore> store = scope->read(activeSessionStoreProvider);
        for (int i = 0; i < 100; ++i) {
            drain(clock);
            if (!store->isLocked())
                return;
            waitFor([&store] { return !store->isLocked(); }, 1s);
        }
    }
    std::vector<WorkbenchTaskRef> storedRefs() {
        drain(clock);
        const auto s = await(scope->read(activeSessionStoreProvider)->read(user));
        return s ? s->taskRefs() : std::vector<WorkbenchTaskRef>();
    }
    std::vector<WorkbenchTaskRef> memoryRefs() {
        const auto s = scope->read(activeWorkbenchSessionProvider)->state();
        return s ? s->taskRefs() : std::vector<WorkbenchTaskRef>();
    }
};

WorkbenchV2AiTask remoteTask(qint64 taskId, const QString& type, std::optional<qint64> copy = std::nullopt,
                             std::optional<qint64> pendingCopy = std::nullopt, qint64 projectId = 7,
                             WorkbenchTaskStatus status = WorkbenchTaskStatus::running) {
    WorkbenchV2AiTask task;
    task.taskId = taskId;
    task.taskType = type;
    task.taskStatus = status;
    task.projectId = projectId;
    task.scriptCopyId = copy;
    task.pendingCopyId = pendingCopy;
    task.createdAt = sessionTime(-std::chrono::minutes(5));
    return task;
}

} // namespace

class TaskRecoveryTest : public QObject {
    Q_OBJECT

private slots:
    // A finished, failed or cancelled task settles its reference: the reload or the failure notice, then release
    // from the stored session and from memory.
    void aFinishedTaskSettlesItsReference_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("type");
        QTest::addColumn<QStringList>("calls");
        using S = SupervisedTaskStatus;
        QTest::newRow("script succeeded")
            << int(S::success) << int(Type::scriptGeneration) << QStringList{"load script"};
        QTest::newRow("script failed") << int(S::failure) << int(Type::scriptGeneration)
                                       << QStringList{"剧本生成失败，请稍后重试"};
        QTest::newRow("export cancelled")
            << int(S::cancelled) << int(Type::export_) << QStringList{"视频导出失败，请稍后重试"};
        QTest::newRow("assets succeeded") << int(S::success) << int(Type::assetGeneration) << QStringList{};
        QTest::newRow("export succeeded") << int(S::success) << int(Type::export_) << QStringList{"load exports"};
        QTest::newRow("style succeeded, nothing to refresh")
            << int(S::success) << int(Type::styleReferenceGeneration) << QStringList{};
    }
    void aFinishedTaskSettlesItsReference() {
        QFETCH(int, status);
        QFETCH(int, type);
        QFETCH(QStringList, calls);
        TaskRecoveryFixture f;
        f.source->answer = [status](qint64 id) { return taskRecoverySnapshot(id, SupervisedTaskStatus(status)); };
        const auto s = f.open(QStringLiteral("sid-1"), {f.ref(41, Type(type))});
        QVERIFY(f.run(s));
        QCOMPARE(f.target->calls, calls);
        QVERIFY(f.storedRefs().empty());
        QVERIFY(f.memoryRefs().empty());
        QCOMPARE(f.source->calls, 1);
    }

    // The copy-bound refreshes: the shown copy reloads its own slice, another copy is refreshed apart. A shot video
    // that failed reads its list again too, where the shot shows its failure.
    void copyBoundRefreshesFollowTheShownCopy_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<qint64>("copy");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("calls");
        const int success = int(SupervisedTaskStatus::success);
        QTest::newRow("images of the shown copy")
            << int(Type::assetImageGeneration) << qint64(12) << success << QStringList{"load assets 12"};
        QTest::newRow("images of another copy")
            << int(Type::assetImageGeneration) << qint64(13) << success << QStringList{"load other copy 13"};
        QTest::newRow("storyboards of the shown copy")
            << int(Type::storyboardGeneration) << qint64(12) << success << QStringList{"load storyboards 12"};
        QTest::newRow("storyboards of another copy")
            << int(Type::storyboardGeneration) << qint64(14) << success << QStringList{"load other copy 14"};
        QTest::newRow("shot video of the shown copy")
            << int(Type::shotVideoGeneration) << qint64(12) << success << QStringList{"load storyboards 12"};
        QTest::newRow("shot video failed")
            << int(Type::shotVideoGeneration) << qint64(12) << int(SupervisedTaskStatus::failure)
            << QStringList{"分镜视频生成失败，请稍后重试", "load storyboards 12"};
        QTest::newRow("storyboards failed")
            << int(Type::storyboardGeneration) << qint64(12) << int(SupervisedTaskStatus::failure)
            << QStringList{"分镜生成失败，请稍后重试"};
    }
    void copyBoundRefreshesFollowTheShownCopy() {
        QFETCH(int, type);
        QFETCH(qint64, copy);
        QFETCH(int, status);
        QFETCH(QStringList, calls);
        TaskRecoveryFixture f;
        f.source->answer = [status](qint64 id) { return taskRecoverySnapshot(id, SupervisedTaskStatus(status)); };
        const auto s = f.open(QStringLiteral("sid-1"), {f.ref(41, Type(type), 1h, copy)});
        QVERIFY(f.run(s));
        QCOMPARE(f.target->calls, calls);
        QVERIFY(f.storedRefs().empty());
    }

    // What cannot be confirmed shows the uncertain notice and keeps the reference for a later run.
    void anUnconfirmedTaskKeepsItsReference_data() {
        QTest::addColumn<int>("case_");
        QTest::newRow("status unknown") << 0;
        QTest::newRow("another project") << 1;
        QTest::newRow("another task") << 2;
        QTest::newRow("the refresh failed") << 3;
    }
    void anUnconfirmedTaskKeepsItsReference() {
        QFETCH(int, case_);
        TaskRecoveryFixture f;
        f.source->answer = [case_](qint64 id) {
            if (case_ == 0)
                return taskRecoverySnapshot(id, SupervisedTaskStatus::unknown);
            if (case_ == 1)
                return taskRecoverySnapshot(id, SupervisedTaskStatus::success, 8);
            if (case_ == 2)
                return taskRecoverySnapshot(id + 1, SupervisedTaskStatus::success);
            return taskRecoverySnapshot(id, SupervisedTaskStatus::success);
        };
        f.target->failLoads = case_ == 3;
        const auto s = f.open(QStringLiteral("sid-1"), {f.ref(41)});
        QVERIFY(f.run(s));
        QCOMPARE(f.target->calls.last(), taskRecoveryUncertainNotice);
        QCOMPARE(f.storedRefs().size(), size_t(1));
    }

    // A copy task whose snapshot names another copy is not this reference's task; the snapshot's own copy counts
    // before the copy its result went to.
    void aSnapshotOfAnotherCopyIsUncertain_data() {
        QTest::addColumn<qint64>("copy");
        QTest::addColumn<qint64>("resultCopy");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<int>("kept");
        QTest::newRow("another copy") << qint64(13) << qint64(0) << QStringList{taskRecoveryUncertainNotice} << 1;
        QTest::newRow("its result in another copy")
            << qint64(0) << qint64(13) << QStringList{taskRecoveryUncertainNotice} << 1;
        QTest::newRow("its own copy, its result elsewhere")
            << qint64(12) << qint64(13) << QStringList{"load storyboards 12"} << 0;
    }
    void aSnapshotOfAnotherCopyIsUncertain() {
        QFETCH(qint64, copy);
        QFETCH(qint64, resultCopy);
        QFETCH(QStringList, calls);
        QFETCH(int, kept);
        TaskRecoveryFixture f;
        f.source->answer = [copy, resultCopy](qint64 id) {
            SupervisedTask t = taskRecoverySnapshot(id, SupervisedTaskStatus::success);
            if (copy > 0)
                t.scriptCopyId = copy;
            if (resultCopy > 0)
                t.resultScriptCopyId = resultCopy;
            return t;
        };
        const auto s = f.open(QStringLiteral("sid-1"), {f.ref(41, Type::storyboardGeneration, 1h, 12)});
        QVERIFY(f.run(s));
        QCOMPARE(f.target->calls, calls);
        QCOMPARE(f.storedRefs().size(), size_t(kept));
    }

    // A refresh that has no script copy for its scope key fails, so the task is not confirmed.
    void aRefreshWithoutACopyIsUncertain_data() {
        QTest::addColumn<int>("type");
        QTest::newRow("export, no copy shown") << int(Type::export_);
        QTest::newRow("images without a copy") << int(Type::assetImageGeneration);
        QTest::newRow("storyboards without a copy") << int(Type::storyboardGeneration);
    }
    void aRefreshWithoutACopyIsUncertain() {
        QFETCH(int, type);
        TaskRecoveryFixture f;
        f.target->currentCopy = std::nullopt;
        f.source->answer = [](qint64 id) { return taskRecoverySnapshot(id, SupervisedTaskStatus::success); };
        const auto s = f.open(QStringLiteral("sid-1"), {f.ref(41, Type(type))});
        QVERIFY(f.run(s));
        QCOMPARE(f.target->calls, QStringList{taskRecoveryUncertainNotice});
        QCOMPARE(f.storedRefs().size(), size_t(1));
    }

    // Release removes what equals the reference in everything but its start time, and dates the change; a stored
    // reference that differs in any other field stays, and then the record is left as it was.
    void releaseIgnoresOnlyTheStartTime_data() {
        QTest::addColumn<int>("variant");
        QTest::addColumn<bool>("removed");
        QTest::newRow("started at another time") << 0 << true;
        QTest::newRow("another copy") << 1 << false;
        QTest::newRow("another type") << 2 << false;
        QTest::newRow("another task") << 3 << false;
        QTest::newRow("another scope") << 4 << false;
    }
    void releaseIgnoresOnlyTheStartTime() {
        QFETCH(int, variant);
        QFETCH(bool, removed);
        TaskRecoveryFixture f;
        f.source->answer = [](qint64 id) { return taskRecoverySnapshot(id, SupervisedTaskStatus::failure); };
        const WorkbenchTaskRef r = f.ref(41, Type::storyboardGeneration, 1h, 12);
        const TimePoint started = r.startedAt();
        const std::vector<WorkbenchTaskRef> variants{
            WorkbenchTaskRef(41, WorkbenchTaskScopeKind::copy, 7, 12, Type::storyboardGeneration, started - 3h),
            WorkbenchTaskRef(41, WorkbenchTaskScopeKind::copy, 7, 13, Type::storyboardGeneration, started),
            WorkbenchTaskRef(41, WorkbenchTaskScopeKind::copy, 7, 12, Type::assetImageGeneration, started),
            WorkbenchTaskRef(42, WorkbenchTaskScopeKind::copy, 7, 12, Type::storyboardGeneration, started),
            WorkbenchTaskRef(41, WorkbenchTaskScopeKind::project, 7, std::nullopt, Type::storyboardGeneration,
                             started)};
        const auto s = f.open(QStringLiteral("sid-1"), {r});
        const WorkbenchActiveSession stored(QStringLiteral("sid-1"), 7, QStringLiteral("雨夜"), WorkbenchStep::script,
                                            4, s.updatedAt(), std::nullopt, {variants[size_t(variant)]});
        await(f.scope->read(activeSessionStoreProvider)->write(user, stored));
        f.clock.advance(1min);
        QVERIFY(f.run(s));
        QCOMPARE(f.target->calls, QStringList{"分镜生成失败，请稍后重试"});
        const auto after = await(f.scope->read(activeSessionStoreProvider)->read(user));
        QVERIFY(after);
        QCOMPARE(after->taskRefs().size(), size_t(removed ? 0 : 1));
        QCOMPARE(after->updatedAt(), removed ? f.clock.now() : s.updatedAt());
    }

    // The stored session is replaced while a reference is handled: nothing is shown, nothing released, and the
    // new session is left alone.
    void aReplacedSessionIsLeftAlone_data() {
        QTest::addColumn<bool>("whileFollowing");
        QTest::newRow("while its task is read") << false;
        QTest::newRow("while its task is followed") << true;
    }
    void aReplacedSessionIsLeftAlone() {
        QFETCH(bool, whileFollowing);
        TaskRecoveryFixture f;
        f.source->holdAll = !whileFollowing;
        const auto s = f.open(QStringLiteral("sid-1"), {f.ref(41)});
        const AsyncValue<bool> value = f.scope->read(taskReferenceTrackerProvider(TaskRecoveryKey{s}));
        drain(f.clock);
        if (whileFollowing)
            QVERIFY(await(awaitRun(value.future)));
        const WorkbenchActiveSession other(QStringLiteral("sid-2"), 7, QStringLiteral("雨夜"), WorkbenchStep::script, 4,
                                           f.clock.now(), std::nullopt, {f.ref(42)});
        await(f.scope->read(activeSessionStoreProvider)->write(user, other));
        if (whileFollowing) {
            f.source->answer = [](qint64 id) { return taskRecoverySnapshot(id, SupervisedTaskStatus::failure); };
            f.clock.advance(1100ms);
        } else {
            QCOMPARE(f.source->held.size(), size_t(1));
            f.source->held.front().complete(taskRecoverySnapshot(41, SupervisedTaskStatus::failure));
            QVERIFY(await(awaitRun(value.future)));
        }
        drain(f.clock);
        QCOMPARE(f.target->calls, QStringList());
        const auto after = await(f.scope->read(activeSessionStoreProvider)->read(user));
        QVERIFY(after);
        QCOMPARE(*after, other);
        QCOMPARE(f.clock.pendingTimers(), 0);
    }

    // A fetch that fails for a passing reason leaves the reference silently.
    void aFailedFetchLeavesTheReferenceSilently() {
        TaskRecoveryFixture f;
        f.source->answer = [](qint64) -> SupervisedTask { throw NetworkFailure(QStringLiteral("offline")); };
        const auto s = f.open(QStringLiteral("sid-1"), {f.ref(41)});
        QVERIFY(f.run(s));
        QCOMPARE(f.target->calls, QStringList());
        QCOMPARE(f.storedRefs().size(), size_t(1));
    }

    // A reference whose release cannot be stored stays for a later run, and the references after it are still
    // handled.
    void aReferenceThatCannotBeReleasedDoesNotStopTheOthers() {
        TaskRecoveryFixture f;
        f.source->answer = [](qint64 id) { return taskRecoverySnapshot(id, SupervisedTaskStatus::failure); };
        const auto s = f.open(QStringLiteral("sid-1"), {f.ref(41), f.ref(42, Type::export_)});
        *f.kv.refuse = true;
        QVERIFY(f.run(s));
        QCOMPARE(f.target->calls, (QStringList{"剧本生成失败，请稍后重试", "视频导出失败，请稍后重试"}));
        QCOMPARE(f.source->calls, 2);
        *f.kv.refuse = false;
        QCOMPARE(f.storedRefs().size(), size_t(2));
    }

    // A task still running after 25 h, or one the service no longer knows, shows the uncertain notice once and its
    // reference is released, so the next open of the project shows nothing.
    void aHopelessReferenceIsNoticedOnceThenReleased_data() {
        QTest::addColumn<bool>("notFound");
        QTest::newRow("running for 25 h") << false;
        QTest::newRow("unknown to the service") << true;
    }
    void aHopelessReferenceIsNoticedOnceThenReleased() {
        QFETCH(bool, notFound);
        TaskRecoveryFixture f;
        if (notFound)
            f.source->answer = [](qint64) -> SupervisedTask { throw NotFoundFailure(QStringLiteral("任务不存在")); };
        const auto s = f.open(QStringLiteral("sid-1"), {f.ref(41, Type::scriptGeneration, 25h)});
        QVERIFY(f.run(s));
        QCOMPARE(f.target->calls, QStringList{taskRecoveryUncertainNotice});
        QVERIFY(f.storedRefs().empty());
        QVERIFY(f.memoryRefs().empty());
        QCOMPARE(f.clock.pendingTimers(), 0);
        // The next open finds nothing to recover.
        const auto stored = await(f.scope->read(activeSessionStoreProvider)->read(user));
        QVERIFY(stored);
        QVERIFY(stored->taskRefs().empty());
        QCOMPARE(f.target->calls.size(), 1);
    }

    // A running reference younger than 24 h is followed with the back-off: 1.1, 2.2, 4.4 and 8.8 s apart with the
    // injected jitter of one half, and on at the longest wait while the task still runs: no notice, the reference
    // stays.
    void aRunningTaskIsFollowedWithTheBackoff() {
        TaskRecoveryFixture f;
        const auto s = f.open(QStringLiteral("sid-1"), {f.ref(41)});
        QVERIFY(f.run(s));
        QCOMPARE(f.source->calls, 2); // the recovery's read, then the observation's first fetch
        for (const auto wait : {1100ms, 2200ms, 4400ms, 8800ms}) {
            const int before = f.source->calls;
            f.clock.advance(wait - 1ms);
            drain(f.clock);
            QCOMPARE(f.source->calls, before);
            f.clock.advance(1ms);
            drain(f.clock);
            QCOMPARE(f.source->calls, before + 1);
        }
        // Past the observation's own limit the following goes on at the longest wait: a new observation takes
        // over, so the waits of the rounds where it does so may pass without a read.
        const int followed = f.source->calls;
        for (int i = 0; i < 6; ++i) {
            f.clock.advance(8800ms);
            drain(f.clock);
        }
        QVERIFY(f.source->calls >= followed + 4);
        QVERIFY(f.source->calls <= followed + 6);
        QCOMPARE(f.target->calls, QStringList());
        QCOMPARE(f.storedRefs().size(), size_t(1));
    }

    // The scope ends while a task is followed, in an observation or in the wait between two: the following ends
    // with it (its timers will never fire again), nothing is shown and the reference stays.
    void aFollowingEndsWithItsScope_data() {
        QTest::addColumn<std::chrono::milliseconds>("before");
        QTest::newRow("observing") << std::chrono::milliseconds(1100);
        QTest::newRow("waiting between observations") << std::chrono::milliseconds(16500);
    }
    void aFollowingEndsWithItsScope() {
        QFETCH(std::chrono::milliseconds, before);
        TaskRecoveryFixture f;
        QVERIFY(f.run(f.open(QStringLiteral("sid-1"), {f.ref(41)})));
        for (auto passed = std::chrono::milliseconds(0); passed < before; passed += 100ms) {
            f.clock.advance(100ms);
            drain(f.clock);
        }
        QVERIFY(f.target->followingsBegun >= 1);
        QCOMPARE(f.target->followingsEnded, 0);
        const std::vector<WorkbenchTaskRef> kept = f.storedRefs();
        f.scope->dispose();
        drain(f.clock);
        QCOMPARE(f.target->followingsEnded, 1);
        QCOMPARE(f.target->calls, QStringList());
        QCOMPARE(await(ActiveSessionStore(f.kv.store).read(user))->taskRefs(), kept);
    }

    // Following a reference records it again without making it younger: a 23 h old reference is followed until
    // it reaches the age limit, then noticed once and released.
    void aFollowedReferenceKeepsItsAge() {
        TaskRecoveryFixture f;
        const WorkbenchTaskRef old = f.ref(41, Type::scriptGeneration, 23h);
        QVERIFY(f.run(f.open(QStringLiteral("sid-1"), {old})));
        f.clock.advance(30s);
        drain(f.clock);
        QCOMPARE(f.target->calls, QStringList());
        QCOMPARE(f.storedRefs(), std::vector<WorkbenchTaskRef>{old});
        for (int i = 0; i < 500 && !f.storedRefs().empty(); ++i) {
            f.clock.advance(10s);
            drain(f.clock);
        }
        QCOMPARE(f.target->calls, QStringList{taskRecoveryUncertainNotice});
        QVERIFY(f.storedRefs().empty());
    }

    // A followed task that ends within its rounds is handled like a finished one.
    void aFollowedTaskThatFinishesIsSettled() {
        TaskRecoveryFixture f;
        const auto s = f.open(QStringLiteral("sid-1"), {f.ref(41)});
        QVERIFY(f.run(s));
        f.source->answer = [](qint64 id) { return taskRecoverySnapshot(id, SupervisedTaskStatus::success); };
        f.clock.advance(1100ms);
        drain(f.clock);
        QTRY_COMPARE(f.target->calls, QStringList{"load script"});
        QVERIFY(f.storedRefs().empty());
        QVERIFY(f.memoryRefs().empty());
    }

    // A followed task whose every read says nothing of it (unreadable, or a record of another task) for a long
    // run: the user is told once that its state cannot be confirmed, the project stays busy with it, and the
    // following goes on until the task's end comes and is applied.
    void aRunOfUntrustedRepliesDoesNotEndTheFollowing_data() {
        QTest::addColumn<int>("kind");
        QTest::newRow("unreadable replies") << 0;
        QTest::newRow("status unknown") << 1;
        QTest::newRow("replies of another task") << 2;
    }
    void aRunOfUntrustedRepliesDoesNotEndTheFollowing() {
        QFETCH(int, kind);
        TaskRecoveryFixture f;
        QVERIFY(f.run(f.open(QStringLiteral("sid-1"), {f.ref(41)})));
        QCOMPARE(f.target->followingsBegun, 2); // the run, then the following
        f.source->answer = [kind](qint64 id) -> SupervisedTask {
            if (kind == 0)
                throw InvalidResponseFailure(QStringLiteral("workbench task returned invalid progress"));
            if (kind == 1)
                return taskRecoverySnapshot(id, SupervisedTaskStatus::unknown);
            return taskRecoverySnapshot(id + 1, SupervisedTaskStatus::running);
        };
        // The first reply of the following was read before the answers went bad; each of the next ends its
        // observation at once, one back-off wait apart (at most 8.8 s with the injected jitter).
        const int trusted = f.source->calls;
        for (int i = 0; i < 40 && f.source->calls < trusted + 15; ++i) {
            f.clock.advance(8800ms);
            f.settle();
        }
        QCOMPARE(f.source->calls, trusted + 15);
        QCOMPARE(f.target->calls, QStringList{taskRecoveryUncertainNotice});
        QCOMPARE(f.target->followingsEnded, 0);
        QCOMPARE(f.storedRefs().size(), size_t(1));

        f.source->answer = [](qint64 id) { return taskRecoverySnapshot(id, SupervisedTaskStatus::success); };
        f.clock.advance(8800ms);
        f.settle();
        QCOMPARE(f.target->calls, (QStringList{taskRecoveryUncertainNotice, "load script"}));
        QCOMPARE(f.target->followingsEnded, 1);
        // The service charged for it: the balance is read again.
        QVERIFY(f.balance->reads >= 1);
        QVERIFY(f.storedRefs().empty());
        QVERIFY(f.memoryRefs().empty());
        QCOMPARE(f.clock.pendingTimers(), 0);
    }

    // The task disappears from the service while it is followed: one notice, the reference released, no wait
    // left behind.
    void aFollowedTaskThatDisappearsIsReleased() {
        TaskRecoveryFixture f;
        QVERIFY(f.run(f.open(QStringLiteral("sid-1"), {f.ref(41)})));
        f.source->answer = [](qint64) -> SupervisedTask { throw NotFoundFailure(QStringLiteral("任务不存在")); };
        f.clock.advance(1100ms);
        drain(f.clock);
        QCOMPARE(f.target->calls, QStringList{taskRecoveryUncertainNotice});
        QVERIFY(f.storedRefs().empty());
        QCOMPARE(f.clock.pendingTimers(), 0);
    }

    // A fetch that never answers is left at 30 s from the start of the observation, and the task read again after
    // the next wait: nothing is given up while the service may still run the task.
    void aHeldFetchIsLeftAtThirtySecondsAndTheTaskReadAgain() {
        TaskRecoveryFixture f;
        f.source->holdAfterFirst = true;
        const auto s = f.open(QStringLiteral("sid-1"), {f.ref(41)});
        QVERIFY(f.run(s));
        const int held = f.source->calls;
        f.clock.advance(30s);
        drain(f.clock);
        f.clock.advance(10s);
        drain(f.clock);
        QVERIFY(f.source->calls > held);
        QCOMPARE(f.target->calls, QStringList());
        QCOMPARE(f.storedRefs().size(), size_t(1));
    }

    // A refresh that already ran for a task and scope under this identity is not repeated by a later run.
    void aSecondRunUnderTheSameIdentityIsNotRepeated() {
        TaskRecoveryFixture f;
        f.source->answer = [](qint64 id) { return taskRecoverySnapshot(id, SupervisedTaskStatus::success); };
        const auto first = f.open(QStringLiteral("sid-1"), {f.ref(41)});
        QVERIFY(f.run(first));
        const auto second = f.open(QStringLiteral("sid-2"), {f.ref(41)});
        QVERIFY(f.run(second));
        QCOMPARE(f.target->calls, QStringList{"load script"});
        QVERIFY(f.storedRefs().empty());
        // Both runs read their task; only the first refreshed.
        QCOMPARE(f.source->calls, 2);
    }

    // The project's unfinished tasks that the session does not know are adopted after its own references.
    void remoteTasksAreAdopted() {
        TaskRecoveryFixture f;
        *f.remote = {
            remoteTask(51, QStringLiteral("shot_video_gen"), 12),
            remoteTask(52, QStringLiteral("batch_main_image_generation")),
            remoteTask(53, QStringLiteral("script_gen"), 12),
            remoteTask(41, QStringLiteral("script_gen")),
            remoteTask(54, QStringLiteral("asset_image_generation"), std::nullopt, 15),
            remoteTask(55, QStringLiteral("unheard_of")),
            remoteTask(56, QStringLiteral("script_gen"), std::nullopt, std::nullopt, 8),
            remoteTask(57, QStringLiteral("script_gen"), std::nullopt, std::nullopt, 7, WorkbenchTaskStatus::success)};
        const auto s = f.open(QStringLiteral("sid-1"), {f.ref(41)});
        const WorkbenchActiveSession merged = mergeRemoteTasks(s, *f.remote);
        const TimePoint created = sessionTime(-std::chrono::minutes(5));
        const std::vector<WorkbenchTaskRef> expected{
            f.ref(41), WorkbenchTaskRef(51, WorkbenchTaskScopeKind::copy, 7, 12, Type::shotVideoGeneration, created),
            WorkbenchTaskRef(53, WorkbenchTaskScopeKind::project, 7, std::nullopt, Type::scriptGeneration, created),
            WorkbenchTaskRef(54, WorkbenchTaskScopeKind::copy, 7, 15, Type::assetImageGeneration, created)};
        QCOMPARE(merged.taskRefs(), expected);
        QCOMPARE(merged.updatedAt(), s.updatedAt());
        // A task that has run for the whole age limit is not adopted.
        WorkbenchV2AiTask old = remoteTask(58, QStringLiteral("script_gen"));
        old.createdAt = f.clock.now() - 25h;
        QCOMPARE(mergeRemoteTasks(s, {old}, f.clock.now() - 24h), s);
        QCOMPARE(mergeRemoteTasks(s, {old}).taskRefs().size(), size_t(2));
        // Nothing to adopt gives the session itself.
        QCOMPARE(mergeRemoteTasks(s, {}), s);

        // The run follows the adopted ones too and puts them into memory.
        QVERIFY(f.run(s));
        QCOMPARE(*f.listCalls, 1);
        QCOMPARE(f.memoryRefs().size(), size_t(4));
    }

    // A reference the supervisor already observes is settled too: the project shown again learns how it ended.
    void anObservedReferenceIsSettledToo() {
        TaskRecoveryFixture f;
        f.source->answer = [](qint64 id) { return taskRecoverySnapshot(id, SupervisedTaskStatus::failure); };
        const auto s = f.open(QStringLiteral("sid-1"), {f.ref(41), f.ref(42)});
        auto registration = f.scope->read(activeTaskRegistryProvider)->registerTask(WorkbenchTaskOwner::project(7), 41);
        QVERIFY(registration);
        QVERIFY(f.run(s));
        QCOMPARE(f.target->calls, (QStringList{"剧本生成失败，请稍后重试", "剧本生成失败，请稍后重试"}));
        QVERIFY(f.storedRefs().empty());
    }

    // A session that is no longer the in-memory one is not recovered.
    void anotherActiveSessionStopsTheRun() {
        TaskRecoveryFixture f;
        const auto s = f.open(QStringLiteral("sid-1"), {f.ref(41)});
        f.open(QStringLiteral("sid-2"), {f.ref(41)});
        QVERIFY(!f.run(s));
        QCOMPARE(f.source->calls, 0);
    }

    // The project's list failing leaves the session's own references to recover.
    void anUnreadableTaskListStillRecoversTheSession() {
        TaskRecoveryFixture f;
        *f.listFails = true;
        f.source->answer = [](qint64 id) { return taskRecoverySnapshot(id, SupervisedTaskStatus::failure); };
        QVERIFY(f.run(f.open(QStringLiteral("sid-1"), {f.ref(41)})));
        QCOMPARE(*f.listCalls, 1);
        QCOMPARE(f.target->calls, QStringList{"剧本生成失败，请稍后重试"});
        QVERIFY(f.storedRefs().empty());
    }

    // A run whose entry is disposed while it waits for the page stops before it adopts anything or reads a task.
    void aDisposedRunStopsBeforeAdopting() {
        TaskRecoveryFixture f;
        f.target->projectionGate.emplace();
        *f.remote = {remoteTask(51, QStringLiteral("script_gen"))};
        const auto s = f.open(QStringLiteral("sid-1"), {f.ref(41)});
        const AsyncValue<bool> value = f.scope->read(taskReferenceTrackerProvider(TaskRecoveryKey{s}));
        f.scope->invalidate(taskReferenceTrackerProvider(TaskRecoveryKey{s}));
        f.target->projectionGate->complete();
        QVERIFY(!await(awaitRun(value.future)));
        drain(f.clock);
        QCOMPARE(f.source->calls, 0);
        QCOMPARE(f.memoryRefs(), std::vector<WorkbenchTaskRef>{f.ref(41)});
        QCOMPARE(f.target->calls, QStringList());
    }

    // The states a page's controller publishes for the two notices.
    void theNoticeStates() {
        WorkbenchState state;
        state.projectId = 7;
        const WorkbenchState failed = withTaskFailureNotice(state, Type::storyboardGeneration);
        QCOMPARE(failed.notice, QStringLiteral("分镜生成失败，请稍后重试"));
        QVERIFY(!failed.taskRecoveryUncertain);
        const WorkbenchState uncertain = withRecoveryUncertain(state);
        QCOMPARE(uncertain.notice, QStringLiteral("任务恢复状态暂时无法确认，请稍后重试"));
        QVERIFY(uncertain.taskRecoveryUncertain);
        QCOMPARE(uncertain.projectId, std::optional<qint64>(7));
        QCOMPARE(taskFailureNotice(Type::assetGeneration), QStringLiteral("素材解析失败，请稍后重试"));
        QCOMPARE(taskFailureNotice(Type::styleReferenceGeneration), QStringLiteral("画面风格生成失败，请稍后重试"));
    }

    void theBackoffDelays_data() {
        QTest::addColumn<int>("attempt");
        QTest::addColumn<double>("fraction");
        QTest::addColumn<int>("delay");
        QTest::newRow("first, no jitter") << 0 << 0.0 << 1000;
        QTest::newRow("first, full jitter") << 0 << 1.0 << 1200;
        QTest::newRow("second, half") << 1 << 0.5 << 2200;
        QTest::newRow("third, rounded half away") << 2 << 0.000625 << 4001;
        QTest::newRow("fourth, full") << 3 << 1.0 << 9600;
        QTest::newRow("capped at 8 s") << 9 << 0.0 << 8000;
        QTest::newRow("negative counts as 0") << -3 << 0.0 << 1000;
        QTest::newRow("fraction clamped") << 0 << 7.0 << 1200;
    }
    void theBackoffDelays() {
        QFETCH(int, attempt);
        QFETCH(double, fraction);
        QFETCH(int, delay);
        QCOMPARE(recoveryBackoffDelay(attempt, fraction).count(), qint64(delay));
    }

    void theClockJitterIsTheMicrosecondsModuloAThousand() {
        ManualClock clock(TimePoint(std::chrono::microseconds(1'767'225'600'000'250)));
        QCOMPARE(clockJitterSource(clock)(), 0.25);
    }

    // The registry keeps the newest 256 results, joins a run in flight and keeps nothing of a failed one.
    void theRunRegistry() {
        const SessionIdentity identity{user, 1};
        RecoveryRunRegistry registry;
        int runs = 0;
        RecoveryRunRegistry::Action counted = [&runs]() -> QCoro::Task<> {
            ++runs;
            return []() -> QCoro::Task<> { co_return; }();
        };
        for (qint64 task = 1; task <= 257; ++task)
            registry.run(RecoveryRunKey{task, ProjectRecoveryScope(identity, 7)}, counted);
        QCOMPARE(runs, 257);
        QCOMPARE(registry.resultCount(), RecoveryRunRegistry::resultLimit);
        QVERIFY(!registry.holdsResult(RecoveryRunKey{1, ProjectRecoveryScope(identity, 7)}));
        QVERIFY(registry.holdsResult(RecoveryRunKey{2, ProjectRecoveryScope(identity, 7)}));
        // A stored result answers at once without running again.
        QVERIFY(registry.run(RecoveryRunKey{257, ProjectRecoveryScope(identity, 7)}, counted).isDone());
        QCOMPARE(runs, 257);
        // Scopes of another kind are other keys.
        registry.run(RecoveryRunKey{257, ExportRecoveryScope(identity, 7, 12)}, counted);
        registry.run(RecoveryRunKey{257, CopyRecoveryScope(identity, 7, 12)}, counted);
        QCOMPARE(runs, 259);

        // In flight: joined.
        SharedPromise<void> gate;
        int gated = 0;
        RecoveryRunRegistry::Action waiting = [&gated, gate]() -> QCoro::Task<> {
            ++gated;
            return [](SharedFuture<void> f) -> QCoro::Task<> { co_await f; }(gate.future());
        };
        const RecoveryRunKey key{900, CopyRecoveryScope(identity, 7, 12)};
        const auto a = registry.run(key, waiting);
        const auto b = registry.run(key, waiting);
        QCOMPARE(gated, 1);
        QVERIFY(a == b);
        QVERIFY(registry.isInFlight(key));
        gate.complete();
        QTRY_VERIFY(a.isDone());
        QVERIFY(!registry.isInFlight(key));
        QVERIFY(registry.holdsResult(key));

        // Failed: nothing kept, the next attempt runs again.
        int failing = 0;
        RecoveryRunRegistry::Action fails = [&failing]() -> QCoro::Task<> {
            ++failing;
            return []() -> QCoro::Task<> {
                throw NetworkFailure(QStringLiteral("offline"));
                co_return;
            }();
        };
        const RecoveryRunKey failedKey{901, ProjectRecoveryScope(identity, 7)};
        QVERIFY(registry.run(failedKey, fails).hasError());
        QVERIFY(registry.run(failedKey, fails).hasError());
        QCOMPARE(failing, 2);
        QVERIFY(!registry.holdsResult(failedKey));
        QVERIFY(!registry.isInFlight(failedKey));
    }

    void scopeIdsMustBePositive() {
        const SessionIdentity identity{user, 1};
        QVERIFY_THROWS_EXCEPTION(ArgumentError, ProjectRecoveryScope(identity, 0));
        QVERIFY_THROWS_EXCEPTION(ArgumentError, CopyRecoveryScope(identity, 7, 0));
        QVERIFY_THROWS_EXCEPTION(ArgumentError, ExportRecoveryScope(identity, -1, 3));
        QVERIFY(!(RecoveryRunKey{1, CopyRecoveryScope(identity, 7, 12)} ==
                  RecoveryRunKey{1, ExportRecoveryScope(identity, 7, 12)}));
    }
};

MZ_TEST(TaskRecoveryTest)
#include "TaskRecoveryTest.moc"
