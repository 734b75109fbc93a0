/*
 * Measures how the scheduler and supervisor carry a batch of tasks through repeated polling. A rig
 * wires a signed-in session, an HTTP client, a counting snapshot source and a manual clock
 * together, then queues the batch and pumps the event loop. Each task submits itself to the local
 * server and waits for its observed outcome, while counters show how many tasks are live, waiting
 * or fetching. The clock moves only when every live task waits and no fetch is open, so that each
 * advance stands for one poll round. Replaced allocation operators supply the allocation count.
 */
#include "core/async/TimerSource.h"
// Thirty-two AI tasks of one signed-in owner through the task scheduler (four executions at once, app-wide) and the
// task supervisor, polled over the real API client with all four stages against the stand-in on loopback. One
// iteration runs all 32 to their end (each answers running twice, then success); the waits between rounds run on a
// manual clock. Reports the time and the C++ heap allocations per poll round.
#include "BenchSupport.h"
#include "StandinServer.h"
#include "StandinTaskEngine.h"
#include "core/async/ManualClock.h"
#include "core/async/QtUiDispatcher.h"
#include "core/network/ApiClient.h"
#include "core/network/CreateHttpClient.h"
#include "core/result/Diagnostics.h"
#include "core/storage/InMemorySecureStorageBackend.h"
#include "core/storage/KeyValueStore.h"
#include "core/storage/SecureStorage.h"
#include "features/account/session/AuthSessionInterceptor.h"
#include "features/account/session/AuthSessionStore.h"
#include "features/account/session/TokenRefreshClient.h"
#include "features/workbench/operations/scheduler/WorkbenchExecutionGovernor.h"
#include "features/workbench/operations/scheduler/WorkbenchTaskScheduler.h"
#include "features/workbench/operations/tasks/WorkbenchTaskSupervisor.h"
#include "routes/AuthRefreshRoutes.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
// Constant-initialized, so it is ready even for allocations made by static initializers that run
// before main.
std::atomic<long long> newCount{0};
}

