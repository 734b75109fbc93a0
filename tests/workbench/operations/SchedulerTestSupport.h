/*
 * Lets a test decide when scheduled work starts, ends or fails, and keeps what the scheduler
 * reports meanwhile. A test enqueues a request with an adapter of ControlledWork, settles the rig
 * so that posted calls and due timers run, ends the work, and settles again so that the scheduler
 * sees the result. Every scheduler made by one rig shares its governor, clock, dispatcher,
 * diagnostics and progress, so several owners can be tested against the same gate. Nothing here
 * waits for real time.
 */
#pragma once

#include "support/TestSupport.h"

#include "core/async/ManualClock.h"
#include "core/async/ManualUiDispatcher.h"
#include "core/async/SharedFuture.h"
#include "core/scope/PlatformProviders.h"
#include "features/workbench/operations/scheduler/WorkbenchExecutionGovernor.h"
#include "features/workbench/operations/scheduler/WorkbenchTaskDiagnostics.h"
#include "features/workbench/operations/scheduler/WorkbenchTaskScheduler.h"

#include <any>
#include <memory>
#include <optional>
#include <vector>

namespace mz::test {

// Work whose end the test decides: every call is counted and waits for finish() or fail().
class ControlledWork {
public:
    // Shared by ControlledWork and each lambda it hands out, so the counter and the promise stay
    // valid when a scheduler keeps the work longer than the test keeps its ControlledWork.
    struct State {
        int calls = 0;
        std::optional<WorkbenchAiTaskRunContext> context;
        // One promise serves all calls: a run started after finish() gets the finished value
        // without waiting.
        SharedPromise<std::any> done;
        // Work left waiting when the test ends is ended, so its coroutine frames do not outlive the test.
        ~State() {
            if (!done.isDone())
                done.fail(std::make_exception_ptr(CancelledFailure(QStringLiteral("test over"))));
        }
    };

    ControlledWork() : m_state(std::make_shared<State>()) {}

    WorkbenchExecutionGate::Work forGovernor() const {
        return [state = m_state]() {
            ++state->calls;
            return waitFor(state->done.future());
        };
    }
    WorkbenchTaskScheduler::Work forScheduler() const {
        return [state = m_state](WorkbenchAiTaskRunContext context) {
            ++state->calls;
            // A repeated run overwrites the context of the run before it, so context() shows the
            // latest call.
            state->context = std::move(context);
            return waitFor(state->done.future());
        };
    }

    void finish(std::any value = {}) const { m_state->done.complete(std::move(value)); }
    // The exception is stored under the static type E. Pass the concrete failure, since a base
    // reference would be copied as the base.
    template <class E> void fail(E error) const { m_state->done.fail(std::make_exception_ptr(std::move(error))); }

    int calls() const { return m_state->calls; }
    bool started() const { return m_state->calls > 0; }
    const std::optional<WorkbenchAiTaskRunContext>& context() const { return m_state->context; }

private:
    // A static coroutine that takes the future by value keeps it in its own frame. A coroutine
    // lambda would reach its captures through the closure, which may be gone when it resumes.
    static QCoro::Task<std::any> waitFor(SharedFuture<std::any> future) { co_return co_await future; }
    std::shared_ptr<State> m_state;
};

// Keeps every report for the test to read.
class RecordingDiagnostics final : public WorkbenchTaskDiagnostics {
public:
    struct Transition {
        WorkbenchAiTaskStatus target;
        WorkbenchAiTaskStatus current;
        QString taskId;
    };
    std::vector<WorkbenchLaneStallReport> stalls;
    std::vector<std::pair<WorkbenchAiTaskType, WorkbenchAiTaskTargetType>> unexpected;
    std::vector<Transition> transitions;

    void laneStalled(const WorkbenchLaneStallReport& report) override { stalls.push_back(report); }
    void unexpectedFailure(WorkbenchAiTaskType taskType, WorkbenchAiTaskTargetType targetType) override {
        unexpected.emplace_back(taskType, targetType);
    }
    void illegalTransition(WorkbenchAiTaskStatus target, WorkbenchAiTaskStatus current,
                           const QString& taskId) override {
        transitions.push_back({target, current, taskId});
    }
};

// The manual time and posted calls that a governor and its schedulers run on.
struct SchedulerRig {
    // Clock and dispatcher stand before the governor because members are initialised in this order
    // and the governor is built from both; they are also destroyed after it.
    ManualClock clock;
    ManualUiDispatcher dispatcher;
    std::shared_ptr<WorkbenchExecutionGovernor> governor =
        std::make_shared<WorkbenchExecutionGovernor>(clock, dispatcher);
    std::shared_ptr<RecordingDiagnostics> diagnostics = std::make_shared<RecordingDiagnostics>();
    WorkbenchForegroundProgress progress;

    std::shared_ptr<WorkbenchTaskScheduler> scheduler(const QString& owner = QStringLiteral("user-1:1"),
                                                      WorkbenchTaskRunDeadline deadline = {}) {
        WorkbenchTaskScheduler::Dependencies dependencies;
        dependencies.ownerId = owner;
        dependencies.identity = SessionIdentity{QStringLiteral("user-1"), 1};
        dependencies.gate = governor;
        dependencies.diagnostics = diagnostics;
        // One clock serves as time and as timer source, so advance() moves timestamps and timers
        // together.
        dependencies.clock = &clock;
        dependencies.timers = &clock;
        dependencies.dispatcher = &dispatcher;
        // Progress is read at each call, so a test may change it after creating the scheduler. The
        // captured rig must stay in place while the scheduler can call this.
        dependencies.progress = [this]() { return progress; };
        dependencies.runDeadline = deadline;
        return WorkbenchTaskScheduler::create(std::move(dependencies));
    }

    // Runs what is due now: posted calls and timers.
    void settle() { drain(clock, dispatcher); }
    void advance(std::chrono::milliseconds by) {
        clock.advance(by);
        settle();
    }
};

// An asset image request; `target` tells tasks apart, all in "owner-global".
inline WorkbenchAiTaskRequest assetRequest(const QString& target, std::optional<int> grid = std::nullopt) {
    WorkbenchAiTaskRequest request;
    request.projectId = 7;
    request.scriptCopyId = 3;
    // The presence of a grid decides, not its value: grid 0 also gives a regeneration aimed at
    // assetGrid.
    request.taskType = grid ? WorkbenchAiTaskType::assetGridRegeneration : WorkbenchAiTaskType::assetImageGeneration;
    request.targetType = grid ? WorkbenchAiTaskTargetType::assetGrid : WorkbenchAiTaskTargetType::asset;
    request.targetId = target;
    request.workflowStep = WorkbenchStep::assets;
    request.grid = grid;
    return request;
}

// A storyboard generation of one episode: its own lane "storyboard:7:episode:<episode>".
inline WorkbenchAiTaskRequest storyboardRequest(qint64 episode, const QString& target = {}) {
    WorkbenchAiTaskRequest request;
    request.projectId = 7;
    request.scriptCopyId = 3;
    request.taskType = WorkbenchAiTaskType::storyboardGeneration;
    request.targetType = WorkbenchAiTaskTargetType::episode;
    // Episode 5 without a target gets the target id "5"; naming targets puts different tasks into
    // the same episode's lane.
    request.targetId = target.isEmpty() ? QString::number(episode) : target;
    request.workflowStep = WorkbenchStep::storyboard;
    request.episodeId = episode;
    return request;
}

} // namespace mz::test
