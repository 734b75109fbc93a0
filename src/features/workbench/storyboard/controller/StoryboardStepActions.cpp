/*
 * Turns the project's storyboard controller, generation function, state and task list into the
 * callbacks the storyboard step works with. Most calls go straight to the controller or to
 * `StoryboardDeletion`; the generation calls add the intent and the reload choice, and the refusal
 * check compares the running tasks with the storyboard asked about. State and tasks are read at
 * each call, so the callbacks follow the workbench after they were made.
 */
#include "features/workbench/storyboard/controller/StoryboardStepActions.h"

#include "features/workbench/storyboard/controller/StoryboardDeletion.h"

namespace mz {

namespace {

QCoro::Task<WorkbenchCommandResult<>> storyboardStepActionsNone() {
    co_return WorkbenchCommandResult<>::cancelled();
}

} // namespace

// `storyboards` must be set, as the callbacks that use the controller dereference it unchecked.
// The other targets may be empty and are tested at each call. The callbacks share ownership of the
// controller, so it lives at least as long as they do.
StoryboardStepForwarders makeStoryboardStepForwarders(StoryboardStepTargets targets) {
    const auto shared = std::make_shared<const StoryboardStepTargets>(std::move(targets));
    const std::shared_ptr<StoryboardController> sb = shared->storyboards;
    StoryboardStepForwarders f;
    f.regenerateDialogue = [sb](WorkbenchV2Storyboard storyboard, QString dialogue) {
        return sb->regenerateDialogue(std::move(storyboard), std::move(dialogue));
    };
    f.generateShotVideo = [sb](WorkbenchV2Storyboard storyboard,
                               std::optional<StoryboardVideoGenerationRequest> request) {
        return sb->generateShotVideo(std::move(storyboard), std::move(request));
    };
    f.loadDetail = [sb](qint64 id) { return sb->loadStoryboardDetail(id); };
    f.loadDetailWithHistory = [sb](WorkbenchV2Storyboard storyboard) {
        return sb->loadDetailWithHistory(std::move(storyboard));
    };
    f.cachedDetail = [sb](WorkbenchV2Storyboard storyboard) {
        return sb->cachedStoryboardDetail(std::move(storyboard));
    };
    // Deletion is handed the shared pointer because it returns a task that may still run after
    // this call. The cancel and restore calls return their value directly and take a plain
    // reference.
    f.deleteStoryboard = [sb](WorkbenchV2Storyboard storyboard) {
        return StoryboardDeletion::deleteStoryboard(sb, std::move(storyboard));
    };
    f.cancelQueuedRegeneration = [sb](QString taskId) {
        return StoryboardDeletion::cancelQueuedRegeneration(*sb, taskId);
    };
    f.cancelGeneration = [sb](WorkbenchV2Storyboard storyboard) {
        return StoryboardDeletion::cancelGeneration(*sb, storyboard);
    };
    f.restoreVersion = [sb](WorkbenchV2Storyboard current, WorkbenchV2Storyboard storyboard, int version) {
        return StoryboardDeletion::restoreStoryboardVersion(*sb, current, storyboard, version);
    };
    f.generateStoryboards = [shared]() -> QCoro::Task<WorkbenchCommandResult<>> {
        if (!shared->generate)
            return storyboardStepActionsNone();
        // On the assets step the reload flag is false, on any other step true. Without a state
        // function the step is unknown and the flag is true as well.
        const bool onAssets = shared->state && shared->state().currentStep == WorkbenchStep::assets;
        return shared->generate(StoryboardGenerationIntent::primary, !onAssets);
    };
    f.generateNextEpisode = [shared]() -> QCoro::Task<WorkbenchCommandResult<>> {
        if (!shared->generate)
            return storyboardStepActionsNone();
        return shared->generate(StoryboardGenerationIntent::next, true);
    };
    // Answers false whenever it cannot tell: no state, no task list or no open project. Editing is
    // thus blocked by a found task and not by missing information.
    f.refuseWhileRegenerating = [shared](QString storyboardId) {
        if (!shared->state || !shared->tasksOf)
            return false;
        // One snapshot serves the whole check, so the project and the script copy belong together.
        const WorkbenchState state = shared->state();
        if (!state.projectId)
            return false;
        const QSet<QString> active = activeStoryboardRegenerationTargets(shared->tasksOf(*state.projectId),
                                                                         *state.projectId, state.currentScriptCopyId);
        // Ids are compared as exact text: "12" matches "12" but not " 12".
        if (!active.contains(storyboardId))
            return false;
        // The message is optional, the refusal is not: without `showInfo` the result is still
        // true.
        if (shared->showInfo)
            shared->showInfo(storyboardRegeneratingMessage);
        return true;
    };
    return f;
}

} // namespace mz
