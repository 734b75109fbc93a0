#include "WorkbenchPageStepPorts.h"

#include "WorkbenchCopyLoads.h"
#include "WorkbenchPageStoryboard.h"

#include "core/result/AppFailure.h"
#include "features/workbench/assets/data/WorkbenchV2AssetRepository.h"
#include "features/workbench/core/api/WorkbenchPreviewContext.h"
#include "features/workbench/core/api/WorkbenchStepMembers.h"
#include "features/workbench/core/controller/WorkbenchController.h"
#include "features/workbench/core/copy/ScriptCopyProjection.h"
#include "features/workbench/core/model/ScriptCopyAssetGroups.h"
#include "features/workbench/preview/controller/WorkbenchExportController.h"
#include "features/workbench/preview/controller/WorkbenchPreviewCommands.h"
#include "features/workbench/preview/controller/WorkbenchPreviewController.h"
#include "features/workbench/preview/data/PreviewContextService.h"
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
    read.scriptCopyId = detail.scriptCopy.scriptCopyId;
    read.assetGroups = groupScriptCopyAssets(detail);
    read.placeholderStoryboards = storyboardsFromScriptCopy(detail);
    read.scriptCopies = workspace.copies;
    read.applyCopyDetail = [detail](const WorkbenchState& state) { return applyScriptCopyToProjection(state, detail); };
    // The input belongs to this copy: it is applied only while the state still shows it.
    read.applyCopySwitch = [input](const WorkbenchState& state) { return applyWorkbenchInputToState(state, input); };
    co_return read;
}

QCoro::Task<ScriptCopyWorkspace> workbenchPageStepPortsScript(Scope* scope, WorkbenchRuntimeScope runtime,
                                                              qint64 projectId, qint64 scriptCopyId) {
    if (projectId < 1)
        throw ValidationFailure(QStringLiteral("Project id is required"));
    if (scope->isDisposed())
        throw UnavailableFailure(QStringLiteral("Script copy reader is unavailable"));
    QCoro::Task<ScriptCopyWorkspace> loading = loadCopyWorkspace(*scope, runtime, projectId, scriptCopyId, false);
    co_return co_await std::move(loading);
}

QCoro::Task<KeyedLoadOutcome> workbenchPageStepPortsLoadScript(QPointer<WorkbenchController> controller, Scope* scope,
                                                               std::shared_ptr<KeyedLoadGenerations> generations,
                                                               std::optional<WorkbenchOperation> given) {
    if (!controller || controller->isDisposed() || scope->isDisposed())
        co_return KeyedLoadOutcome::rejected;
    const std::optional<qint64> projectId = controller->stateProjectId();
    const std::optional<qint64> copyId = controller->stateScriptCopyId();
    if (!projectId || hasUnsavedScript(*scope, *controller) || !copyId || *copyId < 1)
        co_return KeyedLoadOutcome::rejected;
    const WorkbenchOperation operation = given ? *given : controller->beginOperation();
    const qint64 project = *projectId;
    const qint64 copy = *copyId;
    const WorkbenchRuntimeScope runtime = workbenchPageStepPortsRuntimeOf(*controller, project);
    std::function<QCoro::Task<ScriptCopyWorkspace>()> loader = [scope, runtime, project, copy]() {
        return workbenchPageStepPortsScript(scope, runtime, project, copy);
    };
    std::function<bool(const ScriptCopyWorkspace&)> apply = [controller, scope, operation, project,
                                                             copy](const ScriptCopyWorkspace& workspace) {
        if (!controller || controller->isDisposed() || !showsCopy(*controller, project, copy) ||
            workspace.detail.projectId != project || hasUnsavedScript(*scope, *controller))
            return false;
        const WorkbenchState current = operation.state();
        WorkbenchState next = applyScriptCopyWorkspace(current, workspace, copy);
        // Generated storyboards are the storyboard loads' to replace; the copy only knows their placeholders.
        if (current.storyboardGenerated)
            next = next.withCurrentCopyStoryboards(current.storyboards);
        if (!next.scriptText.trimmed().isEmpty())
            next = next.withCompletedStep(WorkbenchStep::script);
        const QString text = next.scriptText;
        if (operation.commit([next](const WorkbenchState&) { return next; }) != WorkbenchCommitStatus::applied)
            return false;
        if (const std::shared_ptr<WorkbenchScriptStepMember> step = controller->scriptStep())
            step->setLastSavedScriptText(text);
        return true;
    };
    QCoro::Task<KeyedLoadOutcome> loading = runKeyedLoad<ScriptCopyWorkspace>(
        std::move(generations), std::move(loader), keyedLoadSessionOf(controller), project,
        controller->sessionGeneration(), std::move(apply), QStringLiteral("script"), nullptr);
    co_return co_await std::move(loading);
}

