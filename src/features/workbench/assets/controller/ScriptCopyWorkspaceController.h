#pragma once

// The asset controller of one open project: every asset action of the assets step becomes a workbench command
// that begins an operation of the current session, runs its body under one of the asset runners, queues its
// service write on the project's command lane and maps the outcome to a command result.
#include "AssetWorkspaceCommands.h"

#include "features/workbench/core/api/WorkbenchStepMembers.h"
#include "features/workbench/core/commit/WorkbenchOperationRegistry.h"
#include "features/workbench/core/commit/WorkbenchStateTicket.h"
#include "features/workbench/core/model/CreationCatalogRecords.h"
#include "features/workbench/core/model/WorkbenchAiTaskRecord.h"
#include "features/workbench/operations/model/PricingOperationRequest.h"
#include "features/workbench/operations/model/PricingOperationSession.h"
#include "features/workbench/operations/scheduler/ExecuteSchedulerCommand.h"

#include "core/async/Clock.h"
#include "core/result/JsonFwd.h"

#include <QList>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace mz {

class WorkbenchCommandQueue;
class WorkbenchController;
class WorkbenchV2AssetRepository;
class WorkbenchV2ScriptCopyRepository;

// One write of the current copy (the deletion of an asset, a shot edit): the repository, project, copy, the
// state's script version and a fresh client mutation id; answers the copy read after the write.
using ScriptCopyWrite = std::function<QCoro::Task<WorkbenchV2ScriptCopyDetail>(
    std::shared_ptr<WorkbenchV2ScriptCopyRepository> repository, qint64 projectId, qint64 scriptCopyId,
    qint64 scriptVersion, QString clientMutationId)>;

// The copy read after a write folded into the state: its summary and current-copy fields, its assets by kind, the
// notice, and one pending storyboard per shot while no storyboards were generated (generated ones stay as loaded).
WorkbenchState foldScriptCopyWrite(const WorkbenchState& state, const WorkbenchV2ScriptCopyDetail& detail,
                                   const QString& notice);

// What the controller reaches outside, each read when it is needed so that it always reaches the current session.
struct ScriptCopyWorkspaceMembers {
    std::function<WorkbenchState()> readState;
    // Publishes outside a command.
    std::function<void(const WorkbenchState&)> publishState;
    std::function<WorkbenchStateTicket()> issueTicket;
    // Makes sure the project exists (from the draft, source home) and begins the ticket's operation; none when
    // the ticket is no longer current or the creation failed.
    std::function<QCoro::Task<std::optional<WorkbenchOperation>>(WorkbenchStateTicket)> createProject;
    std::function<WorkbenchOperation()> beginOperation;
    std::function<WorkbenchOperation(std::optional<qint64> projectId, int contentVersion, WorkbenchFollowUp hook)>
        beginKeyedOperation;
    // The project id, creating the project from the draft (source home) when there is none.
    std::function<QCoro::Task<std::optional<qint64>>()> ensureProjectForDraft;
    std::function<int()> contentVersion;
    std::function<int()> sessionGeneration;
    // None while the key is held.
    std::function<WorkbenchOperationLeaseRef(const WorkbenchOperationKey&)> tryLease;
    std::function<void(const WorkbenchOperationLeaseRef&)> releaseLease;
    // The project made sure of for the lease (source home) and an operation bound to the lease it now holds.
    std::function<QCoro::Task<std::optional<std::pair<WorkbenchOperation, WorkbenchOperationLeaseRef>>>(
        WorkbenchOperationLeaseRef)>
        beginLeasedOperation;
    std::function<WorkbenchCommitStatus(const WorkbenchOperationLeaseRef&)> leaseStatus;
    std::function<WorkbenchCommitStatus(const WorkbenchStateTicket&)> ticketStatus;
    std::function<std::shared_ptr<WorkbenchV2AssetRepository>()> repository;
    std::function<std::shared_ptr<WorkbenchCommandQueue>()> commandQueue;
    std::function<std::shared_ptr<WorkbenchV2ScriptCopyRepository>()> copyRepository;
    // A fresh client mutation id for each copy write (generateUuidV4 when unset).
    std::function<QString()> newMutationId;
    std::function<QCoro::Task<QList<VoiceOption>>()> voiceOptions;
    std::function<std::optional<PricingOperationSession>(const PricingOperationRequest&)> quoteFor;
    std::function<void(const WorkbenchV2Asset&, std::optional<qint64> projectId)> invalidateAssetQuote;
    // The balance (its errors ignored), then the quote of each request.
    std::function<QCoro::Task<>(QList<PricingOperationRequest>)> refreshPricing;
    // The priced AI task through the scheduler: priced by `pricing` when its turn comes, then the body.
    std::function<QCoro::Task<WorkbenchCommandResult<std::any>>(WorkbenchOperation, WorkbenchAiTaskRequest,
                                                                PricingOperationRequest, ScheduledCommandBody)>
        runAiTask;
    std::function<QList<WorkbenchAiTaskRecord>(std::optional<qint64> projectId)> schedulerTasks;
    // False when the task is not waiting any more.
    std::function<bool(const QString& taskId)> cancelPendingTask;
    std::function<void(const WorkbenchV2Asset&, qint64 projectId)> rememberGeneratedAsset;
    std::function<int()> nextRequestNumber;
    std::function<bool(int)> isLatestRequest;
    std::function<TimePoint()> now;
    // Queues the assets step's draft save.
    std::function<QCoro::Task<>()> saveAssetsDraft;
};

