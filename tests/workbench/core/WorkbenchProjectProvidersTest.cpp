// The per-user providers: the command queue and the version registry follow the signed-in user id.
#include "features/workbench/core/project/WorkbenchProjectProviders.h"
#include "../../integration/PendingTask.h"
#include "core/async/IdSource.h"
#include "core/network/NetworkProviders.h"
#include "core/result/AppFailure.h"
#include "core/scope/PlatformProviders.h"
#include "features/account/api/AuthSessionView.h"
#include "features/workbench/core/project/WorkbenchCommandQueue.h"
#include "features/workbench/core/project/WorkbenchProjectVersionRegistry.h"
#include "features/workbench/core/project/WorkbenchV2ProjectRepository.h"
#include "support/TestSupport.h"

#include <QTest>

using namespace mz;
using namespace mz::test;

namespace {

// A repository that records the snapshot loads asked of it; each load fails when `failLoads` is set.
class RecordingRepository final : public WorkbenchProjectRepository {
public:
    // Project ids in the order they were asked for. An id is added before the load can fail, so
    // failed loads count as well.
    QList<qint64> loads;
    // Read on each load, so it takes effect whenever it is set before the load.
    bool failLoads = false;

    QCoro::Task<WorkbenchProjectSnapshot> fetchProjectSnapshot(qint64) override { co_return {}; }
    QCoro::Task<WorkbenchProjectSnapshot> loadSnapshot(qint64 projectId) override {
        loads << projectId;
        if (failLoads)
            throw NetworkFailure(QStringLiteral("offline"));
        WorkbenchProjectSnapshot snapshot;
        // Only the id is filled in; the rest of the snapshot keeps its defaults.
        snapshot.projectId = projectId;
        co_return snapshot;
    }
    QCoro::Task<CreatedProjectRef> createBlankProject(WorkbenchProjectCreateSource,
                                                      std::optional<WorkbenchProjectContext>) override {
        co_return {};
    }
    QCoro::Task<> updateProjectTitle(qint64, QString) override { co_return; }
    QCoro::Task<CurrentStepSwitch> switchCurrentStep(qint64 projectId, WorkbenchStep step) override {
        co_return CurrentStepSwitch{projectId, step};
    }
    void recordProjectVersion(qint64, std::optional<qint64>) override {}
};

} // namespace

