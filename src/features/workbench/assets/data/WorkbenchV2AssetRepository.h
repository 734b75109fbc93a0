#pragma once

#include "features/workbench/assets/api/AssetImageDownloadApi.h"
#include "features/workbench/assets/model/AssetImageState.h"
#include "features/workbench/core/api/AssetChangeNotifier.h"
#include "features/workbench/core/copy/ScriptCopiesApi.h"
#include "features/workbench/core/copy/ScriptCopyLoaders.h"
#include "features/workbench/core/copy/ScriptCopyVersionRegistry.h"
#include "features/workbench/operations/model/PricingOperationSession.h"
#include "features/workbench/operations/tasks/PaidSubmission.h"
#include "features/workbench/operations/tasks/WorkbenchTaskObserver.h"

#include "core/scope/Scope.h"
#include "core/storage/KeyValueStore.h"

#include <QHash>

#include <functional>
#include <memory>
#include <optional>

namespace mz {

// The assets of a script copy on the service: listings, image state, upload, generation, restore, cover, download,
// creation and whole-kind generation. Caches nothing: every call reads what it needs and answers fresh records; it
// only remembers which kinds' batches it handed to recovery, until recovery shows their end.
// Writes that change the copy (all but the cover) run one at a time on the copy's version tracker; a finished
// main-image generation is announced to the change notifier. Argument and identity checks fail before anything is
// sent.
class WorkbenchV2AssetRepository final : public AssetImageDownloadApi {
public:
    struct Dependencies {
        std::shared_ptr<ScriptCopiesApi> api;
        std::shared_ptr<ScriptCopyVersionRegistry> versions;
        CurrentScriptCopyDetailLoader currentDetail;
        std::shared_ptr<const WorkbenchTaskObserver> observer;
        // A new "clientMutationId" for each write without a pricing authorization.
        std::function<QString()> newMutationId;
        std::shared_ptr<AssetChangeNotifier> changes;
        // The road of every paid submission (sent once when absent).
        std::shared_ptr<PaidSubmission> paid;
        // Hands an image task whose end could not be read to recovery, which follows it on for the shown project
        // and reloads the copy's assets at its end; false when nobody can follow it now (its reference stays).
        // `ended` is called once when that following shows the task's end or stops.
        std::function<bool(qint64 taskId, qint64 projectId, qint64 scriptCopyId, std::function<void()> ended)>
            handToRecovery;
        // The kinds' batches that recovery follows, by their paid target, to their parent task (made by the
        // constructor when absent).
        std::shared_ptr<QHash<QString, qint64>> followedBatches;
        // The same batches kept across runs (under `userId`), so that a batch still running at a restart is not
        // bought again; none keeps them for this run only.
        std::shared_ptr<KeyValueStore> keptBatches;
        QString userId;
        // The task as the service shows it now (a batch kept from an earlier run is asked about before a press).
        std::function<QCoro::Task<SupervisedTask>(qint64 taskId)> taskSnapshot;
    };

    explicit WorkbenchV2AssetRepository(Dependencies dependencies);

    // The grouped assets of the project's current copy / of one copy (InvalidResponseFailure "V2 素材列表返回了其他
    // 剧本副本" for a detail of another); logged under "WorkbenchV2AssetRepository.<method>" and thrown as failures.
    QCoro::Task<ScriptCopyAssetGroups> fetchAssets(qint64 projectId) const;
    QCoro::Task<ScriptCopyAssetGroups> fetchAssetsForCopy(qint64 projectId, qint64 scriptCopyId) const;

    QCoro::Task<AssetImageState> loadImageState(WorkbenchV2Asset asset, qint64 projectId) const;
    // A failed upload never blocks the copy's tracker; an unchanged script version is accepted.
    QCoro::Task<WorkbenchV2Asset> uploadSlotImage(WorkbenchV2Asset asset, QByteArray bytes, QString fileName, int grid,
                                                  qint64 projectId) const;
    // Generates the main image as a priced task and waits for it. A failed generation blocks the tracker and
    // recovers it at once from the copy detail.
    QCoro::Task<WorkbenchV2Asset> generateMainImage(WorkbenchV2Asset asset, TaskCancellationToken cancellation,
                                                    PricingOperationAuthorization authorization,
                                                    qint64 projectId) const;
    QCoro::Task<AssetImageState> regenerateGridImage(WorkbenchV2Asset asset, TaskCancellationToken cancellation,
                                                     PricingOperationAuthorization authorization, int grid,
                                                     qint64 projectId) const;
    QCoro::Task<AssetImageState> restoreMainImage(WorkbenchV2Asset asset, qint64 imageId, qint64 projectId) const;
    // Not a tracker write: waits until the copy's writes are done, then selects the slot's image as the cover.
    QCoro::Task<AssetImageState> selectVideoReference(WorkbenchV2Asset asset, int grid, qint64 projectId) const;
    QCoro::Task<AssetImageDownload> downloadSlotImage(WorkbenchV2Asset asset, int grid,
                                                      qint64 projectId) const override;
    // Name and description are sent trimmed. A reference image is refused (UnavailableFailure) before anything is
    // loaded: the service takes none at creation.
    QCoro::Task<WorkbenchV2Asset> createAsset(QString description, WorkbenchAssetKind kind, QString name,
                                              qint64 projectId, std::optional<QString> referenceImageUrl) const;
    // The main images of every asset of a kind as one priced batch task; without a copy id or version the current
    // copy's are taken. Answers the copy's assets read after the task. While recovery follows an earlier batch of
    // the kind and copy, nothing is sent and the failure says it is still running
    // (PaidSubmission::isStillRunning).
    QCoro::Task<ScriptCopyAssetGroups> generateKindMainImages(TaskCancellationToken cancellation,
                                                              WorkbenchAssetKind kind,
                                                              PricingOperationAuthorization authorization,
                                                              qint64 projectId,
                                                              std::optional<qint64> scriptCopyId = std::nullopt,
                                                              std::optional<qint64> scriptVersion = std::nullopt) const;
    // True while recovery follows a batch of the kind of that copy that this repository handed over (until it shows
    // that batch's end), or while a batch an earlier run handed over still runs on the service (a task that cannot
    // be read counts as running; one the service has ended or no longer knows is let go).
    QCoro::Task<bool> kindBatchRunning(qint64 projectId, qint64 scriptCopyId, WorkbenchAssetKind kind) const;
    // The key-value key of a user's kept batches.
    static QString keptBatchesKey(const QString& userId);

private:
    std::shared_ptr<const Dependencies> m_deps;
};

// Needs the signed-in identity's task supervisor: StateError "Workbench V2 task supervisor is unavailable."
// without one.
extern const Provider<std::shared_ptr<WorkbenchV2AssetRepository>> workbenchV2AssetRepositoryProvider;
// The same repository.
extern const Provider<std::shared_ptr<AssetImageDownloadApi>> assetImageDownloadProvider;

} // namespace mz
