#pragma once

// Shared by the controller's command files (not included elsewhere).
#include "ScriptCopyWorkspaceController.h"

#include "features/workbench/assets/data/WorkbenchV2AssetRepository.h"
#include "features/workbench/core/copy/WorkbenchV2ScriptCopyRepository.h"
#include "features/workbench/core/project/WorkbenchCommandQueue.h"

#include "core/result/Exceptions.h"

namespace mz {

struct ScriptCopyWorkspaceController::Inner {
    ScriptCopyWorkspaceMembers members;
    QSet<QString> removedAssetIds;
    // Deletions of an id still running, and the ids a deletion removed for good: a deletion that did not end
    // applied takes its id out of the removed set again unless another one still runs or one succeeded.
    QHash<QString, int> runningDeletions;
    QSet<QString> deletedAssetIds;
    // Deletions carried out whose copy could not be read back: their command removes the asset itself.
    QSet<QString> unreadDeletions;

    WorkbenchState state() const { return members.readState ? members.readState() : WorkbenchState::initial(); }
    void publishDirectly(const WorkbenchState& next) const {
        if (members.publishState)
            members.publishState(next);
    }
    std::shared_ptr<WorkbenchV2ScriptCopyRepository> copyRepository() const {
        std::shared_ptr<WorkbenchV2ScriptCopyRepository> repository =
            members.copyRepository ? members.copyRepository() : nullptr;
        if (!repository)
            throw StateError(QStringLiteral("Workbench script copy repository is unavailable"));
        return repository;
    }
    std::shared_ptr<WorkbenchV2AssetRepository> repository() const {
        std::shared_ptr<WorkbenchV2AssetRepository> repository = members.repository ? members.repository() : nullptr;
        if (!repository)
            throw StateError(QStringLiteral("Workbench asset repository is unavailable"));
        return repository;
    }
    // Queues the action on the project's lane under the label.
    template <class T>
    QCoro::Task<T> onLane(QString label, qint64 projectId, WorkbenchCommandQueue::Action<T> action) const {
        const std::shared_ptr<WorkbenchCommandQueue> queue = members.commandQueue ? members.commandQueue() : nullptr;
        if (!queue)
            throw StateError(QStringLiteral("Workbench command queue is unavailable"));
        return queue->enqueue<T>(std::move(action), std::move(label), projectId);
    }
    void resetImageBusyOf(std::optional<qint64> projectId) const {
        resetImageBusy(members.readState, members.publishState, projectId);
    }
    void resetAssetsBusyOf(std::optional<qint64> projectId) const {
        resetAssetsBusy(members.readState, members.publishState, projectId);
    }
};

namespace scriptCopyWorkspace {

using Inner = ScriptCopyWorkspaceController::Inner;
using InnerPtr = std::shared_ptr<Inner>;

// A copy of the state with the notice and, when given, the busy marker.
WorkbenchMutation noticed(QString notice, std::optional<WorkbenchBusy> busy = std::nullopt);
WorkbenchMutation withBusy(WorkbenchBusy busy);
// upsertAsset, then stampScriptVersion with the asset's script version.
WorkbenchMutation upsertStamped(WorkbenchV2Asset asset);

QCoro::Task<WorkbenchCommandResult<>> generateMainImage(InnerPtr inner, WorkbenchV2Asset asset);
QCoro::Task<std::optional<WorkbenchV2Asset>> regenerateGridCell(InnerPtr inner, WorkbenchV2Asset asset, int grid);
QCoro::Task<std::optional<WorkbenchV2Asset>> restoreMainImage(InnerPtr inner, WorkbenchV2Asset asset, qint64 imageId);
QCoro::Task<AssetCommandResult> setVideoReferenceImage(InnerPtr inner, WorkbenchV2Asset asset, int grid);
QCoro::Task<WorkbenchV2Asset> loadAssetDetail(InnerPtr inner, WorkbenchV2Asset asset);
QCoro::Task<WorkbenchCommandResult<>> createAssetAndGenerate(InnerPtr inner, QString description,
                                                             WorkbenchAssetKind kind, QString name,
                                                             std::optional<QString> referenceImageUrl);

// Makes sure the project exists and begins a keyed operation whose follow-up saves the assets step's draft; none
// without a project.
QCoro::Task<std::optional<WorkbenchOperation>> beginGenerationOperation(InnerPtr inner);
QCoro::Task<WorkbenchCommandResult<>> generateAssetsFromScript(InnerPtr inner);
QCoro::Task<WorkbenchCommandResult<>> regenerateKind(InnerPtr inner, WorkbenchAssetKind kind);
QCoro::Task<WorkbenchCommandResult<>> deleteAsset(InnerPtr inner, WorkbenchV2Asset asset);
QCoro::Task<WorkbenchCommandResult<>> runCopyMutation(InnerPtr inner, QString label, ScriptCopyWrite write,
                                                      QString notice);

} // namespace scriptCopyWorkspace

} // namespace mz
