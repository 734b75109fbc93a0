#include "WorkbenchPageStepPorts.h"

#include "WorkbenchCopyLoads.h"
#include "WorkbenchPageStoryboard.h"

#include "core/result/AppFailure.h"
#include "features/workbench/core/api/WorkbenchPreviewContext.h"
#include "features/workbench/core/api/WorkbenchStepMembers.h"
#include "features/workbench/core/controller/WorkbenchController.h"
#include "features/workbench/core/copy/ScriptCopyProjection.h"
#include "features/workbench/core/model/ScriptCopyAssetGroups.h"
#include "features/workbench/storyboard/controller/StoryboardProjectionUpdater.h"
#include "features/workbench/storyboard/data/WorkbenchV2StoryboardGateway.h"

namespace mz {

namespace {

WorkbenchRuntimeScope workbenchPageStepPortsRuntimeOf(const WorkbenchController& controller, qint64 projectId) {
    return WorkbenchRuntimeScope::persisted(projectId, controller.sessionGeneration());
}

QCoro::Task<WorkbenchScriptCopyRead> readCopy(QPointer<WorkbenchController> controller, Scope* scope, qint64 projectId,
                                              qint64 scriptCopyId) {
    if (!controller || scope->isDisposed())
        throw UnavailableFailure(QStringLiteral("Script copy reader is unavailable"));
    QCoro::Task<ScriptCopyWorkspace> loading = loadCopyWorkspace(
        *scope, workbenchPageStepPortsRuntimeOf(*controller, projectId), projectId, scriptCopyId, false);
    const ScriptCopyWorkspace workspace = co_await std::move(loading);
    const WorkbenchV2ScriptCopyDetail detail = workspace.detail;
    const WorkbenchInput input = workspace.input;
    WorkbenchScriptCopyRead read;
    read.assetGroups = groupScriptCopyAssets(detail);
    read.placeholderStoryboards = storyboardsFromScriptCopy(detail);
    read.scriptCopies = workspace.copies;
    read.applyCopyDetail = [detail](const WorkbenchState& state) { return applyScriptCopyToProjection(state, detail); };
    // The input belongs to this copy: it is applied only while the state still shows it.
    read.applyCopySwitch = [input](const WorkbenchState& state) { return applyWorkbenchInputToState(state, input); };
    co_return read;
}

// Loads the state's current copy and commits `apply` of it through the operation while the copy is still shown.
QCoro::Task<> prefetchCopy(QPointer<WorkbenchController> controller, Scope* scope, WorkbenchOperation operation,
                           bool keepUnsavedScript,
                           std::function<WorkbenchState(const WorkbenchState&, const ScriptCopyWorkspace&)> apply) {
    if (!controller || controller->isDisposed() || scope->isDisposed())
        co_return;
    const std::optional<qint64> projectId = controller->stateProjectId();
    const std::optional<qint64> copyId = controller->stateScriptCopyId();
    if (!projectId || !copyId || *copyId < 1)
        co_return;
    if (keepUnsavedScript && hasUnsavedScript(*scope, *controller))
        co_return;
    QCoro::Task<ScriptCopyWorkspace> loading =
        loadCopyWorkspace(*scope, workbenchPageStepPortsRuntimeOf(*controller, *projectId), *projectId, *copyId, false);
    const ScriptCopyWorkspace workspace = co_await std::move(loading);
    if (!controller || controller->isDisposed() || !showsCopy(*controller, *projectId, *copyId) ||
        workspace.detail.projectId != *projectId)
        co_return;
    if (keepUnsavedScript && hasUnsavedScript(*scope, *controller))
        co_return;
    const qint64 expectedProject = *projectId;
    const qint64 expectedCopy = *copyId;
    operation.commit([apply, workspace, expectedProject, expectedCopy](const WorkbenchState& state) {
        if (state.projectId != std::optional<qint64>(expectedProject) ||
            state.currentScriptCopyId != std::optional<qint64>(expectedCopy))
            return state;
        return apply(state, workspace);
    });
}

// The copy's list for the step switch; the assets that came with it arrive with it.
QCoro::Task<std::optional<WorkbenchStoryboardLoad>> listCopyStoryboards(Scope* scope, qint64 projectId,
                                                                        qint64 scriptCopyId) {
    const std::shared_ptr<StoryboardGateway> gateway =
        scope->isDisposed() ? nullptr : scope->read(storyboardGatewayProvider);
    QCoro::Task<WorkbenchV2StoryboardList> listing = fetchStoryboardListForStep(gateway, projectId, scriptCopyId);
    const WorkbenchV2StoryboardList list = co_await std::move(listing);
    co_return WorkbenchStoryboardLoad{list.storyboards, list.assets};
}

// The controller's latest-wins reload of its current copy's list; its outcome is the loader's business.
QCoro::Task<> reloadStoryboards(QPointer<WorkbenchController> controller, qint64 projectId,
                                WorkbenchOperation operation) {
    const std::shared_ptr<PageStoryboardMember> member =
        controller && !controller->isDisposed() ? pageStoryboardMember(*controller) : nullptr;
    if (!member)
        co_return;
    const std::shared_ptr<StoryboardListLoader> loader = member->loader();
    QCoro::Task<KeyedLoadOutcome> loading = loader->loadStoryboards(projectId, std::nullopt, std::move(operation));
    co_await std::move(loading);
}

} // namespace

PageStepPorts::PageStepPorts(WorkbenchController* controller, Scope& scope)
    : m_controller(controller), m_scope(&scope) {}

QCoro::Task<std::optional<WorkbenchStoryboardLoad>> PageStepPorts::listStoryboards(qint64 projectId,
                                                                                   qint64 scriptCopyId) {
    return listCopyStoryboards(m_scope, projectId, scriptCopyId);
}

QCoro::Task<WorkbenchScriptCopyRead> PageStepPorts::readScriptCopy(qint64 projectId, qint64 scriptCopyId) {
    return readCopy(m_controller, m_scope, projectId, scriptCopyId);
}

void PageStepPorts::handOverPreviewContext(const WorkbenchPreviewContextSeed& seed) {
    if (m_scope->isDisposed())
        return;
    if (const auto slot = m_scope->read(primedPreviewContextProvider))
        slot->replace(primedPreviewContextFor(seed));
}

QCoro::Task<WorkbenchPreviewState> PageStepPorts::refreshPreview(std::optional<qint64>, qint64, qint64,
                                                                 QList<WorkbenchV2Storyboard>) {
    throw UnavailableFailure(QStringLiteral("Preview controller is unavailable"));
    co_return {};
}

QCoro::Task<> PageStepPorts::reloadScriptCopy(WorkbenchOperation operation) {
    return prefetchCopy(
        m_controller, m_scope, std::move(operation), true,
        [](const WorkbenchState& state, const ScriptCopyWorkspace& workspace) {
            WorkbenchState next = applyScriptCopyWorkspace(state, workspace, workspace.detail.scriptCopy.scriptCopyId);
            return next.scriptText.trimmed().isEmpty() ? next : next.withCompletedStep(WorkbenchStep::script);
        });
}

QCoro::Task<> PageStepPorts::reloadCopyAssets(WorkbenchOperation operation) {
    return prefetchCopy(m_controller, m_scope, std::move(operation), false,
                        [](const WorkbenchState& state, const ScriptCopyWorkspace& workspace) {
                            return applyAssetGroupsToProjection(state, groupScriptCopyAssets(workspace.detail));
                        });
}

QCoro::Task<> PageStepPorts::loadStoryboards(qint64 projectId, WorkbenchOperation operation) {
    return reloadStoryboards(m_controller, projectId, std::move(operation));
}

void PageStepPorts::setLastSavedScriptText(const QString& text) {
    if (!m_controller || m_controller->isDisposed())
        return;
    if (const std::shared_ptr<WorkbenchScriptStepMember> step = m_controller->scriptStep())
        step->setLastSavedScriptText(text);
}

QCoro::Task<> PageStepPorts::enterStep(qint64, WorkbenchStep) {
    co_return;
}

} // namespace mz