// Each test builds its own scope, or in the last case a bare repository, so no user, queue or
// recorded version is shared between them.
class WorkbenchProjectProvidersTest : public QObject {
    Q_OBJECT

private slots:
    void anotherUserClosesTheQueueAndEmptiesTheRegistry() {
        // The provider override reads this variable by reference. A change is seen only once the
        // provider is invalidated, so the test always does both steps.
        std::optional<QString> userId = QStringLiteral("u1");
        // The scope is given a raw pointer to this source, so it is declared first and destroyed
        // after the scope.
        ScriptedIdSource ids;
        Scope scope({currentUserIdProvider.overrideWith([&userId](Ref&) { return userId; }),
                     apiClientProvider.overrideWithValue(std::shared_ptr<ApiClient>()),
                     idSourceProvider.overrideWithValue(static_cast<IdSource*>(&ids))});
        // These three are kept across the change of user, to check what happens to the old ones
        // and to compare them with their successors.
        const auto queue = scope.read(workbenchCommandQueueProvider);
        const auto registry = scope.read(workbenchProjectVersionRegistryProvider);
        const auto repository = scope.read(workbenchV2ProjectRepositoryProvider);
        registry->record(7, 3);
        // The repository records into the very registry that the provider hands out, so both have
        // to be replaced together.
        QCOMPARE(repository->versions(), registry);

        auto gate = std::make_shared<SharedPromise<int>>();
        WorkbenchCommandQueue::Action<int> running = [gate](ProjectCommandGuard) -> QCoro::Task<int> {
            const SharedFuture<int> opened = gate->future();
            co_return co_await opened;
        };
        // Starts at once and holds lane 7 until the gate opens, which leaves the next command
        // waiting behind it.
        auto first = startPending(queue->enqueue(running, QStringLiteral("save-project-title"), 7));
        auto waiting = startPending(queue->enqueue(running, QStringLiteral("save-draft-step-1"), 7));

        // Signing out: the user id goes from u1 to none.
        userId.reset();
        scope.invalidate(currentUserIdProvider);
        // Checked right after the invalidation, with no read and no event loop in between, so
        // closing does not wait for someone to ask for the new queue.
        QVERIFY(queue->isClosed());
        QCOMPARE(queue->closeReason(), std::optional<QString>(QStringLiteral("workbench-user-identity-retired")));
        // The refusal reaches the waiter from the event loop.
        QVERIFY(waitFor([&] { return waiting->done; }));
        QVERIFY(waiting->error);
        try {
            std::rethrow_exception(waiting->error);
        } catch (const WorkbenchCommandQueueClosed& closed) {
            // The message names the refused command and the reason for closing, so both are part
            // of what callers see.
            QCOMPARE(closed.message(),
                     QStringLiteral("项目命令队列已关闭，无法执行 save-draft-step-1：workbench-user-identity-retired"));
        }
        const auto next = scope.read(workbenchCommandQueueProvider);
        QVERIFY(next != queue && !next->isClosed());
        const auto freshRegistry = scope.read(workbenchProjectVersionRegistryProvider);
        // Version 3 of project 7 was recorded for u1 and must not be known to whoever comes next.
        QVERIFY(freshRegistry != registry && !freshRegistry->hasSeen(7));
        QVERIFY(scope.read(workbenchV2ProjectRepositoryProvider) != repository);

        // The running command ends, and its answer is refused by the closed queue's guard only if it checks.
        gate->complete(5);
        QVERIFY(waitFor([&] { return first->done; }));
        // Closing refuses waiting commands but does not cancel the running one: it still delivers
        // its 5.
        QCOMPARE(first->value, std::optional<int>(5));
        // The same user id again changes nothing; the queue of no user closes with the anonymous reason.
        scope.invalidate(currentUserIdProvider);
        QVERIFY(!next->isClosed());
        // From none to u2. The queue being closed here belonged to no user, which is why its
        // reason differs from the one above.
        userId = QStringLiteral("u2");
        scope.invalidate(currentUserIdProvider);
        QCOMPARE(next->closeReason(), std::optional<QString>(QStringLiteral("workbench-identity-retired")));
    }

    // The queue the provider builds recovers a paused lane through the repository's shared snapshot load.
    void aConflictRecoversThroughTheRepositorysSnapshotLoad_data() {
        // Both rows run the same conflict; only the outcome of the snapshot load differs.
        QTest::addColumn<bool>("loadFails");
        QTest::newRow("the load succeeds") << false;
        QTest::newRow("the load fails") << true;
    }
    void aConflictRecoversThroughTheRepositorysSnapshotLoad() {
        QFETCH(bool, loadFails);
        auto repository = std::make_shared<RecordingRepository>();
        repository->failLoads = loadFails;
        // Only the user and the repository are replaced. The queue comes from its real provider,
        // so its link to the snapshot load is what gets tested.
        Scope scope({currentUserIdProvider.overrideWith([](Ref&) { return std::optional<QString>("u1"); }),
                     workbenchProjectRepositoryProvider.overrideWithValue(
                         std::shared_ptr<WorkbenchProjectRepository>(repository))});
        const auto queue = scope.read(workbenchCommandQueueProvider);

        // The gate keeps the first command running until the second is queued, so the conflict
        // strikes with a command waiting.
        auto gate = std::make_shared<SharedPromise<int>>();
        WorkbenchCommandQueue::Action<int> conflicting = [gate](ProjectCommandGuard) -> QCoro::Task<int> {
            const SharedFuture<int> answered = gate->future();
            co_return co_await answered;
        };
        WorkbenchCommandQueue::Action<int> plain = [](ProjectCommandGuard) -> QCoro::Task<int> { co_return 2; };
        auto first = startPending(queue->enqueue(conflicting, QStringLiteral("save-project-title"), 7));
        auto waiting = startPending(queue->enqueue(plain, QStringLiteral("save-draft-step-1"), 7));
        // A conflict is the failure that pauses the lane and asks for a fresh snapshot before the
        // next command may run.
        gate->fail(std::make_exception_ptr(ConflictFailure(QStringLiteral("version"))));
        QVERIFY(waitFor([&] { return first->done && waiting->done; }));
        // One load for the conflicting project in both rows: a failed load is not repeated.
        QCOMPARE(repository->loads, QList<qint64>{7});
        if (!loadFails) {
            // After a successful load the lane resumes and the waiting command runs, giving its 2.
            // The checks further down are for the failed load only.
            QCOMPARE(waiting->value, std::optional<int>(2));
            return;
        }
        QVERIFY(waiting->error);
        try {
            std::rethrow_exception(waiting->error);
        } catch (const WorkbenchCommandQueuePaused& paused) {
            QCOMPARE(paused.message(), QStringLiteral("项目 7 的命令队列已暂停，无法执行 save-draft-step-1"));
        }
        // The lane is removed after the failed recovery and its refused waiter, so project 7 is
        // not left with a paused lane.
        QVERIFY(!queue->hasLane(7));
    }

