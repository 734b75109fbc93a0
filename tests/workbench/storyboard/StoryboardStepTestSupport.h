/*
 * Builds the data and the port that the step's view model is tested with. A test makes a
 * StepModelPage, passes its port() to the model with a view from stepModelView(), and then reads
 * the page's log and toasts or completes its promises to let a load end. The project id 7 and
 * script copy id 3 are shared by the port's state, the view and the queued task, so that the three
 * agree.
 */
#pragma once

// The page's side of the storyboard step's screen for its tests: storyboards, view data and forwarders whose loads
// the test answers, recording what reached them.
#include "support/TestSupport.h"

#include "core/async/SharedFuture.h"
#include "features/workbench/storyboard/ui/StoryboardStepViewModel.h"

namespace mz::test {

inline WorkbenchV2Storyboard stepModelStoryboard(QString id, qint64 episode, qint64 shot,
                                                 StoryboardStatus status = StoryboardStatus::done) {
    WorkbenchV2Storyboard s;
    s.id = std::move(id);
    s.episodeId = episode;
    s.shotNo = shot;
    // Uses s.id because the parameter was moved from above; id "11" gives the title "镜头11".
    s.title = QStringLiteral("镜头") + s.id;
    s.status = status;
    return s;
}

// The page's side: forwarders whose loads the test answers, and what reached them.
struct StepModelPage {
    // Keyed by storyboard id. A second prefetch of the same id replaces the first promise, so a
    // test answers the latest one.
    QHash<QString, SharedPromise<std::optional<WorkbenchV2Storyboard>>> prefetches;
    QStringList log;
    QList<std::pair<AppFeedbackTone, QString>> toasts;
    QList<WorkbenchAiTaskRecord> tasks;
    // Shared by the generate calls: once it is completed, a test must put a new promise here
    // before a further run can be held open.
    SharedPromise<WorkbenchCommandResult<>> generation;
    // Left empty, it stands for a detail that could not be found.
    std::optional<StoryboardDetailWithHistory> detail;
    WorkbenchState state = WorkbenchState::initial();

    // The callbacks capture this page's address, so the page must outlive the model that holds the
    // port and must not be moved.
    StoryboardStepPort port() {
        StoryboardStepPort p;
        state.projectId = 7;
        state.currentScriptCopyId = 3;
        p.state = [this] { return state; };
        p.toast = [this](AppFeedbackTone tone, QString message) { toasts.append({tone, message}); };
        p.warmQuote = [this](const ShotVideoQuoteKey& key) { log << QStringLiteral("quote %1").arg(key.storyboardId); };
        p.goToPreview = [this] { log << QStringLiteral("preview"); };
        p.selectAspectRatio = [this](const QString& ratio) { log << QStringLiteral("ratio ") + ratio; };
        StoryboardStepTargets targets;
        targets.state = p.state;
        targets.tasksOf = [this](qint64) { return tasks; };
        targets.showInfo = [this](QString text) { toasts.append({AppFeedbackTone::info, text}); };
        StoryboardStepForwarders& f = p.forwarders;
        // This assignment replaces the whole set of forwarders, so it has to come before the
        // single ones below are overridden.
        f = makeStoryboardStepForwarders(std::move(targets));
        // The lambda is no coroutine itself: the log entry and the promise are made at the call,
        // not when the task is awaited.
        f.cachedDetail = [this](WorkbenchV2Storyboard s) -> QCoro::Task<std::optional<WorkbenchV2Storyboard>> {
            log << QStringLiteral("prefetch ") + s.id;
            SharedPromise<std::optional<WorkbenchV2Storyboard>> promise;
            prefetches.insert(s.id, promise);
            return stepModelAwait(promise.future());
        };
        f.loadDetail = [this](qint64 id) -> QCoro::Task<std::optional<StoryboardDetailWithHistory>> {
            log << QStringLiteral("detail %1").arg(id);
            // The detail is copied at the call, so a test has to set it before the model asks.
            return stepModelValue(detail);
        };
        f.generateShotVideo = [this](WorkbenchV2Storyboard s, std::optional<StoryboardVideoGenerationRequest>) {
            log << QStringLiteral("generate ") + s.id;
            return stepModelAwait(generation.future());
        };
        f.deleteStoryboard = [this](WorkbenchV2Storyboard s) {
            log << QStringLiteral("delete ") + s.id;
            return stepModelValue(WorkbenchCommandResult<>::applied());
        };
        f.cancelQueuedRegeneration = [this](QString taskId) {
            log << QStringLiteral("cancel ") + taskId;
            return WorkbenchCommandResult<>::applied();
        };
        return p;
    }

    // Static and taking its argument by value, so the suspended coroutine depends on neither the
    // page nor the calling lambda.
    template <class T> static QCoro::Task<T> stepModelAwait(SharedFuture<T> future) { co_return co_await future; }
    template <class T> static QCoro::Task<T> stepModelValue(T value) { co_return value; }
};

// Loading is switched off, so the model sees the list as complete, even when it is empty.
inline StoryboardStepViewData stepModelView(QList<WorkbenchV2Storyboard> storyboards) {
    StoryboardStepViewData view;
    view.projectId = 7;
    view.currentScriptCopyId = 3;
    view.aspectRatio = QStringLiteral("9:16");
    view.storyboards = std::move(storyboards);
    view.storyboardDataLoading = false;
    return view;
}

// Only the target storyboard varies; the task id is fixed, so a test can expect "cancel ai-task-9"
// in the log.
inline WorkbenchAiTaskRecord stepModelQueued(QString target) {
    WorkbenchAiTaskRecord task;
    task.id = QStringLiteral("ai-task-9");
    task.projectId = 7;
    task.scriptCopyId = 3;
    task.taskType = WorkbenchAiTaskType::storyboardRegeneration;
    task.targetType = WorkbenchAiTaskTargetType::storyboard;
    task.targetId = std::move(target);
    task.status = WorkbenchAiTaskStatus::queued;
    return task;
}

} // namespace mz::test
