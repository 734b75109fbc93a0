/*
 * Reads and changes the assets of a script copy and their images: listing, upload, paid generation
 * of one slot or a whole kind, restore, cover choice, download and creation. The public methods
 * pass a shared Dependencies object to free coroutines, which do the work. Writes that depend on
 * the script version queue on the copy's version tracker, which hands them the expected version
 * and takes back the one they return; richer results travel in a shared object that the write
 * fills and its caller reads afterwards. Paid generation runs as submit, observe, read back, and a
 * failed read back does not undo the success. A kind's batch that outlives its observation is
 * remembered in memory and in the key-value store, so that a second one is refused meanwhile.
 */
#include "WorkbenchV2AssetRepository.h"

#include "core/async/IdSource.h"
#include "core/network/ApiEnvelope.h"
#include "core/result/AppFailure.h"
#include "core/result/Diagnostics.h"
#include "core/result/Exceptions.h"
#include "core/result/GuardedCall.h"
#include "core/scope/PlatformProviders.h"
#include "features/workbench/core/copy/ScriptCopyDetailCache.h"
#include "features/workbench/core/model/AssetKinds.h"
#include "features/workbench/core/model/ScriptCopyAssetGroups.h"
#include "features/workbench/core/model/WorkbenchV2Assets.h"
#include "features/workbench/core/project/WorkbenchProjectProviders.h"
#include "features/workbench/core/session/WorkbenchSessionController.h"
#include "features/workbench/operations/tasks/WorkbenchTaskReferenceTracker.h"
#include "features/workbench/operations/tasks/WorkbenchTaskSupervisor.h"

