#include "support/TestSupport.h"

#include "core/async/TimerSource.h"

#include "IntegrationSupport.h"
#include "StandinConsole.h"
#include "StandinServer.h"
#include "StandinTaskEngine.h"
#include "core/async/ManualClock.h"
#include "core/network/ApiClient.h"
#include "core/network/CreateHttpClient.h"
#include "core/result/Diagnostics.h"
#include "core/scope/PlatformProviders.h"
#include "core/storage/InMemorySecureStorageBackend.h"
#include "core/storage/KeyValueStore.h"
#include "core/storage/SecureStorage.h"
#include "features/account/api/AuthSessionView.h"
#include "features/account/session/AuthController.h"
#include "features/account/session/AuthRemoteDataSource.h"
#include "features/account/session/AuthSessionInterceptor.h"
#include "features/account/session/AuthSessionStore.h"
#include "features/account/session/CachedUserStore.h"
#include "features/account/session/TokenRefreshClient.h"
#include "features/workbench/core/session/ActiveSessionStore.h"
#include "features/workbench/core/session/WorkbenchSessionController.h"
#include "features/workbench/operations/pricing/BalanceRepo.h"
#include "features/workbench/operations/tasks/WorkbenchTaskReferenceTracker.h"

#include <QTemporaryDir>

using namespace mz;
using namespace mz::test;
using namespace std::chrono_literals;

namespace {

using Type = WorkbenchRecoverableTaskType;

// The page's side of recovery: notices and reloads are logged.
class LoggingTarget final : public TaskRecoveryTarget {
public:
    QStringList calls;
    QCoro::Task<> firstProjection() override { co_return; }
    std::optional<qint64> stateProjectId() const override { return 7; }
    std::optional<qint64> stateScriptCopyId() const override { return 12; }
    void showTaskFailureNotice(WorkbenchRecoverableTaskType type) override { calls << taskFailureNotice(type); }
    void markRecoveryUncertain() override { calls << taskRecoveryUncertainNotice; }
    QCoro::Task<> reloadScriptCopy() override {
        calls << QStringLiteral("reload script");
        co_return;
    }
    bool isCurrentCopy(qint64, qint64 copyId) const override { return copyId == 12; }
    QCoro::Task<> reloadCopyAssets(qint64, qint64) override { co_return; }
    QCoro::Task<> loadStoryboards(qint64, qint64) override { co_return; }
    QCoro::Task<> refreshOtherCopy(qint64, qint64) override { co_return; }
    QCoro::Task<> fetchExportRecords(qint64) override { co_return; }
};

QCoro::Task<bool> awaitRun(SharedFuture<bool> future) {
    co_return co_await future;
}

// The balance, read again once a recovered task ends; answered at once, so that no read of another client is left
// in flight when the scope goes.
struct AnsweredBalance final : BalanceRepo {
    AnsweredBalance() : BalanceRepo(nullptr) {}
    QCoro::Task<Result<qint64>> getBalance() override { co_return Result<qint64>(qint64(100)); }
};

// A signed-in account on the real client stack (all four stages) and a scope whose task API is the real one
// against the in-process stand-in; the stored session is real, the waits run on the manual clock.
struct TaskRecoveryStack : SignedInStandin {
    std::shared_ptr<LoggingTarget> target = std::make_shared<LoggingTarget>();
    std::unique_ptr<Scope> scope;
    QString user;

    // The manual clock starts now: the references' ages are measured against the stand-in's real time.
    static Options startingNow() {
        Options options;
        options.quietDiagnostics = true;
        options.clockStart = Clock::system().now();
        return options;
    }

    TaskRecoveryStack() : SignedInStandin(startingNow()) {}
    ~TaskRecoveryStack() override { scope.reset(); }

