/*
 * Brings a project's page up to date after a task was followed by recovery instead of by the page.
 * The target's methods look up the live controller for each call; the reloads hand over to
 * coroutines that hold the target, fetch from the service, look the controller up again and
 * publish one new state. State changes do nothing when no controller is live, while the reloads
 * that need one throw, so a refresh that could not happen is not taken for a finished one.
 */
#include "WorkbenchPageRecovery.h"

#include "WorkbenchCopyLoads.h"
#include "WorkbenchPageProviders.h"

#include "core/result/Exceptions.h"
#include "features/workbench/core/controller/WorkbenchController.h"
#include "features/workbench/core/controller/WorkbenchControllerProviders.h"
#include "features/workbench/core/controller/WorkbenchHydrationComposition.h"
#include "features/workbench/core/copy/ScriptCopyProjection.h"
#include "features/workbench/core/model/ScriptCopyAssetGroups.h"
#include "features/workbench/core/project/WorkbenchProjectProviders.h"
#include "features/workbench/core/project/WorkbenchV2ProjectApi.h"
#include "features/workbench/core/session/WorkbenchRuntimeScope.h"
#include "features/workbench/script/model/ScriptConversations.h"

namespace mz {

namespace {

using Self = std::shared_ptr<PageTaskRecoveryTarget>;

std::shared_ptr<WorkbenchController> requireController(const Self& self) {
    return self->requireLiveController();
}

// Compares optionals, so a controller whose state has no project id yet matches no project.
bool showsProject(const WorkbenchController& controller, qint64 projectId) {
    return controller.stateProjectId() == std::optional<qint64>(projectId);
}

// Waits for the hydration that the controller's provider already holds. Ending without a
// projection, or with the controller gone, is thrown as an error, because the caller could not
// otherwise tell it from a page that is ready.
QCoro::Task<> awaitFirstProjection(Self self) {
    const AsyncValue<WorkbenchHydrated> hydration =
        self->ref().read(workbenchControllerHydrationProvider(self->projectId()));
    const SharedFuture<WorkbenchHydrated> future = hydration.future;
    const WorkbenchHydrated hydrated = co_await future;
    if (!hydrated.projection || !self->liveController())
        throw StateError(
            QStringLiteral("Workbench controller of project %1 published no projection.").arg(self->projectId()));
}

// Loads the copy the service now holds as current and publishes it as the script step's result.
// Unsaved script text wins: it is tested before the fetches and again after them, since the user
// can type during the wait, and in both cases the reload ends without publishing.
QCoro::Task<> reloadScript(Self self) {
    const qint64 projectId = self->projectId();
    std::shared_ptr<WorkbenchController> controller = requireController(self);
    if (!showsProject(*controller, projectId) || hasUnsavedScript(self->ref().scope(), *controller))
        co_return;
    const std::optional<qint64> shownCopyId = controller->stateScriptCopyId();
    std::optional<qint64> copyId = shownCopyId;
    const int generation = controller->sessionGeneration();
    // The strong reference is dropped before the waits so that a slow fetch does not keep a closed
    // page's controller alive. The generation was read first because the load still needs it.
    controller.reset();

    // A finished generation may have made another copy current on the service.
    std::optional<WorkbenchStep> serviceStep;
    const std::shared_ptr<WorkbenchV2ProjectApi> projects = self->ref().read(workbenchV2ProjectApiProvider);
    if (projects) {
        QCoro::Task<WorkbenchV2Project> fetching = projects->fetchProject(projectId);
        const WorkbenchV2Project project = co_await std::move(fetching);
        // The service's current copy replaces the shown one. With copy 7 shown and 9 current on
        // the service, 9 is loaded; if the service names none, or there is no project API, 7 is
        // loaded again.
        if (project.currentScriptCopyId)
            copyId = project.currentScriptCopyId;
        if (project.resumeStep)
            serviceStep = workbenchStepFromNumber(*project.resumeStep);
    }
    // Without a valid copy id there is nothing to load, and the reload ends normally rather than
    // as a failure.
    if (!copyId || *copyId < 1)
        co_return;
    QCoro::Task<ScriptCopyWorkspace> loading = loadCopyWorkspace(
        self->ref().scope(), WorkbenchRuntimeScope::persisted(projectId, generation), projectId, *copyId, true);
    const ScriptCopyWorkspace workspace = co_await std::move(loading);

    // Everything known about the page before the waits may be out of date, so the controller is
    // looked up again and the project tested once more. The loaded copy must also belong to this
    // project before it may enter the state.
    controller = requireController(self);
    if (!showsProject(*controller, projectId) || workspace.detail.projectId != projectId ||
        hasUnsavedScript(self->ref().scope(), *controller))
        co_return;
    // The generated copy is the script step's result, as when the generation was watched to its end (a reopened
    // project holds no script text of its own).
    WorkbenchState next = applyScriptCopyWorkspace(controller->state(), workspace, *copyId);
    // A copy with blank text and no episodes does not complete the script step, which also keeps
    // the page from being moved on below.
    if (!next.scriptText.trimmed().isEmpty() || !next.episodes.isEmpty())
        next = next.withCompletedStep(WorkbenchStep::script);
    // A regeneration handed over to recovery ends here: its request lists the copy it made.
    WorkbenchStateChanges settled;
    settled.scriptConversations = settlePendingConversation(next.scriptConversations, next.scriptTaskId,
                                                            WorkbenchScriptConversationStatus::success, *copyId);
    next = next.copyWith(settled);
    // A generation that ended unwatched moved the project on with its new copy: a page still on the script step
    // goes where the service now resumes it, as it would have gone had it watched the generation to its end.
    if (copyId != shownCopyId && next.currentStep == WorkbenchStep::script && serviceStep &&
        *serviceStep > WorkbenchStep::script && next.completedSteps.count(WorkbenchStep::script) == 1) {
        // currentStep goes to the service's step, but progressStep is never lowered: if progress
        // already stands one step past serviceStep, it stays there.
        WorkbenchStateChanges step;
        step.currentStep = *serviceStep;
        step.progressStep = std::max(next.progressStep, *serviceStep);
        next = next.copyWith(step);
    }
    // All changes were gathered in next, so the copy, the settled request and the step move become
    // visible together.
    controller->publish(next);
}

// Fails if the page is gone, but ends quietly if it shows another copy, both before and after the
// load. The new asset groups are applied to the state read after the wait, so changes made
// meanwhile are not overwritten by an older state.
QCoro::Task<> reloadAssets(Self self, qint64 projectId, qint64 scriptCopyId) {
    std::shared_ptr<WorkbenchController> controller = requireController(self);
    if (!showsCopy(*controller, projectId, scriptCopyId))
        co_return;
    const int generation = controller->sessionGeneration();
    controller.reset();
    QCoro::Task<ScriptCopyWorkspace> loading = loadCopyWorkspace(
        self->ref().scope(), WorkbenchRuntimeScope::persisted(projectId, generation), projectId, scriptCopyId, true);
    const ScriptCopyWorkspace workspace = co_await std::move(loading);
    controller = requireController(self);
    if (!showsCopy(*controller, projectId, scriptCopyId))
        co_return;
    controller->publish(applyAssetGroupsToProjection(controller->state(), groupScriptCopyAssets(workspace.detail)));
}

// Looks up no controller and publishes nothing, so it also works once the page has gone. The
// loaded workspace is dropped, and 0 is passed as the generation because no controller supplies
// one.
QCoro::Task<> refreshCopy(Self self, qint64 projectId, qint64 scriptCopyId) {
    QCoro::Task<ScriptCopyWorkspace> loading = loadCopyWorkspace(
        self->ref().scope(), WorkbenchRuntimeScope::persisted(projectId, 0), projectId, scriptCopyId, true);
    co_await std::move(loading);
}

// Ends quietly when the page shows another project. A missing repository is thrown instead, so
// that it counts as a failed refresh.
QCoro::Task<> fetchExports(Self self, qint64 projectId) {
    const std::shared_ptr<WorkbenchController> controller = requireController(self);
    if (!showsProject(*controller, projectId))
        co_return;
    const std::shared_ptr<WorkbenchExportRepository> exports = self->ref().read(exportRepositoryProvider);
    if (!exports)
        throw StateError(QStringLiteral("Workbench V2 export repository is unavailable"));
    // The records are only read again; nothing of them goes into the projection.
    QCoro::Task<QList<QVariantMap>> fetching = exports->fetchExportRecords(projectId);
    co_await std::move(fetching);
}

} // namespace

// The controller is held weakly, so following a task does not keep a closed page's controller
// alive.
PageTaskRecoveryTarget::PageTaskRecoveryTarget(Ref ref, qint64 projectId, std::weak_ptr<WorkbenchController> controller)
    : m_ref(std::move(ref)), m_projectId(projectId), m_controller(std::move(controller)) {}

std::shared_ptr<WorkbenchController> PageTaskRecoveryTarget::requireLiveController() const {
    std::shared_ptr<WorkbenchController> controller = liveController();
    // A refresh whose page went cannot say whether it would have loaded anything: it fails, and the reference
    // stays for a later run.
    if (!controller)
        throw StateError(QStringLiteral("The workbench page no longer shows the recovered project."));
    return controller;
}

// The order matters: the ref is tested before its scope is used, then the project's own controller
// is tried, and the draft's controller under key 0 comes last. Null means that no controller shows
// the project now.
std::shared_ptr<WorkbenchController> PageTaskRecoveryTarget::liveController() const {
    if (!m_ref.isAlive())
        return nullptr;
    // A controller can still be referenced after it was disposed or before it has a projection
    // store; neither counts as live.
    const auto live = [](const std::shared_ptr<WorkbenchController>& controller) {
        return controller && !controller->isDisposed() && controller->projectionStore();
    };
    std::shared_ptr<WorkbenchController> controller = m_controller.lock();
    if (live(controller))
        return controller;
    // A draft that became this project by its first generation is still shown by the draft's controller: its
    // task is followed there, or the project would stay busy with a task that has ended.
    Scope& scope = m_ref.scope();
    // exists is asked before read, so the draft's controller is taken only where the scope already
    // has one.
    if (scope.isDisposed() || !scope.exists(workbenchControllerProvider(0)))
        return nullptr;
    std::shared_ptr<WorkbenchController> draft = scope.read(workbenchControllerProvider(0));
    // The draft must already carry this project's id. For project 42, a draft whose state holds 42
    // is used, while one that holds 43 or no id gives null.
    if (live(draft) && draft->stateProjectId() == std::optional<qint64>(m_projectId))
        return draft;
    return nullptr;
}

// shared_from_this puts an owning reference into the coroutine's frame, so the target survives
// until the wait ends. This and the reloads below therefore need a target owned by a shared_ptr,
// as the override at the end makes it.
QCoro::Task<> PageTaskRecoveryTarget::firstProjection() {
    return awaitFirstProjection(shared_from_this());
}

// nullopt can mean that no controller is live or that the live one has no project id; a caller
// cannot tell the two apart.
std::optional<qint64> PageTaskRecoveryTarget::stateProjectId() const {
    const auto controller = liveController();
    return controller ? controller->stateProjectId() : std::nullopt;
}

std::optional<qint64> PageTaskRecoveryTarget::stateScriptCopyId() const {
    const auto controller = liveController();
    return controller ? controller->stateScriptCopyId() : std::nullopt;
}

// The notice and the failed request go out in one publish. The request is matched by the
// scriptTaskId in the state, so without that id just the notice is shown, and no copy id is passed
// because a failed generation made none.
void PageTaskRecoveryTarget::showTaskFailureNotice(WorkbenchRecoverableTaskType type) {
    const auto controller = liveController();
    if (!controller)
        return;
    WorkbenchState next = withTaskFailureNotice(controller->state(), type);
    // The regeneration request of the followed task failed with it.
    if (type == WorkbenchRecoverableTaskType::scriptGeneration && next.scriptTaskId) {
        WorkbenchStateChanges settled;
        settled.scriptConversations = settlePendingConversation(next.scriptConversations, next.scriptTaskId,
                                                                WorkbenchScriptConversationStatus::failed);
        next = next.copyWith(settled);
    }
    controller->publish(next);
}

void PageTaskRecoveryTarget::markRecoveryUncertain() {
    if (const auto controller = liveController())
        controller->publish(withRecoveryUncertain(controller->state()));
}

void PageTaskRecoveryTarget::markTaskRunning(WorkbenchRecoverableTaskType type, qint64 taskId) {
    if (const auto controller = liveController())
        controller->publish(withTaskRunning(controller->state(), type, taskId));
}

void PageTaskRecoveryTarget::clearTaskRunning(WorkbenchRecoverableTaskType type) {
    if (const auto controller = liveController())
        controller->publish(withoutTaskRunning(controller->state(), type));
}

QCoro::Task<> PageTaskRecoveryTarget::reloadScriptCopy() {
    return reloadScript(shared_from_this());
}

// Without a live controller the answer is false, the same as when the page shows another copy.
bool PageTaskRecoveryTarget::isCurrentCopy(qint64 projectId, qint64 scriptCopyId) const {
    const auto controller = liveController();
    return controller && showsCopy(*controller, projectId, scriptCopyId);
}

QCoro::Task<> PageTaskRecoveryTarget::reloadCopyAssets(qint64 projectId, qint64 scriptCopyId) {
    return reloadAssets(shared_from_this(), projectId, scriptCopyId);
}

QCoro::Task<> PageTaskRecoveryTarget::loadStoryboards(qint64 projectId, qint64 scriptCopyId) {
    return reloadShownStoryboards(shared_from_this(), projectId, scriptCopyId);
}

QCoro::Task<> PageTaskRecoveryTarget::refreshOtherCopy(qint64 projectId, qint64 scriptCopyId) {
    return refreshCopy(shared_from_this(), projectId, scriptCopyId);
}

QCoro::Task<> PageTaskRecoveryTarget::fetchExportRecords(qint64 projectId) {
    return fetchExports(shared_from_this(), projectId);
}

Override pageTaskRecoveryTargetOverride() {
    return taskRecoveryTargetProvider.overrideWith(
        [](Ref& ref, const qint64& projectId) -> std::shared_ptr<TaskRecoveryTarget> {
            // Only a saved project has tasks to recover.
            if (projectId < 1)
                return nullptr;
            // Watching the controller ties the target to it, so a controller made anew for the
            // project gets a target of its own. The strong reference ends with this function, as
            // the target keeps a weak one.
            const std::shared_ptr<WorkbenchController> controller = ref.watch(workbenchControllerProvider(projectId));
            return std::make_shared<PageTaskRecoveryTarget>(ref, projectId, controller);
        });
}

} // namespace mz