    void withoutASharedClientThereIsNoProjectsApi() {
        ScriptedIdSource ids;
        Scope scope({currentUserIdProvider.overrideWith([](Ref&) { return std::optional<QString>("u1"); }),
                     apiClientProvider.overrideWithValue(std::shared_ptr<ApiClient>()),
                     idSourceProvider.overrideWithValue(static_cast<IdSource*>(&ids))});
        // Without a client the provider gives a null API instead of throwing, so the repository
        // can still be built.
        QVERIFY(!scope.read(workbenchV2ProjectApiProvider));
        const auto repository = scope.read(workbenchV2ProjectRepositoryProvider);
        // The missing API shows up only when a command is called, and then as an error of the
        // task, not as a throw from the read above.
        auto created = startPending(repository->createBlankProject(WorkbenchProjectCreateSource::home, std::nullopt));
        QVERIFY(waitFor([&] { return created->done; }));
        QVERIFY(created->error);
        try {
            std::rethrow_exception(created->error);
        } catch (const AppFailure& failure) {
            QCOMPARE(failure.kind(), AppFailureKind::unavailable);
            QCOMPARE(failure.message(), QStringLiteral("Workbench V2 project API is unavailable"));
        }
    }

    void withoutAnApiTheRepositoryIsUnavailable() {
        WorkbenchV2ProjectRepository repository(nullptr, {}, nullptr, nullptr);
        auto snapshot = startPending(repository.loadSnapshot(7));
        // Done without a turn of the event loop: the missing API is noticed before the load
        // suspends.
        QVERIFY(snapshot->done && snapshot->error);
        try {
            std::rethrow_exception(snapshot->error);
        } catch (const AppFailure& failure) {
            QCOMPARE(failure.kind(), AppFailureKind::unavailable);
            QCOMPARE(failure.message(), QStringLiteral("Workbench V2 project API is unavailable"));
        }
        auto step = startPending(repository.switchCurrentStep(7, WorkbenchStep::assets));
        try {
            std::rethrow_exception(step->error);
        } catch (const AppFailure& failure) {
            // Switching the step reports its own message, unlike loading and creating, which share
            // theirs.
            QCOMPARE(failure.message(), QStringLiteral("Workbench V2 current-step API is unavailable"));
        }
        // Not a coroutine, so the refusal of project id 0 is thrown straight at the caller.
        QVERIFY_THROWS_EXCEPTION(ValidationFailure, repository.recordProjectVersion(0, 3));
        repository.recordProjectVersion(7, std::nullopt);
        // Recording needs no API. A project recorded without a version counts as seen, which is
        // different from one never recorded, although neither has a version to give.
        QVERIFY(repository.versions()->hasSeen(7) && !repository.versions()->version(7));
        repository.recordProjectVersion(7, 4);
        // A version recorded later fills in the one that was unknown.
        QCOMPARE(repository.versions()->version(7), std::optional<qint64>(4));
    }
};

MZ_TEST(WorkbenchProjectProvidersTest)
#include "WorkbenchProjectProvidersTest.moc"
