/*
 * Builds the draft-session actions as closures that share ownership of the draft services and the
 * copy cache hooks, so they stay usable for as long as someone holds the actions. The reset drops
 * the active project's state, then the shared caches and the draft controller, and waits for the
 * draft again. Applying a local draft waits for the same controller before it writes.
 */
#include "features/workbench/page/WorkbenchDraftSessionComposition.h"

namespace mz {

namespace {
QCoro::Task<> resetDraftSession(std::shared_ptr<WorkbenchDraftServices> services,
                                std::shared_ptr<ScriptCopyCacheHooks> scriptCopies) {
    // Read before anything is dropped, since the id names which controller and project state go.
    // No id, or one of 0 or less, skips this part.
    const std::optional<qint64> projectId = services->activeSessionProjectId();
    if (projectId && *projectId > 0) {
        services->invalidateController(*projectId);
        services->invalidateProjectState(*projectId);
    }
    scriptCopies->invalidateScriptCopyCache();
    services->invalidateProjectTracker();
    services->invalidateHydrationHandoff();
    services->clearPendingUploads();
    // Key 0 is the draft's controller. It is dropped before the wait below, so that the wait is
    // not met by the old one.
    services->invalidateController(0);
    co_await services->awaitDraftController();
    // The shared lists reload on their own; a failure here must not fail the reset.
    try {
        co_await services->loadModelOptions();
    } catch (...) {
    }
    try {
        co_await services->refreshInspirations();
    } catch (...) {
    }
}

QCoro::Task<> applyLocalDraft(std::shared_ptr<WorkbenchDraftServices> services, WorkbenchLocalDraft draft) {
    co_await services->awaitDraftController();
    // Works on a copy published in one go; fields not assigned below keep their values.
    WorkbenchDraftState state = services->draftState();
    std::optional<WorkbenchStyleRef> style;
    for (const WorkbenchStyleRef& candidate : state.styles) {
        if (candidate.id == draft.styleId) {
            style = candidate;
            break;
        }
    }
    state.projectTitle = draft.projectTitle;
    state.ideaText = draft.ideaText;
    state.pastedScriptText = draft.pastedScriptText;
    state.episodeLimit = draft.episodeLimit;
    state.aspectRatio = draft.aspectRatio;
    // A style id that none of the state's styles carries leaves the style empty and sets this
    // flag.
    state.styleMissing = !style.has_value();
    state.style = std::move(style);
    services->publishDraftState(std::move(state));
}
} // namespace

WorkbenchDraftSessionActions composeWorkbenchDraftSessionActions(std::shared_ptr<WorkbenchDraftServices> services,
                                                                 std::shared_ptr<ScriptCopyCacheHooks> scriptCopies) {
    WorkbenchDraftSessionActions actions;
    actions.resetDraftSession = [services, scriptCopies] { return resetDraftSession(services, scriptCopies); };
    actions.applyLocalDraft = [services](WorkbenchLocalDraft draft) {
        return applyLocalDraft(services, std::move(draft));
    };
    actions.discardWorkbenchController = [services](std::optional<qint64> key) {
        services->invalidateController(key.value_or(0));
    };
    return actions;
}

} // namespace mz
