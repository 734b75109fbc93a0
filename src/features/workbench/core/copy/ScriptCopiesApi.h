#pragma once

#include "features/workbench/core/model/AssetImageRecords.h"
#include "features/workbench/core/model/AssetRequestRecords.h"
#include "features/workbench/core/model/ScriptCopyReplication.h"
#include "features/workbench/core/model/ScriptStepRecords.h"
#include "features/workbench/core/model/ScriptTaskRecords.h"
#include "features/workbench/core/model/ShotMutationRecords.h"

#include <nlohmann/json.hpp>

#include "core/scope/Scope.h"

#include <qcoro/qcorotask.h>

#include <memory>

namespace mz {

class ApiClient;

// The client of a project's script copy paths. Ids are checked before a request is built (ArgumentError named
// after the id, "must be positive"); replies are read strictly.
class ScriptCopiesApi {
public:
    explicit ScriptCopiesApi(std::shared_ptr<ApiClient> api);

    QCoro::Task<QList<WorkbenchV2ScriptCopySummary>> fetchCopies(qint64 projectId) const;
    QCoro::Task<WorkbenchV2ScriptCopyDetail> fetchCopyDetail(qint64 projectId, qint64 scriptCopyId) const;
    // The id is sent trimmed; blank or over 64 characters is an ArgumentError "clientMutationId".
    QCoro::Task<ScriptCopyReplication> replicate(qint64 projectId, qint64 sourceScriptCopyId,
                                                 QString clientMutationId) const;
    // The reply must name the same project and copy, else InvalidResponseFailure "current script copy switch
    // returned another identity".
    QCoro::Task<> switchCurrentCopy(qint64 projectId, qint64 scriptCopyId) const;
    // Starts a generation task (POST ".../script-copies/generate", log label "script copy generation"). The
    // arguments are checked first (ArgumentError naming the argument; create takes no source copy, regenerate needs
    // both of its ids); the reply must name the project, an initial status "queued" or "running", a task id and,
    // when present, a pending copy id above 0 (else InvalidResponseFailure). Token and mutation id go trimmed.
    QCoro::Task<ScriptGenerationRawTicket> generate(qint64 projectId, QString taskMode, QString ideaText,
                                                    Json referencedAssets, std::optional<qint64> uploadFileId,
                                                    std::optional<qint64> scriptCopyId,
                                                    std::optional<qint64> sourceScriptVersion,
                                                    qint64 projectContextVersion, QString pointQuoteToken,
                                                    QString clientMutationId) const;

    // The asset requests of a copy. Each checks its arguments in the order listed before anything is built or sent
    // (ArgumentError naming the argument), runs under its label ("script copy asset creation", ...) and reads the
    // reply strictly. Texts are sent trimmed.
    QCoro::Task<AssetMutationResult> createAsset(qint64 projectId, qint64 scriptCopyId, QString kind, QString name,
                                                 QString description, qint64 expectedVersion,
                                                 QString clientMutationId) const;
    QCoro::Task<AssetDeletionReply> deleteAsset(qint64 projectId, qint64 scriptCopyId, qint64 assetId,
                                                qint64 expectedVersion, QString clientMutationId) const;
    QCoro::Task<AssetImageSlots> fetchImageSlots(qint64 projectId, qint64 scriptCopyId, qint64 assetId) const;
    // A multipart form: "file" (named with the trimmed file name), "expectedVersion", "expectedAssetVersion",
    // "clientMutationId"; ArgumentError "filename" "must name a non-empty file" for a blank name or no bytes.
    QCoro::Task<AssetVideoReferenceSelection> uploadSlotImage(qint64 projectId, qint64 scriptCopyId, qint64 assetId,
                                                              QString slotType, qint64 expectedVersion,
                                                              qint64 expectedAssetVersion, QString clientMutationId,
                                                              QByteArray bytes, QString fileName) const;
    QCoro::Task<SlotGenerationTicket> generateSlotImage(qint64 projectId, qint64 scriptCopyId, qint64 assetId,
                                                        QString slotType, qint64 expectedVersion,
                                                        qint64 expectedAssetVersion, QString pointQuoteToken,
                                                        QString clientMutationId) const;
    QCoro::Task<MainImageHistory> fetchMainImageHistory(qint64 projectId, qint64 scriptCopyId, qint64 assetId) const;
    QCoro::Task<AssetVideoReferenceSelection> restoreMainImage(qint64 projectId, qint64 scriptCopyId, qint64 assetId,
                                                               qint64 imageId, qint64 expectedVersion,
                                                               QString clientMutationId) const;
    QCoro::Task<AssetVideoReferenceSelection> selectVideoReference(qint64 projectId, qint64 scriptCopyId,
                                                                   qint64 assetId, qint64 imageId,
                                                                   QString clientMutationId) const;
    // The main images of every asset of a kind ("person", "scene", "prop") as one batch task.
    QCoro::Task<BatchMainImageGenerationReply> generateKindMainImages(qint64 projectId, qint64 scriptCopyId,
                                                                      QString kind, qint64 expectedVersion,
                                                                      QString pointQuoteToken,
                                                                      QString clientMutationId) const;
    QCoro::Task<AssetImageDownloadTicket> requestImageDownload(qint64 projectId, qint64 scriptCopyId, qint64 assetId,
                                                               qint64 imageId) const;
    // GET of the token's bytes. The token goes as one path segment: it must be URL-safe (unreserved characters,
    // not "." or ".."), else ArgumentError "downloadToken" before anything is sent. A JSON reply is a failure: the
    // service's business failure, else InvalidResponseFailure.
    QCoro::Task<DownloadedImageBytes> downloadImageBytes(QString downloadToken) const;

    // The shot writes of a copy. Each checks its arguments first (ArgumentError naming the argument, nothing
    // sent), runs under its label ("shot update", "shot creation", "shot reorder", "shot batch deletion", "shot
    // deletion") and reads the reply with readShotMutationResult. `changedFields` holds only keys of "composition",
    // "visual", "cameraId", "voicePersonId", "dialogue", "soundEffect", "durationSeconds" and goes into the body
    // as given.
    QCoro::Task<ShotMutationResult> updateShot(qint64 projectId, qint64 scriptCopyId, qint64 shotId, Json changedFields,
                                               qint64 expectedVersion, qint64 expectedShotVersion,
                                               QString clientMutationId) const;
    QCoro::Task<ShotMutationResult> createShot(qint64 projectId, qint64 scriptCopyId, qint64 episodeId,
                                               qint64 durationSeconds, qint64 expectedVersion,
                                               QString clientMutationId) const;
    QCoro::Task<ShotMutationResult> reorderShots(qint64 projectId, qint64 scriptCopyId, qint64 episodeId,
                                                 QList<qint64> orderedShotIds, qint64 expectedVersion,
                                                 QString clientMutationId) const;
    QCoro::Task<ShotMutationResult> batchDeleteShots(qint64 projectId, qint64 scriptCopyId, QList<qint64> shotIds,
                                                     qint64 expectedVersion, QString clientMutationId) const;
    QCoro::Task<ShotMutationResult> deleteShot(qint64 projectId, qint64 scriptCopyId, qint64 shotId,
                                               qint64 expectedVersion, QString clientMutationId) const;

private:
    std::shared_ptr<ApiClient> m_api;
};

extern const Provider<std::shared_ptr<ScriptCopiesApi>> scriptCopiesApiProvider;

} // namespace mz
