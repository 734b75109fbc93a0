/*
 * Sends storyboard deletions to the gateway and answers the cancel and restore commands around
 * them. Deletion is a coroutine: it opens an operation on the workbench controller, awaits the
 * request, drops the cached detail, reloads the list and turns the outcome into a command result.
 * The other commands run synchronously; of these, just the queued cancellation reaches the task
 * hub. Text for the user goes through the commit of the operation that the command began, after
 * the checks that decide whether that operation still counts.
 */
#include "features/workbench/storyboard/controller/StoryboardDeletion.h"

#include "features/workbench/storyboard/data/WorkbenchV2StoryboardGateway.h"

#include "features/workbench/operations/tasks/WorkbenchTaskSignalHub.h"

#include "features/workbench/core/controller/WorkbenchCommandActions.h"
#include "features/workbench/core/controller/WorkbenchController.h"

#include "core/logging/LogEvent.h"

namespace mz {

namespace {

using CommandResult = WorkbenchCommandResult<>;

// The text is captured by value, so the mutation can run after the caller's string is gone. It
// copies the state it is given and replaces just the notice.
WorkbenchMutation storyboardDeletionNotice(const QString& text) {
    return [text](const WorkbenchState& state) {
        WorkbenchState next = state;
        next.notice = text;
        return next;
    };
}

// The controller is taken as a shared pointer by value because the coroutine frame must own it:
// deps is a reference into it and is still read after the first await.
QCoro::Task<CommandResult> storyboardDeletionRun(std::shared_ptr<StoryboardController> storyboards,
                                                 WorkbenchV2Storyboard storyboard) {
    const StoryboardController::Dependencies& deps = storyboards->dependencies();
    WorkbenchController* controller = deps.controller.data();
    if (!controller)
        co_return CommandResult::cancelled();
    // Project, copy and storyboard ids are fixed before the first suspension, so a switch of
    // project while the request runs cannot redirect the eviction or the reload to other ids.
    const WorkbenchOperation operation = controller->beginOperation();
    const std::optional<qint64> projectId = operation.context().projectId;
    const std::optional<qint64> copyId = controller->stateScriptCopyId();
    const std::optional<qint64> storyboardId = storyboard.numericId();
    if (!projectId || !copyId || !storyboardId || *storyboardId < 1)
        co_return CommandResult::blocked(WorkbenchCommandReason::validation);
    // Both handlers below just record the failure. The lost-operation check after them then runs
    // first for success and failure alike, and a superseded deletion sets no failure notice.
    bool failed = false;
    try {
        const std::shared_ptr<StoryboardGateway> gateway = deps.gateway ? deps.gateway() : nullptr;
        if (!gateway)
            throw StateError(QStringLiteral("Storyboard gateway is unavailable"));
        QCoro::Task<> deleting = gateway->deleteStoryboard(*projectId, *copyId, *storyboardId);
        co_await std::move(deleting);
        if (const auto lost = lostOperationResult(operation))
            co_return *lost;
        // The eviction comes before the reload so that, while the list is being read, the detail
        // of the deleted storyboard is no longer held in the cache.
        storyboards->evictStoryboardDetail(*projectId, *copyId, *storyboardId);
        if (deps.reloadStoryboards) {
            QCoro::Task<KeyedLoadOutcome> reloading = deps.reloadStoryboards(*projectId, operation);
            co_await std::move(reloading);
        }
    } catch (const std::exception& error) {
        logEvent(QStringLiteral("storyboard.delete.failed"),
                 {{QStringLiteral("error"), QString::fromUtf8(error.what())}});
        failed = true;
    } catch (...) {
        failed = true;
    }
    if (const auto lost = lostOperationResult(operation))
        co_return *lost;
    if (!failed)
        co_return CommandResult::applied();
    operation.commit(storyboardDeletionNotice(storyboardDeletionMessages::deleteFailed));
    co_return CommandResult::failed(WorkbenchCommandReason::unknown, storyboardDeletionMessages::deleteFailed);
}

} // namespace

QCoro::Task<WorkbenchCommandResult<>>
StoryboardDeletion::deleteStoryboard(std::shared_ptr<StoryboardController> storyboards,
                                     WorkbenchV2Storyboard storyboard) {
    return storyboardDeletionRun(std::move(storyboards), std::move(storyboard));
}

// The task is looked up among the hub's records of the project now in the state, and it must be a
// queued storyboard regeneration. An unknown id, a running task or another kind of task is blocked
// without touching the hub.
WorkbenchCommandResult<> StoryboardDeletion::cancelQueuedRegeneration(const StoryboardController& storyboards,
                                                                      const QString& taskId) {
    const StoryboardController::Dependencies& deps = storyboards.dependencies();
    WorkbenchController* controller = deps.controller.data();
    // A missing controller leaves projectId empty, so the check below covers it too and controller
    // can be used further down without a test of its own.
    const std::optional<qint64> projectId = controller ? controller->stateProjectId() : std::nullopt;
    const std::shared_ptr<WorkbenchTaskSignalHub> hub = deps.signalHub ? deps.signalHub() : nullptr;
    if (!projectId || taskId.isEmpty() || !hub)
        return CommandResult::blocked(WorkbenchCommandReason::unknown);
    std::optional<WorkbenchAiTaskRecord> found;
    for (const WorkbenchAiTaskRecord& record : hub->tasksOfProject(*projectId)) {
        if (record.id == taskId) {
            found = record;
            break;
        }
    }
    if (!found || found->status != WorkbenchAiTaskStatus::queued ||
        found->taskType != WorkbenchAiTaskType::storyboardRegeneration ||
        found->targetType != WorkbenchAiTaskTargetType::storyboard)
        return CommandResult::blocked(WorkbenchCommandReason::unknown);
    // The hub has the last word: when it refuses, for instance because the task is no longer one
    // it can cancel, the command ends as blocked. The operation begins after this point, so a
    // blocked call neither opens one nor changes the notice.
    if (!hub->cancelTask(taskId))
        return CommandResult::blocked(WorkbenchCommandReason::unknown);
    const WorkbenchOperation operation = controller->beginOperation();
    if (const auto lost = lostOperationResult(operation))
        return *lost;
    operation.commit(storyboardDeletionNotice(storyboardDeletionMessages::regenerationCancelled));
    return CommandResult::applied();
}

// The result is blocked on both paths; just the notice depends on the state. A storyboard whose id
// is no number counts as id 0 and gets no notice.
WorkbenchCommandResult<> StoryboardDeletion::cancelGeneration(const StoryboardController& storyboards,
                                                              const WorkbenchV2Storyboard& storyboard) {
    WorkbenchController* controller = storyboards.dependencies().controller.data();
    if (!controller)
        return CommandResult::blocked(WorkbenchCommandReason::unknown);
    const WorkbenchOperation operation = controller->beginOperation();
    // No generation-cancelling service exists in this system: the notice says so and nothing is sent.
    if (operation.context().projectId && controller->stateScriptCopyId() && storyboard.numericId().value_or(0) >= 1)
        operation.commit(storyboardDeletionNotice(storyboardDeletionMessages::cancelUnavailable));
    return CommandResult::blocked(WorkbenchCommandReason::unknown);
}

// Returns current whatever happens, so a caller can assign the result back without losing its
// storyboard.
WorkbenchV2Storyboard StoryboardDeletion::restoreStoryboardVersion(const StoryboardController& storyboards,
                                                                   const WorkbenchV2Storyboard& current,
                                                                   const WorkbenchV2Storyboard&, int) {
    WorkbenchController* controller = storyboards.dependencies().controller.data();
    if (!controller)
        return current;
    const WorkbenchOperation operation = controller->beginOperation();
    // No version-restoring service exists in this system.
    if (!lostOperationResult(operation))
        operation.commit(storyboardDeletionNotice(storyboardDeletionMessages::restoreUnavailable));
    return current;
}

} // namespace mz