QCoro::Task<ScriptCopyAssetGroups> workbenchPageStepPortsAssets(std::shared_ptr<WorkbenchV2AssetRepository> assets,
                                                                qint64 projectId, qint64 scriptCopyId) {
    if (!assets)
        throw UnavailableFailure(QStringLiteral("Workbench asset repository is unavailable"));
    QCoro::Task<ScriptCopyAssetGroups> loading = assets->fetchAssetsForCopy(projectId, scriptCopyId);
    co_return co_await std::move(loading);
}

QCoro::Task<KeyedLoadOutcome> workbenchPageStepPortsLoadAssets(QPointer<WorkbenchController> controller, Scope* scope,
                                                               std::shared_ptr<KeyedLoadGenerations> generations,
                                                               std::optional<qint64> copyArgument,
                                                               std::optional<WorkbenchOperation> given) {
    if (!controller || controller->isDisposed() || scope->isDisposed())
        co_return KeyedLoadOutcome::rejected;
    const std::optional<qint64> projectId = controller->stateProjectId();
    if (!projectId)
        co_return KeyedLoadOutcome::rejected;
    const WorkbenchOperation operation = given ? *given : controller->beginOperation();
    const std::optional<qint64> copyId = copyArgument ? copyArgument : controller->stateScriptCopyId();
    if (!copyId || *copyId < 1)
        co_return KeyedLoadOutcome::rejected;
    const qint64 project = *projectId;
    const qint64 copy = *copyId;
    const std::shared_ptr<WorkbenchV2AssetRepository> assets = scope->read(workbenchV2AssetRepositoryProvider);
    std::function<QCoro::Task<ScriptCopyAssetGroups>()> loader = [assets, project, copy]() {
        return workbenchPageStepPortsAssets(assets, project, copy);
    };
    std::function<bool(const ScriptCopyAssetGroups&)> apply = [controller, operation, project,
                                                               copy](const ScriptCopyAssetGroups& groups) {
        if (!controller || controller->isDisposed() || !showsCopy(*controller, project, copy))
            return false;
        return operation.commit([groups](const WorkbenchState& state) {
            return applyAssetGroupsToProjection(state, groups);
        }) == WorkbenchCommitStatus::applied;
    };
    QCoro::Task<KeyedLoadOutcome> loading = runKeyedLoad<ScriptCopyAssetGroups>(
        std::move(generations), std::move(loader), keyedLoadSessionOf(controller), project,
        controller->sessionGeneration(), std::move(apply), QStringLiteral("assets:") + QString::number(copy), nullptr);
    co_return co_await std::move(loading);
}

QCoro::Task<> workbenchPageStepPortsDiscard(QCoro::Task<KeyedLoadOutcome> loading) {
    co_await std::move(loading);
}