    void signIn(const QString& phone) {
        SignedInStandin::signIn(phone);
        user = QString::number(userId);
        std::vector<Override> o;
        o.push_back(keyValueStoreProvider.overrideWithValue(keyValue));
        o.push_back(
            balanceRepoProvider.overrideWithValue(std::shared_ptr<BalanceRepo>(std::make_shared<AnsweredBalance>())));
        o.push_back(clockProvider.overrideWithValue(&clock));
        o.push_back(timerSourceProvider.overrideWithValue(&clock));
        o.push_back(currentUserIdProvider.overrideWithValue(std::optional<QString>(user)));
        o.push_back(
            sessionIdentityProvider.overrideWithValue(std::optional<SessionIdentity>(SessionIdentity{user, 1})));
        o.push_back(workbenchAiTasksApiProvider.overrideWithValue(std::make_shared<WorkbenchAiTasksApi>(api)));
        auto page = target;
        o.push_back(taskRecoveryTargetProvider.overrideWith(
            [page](Ref&, const qint64&) { return std::static_pointer_cast<TaskRecoveryTarget>(page); }));
        o.push_back(recoveryJitterSourceProvider.overrideWithValue(RecoveryJitterSource([] { return 0.0; })));
        scope = std::make_unique<Scope>(std::move(o));
    }
    qint64 submit(const StandinTaskScript& script, const QString& type = QStringLiteral("script_gen")) {
        StandinTaskEngine engine(server);
        engine.queueScript(script);
        StandinTaskSubmission submission;
        submission.userId = userId;
        submission.projectId = 7;
        submission.taskType = type;
        return engine.submit(submission);
    }
    WorkbenchTaskRef ref(qint64 taskId, std::chrono::hours age = 1h) {
        return WorkbenchTaskRef(taskId, WorkbenchTaskScopeKind::project, 7, std::nullopt, Type::scriptGeneration,
                                clock.now() - age);
    }
    WorkbenchActiveSession open(const QString& sessionId, std::vector<WorkbenchTaskRef> refs) {
        const WorkbenchActiveSession s(sessionId, 7, QStringLiteral("雨夜"), WorkbenchStep::script, 4, clock.now(),
                                       std::nullopt, std::move(refs));
        await(scope->read(activeSessionStoreProvider)->write(user, s));
        scope->read(activeWorkbenchSessionProvider)->setState(s);
        return s;
    }
    bool run(const WorkbenchActiveSession& s) {
        const AsyncValue<bool> value = scope->read(taskReferenceTrackerProvider(TaskRecoveryKey{s}));
        return await(awaitRun(value.future));
    }
    std::vector<WorkbenchTaskRef> storedRefs() {
        const auto s = await(scope->read(activeSessionStoreProvider)->read(user));
        return s ? s->taskRefs() : std::vector<WorkbenchTaskRef>();
    }
    std::vector<WorkbenchTaskRef> memoryRefs() {
        const auto s = scope->read(activeWorkbenchSessionProvider)->state();
        return s ? s->taskRefs() : std::vector<WorkbenchTaskRef>();
    }
    int fetchesOf(qint64 taskId) {
        return count("GET", QStringLiteral("/api/mobile/v2/workbench/ai-tasks/") + QString::number(taskId));
    }
    QList<StandinRequest> listings() {
        return server.requestLog().matching("GET", QStringLiteral("/api/mobile/v2/workbench/projects/7/ai-tasks"));
    }
};

} // namespace

class TaskRecoveryIntegrationTest : public QObject {
    Q_OBJECT

private slots:
    // A succeeded script task reloads the script and leaves the stored session; a second session of the same
    // identity with the same reference reads the task again but does not reload twice.
    void aSucceededTaskReloadsAndIsReleased() {
        TaskRecoveryStack s;
        s.signIn(QStringLiteral("13800000511"));
        const qint64 taskId = s.submit(StandinTaskScript::success(0));
        const auto first = s.open(QStringLiteral("sid-1"), {s.ref(taskId)});
        QVERIFY(s.run(first));
        QVERIFY(waitFor([&] { return s.storedRefs().empty(); }));
        QCOMPARE(s.target->calls, QStringList{"reload script"});
        QVERIFY(s.memoryRefs().empty());
        QCOMPARE(s.listings().size(), 1);
        QCOMPARE(s.listings().first().query.queryItemValue(QStringLiteral("status"), QUrl::FullyDecoded),
                 QStringLiteral("queued,running"));

        const auto second = s.open(QStringLiteral("sid-2"), {s.ref(taskId)});
        QVERIFY(s.run(second));
        QVERIFY(waitFor([&] { return s.storedRefs().empty(); }));
        QCOMPARE(s.target->calls, QStringList{"reload script"});
        QCOMPARE(s.fetchesOf(taskId), 2);
    }