namespace mz {

namespace {

using Deps = std::shared_ptr<const WorkbenchV2AssetRepository::Dependencies>;

// The two labels go into debug lines alone; the text below them can reach the user, as it is
// handed to taskFailed beside the task's own message.
const QString kSingleGenerationLabel = QStringLiteral("asset image generation");
const QString kBatchGenerationLabel = QStringLiteral("batch main image generation");
const QString kImageTaskFailed = QStringLiteral("图片生成失败，请稍后重试");

// Cuts the text up to and including its first dot, so "Status.failed" becomes "failed". Without a
// dot indexOf gives -1, mid starts at 0 and the whole text is returned.
QString assetRepositoryStatusName(SupervisedTaskStatus status) {
    const QString text = toString(status);
    return text.mid(text.indexOf(QLatin1Char('.')) + 1);
}

// Looks up the task id stored for a batch target. An absent store, an empty user id, an absent
// map, an unknown target and a value that is not an integer all come back as nullopt, which
// callers read as "no batch remembered".
std::optional<qint64> assetRepositoryKeptBatch(const Deps& deps, const QString& target) {
    if (!deps->keptBatches || deps->userId.isEmpty())
        return std::nullopt;
    // The map is stored per user, so one account's batches do not block another account on the
    // same device.
    const std::optional<Json> kept =
        deps->keptBatches->readJsonMap(WorkbenchV2AssetRepository::keptBatchesKey(deps->userId));
    const std::string key = target.toStdString();
    // The order matters: the key must be known to exist before the const map is indexed, and the
    // value must be an integer before it is converted to qint64 below.
    if (!kept || !kept->contains(key) || !(*kept)[key].is_number_integer())
        return std::nullopt;
    return (*kept)[key].get<qint64>();
}

// Keeps `taskId` as the target's batch, or lets the target's batch go when it is still that task.
void assetRepositoryKeepBatch(const Deps& deps, const QString& target, qint64 taskId, bool keep) {
    // Without a store or a user there is nowhere to keep the entry; the call then does nothing,
    // and a batch is known through followedBatches alone.
    const std::shared_ptr<KeyValueStore>& store = deps->keptBatches;
    if (!store || deps->userId.isEmpty())
        return;
    const QString storeKey = WorkbenchV2AssetRepository::keptBatchesKey(deps->userId);
    // The whole map is read, one entry changed and the whole map written back, so the user's other
    // targets survive. A map that is absent starts as an empty object.
    Json kept = store->readJsonMap(storeKey).value_or(Json::object());
    const std::string key = target.toStdString();
    // Keeping overwrites whatever task the target had before; the newest handed-over batch is the
    // one that counts.
    if (keep) {
        kept[key] = taskId;
    } else {
        // Letting go needs the same task id. If task 41 ends after task 57 was kept for the
        // target, the comparison fails and 57 stays remembered.
        if (!kept.contains(key) || kept[key] != Json(taskId))
            return;
        kept.erase(key);
    }
    // Not awaited: a lost write only means one more question to the service, or a batch not recognised after a
    // crash.
    if (kept.empty())
        store->remove(storeKey);
    else
        store->writeJson(storeKey, std::move(kept));
}

// Waits for an image task of the copy. A task that failed says so in its own words; one whose end could not be
// read (its polls ran out, a reply could not be read) is still running as far as anyone knows: the card stays
// generating and recovery follows the task on, so that its image lands without a second press. A kind's batch
// (`batchTarget` not empty) handed over is remembered until that following shows the task's end or stops.
QCoro::Task<> assetRepositoryObserve(Deps deps, TaskCancellationToken cancellation, qint64 projectId,
                                     qint64 scriptCopyId, qint64 taskId, QString label, QString batchTarget) {
    // The owner ties the observation to this project and copy rather than to a single asset.
    const WorkbenchTaskOwner owner = WorkbenchTaskOwner::copy(projectId, scriptCopyId);
    auto observing =
        deps->observer->observeTask(cancellation, owner, taskId, WorkbenchRecoverableTaskType::assetImageGeneration);
    // After the try below, either outcome holds a value or outlived holds the failure that said
    // the task is still running. Both cases without an ended task continue to the handoff further
    // down.
    std::optional<TaskObservationOutcome> outcome;
    std::exception_ptr outlived;
    try {
        outcome = co_await std::move(observing);
    } catch (const AppFailure& failure) {
        // Other failures leave here at once: they are not handed to recovery, and no batch is
        // remembered for them.
        if (!PaidSubmission::isStillRunning(failure))
            throw;
        outlived = std::current_exception();
    }
    // A task is present when the observation saw one to its end. Success is the single quiet exit
    // of this coroutine, so a caller that gets past its await may treat the image as made.
    if (const SupervisedTask* task = outcome ? outcome->task() : nullptr) {
        if (task->status == SupervisedTaskStatus::success)
            co_return;
        diagnostics::debugLine(QStringLiteral("Mobile workbench ") + label +
                               QStringLiteral(" did not finish successfully: ") +
                               assetRepositoryStatusName(task->status));
        // Reached for an ended task whose status is not success. The throw comes before the
        // handoff, since there is nothing left to follow.
        throw PaidSubmission::taskFailed(task->message, kImageTaskFailed);
    }
    // From here the task counts as unfinished. Recovery is optional; without it the caller still
    // gets the failure at the end, but neither map records the batch.
    if (deps->handToRecovery) {
        std::function<void()> ended;
        // Single slot generations pass an empty target and so hand over without a callback; only a
        // kind's batch has something to remember.
        if (!batchTarget.isEmpty()) {
            // Remembered before the handoff: a following that ends at once has already let it go again.
            deps->followedBatches->insert(batchTarget, taskId);
            // The stored copy covers a restart of the app, when the in-memory map starts empty.
            assetRepositoryKeepBatch(deps, batchTarget, taskId, true);
            // A weak pointer keeps the callback from holding the map alive. If the repository's
            // dependencies are gone when the following ends, lock() gives null and the callback
            // does nothing.
            const std::weak_ptr<QHash<QString, qint64>> followed = deps->followedBatches;
            // The kept copy stays: a following also ends when the app quits, and the next press asks the service.
            ended = [followed, batchTarget, taskId] {
                const std::shared_ptr<QHash<QString, qint64>> batches = followed.lock();
                // The entry goes only if it still names this task. A later batch for the same
                // target has replaced the value, and the end of the older one must not erase it;
                // value() gives 0 for a target that is absent.
                if (batches && batches->value(batchTarget) == taskId)
                    batches->remove(batchTarget);
            };
        }
        // Copied because `ended` is moved into the call below, and the callback is still needed
        // here if the handoff is turned down.
        const std::function<void()> forget = ended;
        // When the handoff returns false nobody will report the end, so the in-memory entry is
        // taken back at once; otherwise it would block this kind for as long as the map lives. The
        // stored entry remains, and assetRepositoryBatchRunning can settle it by asking the
        // service.
        if (!deps->handToRecovery(taskId, projectId, scriptCopyId, std::move(ended)) && forget)
            forget();
    }
    // The original failure is passed on with its own details. The generic one below serves the
    // case where observing returned normally but without an ended task.
    if (outlived)
        std::rethrow_exception(outlived);
    throw PaidSubmission::stillRunning();
}

// The task the service accepted for one slot generation of the asset (the same key and token every time).
QCoro::Task<qint64> assetRepositorySendSlot(Deps deps, AssetCopyIdentity identity, QString slotType, qint64 expected,
                                            PricingOperationAuthorization authorization) {
    // Two versions go along: the script version the tracker expects and the version of the asset
    // itself. The quote token and the idempotency key come from the authorization in use for this
    // attempt.
    auto sending = deps->api->generateSlotImage(identity.projectId, identity.scriptCopyId, identity.assetId, slotType,
                                                expected, identity.assetVersion, authorization.pointQuoteToken,
                                                authorization.idempotencyKey);
    try {
        const SlotGenerationTicket ticket = co_await std::move(sending);
        // The ticket is reduced to its task id, which is what the observation needs next.
        co_return ticket.taskId;
    } catch (const WorkbenchBusinessFailure& refusal) {
        // The slot's image is being generated already (from another device, say): nothing was bought, and the
        // image is on its way, so it is not a failure.
        if (refusal.code() != QLatin1String("asset_generation_running"))
            throw;
        throw PaidSubmission::stillRunning();
    }
}

// Wraps the request of one slot in a PaidSubmission, so that the purchase is tied to a target and
// not just to a single network call.
QCoro::Task<qint64> assetRepositorySubmitSlot(Deps deps, AssetCopyIdentity identity, QString slotType, qint64 expected,
                                              PricingOperationAuthorization authorization) {
    PaidTarget target;
    // Names what is bought, for example "asset-slot:7:31:205:main" for project 7, copy 31, asset
    // 205. Versions are left out on purpose of identity: a new press after the copy changed still
    // addresses the same target.
    target.key = QStringLiteral("asset-slot:%1:%2:%3:%4")
                     .arg(identity.projectId)
                     .arg(identity.scriptCopyId)
                     .arg(identity.assetId)
                     .arg(slotType);
    target.projectId = identity.projectId;
    target.scriptCopyId = identity.scriptCopyId;
    target.type = WorkbenchRecoverableTaskType::assetImageGeneration;
    // The attempt uses the authorization that submit passes in, not the one given to this
    // coroutine, so the choice of quote and key stays with PaidSubmission. The expected version is
    // captured and stays fixed for the attempt.
    PaidSubmission::Attempt attempt = [deps, identity, slotType, expected](PricingOperationAuthorization used) {
        return assetRepositorySendSlot(deps, identity, slotType, expected, std::move(used));
    };
    auto submitting = PaidSubmission::submit(deps->paid, target, std::move(authorization), std::move(attempt));
    co_return co_await std::move(submitting);
}

// Waits for a paid write on the copy's queue. A write that failed (or was refused) held the queue: the copy's real
// version, read back here (errors ignored), resumes it, so that the next write is sent instead of waiting behind the
// failed one for good. The write's failure is passed on.
QCoro::Task<> assetRepositoryAwaitWrite(Deps deps, std::shared_ptr<ScriptCopyVersionTracker> tracker,
                                        SharedFuture<qint64> written, qint64 projectId, qint64 scriptCopyId) {
    // The failure is stored because C++ does not allow co_await inside a catch handler, and the
    // read back below has to be awaited.
    std::exception_ptr failure;
    try {
        // The version in the future is not needed here; awaiting it serves to learn whether the
        // write succeeded.
        co_await written;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    // A failing read back must not replace the write's own failure, which is the one the caller
    // has to act on.
    try {
        auto loading = deps->api->fetchCopyDetail(projectId, scriptCopyId);
        const WorkbenchV2ScriptCopyDetail detail = co_await std::move(loading);
        // A version is recorded only from the copy the tracker belongs to; the version of another
        // copy would make later writes expect a number that has nothing to do with this one.
        if (detail.scriptCopy.scriptCopyId == scriptCopyId)
            tracker->recordServerVersion(detail.scriptCopy.scriptVersion);
    } catch (...) {
    }
    // Reached whether or not the version could be read, so a failed write cannot look like a
    // success.
    std::rethrow_exception(failure);
}

// The script asset of that id among the detail's people, then scenes, then props.
const WorkbenchV2ScriptAsset& assetRepositoryFind(const WorkbenchV2ScriptCopyDetail& detail, qint64 assetId) {
    // The first match wins in the order of the lists. The result is a reference into `detail`, so
    // the caller must keep the detail alive while using it.
    for (const auto* list : {&detail.scriptData.people, &detail.scriptData.scenes, &detail.scriptData.props}) {
        for (const WorkbenchV2ScriptAsset& asset : *list)
            if (asset.assetId == assetId)
                return asset;
    }
    // Throwing instead of returning null lets callers use the reference without a check; an asset
    // removed in the meantime ends up here.
    throw InvalidResponseFailure(QStringLiteral("V2 图片任务完成后素材不再存在"));
}

// The asset as the current detail lists it now; the detail must be of the asset's copy.
QCoro::Task<std::pair<WorkbenchV2Asset, qint64>>
assetRepositoryReread(Deps deps, WorkbenchV2Asset asset, AssetCopyIdentity identity, QString otherCopyMessage) {
    // The detail is asked for by project, so it shows the copy that is current now, which may have
    // changed since the write began. That is why the copy id is compared before anything is taken
    // from it.
    auto loading = deps->currentDetail(identity.projectId);
    const WorkbenchV2ScriptCopyDetail detail = co_await std::move(loading);
    if (detail.scriptCopy.scriptCopyId != identity.scriptCopyId)
        throw InvalidResponseFailure(otherCopyMessage);
    // `found` points into `detail`, which lives in this coroutine until the new asset has been
    // built from it. The kind is carried over from the old asset; the script version is returned
    // beside it for the tracker.
    const WorkbenchV2ScriptAsset& found = assetRepositoryFind(detail, identity.assetId);
    co_return std::make_pair(fromScriptAsset(found, asset.kind, detail.scriptCopy), detail.scriptCopy.scriptVersion);
}

// Builds the image state from two reads made one after the other, the slots and the main image
// history. It is both the public load and the refresh after upload, grid generation, restore and
// cover choice.
QCoro::Task<AssetImageState> assetRepositoryLoadState(Deps deps, WorkbenchV2Asset asset, qint64 projectId) {
    const AssetCopyIdentity identity = requireAssetCopyIdentity(projectId, asset);
    auto readingSlots = deps->api->fetchImageSlots(projectId, identity.scriptCopyId, identity.assetId);
    const AssetImageSlots slotList = co_await std::move(readingSlots);
    auto readingHistory = deps->api->fetchMainImageHistory(projectId, identity.scriptCopyId, identity.assetId);
    const MainImageHistory history = co_await std::move(readingHistory);
    // Both replies must name the requested asset before they are merged; one wrong reply would mix
    // the pictures of two assets in a single state.
    if (slotList.assetId != identity.assetId || history.assetId != identity.assetId)
        throw InvalidResponseFailure(QStringLiteral("V2 素材图位返回了其他素材的身份"));
    co_return fromSlotsAndHistory(asset, slotList, history);
}

// Lists a given copy, so the reply is checked against the id asked for.
QCoro::Task<ScriptCopyAssetGroups> assetRepositoryListCopy(Deps deps, qint64 projectId, qint64 scriptCopyId) {
    auto loading = deps->api->fetchCopyDetail(projectId, scriptCopyId);
    const WorkbenchV2ScriptCopyDetail detail = co_await std::move(loading);
    if (detail.scriptCopy.scriptCopyId != scriptCopyId)
        throw InvalidResponseFailure(QStringLiteral("V2 素材列表返回了其他剧本副本"));
    co_return groupCopyDetailAssets(detail);
}

// Takes whichever copy is current for the project. No id was asked for, so there is none to
// compare.
QCoro::Task<ScriptCopyAssetGroups> assetRepositoryListCurrent(Deps deps, qint64 projectId) {
    auto loading = deps->currentDetail(projectId);
    const WorkbenchV2ScriptCopyDetail detail = co_await std::move(loading);
    co_return groupCopyDetailAssets(detail);
}

// The part of an upload that runs on the copy's queue. It returns the script version for the
// tracker, while the changed asset leaves through `converted`, because the queue carries nothing
// but a number.
QCoro::Task<qint64> assetRepositoryUploadWrite(Deps deps, WorkbenchV2Asset asset, AssetCopyIdentity identity,
                                               QString slotType, QByteArray bytes, QString fileName,
                                               std::shared_ptr<WorkbenchV2Asset> converted, qint64 expected) {
    // The mutation id is made inside the write, so it belongs to this run of it and not to the
    // press that queued it.
    auto uploading =
        deps->api->uploadSlotImage(identity.projectId, identity.scriptCopyId, identity.assetId, slotType, expected,
                                   identity.assetVersion, deps->newMutationId(), std::move(bytes), fileName);
    const AssetVideoReferenceSelection reply = co_await std::move(uploading);
    if (reply.assetId != identity.assetId)
        throw InvalidResponseFailure(QStringLiteral("V2 素材图片上传返回了其他素材的身份"));
    // The upload reply is used for its asset id alone. The asset and the script version after the
    // change come from a fresh detail.
    auto rereading =
        assetRepositoryReread(deps, asset, identity, QStringLiteral("V2 素材图片上传后返回了其他剧本副本"));
    const auto [fresh, version] = co_await std::move(rereading);
    *converted = fresh;
    // Returning the version just read lets the next queued write expect the number the service now
    // holds.
    co_return version;
}

// Queues the upload, waits for it, then loads the image state of the asset the write produced and
// returns the asset from that state.
QCoro::Task<WorkbenchV2Asset> assetRepositoryUpload(Deps deps, WorkbenchV2Asset asset, QByteArray bytes,
                                                    QString fileName, int grid, qint64 projectId) {
    const AssetCopyIdentity identity = requireAssetCopyIdentity(projectId, asset);
    const QString slotType = slotTypeForGrid(asset.kind, grid);
    const auto tracker = deps->versions->trackerFor(identity.scriptVersion, projectId, identity.scriptCopyId);
    auto converted = std::make_shared<WorkbenchV2Asset>();
    // The lambda is not a coroutine itself. It passes its captures by value to one, whose frame
    // keeps copies, so the function object may be destroyed while the upload is still suspended.
    ScriptCopyVersionWriteFn write = [deps, asset, identity, slotType, bytes, fileName, converted](qint64 expected) {
        return assetRepositoryUploadWrite(deps, asset, identity, slotType, bytes, fileName, converted, expected);
    };
    const SharedFuture<qint64> written = tracker->enqueue(std::move(write), true, false);
    // A failed write throws here, before `converted` is read; past this line the write has filled
    // it.
    co_await written;
    auto loading = assetRepositoryLoadState(deps, *converted, projectId);
    const AssetImageState state = co_await std::move(loading);
    co_return state.asset;
}

// The queued part of a main image generation: buy, wait for the task, read the slots. The write
// ends with the task, not with the purchase, so the queue entry stays open while the image is
// being made.
QCoro::Task<qint64> assetRepositoryMainWrite(Deps deps, AssetCopyIdentity identity,
                                             PricingOperationAuthorization authorization,
                                             TaskCancellationToken cancellation,
                                             std::shared_ptr<AssetImageSlots> generatedSlots, qint64 expected) {
    auto submitting = assetRepositorySubmitSlot(deps, identity, QStringLiteral("main"), expected, authorization);
    const qint64 taskId = co_await std::move(submitting);
    auto observing = assetRepositoryObserve(deps, cancellation, identity.projectId, identity.scriptCopyId, taskId,
                                            kSingleGenerationLabel, QString());
    // Returns only on success; a failed or still running task throws and skips the read and the
    // notice below.
    co_await std::move(observing);
    // The image is paid for and made: a read of it that fails leaves the asset marked as updated, and the
    // change notice makes the next load read it.
    try {
        // From here on failures are caught rather than passed on, unlike those of the submission
        // and the observation above.
        auto reading = deps->api->fetchImageSlots(identity.projectId, identity.scriptCopyId, identity.assetId);
        *generatedSlots = co_await std::move(reading);
        // Checked after the assignment, so a wrong reply already sits in the shared object; the
        // handler below clears it.
        if (generatedSlots->assetId != identity.assetId)
            throw InvalidResponseFailure(QStringLiteral("V2 图片任务完成后返回了其他素材的图位"));
    } catch (...) {
        diagnostics::debugLine(QStringLiteral("Mobile workbench asset image read after success failed"));
        *generatedSlots = AssetImageSlots();
        // The id 0 is the signal to assetRepositoryGenerateMain, which compares it with the
        // asset's id to tell "made but not read" from "made and read".
        generatedSlots->assetId = 0;
    }
    // Sent after a good read as well as after a failed one. The notifier is optional.
    if (deps->changes)
        deps->changes->notifyChanged(identity.projectId, identity.scriptCopyId);
    // The version the tracker handed this write: the asset's own may be older by now (a write of another asset
    // ran in between), and a paid, finished generation must not fail as "older version".
    co_return expected;
}

QCoro::Task<WorkbenchV2Asset> assetRepositoryGenerateMain(Deps deps, WorkbenchV2Asset asset,
                                                          TaskCancellationToken cancellation,
                                                          PricingOperationAuthorization authorization,
                                                          qint64 projectId) {
    // The identity is taken once, from the asset as the caller passed it, and used for the
    // purchase, the observation and the read alike.
    const AssetCopyIdentity identity = requireAssetCopyIdentity(projectId, asset);
    const auto tracker = deps->versions->trackerFor(identity.scriptVersion, projectId, identity.scriptCopyId);
    auto generatedSlots = std::make_shared<AssetImageSlots>();
    ScriptCopyVersionWriteFn write = [deps, identity, authorization, cancellation, generatedSlots](qint64 expected) {
        return assetRepositoryMainWrite(deps, identity, authorization, cancellation, generatedSlots, expected);
    };
    const SharedFuture<qint64> written = tracker->enqueue(std::move(write), true);
    // Waiting goes through assetRepositoryAwaitWrite, so that a refused or failed purchase
    // refreshes the tracker's version before its failure reaches the caller.
    auto writing = assetRepositoryAwaitWrite(deps, tracker, written, projectId, identity.scriptCopyId);
    co_await std::move(writing);
    // The slots could not be read, though the generation succeeded. The caller's asset is returned
    // with its status moved on, still carrying its earlier image data until a later load.
    if (generatedSlots->assetId != identity.assetId) {
        WorkbenchV2Asset updated = asset;
        updated.generationStatus = QStringLiteral("generated");
        updated.isPending = false;
        co_return updated;
    }
    co_return applyGeneratedSlots(asset, *generatedSlots);
}

// The queued part of a grid cell's generation. Whichever way the read back goes, `converted` is
// filled before it returns, so the caller can use it without a marker.
QCoro::Task<qint64> assetRepositoryGridWrite(Deps deps, WorkbenchV2Asset asset, AssetCopyIdentity identity,
                                             QString slotType, PricingOperationAuthorization authorization,
                                             TaskCancellationToken cancellation,
                                             std::shared_ptr<WorkbenchV2Asset> converted, qint64 expected) {
    auto submitting = assetRepositorySubmitSlot(deps, identity, slotType, expected, authorization);
    const qint64 taskId = co_await std::move(submitting);
    auto observing = assetRepositoryObserve(deps, cancellation, identity.projectId, identity.scriptCopyId, taskId,
                                            kSingleGenerationLabel, QString());
    // As with the main image, getting past this line means the task ended in success.
    co_await std::move(observing);
    // The cell is paid for and made: a read of it that fails keeps the success, marks the asset as updated and
    // lets the change notice make the next load read it.
    try {
        auto rereading =
            assetRepositoryReread(deps, asset, identity, QStringLiteral("V2 图片任务完成后返回了其他剧本副本"));
        const auto [fresh, version] = co_await std::move(rereading);
        *converted = fresh;
        // Leaves with the version just read. The lines after the handler therefore run only when
        // the reread failed, and the change notice there belongs to that case.
        co_return version;
    } catch (...) {
        diagnostics::debugLine(QStringLiteral("Mobile workbench grid image read after success failed"));
    }
    // Starts from the asset as it was before the write and changes just the status fields, since
    // no newer data could be read.
    WorkbenchV2Asset updated = asset;
    updated.generationStatus = QStringLiteral("generated");
    updated.isPending = false;
    *converted = updated;
    if (deps->changes)
        deps->changes->notifyChanged(identity.projectId, identity.scriptCopyId);
    // No newer version is known on this path, so the tracker gets back the number it handed out.
    co_return expected;
}

QCoro::Task<AssetImageState> assetRepositoryRegenerateGrid(Deps deps, WorkbenchV2Asset asset,
                                                           TaskCancellationToken cancellation,
                                                           PricingOperationAuthorization authorization, int grid,
                                                           qint64 projectId) {
    // The state is loaded before the purchase for two reasons: identity and versions come from its
    // asset, and its cells are the fallback if the reload at the end fails. A failure here costs
    // nothing, as no request to generate has been sent.
    auto loading = assetRepositoryLoadState(deps, asset, projectId);
    const AssetImageState state = co_await std::move(loading);
    const AssetCopyIdentity identity = requireAssetCopyIdentity(projectId, state.asset);
    const QString slotType = slotTypeForGrid(state.asset.kind, grid);
    const auto tracker = deps->versions->trackerFor(identity.scriptVersion, projectId, identity.scriptCopyId);
    auto converted = std::make_shared<WorkbenchV2Asset>();
    const WorkbenchV2Asset current = state.asset;
    // Captures `current`, the asset of the loaded state, not the one the caller passed in.
    ScriptCopyVersionWriteFn write = [deps, current, identity, slotType, authorization, cancellation,
                                      converted](qint64 expected) {
        return assetRepositoryGridWrite(deps, current, identity, slotType, authorization, cancellation, converted,
                                        expected);
    };
    const SharedFuture<qint64> written = tracker->enqueue(std::move(write), true);
    auto writing = assetRepositoryAwaitWrite(deps, tracker, written, projectId, identity.scriptCopyId);
    co_await std::move(writing);
    // The cell is already paid for, so a failed reload must not turn into a failed generation; the
    // handler logs and falls through to the return below.
    try {
        auto reloading = assetRepositoryLoadState(deps, *converted, projectId);
        co_return co_await std::move(reloading);
    } catch (...) {
        diagnostics::debugLine(QStringLiteral("Mobile workbench grid state read after success failed"));
    }
    // The cells as they were; the next load of the copy shows the new one.
    co_return state.withAsset(*converted);
}

// The queued part of a restore: sends the history image's id with the expected version, checks the
// reply's asset, then rereads the asset and the script version from the current detail.
QCoro::Task<qint64> assetRepositoryRestoreWrite(Deps deps, WorkbenchV2Asset asset, AssetCopyIdentity identity,
                                                qint64 imageId, std::shared_ptr<WorkbenchV2Asset> converted,
                                                qint64 expected) {
    auto restoring = deps->api->restoreMainImage(identity.projectId, identity.scriptCopyId, identity.assetId, imageId,
                                                 expected, deps->newMutationId());
    const AssetVideoReferenceSelection reply = co_await std::move(restoring);
    if (reply.assetId != identity.assetId)
        throw InvalidResponseFailure(QStringLiteral("V2 主图恢复返回了其他素材的身份"));
    // The reply confirms which asset was changed; the version returned to the tracker comes from
    // this reread.
    auto rereading = assetRepositoryReread(deps, asset, identity, QStringLiteral("V2 主图恢复后返回了其他剧本副本"));
    const auto [fresh, version] = co_await std::move(rereading);
    *converted = fresh;
    co_return version;
}

// Loads the state to get a current identity, queues the restore and loads the state again, so the
// caller sees slots and history as they are after the change.
QCoro::Task<AssetImageState> assetRepositoryRestore(Deps deps, WorkbenchV2Asset asset, qint64 imageId,
                                                    qint64 projectId) {
    auto loading = assetRepositoryLoadState(deps, asset, projectId);
    const AssetImageState state = co_await std::move(loading);
    const AssetCopyIdentity identity = requireAssetCopyIdentity(projectId, state.asset);
    const auto tracker = deps->versions->trackerFor(identity.scriptVersion, projectId, identity.scriptCopyId);
    auto converted = std::make_shared<WorkbenchV2Asset>();
    const WorkbenchV2Asset current = state.asset;
    ScriptCopyVersionWriteFn write = [deps, current, identity, imageId, converted](qint64 expected) {
        return assetRepositoryRestoreWrite(deps, current, identity, imageId, converted, expected);
    };
    const SharedFuture<qint64> written = tracker->enqueue(std::move(write), true);
    // Throws if the restore or its reread failed, so the reload below runs on a filled
    // `converted`.
    co_await written;
    auto reloading = assetRepositoryLoadState(deps, *converted, projectId);
    co_return co_await std::move(reloading);
}

// Chooses the image in a slot as the asset's video reference. The request carries no script
// version and is sent directly instead of being queued on the tracker.
QCoro::Task<AssetImageState> assetRepositorySelectCover(Deps deps, WorkbenchV2Asset asset, int grid, qint64 projectId) {
    auto loading = assetRepositoryLoadState(deps, asset, projectId);
    const AssetImageState state = co_await std::move(loading);
    const AssetCopyIdentity identity = requireAssetCopyIdentity(projectId, state.asset);
    const QString slotType = slotTypeForGrid(state.asset.kind, grid);
    // Writes already queued for the copy may still replace the image in the slot. Waiting for them
    // first keeps the choice from using an image id that is about to be outdated.
    auto waiting = deps->versions->waitIdle(projectId, identity.scriptCopyId);
    co_await std::move(waiting);
    // Read again on purpose: the state above was loaded before the wait, and its slots may be
    // older than the writes that have finished since.
    auto reading = deps->api->fetchImageSlots(projectId, identity.scriptCopyId, identity.assetId);
    const AssetImageSlots slotList = co_await std::move(reading);
    // The slots of another asset would make its image this asset's cover.
    if (slotList.assetId != identity.assetId)
        throw InvalidResponseFailure(QStringLiteral("V2 素材图位返回了其他素材的身份"));
    std::optional<qint64> imageId;
    for (const AssetImageSlot& slot : slotList.imageSlots) {
        if (slot.slotType == slotType) {
            // The slot may exist without an image, which leaves the optional empty. That case and
            // a missing slot both end in the same refusal below.
            imageId = slot.imageId;
            break;
        }
    }
    if (!imageId)
        throw ValidationFailure(QStringLiteral("当前图位尚无可选图片"));
    auto selecting = deps->api->selectVideoReference(projectId, identity.scriptCopyId, identity.assetId, *imageId,
                                                     deps->newMutationId());
    const AssetVideoReferenceSelection reply = co_await std::move(selecting);
    // The reply has to name both this asset and the very image that was sent; a different image
    // would mean the choice shown is not the one stored.
    if (reply.assetId != identity.assetId || reply.selectedVideoReferenceImageId != imageId)
        throw InvalidResponseFailure(QStringLiteral("V2 视频参考图选择返回了不一致的结果"));
    auto reloading = assetRepositoryLoadState(deps, state.asset, projectId);
    co_return co_await std::move(reloading);
}

// Fetches a slot's picture in three steps: the slot for its image id, a ticket for that image,
// then the bytes for the ticket's token.
QCoro::Task<AssetImageDownload> assetRepositoryDownload(Deps deps, WorkbenchV2Asset asset, int grid, qint64 projectId) {
    const AssetCopyIdentity identity = requireAssetCopyIdentity(projectId, asset);
    const QString slotType = slotTypeForGrid(asset.kind, grid);
    auto reading = deps->api->fetchImageSlots(projectId, identity.scriptCopyId, identity.assetId);
    const AssetImageSlots slotList = co_await std::move(reading);
    if (slotList.assetId != identity.assetId)
        throw InvalidResponseFailure(QStringLiteral("V2 素材图位返回了其他素材的身份"));
    // Points into `slotList`, a local of this coroutine, so it stays valid until the image id has
    // been copied out.
    const AssetImageSlot* slot = nullptr;
    for (const AssetImageSlot& candidate : slotList.imageSlots) {
        if (candidate.slotType == slotType) {
            slot = &candidate;
            break;
        }
    }
    // Tests run from the outside in, so nothing empty is dereferenced. A blank url counts as "no
    // picture yet"; the url is not used for the transfer, which goes through the ticket.
    if (!slot || !slot->imageId || !slot->url || slot->url->trimmed().isEmpty())
        throw ValidationFailure(QStringLiteral("当前图位尚未生成可下载图片"));
    const qint64 imageId = *slot->imageId;
    // Filled when the service refuses for a business reason, and thrown after the try block as a
    // validation failure with text chosen by the business code. The ticket and the bytes are
    // declared here because they are needed after that block.
    std::optional<QString> refusal;
    AssetImageDownloadTicket ticket;
    DownloadedImageBytes bytes;
    try {
        auto requesting = deps->api->requestImageDownload(projectId, identity.scriptCopyId, identity.assetId, imageId);
        ticket = co_await std::move(requesting);
        // Compared before the token is used, so the bytes of a different image are not fetched
        // under this slot's name.
        if (ticket.imageId != imageId)
            throw InvalidResponseFailure(QStringLiteral("图片下载凭证与当前图位不一致"));
        auto downloading = deps->api->downloadImageBytes(ticket.downloadToken);
        bytes = co_await std::move(downloading);
    } catch (const WorkbenchV2BusinessException& business) {
        refusal = assetDownloadFailureText(business.businessCode());
    }
    if (refusal)
        throw ValidationFailure(*refusal);
    // The file name comes from the ticket, the content type from the transfer itself.
    co_return AssetImageDownload{bytes.bytes, ticket.fileName, bytes.contentType};
}

// The queued part of a creation. The reply itself carries the new script version, so unlike an
// upload or a restore it needs no reread of the detail.
QCoro::Task<qint64> assetRepositoryCreateWrite(Deps deps, qint64 projectId, qint64 scriptCopyId, QString kind,
                                               QString name, QString description,
                                               std::shared_ptr<AssetMutationResult> reply, qint64 expected) {
    auto creating =
        deps->api->createAsset(projectId, scriptCopyId, kind, name, description, expected, deps->newMutationId());
    *reply = co_await std::move(creating);
    co_return reply->scriptVersion;
}

QCoro::Task<WorkbenchV2Asset> assetRepositoryCreate(Deps deps, QString description, WorkbenchAssetKind kind,
                                                    QString name, qint64 projectId,
                                                    std::optional<QString> referenceImageUrl) {
    // Refused before the first request, so nothing is created. A blank url passes as if none had
    // been given.
    if (referenceImageUrl && !referenceImageUrl->trimmed().isEmpty())
        throw UnavailableFailure(QStringLiteral("后端接口尚未提供：新建素材时不支持预上传参考图"));
    // The new asset goes to the copy that is current now; its id and version come from the same
    // detail, so they belong together.
    auto loading = deps->currentDetail(projectId);
    const WorkbenchV2ScriptCopyDetail detail = co_await std::move(loading);
    const qint64 scriptCopyId = detail.scriptCopy.scriptCopyId;
    const auto tracker = deps->versions->trackerFor(detail.scriptCopy.scriptVersion, projectId, scriptCopyId);
    // The trimmed texts are both sent and put into the returned asset, which keeps the two the
    // same.
    const QString trimmedName = name.trimmed();
    const QString trimmedDescription = description.trimmed();
    const QString kindText = assetKindWireText(kind);
    auto reply = std::make_shared<AssetMutationResult>();
    ScriptCopyVersionWriteFn write = [deps, projectId, scriptCopyId, kindText, trimmedName, trimmedDescription,
                                      reply](qint64 expected) {
        return assetRepositoryCreateWrite(deps, projectId, scriptCopyId, kindText, trimmedName, trimmedDescription,
                                          reply, expected);
    };
    const SharedFuture<qint64> written = tracker->enqueue(std::move(write));
    // Once this returns, `reply` has been filled by the write; if the write failed, the await
    // throws and the reply is not looked at.
    co_await written;
    // Both values are needed to address the asset in later calls, so a reply without either is not
    // turned into an asset.
    if (!reply->assetId || !reply->assetVersion)
        throw InvalidResponseFailure(QStringLiteral("script copy asset creation returned invalid object field asset"));
    // Built from the arguments and the reply without another read. The id becomes decimal text,
    // 205 turning into "205"; fields not set here keep their defaults.
    WorkbenchV2Asset created;
    created.id = QString::number(*reply->assetId);
    created.kind = kind;
    created.name = trimmedName;
    created.description = trimmedDescription;
    created.scriptCopyId = scriptCopyId;
    created.scriptVersion = reply->scriptVersion;
    created.assetVersion = reply->assetVersion;
    co_return created;
}

// The paid target of a kind's batch on a copy (`kind`: its wire text).
QString assetRepositoryBatchTarget(qint64 projectId, qint64 scriptCopyId, const QString& kind) {
    // Gives "asset-kind:7:31:" followed by the kind's text for project 7 and copy 31. The same
    // string is the paid target's key, the key in followedBatches and the key in the stored map,
    // so a change here must reach all three, and entries already stored would no longer be found.
    return QStringLiteral("asset-kind:%1:%2:%3").arg(projectId).arg(scriptCopyId).arg(kind);
}

// One request covers the whole kind. The parent task id in the reply stands for the batch, and
// that single task is what is observed and remembered.
QCoro::Task<qint64> assetRepositorySendBatch(Deps deps, qint64 projectId, qint64 scriptCopyId, QString kind,
                                             qint64 expected, PricingOperationAuthorization authorization) {
    auto sending = deps->api->generateKindMainImages(projectId, scriptCopyId, kind, expected,
                                                     authorization.pointQuoteToken, authorization.idempotencyKey);
    const BatchMainImageGenerationReply reply = co_await std::move(sending);
    co_return reply.parentTaskId;
}

// The queued part of a batch: buy, observe the parent task, give notice, read the copy. The result
// goes into `kept`, whose copy id tells the caller whether that read succeeded.
QCoro::Task<qint64> assetRepositoryBatchWrite(Deps deps, qint64 projectId, qint64 scriptCopyId, QString kind,
                                              PricingOperationAuthorization authorization,
                                              TaskCancellationToken cancellation,
                                              std::shared_ptr<WorkbenchV2ScriptCopyDetail> kept, qint64 expected) {
    PaidTarget target;
    target.key = assetRepositoryBatchTarget(projectId, scriptCopyId, kind);
    target.projectId = projectId;
    target.scriptCopyId = scriptCopyId;
    target.type = WorkbenchRecoverableTaskType::assetImageGeneration;
    // Like the slot attempt, it takes the authorization from submit and keeps the expected version
    // it was queued with.
    PaidSubmission::Attempt attempt = [deps, projectId, scriptCopyId, kind,
                                       expected](PricingOperationAuthorization used) {
        return assetRepositorySendBatch(deps, projectId, scriptCopyId, kind, expected, std::move(used));
    };
    auto submitting = PaidSubmission::submit(deps->paid, target, std::move(authorization), std::move(attempt));
    const qint64 parentTaskId = co_await std::move(submitting);
    // Passing the target's key makes the observation remember this batch if it has to hand the
    // task to recovery; the single generations pass an empty string here.
    auto observing = assetRepositoryObserve(deps, cancellation, projectId, scriptCopyId, parentTaskId,
                                            kBatchGenerationLabel, target.key);
    co_await std::move(observing);
    // Sent before the read, so it goes out whether or not the read below succeeds.
    if (deps->changes)
        deps->changes->notifyChanged(projectId, scriptCopyId);
    // The images are paid for and made: a read of the copy that fails keeps the success (the change notice above
    // makes the next load read them).
    bool read = false;
    try {
        auto loading = deps->api->fetchCopyDetail(projectId, scriptCopyId);
        *kept = co_await std::move(loading);
        // A reply for another copy counts as not read, the same as a request that threw.
        read = kept->scriptCopy.scriptCopyId == scriptCopyId;
    } catch (...) {
    }
    if (!read) {
        // The write itself succeeded: its version stays the one it was handed (a later write that finds it old is
        // handled by the tracker), and the caller tells the result as not read yet.
        diagnostics::debugLine(QStringLiteral("Mobile workbench batch image read after success failed"));
        *kept = WorkbenchV2ScriptCopyDetail();
        // `kept` was just reset, because a wrong reply may have filled it. Its default copy id
        // then fails the comparison in assetRepositoryBatch.
        co_return expected;
    }
    co_return kept->scriptCopy.scriptVersion;
}

// Asks in order of cost: the in-memory map, the stored map, then the service. When in doubt the
// answer is true, because a wrong "no" could lead to a second charge.
QCoro::Task<bool> assetRepositoryBatchRunning(Deps deps, QString target) {
    if (deps->followedBatches->contains(target))
        co_return true;
    const std::optional<qint64> kept = assetRepositoryKeptBatch(deps, target);
    if (!kept)
        co_return false;
    // Without a way to ask the service, a stored batch is taken as still running.
    if (!deps->taskSnapshot)
        co_return true;
    bool running = true;
    try {
        auto reading = deps->taskSnapshot(*kept);
        const SupervisedTask task = co_await std::move(reading);
        // Any terminal status ends the block, a failed batch as well as a finished one, so the
        // kind can be bought again.
        running = !isTerminal(task.status);
    } catch (const AppFailure& failure) {
        // Only a task the service no longer knows is over; anything else may still be running.
        running = !(failure.is<ServerFailure>() && failure.statusCode() == 404);
    }
    // The id asked about is passed along: if another batch was stored for the target during the
    // await, the comparison in assetRepositoryKeepBatch leaves that newer entry alone.
    if (!running)
        assetRepositoryKeepBatch(deps, target, *kept, false);
    co_return running;
}

QCoro::Task<ScriptCopyAssetGroups> assetRepositoryBatch(Deps deps, TaskCancellationToken cancellation,
                                                        WorkbenchAssetKind kind,
                                                        PricingOperationAuthorization authorization, qint64 projectId,
                                                        std::optional<qint64> scriptCopyId,
                                                        std::optional<qint64> scriptVersion) {
    // Zero and negative numbers count as missing. The detail is fetched when at least one of the
    // two is missing, and a usable value from the caller is kept: with copy 31 and version 0, 31
    // stays and just the version is taken from the detail.
    if (!scriptCopyId || *scriptCopyId < 1 || !scriptVersion || *scriptVersion < 1) {
        auto loading = deps->currentDetail(projectId);
        const WorkbenchV2ScriptCopyDetail current = co_await std::move(loading);
        if (!scriptCopyId || *scriptCopyId < 1)
            scriptCopyId = current.scriptCopy.scriptCopyId;
        if (!scriptVersion || *scriptVersion < 1)
            scriptVersion = current.scriptCopy.scriptVersion;
    }
    // Copied out of the optional once it is sure to hold a value, so the lambda below captures a
    // plain number.
    const qint64 copyId = *scriptCopyId;
    const QString kindText = assetKindWireText(kind);
    // The batch bought before is still being made: a second one would be charged for the same pictures.
    auto asking = assetRepositoryBatchRunning(deps, assetRepositoryBatchTarget(projectId, copyId, kindText));
    const bool running = co_await std::move(asking);
    // Thrown before anything is queued, so no purchase is attempted and the copy's queue is left
    // as it was.
    if (running)
        throw PaidSubmission::stillRunning();
    const auto tracker = deps->versions->trackerFor(*scriptVersion, projectId, copyId);
    auto kept = std::make_shared<WorkbenchV2ScriptCopyDetail>();
    ScriptCopyVersionWriteFn write = [deps, projectId, copyId, kindText, authorization, cancellation,
                                      kept](qint64 expected) {
        return assetRepositoryBatchWrite(deps, projectId, copyId, kindText, authorization, cancellation, kept,
                                         expected);
    };
    const SharedFuture<qint64> written = tracker->enqueue(std::move(write), true);
    // Covers the purchase, the observation and the read in one wait; a failure in the first two
    // refreshes the tracker's version and is passed on.
    auto writing = assetRepositoryAwaitWrite(deps, tracker, written, projectId, copyId);
    co_await std::move(writing);
    // The batch succeeded, but the copy could not be read, and there are no groups to return. The
    // separate failure lets the caller tell this from a failed generation.
    if (kept->scriptCopy.scriptCopyId != copyId)
        throw PaidSubmission::readPending();
    co_return groupCopyDetailAssets(*kept);
}

// Makes sure that followedBatches is not null, as the coroutines use it unchecked. A map supplied
// by the caller is kept, so its entries stay visible to this repository.
WorkbenchV2AssetRepository::Dependencies assetRepositoryCompleted(WorkbenchV2AssetRepository::Dependencies deps) {
    if (!deps.followedBatches)
        deps.followedBatches = std::make_shared<QHash<QString, qint64>>();
    return deps;
}

} // namespace

// The dependencies become shared and const. Coroutines hold their own reference and can go on
// after the repository is destroyed; the batch map can still be changed, since constness does not
// reach through its shared_ptr.
WorkbenchV2AssetRepository::WorkbenchV2AssetRepository(Dependencies dependencies)
    : m_deps(std::make_shared<const Dependencies>(assetRepositoryCompleted(std::move(dependencies)))) {}

// Answers from the same check that guards the purchase, so a card and the buy button agree.
// Although const, it may drop a stored entry whose task has ended.
QCoro::Task<bool> WorkbenchV2AssetRepository::kindBatchRunning(qint64 projectId, qint64 scriptCopyId,
                                                               WorkbenchAssetKind kind) const {
    return assetRepositoryBatchRunning(m_deps,
                                       assetRepositoryBatchTarget(projectId, scriptCopyId, assetKindWireText(kind)));
}

// For user "u42" this gives "workbench.asset_kind_batches.v1.u42". Reading and writing both go
// through this function; a different prefix would leave batches stored earlier unrecognised.
QString WorkbenchV2AssetRepository::keptBatchesKey(const QString& userId) {
    return QStringLiteral("workbench.asset_kind_batches.v1.") + userId;
}

QCoro::Task<ScriptCopyAssetGroups> WorkbenchV2AssetRepository::fetchAssets(qint64 projectId) const {
    // The action captures the shared dependencies instead of `this`, so it does not depend on the
    // repository's lifetime.
    auto action = [deps = m_deps, projectId]() { return assetRepositoryListCurrent(deps, projectId); };
    return guardRepositoryCallOrThrow(QStringLiteral("WorkbenchV2AssetRepository.fetchAssets"), std::move(action));
}

QCoro::Task<ScriptCopyAssetGroups> WorkbenchV2AssetRepository::fetchAssetsForCopy(qint64 projectId,
                                                                                  qint64 scriptCopyId) const {
    // Captures by value for the same reason as in fetchAssets; the difference is that the copy is
    // named by the caller and checked in the reply.
    auto action = [deps = m_deps, projectId, scriptCopyId]() {
        return assetRepositoryListCopy(deps, projectId, scriptCopyId);
    };
    return guardRepositoryCallOrThrow(QStringLiteral("WorkbenchV2AssetRepository.fetchAssetsForCopy"),
                                      std::move(action));
}

// Forwards with `m_deps` passed by value, as the methods below do: the coroutine owns its
// reference and its arguments from the start.
QCoro::Task<AssetImageState> WorkbenchV2AssetRepository::loadImageState(WorkbenchV2Asset asset,
                                                                        qint64 projectId) const {
    return assetRepositoryLoadState(m_deps, std::move(asset), projectId);
}

QCoro::Task<WorkbenchV2Asset> WorkbenchV2AssetRepository::uploadSlotImage(WorkbenchV2Asset asset, QByteArray bytes,
                                                                          QString fileName, int grid,
                                                                          qint64 projectId) const {
    return assetRepositoryUpload(m_deps, std::move(asset), std::move(bytes), std::move(fileName), grid, projectId);
}

QCoro::Task<WorkbenchV2Asset> WorkbenchV2AssetRepository::generateMainImage(WorkbenchV2Asset asset,
                                                                            TaskCancellationToken cancellation,
                                                                            PricingOperationAuthorization authorization,
                                                                            qint64 projectId) const {
    return assetRepositoryGenerateMain(m_deps, std::move(asset), std::move(cancellation), std::move(authorization),
                                       projectId);
}

QCoro::Task<AssetImageState>
WorkbenchV2AssetRepository::regenerateGridImage(WorkbenchV2Asset asset, TaskCancellationToken cancellation,
                                                PricingOperationAuthorization authorization, int grid,
                                                qint64 projectId) const {
    return assetRepositoryRegenerateGrid(m_deps, std::move(asset), std::move(cancellation), std::move(authorization),
                                         grid, projectId);
}

// `imageId` has to come from the asset's main image history; it is sent on unchecked and the
// service decides on it.
QCoro::Task<AssetImageState> WorkbenchV2AssetRepository::restoreMainImage(WorkbenchV2Asset asset, qint64 imageId,
                                                                          qint64 projectId) const {
    return assetRepositoryRestore(m_deps, std::move(asset), imageId, projectId);
}

QCoro::Task<AssetImageState> WorkbenchV2AssetRepository::selectVideoReference(WorkbenchV2Asset asset, int grid,
                                                                              qint64 projectId) const {
    return assetRepositorySelectCover(m_deps, std::move(asset), grid, projectId);
}

QCoro::Task<AssetImageDownload> WorkbenchV2AssetRepository::downloadSlotImage(WorkbenchV2Asset asset, int grid,
                                                                              qint64 projectId) const {
    return assetRepositoryDownload(m_deps, std::move(asset), grid, projectId);
}

QCoro::Task<WorkbenchV2Asset> WorkbenchV2AssetRepository::createAsset(QString description, WorkbenchAssetKind kind,
                                                                      QString name, qint64 projectId,
                                                                      std::optional<QString> referenceImageUrl) const {
    return assetRepositoryCreate(m_deps, std::move(description), kind, std::move(name), projectId,
                                 std::move(referenceImageUrl));
}

// The copy id and version are optional hints; assetRepositoryBatch fills in what is missing from
// the project's current detail.
QCoro::Task<ScriptCopyAssetGroups> WorkbenchV2AssetRepository::generateKindMainImages(
    TaskCancellationToken cancellation, WorkbenchAssetKind kind, PricingOperationAuthorization authorization,
    qint64 projectId, std::optional<qint64> scriptCopyId, std::optional<qint64> scriptVersion) const {
    return assetRepositoryBatch(m_deps, std::move(cancellation), kind, std::move(authorization), projectId,
                                scriptCopyId, scriptVersion);
}

const Provider<std::shared_ptr<WorkbenchV2AssetRepository>> workbenchV2AssetRepositoryProvider{
    "workbenchV2AssetRepositoryProvider", [](Ref& ref) {
        // The supervisor is required because observing a paid task rests on it; stopping here
        // avoids building a repository that could buy an image but not wait for it.
        const auto supervisor = ref.watch(workbenchTaskSupervisorProvider);
        if (!supervisor)
            throw StateError(QStringLiteral("Workbench V2 task supervisor is unavailable."));
        WorkbenchV2AssetRepository::Dependencies deps;
        deps.api = ref.watch(scriptCopiesApiProvider);
        deps.versions = ref.watch(scriptCopyVersionRegistryProvider);
        // Shares the api instance just set, so the current detail and the direct reads go through
        // the same object.
        deps.currentDetail = currentScriptCopyDetailLoader(ref.watch(workbenchV2ProjectApiProvider), deps.api);
        deps.observer = std::make_shared<const WorkbenchTaskObserver>(supervisor, ref.read(timerSourceProvider));
        deps.newMutationId = [] { return generateUuidV4(); };
        deps.changes = ref.watch(assetChangeNotifierProvider);
        deps.paid = ref.watch(paidSubmissionProvider);
        // Without a signed-in user the store stays null and the id empty. The two helpers for
        // stored batches then do nothing, and batches are remembered in memory alone.
        if (const std::optional<QString> userId = ref.watch(workbenchUserIdProvider)) {
            deps.keptBatches = ref.read(keyValueStoreProvider);
            deps.userId = userId->trimmed();
        }
        // The source is created once, when the lambda is built, and shared by later calls for as
        // long as the repository's dependencies live.
        deps.taskSnapshot = [source =
                                 std::make_shared<WorkbenchTaskSnapshotSource>(ref.watch(workbenchAiTasksApiProvider))](
                                qint64 taskId) { return source->fetchSnapshot(taskId); };
        // A plain pointer without ownership: the scope must outlive the calls made through
        // handToRecovery, including those from coroutines still running.
        Scope* scope = &ref.scope();
        deps.handToRecovery = [scope](qint64 taskId, qint64 projectId, qint64 scriptCopyId,
                                      std::function<void()> ended) {
            // The task type is fixed here because this repository hands over image generations and
            // nothing else.
            return handTaskToRecovery(*scope, taskId, projectId, scriptCopyId,
                                      WorkbenchRecoverableTaskType::assetImageGeneration, std::move(ended));
        };
        return std::make_shared<WorkbenchV2AssetRepository>(std::move(deps));
    }};

// Offers the repository from the provider above through the narrower download interface, so a
// consumer that just downloads does not depend on the rest, and no second instance with its own
// batch map comes into being.
const Provider<std::shared_ptr<AssetImageDownloadApi>> assetImageDownloadProvider{
    "assetImageDownloadProvider",
    [](Ref& ref) -> std::shared_ptr<AssetImageDownloadApi> { return ref.watch(workbenchV2AssetRepositoryProvider); }};

} // namespace mz