// Counts the operator new calls of the whole process (Qt's own containers allocate with malloc and are not
// counted). Sanitizer builds keep their own allocator and count nothing.
#if !defined(__SANITIZE_ADDRESS__)
void* operator new(std::size_t size) {
    // Relaxed order is enough because the total is the only thing shared; no other data depends on
    // seeing it.
    newCount.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would be mistaken for a failure here, so a zero-size
    // request asks for one byte.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    newCount.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    newCount.fetch_add(1, std::memory_order_relaxed);
    // The nothrow form reports failure by returning null, so malloc's result is passed on as it
    // is.
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    newCount.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
// Every replaced form of new takes its memory from malloc, so every form of delete has to hand it
// to free. Replace or remove the two groups together.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
// Reached when a constructor throws inside a nothrow new expression.
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
#endif

using namespace mz;
using namespace std::chrono_literals;

namespace {

// Also the stride between the target ids of two iterations, and the number of endings runAll waits
// for.
constexpr int kTasks = 32;

// Counts the fetches still on the wire, so a round is over once every live observation waits again.
class CountingSnapshotSource final : public WorkbenchTaskSnapshotSource {
public:
    using WorkbenchTaskSnapshotSource::WorkbenchTaskSnapshotSource;
    int inFlight = 0;
    // Only ever grows; the benchmark subtracts a starting value to get the fetches per round.
    int fetches = 0;
    QCoro::Task<SupervisedTask> fetchSnapshot(qint64 taskId) override {
        // Counted before the first suspension, so a fetch is visible to runAll from the moment it
        // is called.
        ++inFlight;
        ++fetches;
        try {
            SupervisedTask snapshot = co_await WorkbenchTaskSnapshotSource::fetchSnapshot(taskId);
            // Lowered before the result is handed over, so the caller resumes with this fetch
            // already off the count.
            --inFlight;
            co_return snapshot;
        } catch (...) {
            // A failed fetch has to leave the count too, or inFlight would never return to 0 and
            // runAll would stop advancing the clock. The exception still goes on to the caller.
            --inFlight;
            throw;
        }
    }
};

// Owns the whole setup. Members are destroyed in reverse order, so the server and the clock
// outlive the clients, governor and scheduler declared after them.
struct Rig {
    StandinServer server{TimerSource::system()};
    QTemporaryDir dir;
    ManualClock clock;
    std::shared_ptr<AuthSessionStore> session;
    std::shared_ptr<HttpClient> http;
    std::shared_ptr<CountingSnapshotSource> source;
    std::shared_ptr<ActiveTaskRegistry> registry = std::make_shared<ActiveTaskRegistry>();
    std::shared_ptr<WorkbenchTaskSupervisor> supervisor;
    std::shared_ptr<WorkbenchExecutionGovernor> governor;
    std::shared_ptr<WorkbenchTaskScheduler> scheduler;
    TaskPollDelay delay;
    // Tasks between submission and outcome. runAll compares this with waiting to tell whether a
    // round has settled.
    int active = 0;
    int waiting = 0;
    int finished = 0;
    // Not reset between runs: one failed task is enough to end the benchmark.
    int failed = 0;
    // Empty while all is well. A text here stops runAll and makes the benchmark skip.
    QString error;

    // A failed step sets error and returns early, leaving the later pointers null; the destructor
    // checks for that.
    Rig() {
        if (!server.listen() || !dir.isValid()) {
            error = QStringLiteral("stand-in did not start");
            return;
        }
        auto keyValue = KeyValueStore::open(dir.path());
        auto secure = std::make_shared<SecureStorage>(std::make_shared<InMemorySecureStorageBackend>(),
                                                      [keyValue](const QString& key) { return keyValue->remove(key); });
        session = std::make_shared<AuthSessionStore>(std::make_shared<AuthSessionStorage>(secure, keyValue));
        const StandinTokenPair tokens = standinIssueTokens(server, 7);
        const bool signedIn = signIn(tokens);
        if (!signedIn) {
            error = QStringLiteral("sign-in was refused");
            return;
        }
        // Created before the main client because the session interceptor needs it. Both clients
        // use system timers, so advancing the manual clock does not move their network timers.
        auto refresh = std::make_shared<TokenRefreshClient>(session, server.baseUrl(),
                                                            apiHttpClientOptions({}, TimerSource::system()));
        http = createHttpClient(server.baseUrl(), apiHttpClientOptions({}, TimerSource::system()),
                                authSessionInterceptorFactory(session, refresh));
        auto api = std::make_shared<ApiClient>(http);
        source = std::make_shared<CountingSnapshotSource>(std::make_shared<WorkbenchAiTasksApi>(api));
        supervisor = WorkbenchTaskSupervisor::create(source, registry, std::nullopt);
        governor = std::make_shared<WorkbenchExecutionGovernor>(clock, QtUiDispatcher::process());
        WorkbenchTaskScheduler::Dependencies dependencies;
        dependencies.ownerId = QStringLiteral("7:1");
        dependencies.identity = SessionIdentity{QStringLiteral("7"), 1};
        dependencies.gate = governor;
        dependencies.diagnostics = std::make_shared<DefaultWorkbenchTaskDiagnostics>();
        // The scheduler gets plain addresses, so the clock must outlive it.
        dependencies.clock = &clock;
        dependencies.timers = &clock;
        dependencies.dispatcher = &QtUiDispatcher::process();
        dependencies.progress = []() { return WorkbenchForegroundProgress{}; };
        scheduler = WorkbenchTaskScheduler::create(std::move(dependencies));
        TaskPollDelay plain = plainTimerDelay(clock);
        // Wraps the manual-clock delay so that every poll wait is counted. The lambda is no
        // coroutine itself; it passes the Rig pointer into countedWait, whose frame keeps it
        // across the suspension.
        delay = [this, plain](std::chrono::milliseconds duration, CancelToken stop) {
            return countedWait(this, plain(duration, std::move(stop)));
        };
    }
    ~Rig() {
        // The work is stopped from the scheduler down to the registry, then the clock is flushed
        // and pending events run. Coroutines resumed here still write to the counters through
        // their Rig pointer, so this has to happen before the members go away.
        if (scheduler)
            scheduler->dispose();
        if (supervisor)
            supervisor->dispose();
        registry->dispose();
        clock.flush();
        QCoreApplication::processEvents();
        if (http)
            http->close(true);
    }

    bool signIn(const StandinTokenPair& tokens) {
        bool done = false;
        bool accepted = false;
        // The coroutine writes through pointers to these two locals, so the function must not
        // return before done is set.
        runDetached(QStringLiteral("bench.signIn"), benchBeginSession(session, tokens, &done, &accepted));
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
        return accepted;
    }
    static QCoro::Task<> countedWait(Rig* rig, QCoro::Task<> wait) {
        // Raised on entry and lowered when the wait ends, so waiting equals the number of tasks
        // parked on the clock.
        ++rig->waiting;
        co_await std::move(wait);
        --rig->waiting;
    }

    // One task's run: submitted on the stand-in, then followed by the supervisor to its end.
    static QCoro::Task<std::any> runOne(Rig* rig, qint64 episode) {
        StandinTaskSubmission submission;
        submission.userId = 7;
        submission.projectId = 7;
        submission.scriptCopyId = 3;
        submission.taskType = QStringLiteral("storyboard_generation");
        StandinTaskEngine engine(rig->server);
        // Queued before the submission so that this task picks up the script.
        engine.queueScript(StandinTaskScript::success(2));
        const qint64 taskId = engine.submit(submission);
        // Raised before observing starts, so a wait entered during observe() cannot push waiting
        // above active.
        ++rig->active;
        const WorkbenchTaskObservationRequest request{WorkbenchTaskOwner::copy(7, 3),
                                                      WorkbenchRecoverableTaskType::storyboardGeneration};
        const TaskObservationHandle handle = rig->supervisor->observe(request, rig->delay, taskId);
        const SharedFuture<TaskObservationOutcome> outcome = handle.outcome;
        // Stays false if awaiting the outcome throws, so an exception counts as a failure just
        // like an outcome that was not observed.
        bool observed = false;
        try {
            const TaskObservationOutcome result = co_await outcome;
            observed = result.isObserved();
        } catch (...) {
        }
        --rig->active;
        // Counted for failures as well; otherwise runAll would wait forever for the missing task.
        ++rig->finished;
        if (!observed)
            ++rig->failed;
        co_return std::any(episode);
    }

    void enqueueAll(int iteration) {
        for (int i = 0; i < kTasks; ++i) {
            WorkbenchAiTaskRequest request;
            request.projectId = 7;
            request.scriptCopyId = 3;
            request.taskType = WorkbenchAiTaskType::storyboardGeneration;
            request.targetType = WorkbenchAiTaskTargetType::episode;
            // Gives every task of every iteration its own target: iteration 0 uses 1 to 32,
            // iteration 1 uses 33 to 64.
            const qint64 episode = qint64(iteration) * kTasks + i + 1;
            request.targetId = QString::number(episode);
            request.workflowStep = WorkbenchStep::storyboard;
            request.episodeId = episode;
            const auto result = scheduler->enqueue(
                request, [this, episode](WorkbenchAiTaskRunContext) { return runOne(this, episode); });
            if (!result.isAccepted())
                error = QStringLiteral("the scheduler refused task %1").arg(i + 1);
        }
    }

    // Runs the 32 tasks to their end; answers the poll rounds it took.
    int runAll(int iteration) {
        finished = 0;
        enqueueAll(iteration);
        int rounds = 0;
        while (finished < kTasks && error.isEmpty()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
            // Every live observation has its answer and waits for the next round.
            if (active > 0 && source->inFlight == 0 && waiting == active) {
                // Skips the pause between polls without spending real time on it.
                clock.advance(30s);
                ++rounds;
            }
        }
        return rounds;
    }
};

void BM_ThirtyTwoTasksThroughSchedulerAndSupervisor(benchmark::State& state) {
    // A sink that discards everything keeps diagnostic output out of the figures. Both exits put
    // the previous one back.
    auto previous = diagnostics::setSink([](const QString&) {});
    Rig rig;
    if (!rig.error.isEmpty()) {
        state.SkipWithError(rig.error.toUtf8().constData());
        diagnostics::setSink(previous);
        return;
    }
    long long rounds = 0;
    long long allocations = 0;
    double seconds = 0;
    int iteration = 0;
    const int fetchesBefore = rig.source->fetches;
    for (auto _ : state) {
        // Timer and allocation count both cover runAll alone, so building the rig affects neither.
        QElapsedTimer timer;
        timer.start();
        const long long before = newCount.load();
        rounds += rig.runAll(iteration++);
        allocations += newCount.load() - before;
        seconds += static_cast<double>(timer.nsecsElapsed()) / 1e9;
        if (!rig.error.isEmpty() || rig.failed > 0) {
            state.SkipWithError(rig.error.isEmpty() ? "a task did not end in success" : rig.error.toUtf8().constData());
            // The benchmark library requires leaving the loop after SkipWithError.
            break;
        }
    }
    // Zero when no round ran, which avoids a division by zero. With 50 rounds in 0.5 seconds it is
    // 0.02, giving 10,000 us/round.
    const double perRound = rounds > 0 ? 1.0 / static_cast<double>(rounds) : 0.0;
    state.counters["rounds/run"] = static_cast<double>(rounds) / std::max<double>(1, iteration);
    state.counters["us/round"] = seconds * 1e6 * perRound;
    state.counters["allocs/round"] = static_cast<double>(allocations) * perRound;
    state.counters["fetches/round"] = static_cast<double>(rig.source->fetches - fetchesBefore) * perRound;
    state.SetItemsProcessed(static_cast<int64_t>(iteration) * kTasks);
    diagnostics::setSink(previous);
}
BENCHMARK(BM_ThirtyTwoTasksThroughSchedulerAndSupervisor)->Unit(benchmark::kMillisecond);

} // namespace