    void aFailedTaskShowsItsNoticeAndIsReleased() {
        TaskRecoveryStack s;
        s.signIn(QStringLiteral("13800000512"));
        const qint64 taskId =
            s.submit(StandinTaskScript::failure(QStringLiteral("generation_failed"), QStringLiteral("生成失败"), 0));
        QVERIFY(s.run(s.open(QStringLiteral("sid-1"), {s.ref(taskId)})));
        QVERIFY(waitFor([&] { return s.storedRefs().empty(); }));
        QCOMPARE(s.target->calls, QStringList{"剧本生成失败，请稍后重试"});
    }

    // Still running after 25 h: the uncertain notice once, then the reference is gone, and the next open of the
    // project shows nothing and asks nothing about the task.
    void aTaskRunningFor25HoursIsNoticedOnceThenReleased() {
        TaskRecoveryStack s;
        s.signIn(QStringLiteral("13800000513"));
        const qint64 taskId = s.submit(StandinTaskScript::stuckRunning());
        const WorkbenchTaskRef started = s.ref(taskId, 0h);
        // A day and an hour later the service still lists the task as running.
        s.clock.setNow(s.clock.now() + 25h);
        QVERIFY(s.run(s.open(QStringLiteral("sid-1"), {started})));
        QVERIFY(waitFor([&] { return s.storedRefs().empty(); }));
        QCOMPARE(s.target->calls, QStringList{taskRecoveryUncertainNotice});
        QCOMPARE(s.clock.pendingTimers(), 0);

        const auto stored = await(s.scope->read(activeSessionStoreProvider)->read(s.user));
        QVERIFY(stored);
        const auto reopened = s.open(QStringLiteral("sid-2"), stored->taskRefs());
        s.run(reopened);
        processEvents();
        QCOMPARE(s.target->calls, QStringList{taskRecoveryUncertainNotice});
        QCOMPARE(s.fetchesOf(taskId), 1);
    }

    // The service answers 404 for a task it no longer knows: one notice, and the reference is released.
    void aTaskTheServiceNoLongerKnowsIsReleasedAfterOneNotice() {
        TaskRecoveryStack s;
        s.signIn(QStringLiteral("13800000514"));
        QVERIFY(s.run(s.open(QStringLiteral("sid-1"), {s.ref(987654)})));
        QVERIFY(waitFor([&] { return s.storedRefs().empty(); }));
        QCOMPARE(s.target->calls, QStringList{taskRecoveryUncertainNotice});
        QCOMPARE(s.fetchesOf(987654), 1);
    }

    // A running task of the project that the session did not know is adopted from the project's list, followed
    // to its end and settled.
    void anUnknownRunningTaskIsAdoptedAndFollowed() {
        TaskRecoveryStack s;
        s.signIn(QStringLiteral("13800000515"));
        const qint64 known =
            s.submit(StandinTaskScript::failure(QStringLiteral("generation_failed"), QStringLiteral("生成失败"), 0));
        const qint64 adopted = s.submit(StandinTaskScript::success(1));
        QVERIFY(s.run(s.open(QStringLiteral("sid-1"), {s.ref(known)})));
        QVERIFY(waitFor([&] { return s.target->calls.size() == 2; }));
        QCOMPARE(s.target->calls, (QStringList{"剧本生成失败，请稍后重试", "reload script"}));
        QVERIFY(waitFor([&] { return s.storedRefs().empty(); }));
        QCOMPARE(s.fetchesOf(adopted), 2);
        QVERIFY(s.memoryRefs().empty());
    }

