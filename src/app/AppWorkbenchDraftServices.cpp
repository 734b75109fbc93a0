/*
 * Carries a draft between plain structs and the workbench's controllers, which are looked up in
 * the scope on every call and not held in between. Draft work goes through the controller under
 * key 0: awaiting it builds it, reading copies its state out, and publishing restores an edited
 * draft into it. The other methods drop or reload provider values around that, so the next read
 * sees fresh ones.
 */
#include "AppWorkbenchDraftServices.h"

#include "features/home/controller/InspirationsPagedController.h"
#include "features/workbench/core/api/PendingProjectUpload.h"
#include "features/workbench/core/controller/WorkbenchController.h"
#include "features/workbench/core/controller/WorkbenchControllerProviders.h"
#include "features/workbench/core/controller/WorkbenchDraftEditor.h"
#include "features/workbench/core/project/ModelOptionLoader.h"
#include "features/workbench/core/session/ActiveWorkbenchSessionHolder.h"
#include "features/workbench/core/session/WorkbenchHydrationHandoff.h"
#include "features/workbench/core/session/WorkbenchSessionController.h"
#include "features/workbench/script/api/InspirationsPageController.h"

namespace mz {

namespace {
WorkbenchStyleRef styleRefOf(const SelectedStyle& style) {
    return WorkbenchStyleRef{style.styleId, style.name};
}
} // namespace

// Empty both when no session is active and when the active session has no project id; a caller
// cannot tell the two apart.
std::optional<qint64> AppWorkbenchDraftServices::activeSessionProjectId() {
    const std::optional<WorkbenchActiveSession>& session = m_scope->read(activeWorkbenchSessionProvider)->state();
    return session ? session->projectId() : std::nullopt;
}

void AppWorkbenchDraftServices::invalidateController(qint64 projectKey) {
    // On a disposed scope there is nothing left to invalidate, so the call does nothing.
    if (!m_scope->isDisposed())
        m_scope->invalidate(workbenchControllerProvider(projectKey));
}

void AppWorkbenchDraftServices::invalidateHydrationHandoff() {
    if (!m_scope->isDisposed())
        m_scope->invalidate(workbenchHydrationHandoffProvider);
}

void AppWorkbenchDraftServices::clearPendingUploads() {
    m_scope->read(pendingProjectUploadsProvider)->clear();
}

QCoro::Task<> AppWorkbenchDraftServices::awaitDraftController() {
    // The controller is built when it is read; a factory that fails throws here.
    m_scope->read(workbenchControllerProvider(0));
    // Makes the function a coroutine, so a throw from the read above reaches the awaiter through
    // the task instead of leaving the call itself.
    co_return;
}

QCoro::Task<> AppWorkbenchDraftServices::loadModelOptions() {
    const AsyncValue<WorkbenchModelOptions> options = m_scope->read(workbenchModelOptionsProvider);
    // Only a load still in progress is waited for. Options that have already settled return at
    // once, even if they settled with an error.
    if (!options.isLoading())
        co_return;
    const SharedFuture<WorkbenchModelOptions> loading = options.future;
    co_await loading;
}

QCoro::Task<> AppWorkbenchDraftServices::refreshInspirations() {
    // Invalidated before the read, so that the read builds a new controller. The shared_ptr then
    // keeps that controller alive across the await, even if the provider is invalidated again
    // meanwhile.
    m_scope->invalidate(inspirationsPageControllerProvider);
    const std::shared_ptr<InspirationsPageController> gallery = m_scope->read(inspirationsPageControllerProvider);
    // The provider promises only the interface; a gallery of another type gets the invalidation
    // above and no refresh.
    auto* paged = dynamic_cast<InspirationsPagedController*>(gallery.get());
    if (!paged)
        co_return;
    auto refreshing = paged->refresh();
    co_await std::move(refreshing);
}

WorkbenchDraftState AppWorkbenchDraftServices::draftState() {
    const WorkbenchState state = m_scope->read(workbenchControllerProvider(0))->state();
    WorkbenchDraftState draft;
    draft.projectTitle = state.projectTitle;
    draft.ideaText = state.ideaText;
    draft.pastedScriptText = state.scriptText;
    // A limit without a count becomes 0 in the draft.
    draft.episodeLimit = state.episodeLimit.count().value_or(0);
    draft.aspectRatio = state.aspectRatio;
    if (state.selectedStyle)
        draft.style = styleRefOf(*state.selectedStyle);
    // Styles without an id are left out, since a style is restored by its id alone.
    for (const SelectedStyle& style : state.customStyles)
        if (!style.styleId.isEmpty())
            draft.styles.append(styleRefOf(style));
    return draft;
}

// The selected style goes back as an id only; the draft's list of styles is not written back.
void AppWorkbenchDraftServices::publishDraftState(WorkbenchDraftState draft) {
    const std::shared_ptr<WorkbenchController> controller = m_scope->read(workbenchControllerProvider(0));
    const WorkbenchState state = controller->state();
    WorkbenchLocalDraft local;
    local.projectTitle = draft.projectTitle;
    local.ideaText = draft.ideaText;
    local.pastedScriptText = draft.pastedScriptText;
    local.episodeLimit = draft.episodeLimit;
    local.aspectRatio = draft.aspectRatio;
    // A style the catalogue no longer has is left unselected.
    if (draft.style && !draft.styleMissing)
        local.styleId = draft.style->id;
    const WorkbenchState next = WorkbenchDraftEditor::restoreLocalDraft(state, local);
    // Before its hydration the controller has no projection store to publish to: the state is kept for it.
    if (controller->projectionStore())
        controller->publish(next);
    else
        controller->setStoredState(next);
}

Override appWorkbenchDraftServicesOverride() {
    return workbenchDraftServicesProvider.overrideWith([](Ref& ref) -> std::shared_ptr<WorkbenchDraftServices> {
        return std::make_shared<AppWorkbenchDraftServices>(ref.scope());
    });
}

} // namespace mz