class ScriptCopyWorkspaceController {
public:
    explicit ScriptCopyWorkspaceController(ScriptCopyWorkspaceMembers members);
    ~ScriptCopyWorkspaceController();
    ScriptCopyWorkspaceController(const ScriptCopyWorkspaceController&) = delete;
    ScriptCopyWorkspaceController& operator=(const ScriptCopyWorkspaceController&) = delete;

    // The ids the deletion put in before its request; nothing removes them.
    const QSet<QString>& removedAssetIds() const;
    void markRemoved(const QString& assetId);

    std::optional<WorkbenchV2Asset> latestCopy(const WorkbenchV2Asset& asset) const;
    std::optional<WorkbenchV2Asset> findListedAsset(const WorkbenchV2Asset& asset) const;
    bool isAssetUnchanged(const WorkbenchV2Asset& asset) const;

    QCoro::Task<WorkbenchCommandResult<>> generateMainImage(WorkbenchV2Asset asset);
    QCoro::Task<std::optional<WorkbenchV2Asset>> regenerateGridCell(WorkbenchV2Asset asset, int grid);
    QCoro::Task<std::optional<WorkbenchV2Asset>> restoreMainImage(WorkbenchV2Asset asset, qint64 imageId);
    QCoro::Task<AssetCommandResult> setVideoReferenceImage(WorkbenchV2Asset asset, int grid);
    // Never fails: the given asset when the detail cannot be loaded.
    QCoro::Task<WorkbenchV2Asset> loadAssetDetail(WorkbenchV2Asset asset);
    QCoro::Task<std::optional<WorkbenchV2Asset>> uploadAssetImage(WorkbenchV2Asset asset, QByteArray bytes,
                                                                  QString fileName, int grid);
    bool cancelQueuedImageGeneration(const WorkbenchV2Asset& asset);
    bool cancelQueuedGridRegeneration(const WorkbenchV2Asset& asset, int grid);
    QCoro::Task<QList<VoiceOption>> loadVoiceOptions(QList<VoiceOption> fallback);
    QCoro::Task<WorkbenchCommandResult<>> createAssetAndGenerate(QString description, WorkbenchAssetKind kind,
                                                                 QString name,
                                                                 std::optional<QString> referenceImageUrl);
    // The slot's bytes, the service's file name and its media type, checked: ValidationFailure "当前项目尚未创建，
    // 无法下载图片" without a project, ArgumentError "bytes" for none, "contentType" for a type other than JPEG or
    // PNG.
    QCoro::Task<WorkbenchAssetImageFile> downloadSlotImage(WorkbenchV2Asset asset, int grid);

    // The whole-copy generations as priced AI tasks: the assets from the script ("generate-assets") and every
    // asset of a kind ("regenerate-assets-<kind>"); their markers and notices tell the progress. An AppFailure of
    // the run (queue, reply, task) is passed on after the markers were reset.
    QCoro::Task<WorkbenchCommandResult<>> generateAssetsFromScript();
    QCoro::Task<WorkbenchCommandResult<>> regenerateKind(WorkbenchAssetKind kind);
    // The asset goes from the current copy ("delete-asset-<id>", "素材已删除"): its id is in the removed set while
    // the deletion runs and stays there once it applied. Failed/validation "素材 ID 无效" for an id that is no
    // number; an AppFailure of the write is passed on.
    QCoro::Task<WorkbenchCommandResult<>> deleteAsset(WorkbenchV2Asset asset);
    // One write of the current copy on the project's lane under `label`, the copy read after it folded into the
    // state with `notice`. Blocked/unknown without project, copy or script version; an AppFailure is passed on.
    QCoro::Task<WorkbenchCommandResult<>> runCopyMutation(QString label, ScriptCopyWrite write, QString notice);
    // The shot edits of the current copy, each through runCopyMutation and the copy's version tracker.
    QCoro::Task<WorkbenchCommandResult<>> updateShot(qint64 shotId, Json changedFields, qint64 expectedShotVersion);
    QCoro::Task<WorkbenchCommandResult<>> addShot(qint64 episodeId, qint64 durationSeconds);
    QCoro::Task<WorkbenchCommandResult<>> reorderShots(qint64 episodeId, QList<qint64> orderedShotIds);
    // Failed/validation at once for no ids.
    QCoro::Task<WorkbenchCommandResult<>> batchDeleteShots(QList<qint64> shotIds);
    QCoro::Task<WorkbenchCommandResult<>> deleteShot(qint64 shotId);

    struct Inner;

private:
    std::shared_ptr<Inner> m_inner;
};

// The members of a workbench controller's asset controller, read from the controller and the scope.
ScriptCopyWorkspaceMembers scriptCopyWorkspaceMembers(WorkbenchController& controller, Scope& scope);

} // namespace mz