// The copy's list for the hydration and the step switch, read through the controller's list loader so that the
// board's data joins it rather than reading it again; the assets that came with it arrive with it.
QCoro::Task<std::optional<WorkbenchStoryboardLoad>>
listCopyStoryboards(QPointer<WorkbenchController> controller, Scope* scope, qint64 projectId, qint64 scriptCopyId) {
    const std::shared_ptr<PageStoryboardMember> member =
        controller && !controller->isDisposed() ? pageStoryboardMember(*controller) : nullptr;
    std::optional<QCoro::Task<WorkbenchV2StoryboardList>> listing;
    if (member) {
        listing.emplace(member->loader()->readForStep(projectId, scriptCopyId));
    } else {
        const std::shared_ptr<StoryboardGateway> gateway =
            scope->isDisposed() ? nullptr : scope->read(storyboardGatewayProvider);
        listing.emplace(fetchStoryboardListForStep(gateway, projectId, scriptCopyId));
    }
    const WorkbenchV2StoryboardList list = co_await std::move(*listing);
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
    return listCopyStoryboards(m_controller, m_scope, projectId, scriptCopyId);
}

QCoro::Task<WorkbenchScriptCopyRead> PageStepPorts::readScriptCopy(qint64 projectId, qint64 scriptCopyId) {
    return readCopy(m_controller, m_scope, projectId, scriptCopyId);
}

void PageStepPorts::handOverPreviewContext(const WorkbenchPreviewContextSeed& seed) {
    if (m_scope->isDisposed())
        return;
    // The resolved contexts belong to the old seed.
    m_scope->read(previewContextServiceProvider)->clearCaches();
    if (const auto slot = m_scope->read(primedPreviewContextProvider))
        slot->replace(primedPreviewContextFor(seed));
}

QCoro::Task<WorkbenchPreviewState> PageStepPorts::refreshPreview(std::optional<qint64> projectVersion, qint64 projectId,
                                                                 qint64 scriptCopyId,
                                                                 QList<WorkbenchV2Storyboard> storyboards) {
    const std::shared_ptr<WorkbenchPreviewController> preview =
        m_controller && !m_controller->isDisposed() ? pagePreviewControllerOf(*m_controller) : nullptr;
    if (!preview)
        throw UnavailableFailure(QStringLiteral("Preview controller is unavailable"));
    QCoro::Task<WorkbenchPreviewState> refreshing =
        preview->refreshForStoryboards(projectVersion, projectId, scriptCopyId, std::move(storyboards));
    co_return co_await std::move(refreshing);
}

void PageStepPorts::cancelPreviewLoad() {
    if (!m_controller)
        return;
    // The export's wait of this controller ends with it.
    if (m_controller->builtMembers().contains(QStringLiteral("exportController"))) {
        if (const auto exports = std::dynamic_pointer_cast<WorkbenchExportController>(m_controller->exportController()))
            exports->stopWaiting();
    }
    // Only a preview controller that was made has a load to cancel.
    if (!m_controller->builtMembers().contains(QStringLiteral("previewCommands")))
        return;
    const auto commands = std::dynamic_pointer_cast<WorkbenchPreviewCommands>(m_controller->previewCommands());
    if (const auto preview = commands ? commands->previewControllerIfMade() : nullptr)
        preview->cancelPendingLoad();
}

std::shared_ptr<WorkbenchPreviewController> pagePreviewControllerOf(WorkbenchController& controller) {
    const auto commands = std::dynamic_pointer_cast<WorkbenchPreviewCommands>(controller.previewCommands());
    return commands ? commands->previewController() : nullptr;
}

QCoro::Task<> PageStepPorts::reloadScriptCopy(WorkbenchOperation operation) {
    return workbenchPageStepPortsDiscard(loadScriptCopy(std::move(operation)));
}

QCoro::Task<> PageStepPorts::reloadCopyAssets(WorkbenchOperation operation) {
    return workbenchPageStepPortsDiscard(loadCopyAssets(std::nullopt, std::move(operation)));
}

QCoro::Task<KeyedLoadOutcome> PageStepPorts::loadScriptCopy(std::optional<WorkbenchOperation> operation) {
    return workbenchPageStepPortsLoadScript(m_controller, m_scope, m_generations, std::move(operation));
}

QCoro::Task<KeyedLoadOutcome> PageStepPorts::loadCopyAssets(std::optional<qint64> scriptCopyId,
                                                            std::optional<WorkbenchOperation> operation) {
    return workbenchPageStepPortsLoadAssets(m_controller, m_scope, m_generations, scriptCopyId, std::move(operation));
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