    // A service that answers a dozen polls in a row with the record of another task: the user is told once that
    // the task's state cannot be confirmed, and the task is still followed to its end.
    void aTaskAnsweredAsAnotherIsStillFollowed() {
        TaskRecoveryStack s;
        s.signIn(QStringLiteral("13800000517"));
        const qint64 taskId = s.submit(StandinTaskScript::stuckRunning());
        StandinTaskScript script;
        // The first read finds it running, so it is followed.
        StandinTaskStep running;
        running.patch = Json{{"taskStatus", "running"}, {"progress", 10}};
        script.steps.append(running);
        for (int i = 0; i < 12; ++i) {
            StandinTaskStep other;
            other.patch = Json{{"taskStatus", "running"}, {"taskId", taskId + 1000}};
            script.steps.append(other);
        }
        StandinTaskStep done;
        done.patch = Json{{"taskId", taskId},
                          {"taskStatus", "success"},
                          {"progress", 100},
                          {"stage", "completed"},
                          {"creditStatus", "charged"}};
        script.steps.append(done);
        StandinTaskEngine(s.server).setScript(taskId, script);
        QVERIFY(s.run(s.open(QStringLiteral("sid-1"), {s.ref(taskId)})));
        for (int step = 0; step < 300 && !s.storedRefs().empty(); ++step) {
            s.clock.advance(1s);
            waitFor([&] { return s.storedRefs().empty(); }, 20ms);
        }
        QVERIFY2(s.storedRefs().empty(), qPrintable(QStringLiteral("fetches %1, calls %2")
                                                        .arg(s.fetchesOf(taskId))
                                                        .arg(s.target->calls.join(QLatin1Char('|')))));
        QCOMPARE(s.target->calls, (QStringList{taskRecoveryUncertainNotice, "reload script"}));
        QVERIFY(s.fetchesOf(taskId) >= 13);
    }

    // A task that keeps running is fetched 1, 2, 4 and 8 s apart, and on at the longest wait while the service
    // runs it: no notice, and the reference stays.
    void aRunningTaskIsFollowedWithTheBackoff() {
        TaskRecoveryStack s;
        s.signIn(QStringLiteral("13800000516"));
        const qint64 taskId = s.submit(StandinTaskScript::stuckRunning());
        QVERIFY(s.run(s.open(QStringLiteral("sid-1"), {s.ref(taskId)})));
        QVERIFY(waitFor([&] { return s.fetchesOf(taskId) == 2 && s.clock.pendingTimers() == 2; }));
        int fetches = 2;
        for (const auto wait : {1000ms, 2000ms, 4000ms, 8000ms}) {
            // The next wait is armed once the client has read the last answer.
            QVERIFY(waitFor([&] { return s.clock.pendingTimers() == 2; }));
            s.clock.advance(wait - 1ms);
            processEvents();
            QCOMPARE(s.fetchesOf(taskId), fetches);
            s.clock.advance(1ms);
            ++fetches;
            QVERIFY(waitFor([&] { return s.fetchesOf(taskId) == fetches; }));
        }
        // Past the five rounds: followed on, the longest wait apart.
        for (int i = 0; i < 4; ++i) {
            const int before = s.fetchesOf(taskId);
            for (int step = 0; step < 10 && s.fetchesOf(taskId) == before; ++step) {
                s.clock.advance(1s);
                waitFor([&] { return s.fetchesOf(taskId) > before; }, 100ms);
            }
            QVERIFY(s.fetchesOf(taskId) > before);
        }
        QCOMPARE(s.target->calls, QStringList());
        QCOMPARE(s.storedRefs().size(), size_t(1));
    }
};

MZ_TEST(TaskRecoveryIntegrationTest)
#include "TaskRecoveryIntegrationTest.moc"
