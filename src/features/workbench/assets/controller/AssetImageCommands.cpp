// The commands on the images of one asset: the main-image generation and the grid-cell regeneration as priced AI
// tasks, the history restore, the cover choice and the detail load.
#include "AssetWorkspaceState.h"
#include "ScriptCopyWorkspaceInner.h"

#include "features/workbench/assets/model/AssetImageState.h"
#include "features/workbench/core/model/AssetKinds.h"
#include "features/workbench/core/model/WorkbenchV2Assets.h"
#include "features/workbench/core/project/WorkbenchCommandQueueErrors.h"
#include "features/workbench/operations/scheduler/WorkbenchAiTaskRequests.h"
#include "features/workbench/operations/tasks/PaidSubmission.h"

#include <nlohmann/json.hpp>

#include <any>

namespace mz::scriptCopyWorkspace {

namespace {

using AnyResult = WorkbenchCommandResult<std::any>;

// Prop breaks out of the switch instead of returning inside it, so the last line serves both prop
// and a value outside the enum, and every path returns a task.
PricingTask assetImagePricingTask(WorkbenchAssetKind kind) {
    switch (kind) {
    case WorkbenchAssetKind::scene:
        return PricingTask::sceneGeneration;
    case WorkbenchAssetKind::character:
        return PricingTask::characterGeneration;
    case WorkbenchAssetKind::prop:
        break;
    }
    return PricingTask::propGeneration;
}

QString assetImageTypeText(WorkbenchAssetKind kind) {
    switch (kind) {
    case WorkbenchAssetKind::scene:
        return QStringLiteral("scene_gen");
    case WorkbenchAssetKind::character:
        return QStringLiteral("role_gen");
    case WorkbenchAssetKind::prop:
        break;
    }
    return QStringLiteral("prop_gen");
}

// Builds the request that identifies a price. The same object is used to look up the quote, to run
// the task and to refresh the price afterwards, so the three refer to one scope.
PricingOperationRequest assetImagePricing(PricingTask task, const WorkbenchV2Asset& asset, qint64 projectId,
                                          const QString& slotType) {
    PricingOperationRequest::Options options;
    options.type = assetImageTypeText(asset.kind);
    for (const auto& [key, value] : assetImagePricingScope(asset, slotType)) {
        const std::string name = key.toStdString();
        // The payload keeps just two value types. Whatever is not a QString goes through
        // toLongLong, so a scope entry has to be text or a whole number: 2.5 would lose its
        // fraction and a value that cannot be converted would become 0.
        if (value.typeId() == QMetaType::QString)
            options.payload[name] = value.toString().toStdString();
        else
            options.payload[name] = value.toLongLong();
    }
    return PricingOperationRequest(task, projectId, options);
}

TaskPayloadValue assetImagePayload(const WorkbenchV2Asset& asset, std::optional<int> grid) {
    TaskPayloadValue payload = TaskPayloadValue::map();
    payload.insert(TaskPayloadValue(QStringLiteral("name")), TaskPayloadValue(asset.name));
    payload.insert(TaskPayloadValue(QStringLiteral("description")), TaskPayloadValue(asset.description));
    payload.insert(TaskPayloadValue(QStringLiteral("category")), TaskPayloadValue(asset.category));
    payload.insert(TaskPayloadValue(QStringLiteral("prompt_text")), TaskPayloadValue(asset.promptText));
    payload.insert(TaskPayloadValue(QStringLiteral("reference_image_url")), TaskPayloadValue(asset.referenceImageUrl));
    // The key is left out for a main image, so its presence is what tells a cell payload from a
    // main-image payload.
    if (grid)
        payload.insert(TaskPayloadValue(QStringLiteral("grid")), TaskPayloadValue(*grid));
    return payload;
}

// The listed asset with the fields the user may have edited taken from the caller's copy.
WorkbenchV2Asset assetImagePrepared(const WorkbenchV2Asset& latest, const WorkbenchV2Asset& edited) {
    // Starting from the listed copy keeps each field not named below as the list has it, even if
    // the caller's copy is older.
    WorkbenchV2Asset prepared = latest;
    prepared.name = edited.name;
    prepared.description = edited.description;
    prepared.promptText = edited.promptText;
    prepared.category = edited.category;
    prepared.referenceImageUrl = edited.referenceImageUrl;
    prepared.atmosphere = edited.atmosphere;
    prepared.voiceName = edited.voiceName;
    prepared.voiceAvatarUrl = edited.voiceAvatarUrl;
    prepared.voiceId = edited.voiceId;
    // Location comes from neither copy. It is emptied, so the generation request carries no
    // location whatever the list holds.
    prepared.location = QString();
    return prepared;
}

// Takes the row by value and changes only that copy. The mutation carries the whole row, so
// callers pass the one just found in the list, not the prepared copy, which holds the user's
// edits.
WorkbenchMutation assetImageFailedMark(WorkbenchV2Asset listed) {
    listed.generationStatus = QStringLiteral("failed");
    listed.isPending = false;
    return [listed](const WorkbenchState& state) { return upsertAsset(state, listed); };
}

WorkbenchMutation assetImagePendingMark(WorkbenchV2Asset listed) {
    listed.generationStatus = QStringLiteral("generating");
    // The pending flag goes down here too. The running state is carried by the generation status
    // alone, so this mark differs from the failed one only in that text.
    listed.isPending = false;
    return [listed](const WorkbenchState& state) { return upsertAsset(state, listed); };
}

// True when the run's task may still be running on the service (its answer or its end was lost).
bool assetImageStillPending(const std::exception_ptr& error) {
    // An exception_ptr can be inspected only by throwing it again. The pointer must not be null,
    // which the caller ensures by asking only after a failure. Exceptions other than AppFailure
    // count as finished, so their image is marked failed.
    try {
        std::rethrow_exception(error);
    } catch (const AppFailure& failure) {
        return PaidSubmission::isUnsettled(failure) || PaidSubmission::isStillRunning(failure);
    } catch (...) {
    }
    return false;
}

// One run's input. The prepared asset, with the user's edits, is what goes to the service; the
// latest one is the listed row as it stood at the start and serves as the baseline for finding out
// whether the list changed meanwhile. Swapping them would compare the list with edits it may not
// hold.
struct AssetImageGeneration {
    WorkbenchV2Asset prepared;
    WorkbenchV2Asset latest;
    TaskCancellationToken cancellation;
    PricingOperationAuthorization authorization;
    // Set when the asset went from the list (or the state moved on) before its image could land.
    std::shared_ptr<bool> disappeared;
};

QCoro::Task<> assetImageGenerateBody(InnerPtr inner, AssetCommandContextPtr c, AssetImageGeneration run) {
    const std::optional<qint64> projectId = c->projectId();
    if (!projectId)
        co_return;
    // Taken before the wait on the lane. After the wait it is compared with the context again,
    // which is how a result from an earlier content version is recognised.
    const int version = c->contentVersion();
    if (!isAssetUnchanged(inner->state(), run.latest))
        co_return;
    const QString name = run.prepared.name;
    c->publish(noticed(name + QStringLiteral(" 生图中...")));
    const std::shared_ptr<WorkbenchV2AssetRepository> repository = inner->repository();
    const qint64 project = *projectId;
    const WorkbenchV2Asset prepared = run.prepared;
    const TaskCancellationToken cancellation = run.cancellation;
    const PricingOperationAuthorization authorization = run.authorization;
    // The action captures copies and a shared pointer to the repository, so while it waits in the
    // queue it depends on nothing in this coroutine's frame.
    WorkbenchCommandQueue::Action<WorkbenchV2Asset> action = [repository, prepared, cancellation, authorization,
                                                              project](ProjectCommandGuard) {
        return repository->generateMainImage(prepared, cancellation, authorization, project);
    };
    std::optional<WorkbenchV2Asset> generated;
    std::exception_ptr error;
    bool superseded = false;
    try {
        QCoro::Task<WorkbenchV2Asset> queued = inner->onLane<WorkbenchV2Asset>(
            QStringLiteral("generate-asset-images-") + prepared.id, project, std::move(action));
        generated = co_await std::move(queued);
    } catch (const WorkbenchCommandSuperseded&) {
        // Supersession is kept apart from other errors because it ends in a cancelled notice and
        // leaves the row's generation status alone. The exception is stored so that the publishing
        // can happen after the handlers, then it is thrown on.
        superseded = true;
        error = std::current_exception();
    } catch (...) {
        error = std::current_exception();
    }
    // The state is read anew, since the list, the copy and the project may all have changed during
    // the generation. Each decision below uses this one snapshot.
    const WorkbenchState state = inner->state();
    const bool current = c->isCurrentFor(projectId, version);
    if (superseded) {
        // The notice is shown only if the row and the context are still those of the start. The
        // exception is rethrown either way, so the caller learns of the cancellation even when the
        // screen does not.
        if (isAssetUnchanged(state, run.latest) && current)
            c->publish(noticed(name + QStringLiteral(" 生图已取消"), WorkbenchBusy::none));
        std::rethrow_exception(error);
    }
    if (error) {
        // A failure needs only a row that is still listed, not an unchanged one: if the user
        // renamed the asset meanwhile, the mark goes on the renamed row and keeps the new name.
        const std::optional<WorkbenchV2Asset> listed = findListedAsset(state, run.latest);
        if (listed && current) {
            // An image whose task may still run is neither failed nor done: the card keeps generating.
            c->publish(assetImageStillPending(error) ? assetImagePendingMark(*listed) : assetImageFailedMark(*listed));
            c->publish(withBusy(WorkbenchBusy::none));
            std::rethrow_exception(error);
        }
        // Reached when the row is gone or the context is no longer current. A changed row sets the
        // flag and the command ends as stale; an unchanged row in an outdated context only gets
        // its busy state reset. In both cases the error is not passed on.
        if (!isAssetUnchanged(state, run.latest)) {
            *run.disappeared = true;
            co_return;
        }
        inner->resetImageBusyOf(projectId);
        co_return;
    }
    WorkbenchV2Asset landed = *generated;
    landed.isPending = false;
    // Success has three ends. An unchanged row takes the generated asset as it is, a changed but
    // still listed row gets a merge, and anything else counts as disappeared. An unchanged row in
    // an outdated context publishes nothing and only resets busy.
    if (isAssetUnchanged(state, run.latest)) {
        if (!current) {
            inner->resetImageBusyOf(projectId);
            co_return;
        }
        c->publish(upsertStamped(landed));
        c->publish(noticed(name + QStringLiteral(" 生图完成"), WorkbenchBusy::none));
        co_return;
    }
    const std::optional<WorkbenchV2Asset> listed = findListedAsset(state, run.latest);
    if (listed && current) {
        // The row changed during the run, so the generated asset is merged into the current row
        // instead of replacing it.
        WorkbenchV2Asset merged = mergeGeneratedAsset(*listed, landed);
        // The version is taken from the generated asset explicitly, so the stamped upsert spreads
        // the version the service answered with and not the one the row had before.
        merged.scriptVersion = landed.scriptVersion;
        c->publish(upsertStamped(merged));
        c->publish(noticed(name + QStringLiteral(" 生图完成"), WorkbenchBusy::none));
        co_return;
    }
    // If the user has moved to another script copy, the finished asset is handed over with its
    // project, so the paid result is not simply dropped. If the same copy is still open, nothing
    // is remembered. Both cases then report the asset as disappeared.
    if (state.currentScriptCopyId != landed.scriptCopyId && inner->members.rememberGeneratedAsset)
        inner->members.rememberGeneratedAsset(landed, project);
    *run.disappeared = true;
}

// Runs inside the scheduled task once a price has been authorized. It wraps the generation in an
// asset command, turns the disappeared flag into a stale result, and touches the quotes only when
// the command was applied.
QCoro::Task<AnyResult> assetImagePricedBody(InnerPtr inner, WorkbenchV2Asset prepared, WorkbenchV2Asset latest,
                                            PricingOperationRequest pricing, ScheduledCommandRun run) {
    if (!run.authorization)
        co_return AnyResult::failed(WorkbenchCommandReason::validation);
    // Time may have passed between the request and this start, so the row is compared with its
    // baseline before anything is sent to the service.
    if (!isAssetUnchanged(inner->state(), latest))
        co_return AnyResult::stale();
    const WorkbenchOperation operation = run.operation->operation();
    AssetImageGeneration generation{prepared, latest, TaskCancellationToken(run.context.cancellation),
                                    *run.authorization, std::make_shared<bool>(false)};
    // The generation is copied into the lambda and again into the coroutine, but each copy points
    // to the same bool. Keeping the pointer here lets this function read what the body wrote.
    const std::shared_ptr<bool> disappeared = generation.disappeared;
    // The lambda is not a coroutine itself: it calls one that takes its arguments by value, so the
    // frame owns its copies. Written as a coroutine, it would read its captures after a
    // suspension, when the lambda may already be destroyed.
    AssetCommandBody body = [inner, generation](AssetCommandContextPtr c) {
        return assetImageGenerateBody(inner, std::move(c), generation);
    };
    QCoro::Task<WorkbenchCommandResult<>> running = AssetWorkspaceCommands::runBody(operation, std::move(body));
    const WorkbenchCommandResult<> result = co_await std::move(running);
    // Must come before the result is looked at. The body returns normally after setting the flag,
    // so the result alone would not show that the image had nowhere to land.
    if (*disappeared)
        co_return AnyResult::stale();
    if (result.isApplied()) {
        // The asset's quote is dropped first and the price is asked for afterwards, so the refresh
        // does not run while the old quote is still in place.
        if (inner->members.invalidateAssetQuote)
            inner->members.invalidateAssetQuote(prepared, operation.context().projectId);
        if (inner->members.refreshPricing) {
            QCoro::Task<> refreshing = inner->members.refreshPricing(QList<PricingOperationRequest>{pricing});
            co_await std::move(refreshing);
        }
    }
    co_return AnyResult::withoutValue(result);
}

// The leased operation's road: none when the lease lost before an operation began.
QCoro::Task<std::optional<std::pair<WorkbenchOperation, WorkbenchOperationLeaseRef>>>
assetImageLeased(InnerPtr inner, WorkbenchOperationLeaseRef lease) {
    // Without the callback the answer is the same empty value as for a lost lease. The caller
    // finds the reason by asking for the lease's status.
    if (!inner->members.beginLeasedOperation)
        co_return std::nullopt;
    QCoro::Task<std::optional<std::pair<WorkbenchOperation, WorkbenchOperationLeaseRef>>> beginning =
        inner->members.beginLeasedOperation(lease);
    co_return co_await std::move(beginning);
}

void assetImageRelease(const Inner& inner, const WorkbenchOperationLeaseRef& first,
                       const WorkbenchOperationLeaseRef& second) {
    if (!inner.members.releaseLease)
        return;
    inner.members.releaseLease(first);
    // The second lease may be null or the very same one as the first. Leases A and B give two
    // releases, A and A give one, and A with null gives one, so one call never releases a lease
    // twice.
    if (second && second != first)
        inner.members.releaseLease(second);
}

// Translates why no operation began: a stale lease becomes a stale result, a disposed one a
// cancelled result, and any other status an unknown failure. With no status callback the lease
// counts as disposed.
WorkbenchCommandResult<> assetImageLeaseLost(const Inner& inner, const WorkbenchOperationLeaseRef& lease) {
    const WorkbenchCommitStatus status =
        inner.members.leaseStatus ? inner.members.leaseStatus(lease) : WorkbenchCommitStatus::disposed;
    if (status == WorkbenchCommitStatus::stale)
        return WorkbenchCommandResult<>::stale();
    if (status == WorkbenchCommitStatus::disposed)
        return WorkbenchCommandResult<>::cancelled();
    return WorkbenchCommandResult<>::failed(WorkbenchCommandReason::unknown);
}

WorkbenchAiTaskRequestBasis assetImageBasis(const Inner& inner, const WorkbenchOperation& operation,
                                            const WorkbenchV2Asset& asset, const PricingOperationRequest& pricing,
                                            PricingTask task, std::optional<int> grid) {
    WorkbenchAiTaskRequestBasis basis;
    // An operation without a project yields 0 here, the same fallback the callers use when they
    // build the pricing request.
    basis.projectId = operation.context().projectId.value_or(0);
    basis.scriptCopyId = operation.context().scriptCopyId;
    basis.targetId = asset.id;
    basis.payload = assetImagePayload(asset, grid);
    basis.pricingTask = task;
    // The quote is optional. Without the callback the field keeps its default, and the request is
    // still built.
    if (inner.members.quoteFor)
        basis.quote = inner.members.quoteFor(pricing);
    return basis;
}

// Works out what to generate and at what price, then hands the work to the task runner. The body
// it passes does not run here: the runner calls it with the operation and the authorization.
QCoro::Task<WorkbenchCommandResult<>> assetImageGenerateLeased(InnerPtr inner, WorkbenchOperation operation,
                                                               WorkbenchV2Asset asset) {
    // Resolves the caller's copy against the current list and the removed ids. No match means the
    // asset is gone, so the command ends as stale before any task is requested.
    const std::optional<WorkbenchV2Asset> latest = latestCopy(inner->state(), inner->removedAssetIds, asset);
    if (!latest)
        co_return WorkbenchCommandResult<>::stale();
    const WorkbenchV2Asset prepared = assetImagePrepared(*latest, asset);
    const qint64 projectId = operation.context().projectId.value_or(0);
    const PricingTask task = assetImagePricingTask(prepared.kind);
    // The main image is priced under the slot type of grid 1 for its kind, whereas a cell
    // regeneration uses the slot type of its own grid number.
    const PricingOperationRequest pricing =
        assetImagePricing(task, prepared, projectId, slotTypeForGrid(prepared.kind, 1));
    const WorkbenchAiTaskRequestBasis basis = assetImageBasis(*inner, operation, prepared, pricing, task, std::nullopt);
    WorkbenchAiTaskRequest request = workbenchAiTaskRequests::assetImageGeneration(
        basis, prepared.kind, prepared.name, inner->members.contentVersion ? inner->members.contentVersion() : 0);
    // The unedited listed row travels beside the prepared one, because the later checks for a
    // change compare the state with this row.
    const WorkbenchV2Asset listed = *latest;
    ScheduledCommandBody body = [inner, prepared, listed, pricing](ScheduledCommandRun run) {
        return assetImagePricedBody(inner, prepared, listed, pricing, std::move(run));
    };
    // With no runner the command is reported as blocked by saturation, not as failed, and nothing
    // has been submitted at this point.
    if (!inner->members.runAiTask)
        co_return WorkbenchCommandResult<>::blocked(WorkbenchCommandReason::saturated);
    QCoro::Task<AnyResult> running = inner->members.runAiTask(operation, std::move(request), pricing, std::move(body));
    const AnyResult result = co_await std::move(running);
    co_return commandResultToVoid(result);
}

// Regenerates one cell on the lane and publishes the new row. Unlike the main image there is no
// merge: a row that changed during the run makes the body return nothing.
QCoro::Task<std::optional<WorkbenchV2Asset>> assetGridBody(InnerPtr inner, AssetCommandContextPtr c,
                                                           WorkbenchV2Asset latest, int grid,
                                                           TaskCancellationToken cancellation,
                                                           PricingOperationAuthorization authorization) {
    const std::optional<qint64> projectId = c->projectId();
    if (!projectId)
        co_return std::nullopt;
    const int version = c->contentVersion();
    const std::shared_ptr<WorkbenchV2AssetRepository> repository = inner->repository();
    const qint64 project = *projectId;
    WorkbenchCommandQueue::Action<AssetImageState> action = [repository, latest, cancellation, authorization, grid,
                                                             project](ProjectCommandGuard) {
        return repository->regenerateGridImage(latest, cancellation, authorization, grid, project);
    };
    std::optional<AssetImageState> regenerated;
    std::exception_ptr error;
    try {
        // The label holds both the asset and the cell: asset 42 with grid 3 gives
        // "regenerate-scene-grid-42:3", so two cells of one asset are queued under different
        // labels.
        QCoro::Task<AssetImageState> queued = inner->onLane<AssetImageState>(
            QStringLiteral("regenerate-scene-grid-%1:%2").arg(latest.id).arg(grid), project, std::move(action));
        regenerated = co_await std::move(queued);
    } catch (...) {
        error = std::current_exception();
    }
    // This check comes before the error is looked at, so a changed row ends the body without a
    // value and without an exception, whether the service succeeded or not.
    if (!isAssetUnchanged(inner->state(), latest))
        co_return std::nullopt;
    if (error) {
        // An outdated context does not publish; the busy state is then reset through the project
        // id. The exception goes on to the caller in both cases.
        if (!c->isCurrentFor(projectId, version))
            inner->resetImageBusyOf(projectId);
        else
            c->publish(withBusy(WorkbenchBusy::none));
        std::rethrow_exception(error);
    }
    if (!c->isCurrentFor(projectId, version)) {
        inner->resetImageBusyOf(projectId);
        co_return std::nullopt;
    }
    const WorkbenchV2Asset updated = applyTo(*regenerated);
    // The regeneration advanced the copy's version: every listed asset carries it, so a later write of another
    // asset is not refused as stale.
    c->publish(upsertStamped(updated));
    c->publish(noticed(assetKindDisplayWord(updated.kind) + QStringLiteral("已重新生成"), WorkbenchBusy::none));
    co_return updated;
}

QCoro::Task<AnyResult> assetGridPricedBody(InnerPtr inner, WorkbenchV2Asset asset, int grid,
                                           PricingOperationRequest pricing, ScheduledCommandRun run) {
    if (!run.authorization)
        co_return AnyResult::failed(WorkbenchCommandReason::validation);
    // The row is looked up again when the task starts. The main-image path gives up if the row
    // changed since the request, while this one goes on with the fresh row, and only a removed
    // asset makes it stale.
    const std::optional<WorkbenchV2Asset> latest = latestCopy(inner->state(), inner->removedAssetIds, asset);
    if (!latest)
        co_return AnyResult::stale();
    const WorkbenchOperation operation = run.operation->operation();
    const WorkbenchV2Asset listed = *latest;
    const TaskCancellationToken cancellation(run.context.cancellation);
    const PricingOperationAuthorization authorization = *run.authorization;
    AssetValueBody body = [inner, listed, grid, cancellation, authorization](AssetCommandContextPtr c) {
        return assetGridBody(inner, std::move(c), listed, grid, cancellation, authorization);
    };
    QCoro::Task<AssetCommandResult> running = AssetWorkspaceCommands::runAssetCommand(std::move(body), operation);
    const AssetCommandResult result = co_await std::move(running);
    // The price is refreshed only after an applied command; a failed or stale run leaves it as it
    // was.
    if (result.isApplied() && inner->members.refreshPricing) {
        QCoro::Task<> refreshing = inner->members.refreshPricing(QList<PricingOperationRequest>{pricing});
        co_await std::move(refreshing);
    }
    // The status is copied first and the value added by hand, because the runner's result type
    // holds a std::any. The stored type has to be exactly WorkbenchV2Asset, or the cast in
    // assetGridLeased finds nothing.
    AnyResult mapped = AnyResult::withoutValue(result);
    if (result.value)
        mapped.value = std::any(*result.value);
    co_return mapped;
}

QCoro::Task<std::optional<WorkbenchV2Asset>> assetGridLeased(InnerPtr inner, WorkbenchOperation operation,
                                                             WorkbenchV2Asset asset, int grid) {
    const std::optional<WorkbenchV2Asset> latest = latestCopy(inner->state(), inner->removedAssetIds, asset);
    if (!latest)
        co_return std::nullopt;
    const qint64 projectId = operation.context().projectId.value_or(0);
    // Two pricing tasks are in play: the price request uses the grid regeneration task, while the
    // request basis below names the generation task of the asset's kind.
    const PricingOperationRequest pricing =
        assetImagePricing(PricingTask::gridRegeneration, *latest, projectId, slotTypeForGrid(latest->kind, grid));
    const WorkbenchAiTaskRequestBasis basis =
        assetImageBasis(*inner, operation, *latest, pricing, assetImagePricingTask(latest->kind), grid);
    WorkbenchAiTaskRequest request = workbenchAiTaskRequests::assetGridRegeneration(
        basis, latest->kind, latest->name, inner->members.contentVersion ? inner->members.contentVersion() : 0, grid);
    const WorkbenchV2Asset listed = *latest;
    ScheduledCommandBody body = [inner, listed, grid, pricing](ScheduledCommandRun run) {
        return assetGridPricedBody(inner, listed, grid, pricing, std::move(run));
    };
    if (!inner->members.runAiTask)
        co_return std::nullopt;
    QCoro::Task<AnyResult> running = inner->members.runAiTask(operation, std::move(request), pricing, std::move(body));
    const AnyResult result = co_await std::move(running);
    // A cell's outcome has no result of its own on screen: what became of the run (a failed task, a short balance, a
    // task still running) is told in the step's notice.
    if ((result.status == WorkbenchCommandStatus::failed || result.status == WorkbenchCommandStatus::blocked) &&
        result.message && !result.message->isEmpty() && result.reason != WorkbenchCommandReason::duplicate) {
        const QString told = *result.message;
        // The notice is committed through the operation, since the command context of the body is
        // not available here. The mutation changes the notice alone and leaves busy and the assets
        // as they are. A duplicate is skipped, so a repeated click shows no message.
        operation.commit([told](const WorkbenchState& state) {
            WorkbenchState next = state;
            next.notice = told;
            return next;
        });
    }
    if (!result.isApplied() || !result.value)
        co_return std::nullopt;
    // The pointer form of any_cast returns null on a different type instead of throwing, so a
    // mismatch ends in the empty return below.
    if (const auto* updated = std::any_cast<WorkbenchV2Asset>(&*result.value))
        co_return *updated;
    co_return std::nullopt;
}

// Busy back from image after a stale command, while the state still shows the operation's session and copy.
void assetImageResetAfterStale(const Inner& inner, const WorkbenchOperation& operation) {
    const WorkbenchState state = inner.state();
    // The copy id is compared so that a command from a copy the user has left does not clear the
    // busy state of the one now open.
    if (operation.context().projectId && state.currentScriptCopyId == operation.context().scriptCopyId)
        inner.resetImageBusyOf(operation.context().projectId);
}

// A slot write of one asset on its project's lane (a restore, a cover): busy image meanwhile; its failure and its
// success each end in their own notice.
struct AssetSlotWrite {
    QString label;
    WorkbenchCommandQueue::Action<AssetImageState> action;
    QString failedNotice;
    QString doneNotice;
};

// Shared by the restore and the cover choice. The project id must hold a value, since it is
// dereferenced without a check here; both callers return early when it is missing.
QCoro::Task<std::optional<WorkbenchV2Asset>> assetSlotWriteBody(InnerPtr inner, AssetCommandContextPtr c,
                                                                std::optional<qint64> projectId, AssetSlotWrite write) {
    const int version = c->contentVersion();
    c->publish(withBusy(WorkbenchBusy::image));
    // Stays empty if the write throws. The exception is swallowed on purpose of the flow below: an
    // empty value leads to the failure notice, and the caller gets an empty result instead of an
    // exception.
    std::optional<AssetImageState> written;
    try {
        QCoro::Task<AssetImageState> queued =
            inner->onLane<AssetImageState>(write.label, *projectId, std::move(write.action));
        written = co_await std::move(queued);
    } catch (...) {
    }
    // Comes before the failure test, so a write that outlived its context shows neither notice and
    // only gives the busy state back.
    if (!c->isCurrentFor(projectId, version)) {
        inner->resetImageBusyOf(projectId);
        co_return std::nullopt;
    }
    if (!written) {
        c->publish(noticed(write.failedNotice, WorkbenchBusy::none));
        co_return std::nullopt;
    }
    const WorkbenchV2Asset updated = applyTo(*written);
    // The write advanced the copy's version (see the grid regeneration).
    c->publish(upsertStamped(updated));
    c->publish(noticed(write.doneNotice, WorkbenchBusy::none));
    co_return updated;
}

QCoro::Task<std::optional<WorkbenchV2Asset>> assetRestoreBody(InnerPtr inner, AssetCommandContextPtr c,
                                                              WorkbenchV2Asset asset, qint64 imageId) {
    const std::optional<qint64> projectId = c->projectId();
    if (!projectId)
        co_return std::nullopt;
    const qint64 project = *projectId;
    const QString word = assetKindDisplayWord(asset.kind);
    AssetSlotWrite write;
    // The image id is not part of the label, so restores of different history images of one asset
    // share a label: for asset 42 it is "restore-scene-version-42" each time.
    write.label = QStringLiteral("restore-scene-version-") + asset.id;
    // The repository is read on the lane, so a missing one ends in the failure notice.
    write.action = [inner, asset, imageId, project](ProjectCommandGuard) {
        return inner->repository()->restoreMainImage(asset, imageId, project);
    };
    write.failedNotice = QStringLiteral("恢复%1历史版本失败，请稍后重试").arg(word);
    write.doneNotice = word + QStringLiteral("历史版本已恢复");
    // The action already holds its own copy of inner, so moving inner and the context away here
    // takes nothing from it.
    auto running = assetSlotWriteBody(std::move(inner), std::move(c), projectId, std::move(write));
    co_return co_await std::move(running);
}

QCoro::Task<std::optional<WorkbenchV2Asset>> assetCoverBody(InnerPtr inner, AssetCommandContextPtr c,
                                                            WorkbenchV2Asset asset, int grid) {
    const std::optional<qint64> projectId = c->projectId();
    if (!projectId)
        co_return std::nullopt;
    const qint64 project = *projectId;
    const QString word = assetKindDisplayWord(asset.kind);
    AssetSlotWrite write;
    write.label = QStringLiteral("set-scene-cover-") + asset.id;
    // The repository is fetched inside the action here too, so an exception while fetching it is
    // caught by the shared write body and ends in the failure notice.
    write.action = [inner, asset, grid, project](ProjectCommandGuard) {
        return inner->repository()->selectVideoReference(asset, grid, project);
    };
    write.failedNotice = QStringLiteral("设置%1封面失败，请稍后重试").arg(word);
    write.doneNotice = word + QStringLiteral("封面已更新");
    auto running = assetSlotWriteBody(std::move(inner), std::move(c), projectId, std::move(write));
    co_return co_await std::move(running);
}

// Begins an operation from a fresh state ticket. The ticket is written to the caller's variable
// before the wait, so a caller that gets no operation can still ask what became of it. That
// variable must outlive this coroutine; both callers keep it in their own frame while they await.
QCoro::Task<std::optional<WorkbenchOperation>> assetImageTicketOperation(InnerPtr inner,
                                                                         std::optional<WorkbenchStateTicket>* issued) {
    if (!inner->members.issueTicket || !inner->members.createProject)
        co_return std::nullopt;
    const WorkbenchStateTicket ticket = inner->members.issueTicket();
    *issued = ticket;
    QCoro::Task<std::optional<WorkbenchOperation>> beginning = inner->members.createProject(ticket);
    co_return co_await std::move(beginning);
}

QCoro::Task<std::optional<WorkbenchV2Asset>> assetDetailBody(InnerPtr inner, AssetCommandContextPtr c,
                                                             WorkbenchV2Asset asset) {
    bool numeric = false;
    // Only the success flag matters, the number itself is unused. An id such as "42" is looked up,
    // while one such as "draft-7" is returned as given without a call to the repository.
    asset.id.toLongLong(&numeric);
    const std::optional<qint64> projectId = inner->state().projectId;
    if (!numeric || !projectId)
        co_return asset;
    std::optional<AssetImageState> loaded;
    try {
        QCoro::Task<AssetImageState> loading = inner->repository()->loadImageState(asset, *projectId);
        loaded = co_await std::move(loading);
    } catch (...) {
    }
    // Both parts are needed: the operation must still be able to commit, and its project must be
    // the one the load was made for.
    const bool current =
        c->operation().status() == WorkbenchCommitStatus::applied && c->operation().context().projectId == projectId;
    // A failed load is not an error for the caller: it gets the asset it passed in, and the notice
    // appears only while the operation is current.
    if (!loaded) {
        if (current)
            c->publish(noticed(QStringLiteral("素材详情获取失败，已展示列表数据")));
        co_return asset;
    }
    if (!current)
        co_return asset;
    const WorkbenchV2Asset detailed = applyTo(*loaded);
    // A plain upsert is used here, not the stamped one, because a read does not advance the copy's
    // version and the other rows need no new one.
    c->publish([detailed](const WorkbenchState& state) { return upsertAsset(state, detailed); });
    co_return detailed;
}

} // namespace

// Holds a lease around the whole generation, so a second request that cannot get one is answered
// as a duplicate. The first lease guards the start; beginning the operation yields a second
// reference, and both are given back on each path after the first was obtained.
QCoro::Task<WorkbenchCommandResult<>> generateMainImage(InnerPtr inner, WorkbenchV2Asset asset) {
    if (!inner->members.tryLease)
        co_return WorkbenchCommandResult<>::cancelled();
    WorkbenchOperationKey key;
    key.projectId = inner->state().projectId;
    key.projectEpoch = inner->members.contentVersion ? inner->members.contentVersion() : 0;
    key.resource = asset.id;
    key.kind = WorkbenchOperationKind::assetImage;
    const WorkbenchOperationLeaseRef lease = inner->members.tryLease(key);
    if (!lease)
        co_return WorkbenchCommandResult<>::blocked(WorkbenchCommandReason::duplicate);
    std::optional<std::pair<WorkbenchOperation, WorkbenchOperationLeaseRef>> begun;
    std::exception_ptr error;
    try {
        QCoro::Task<std::optional<std::pair<WorkbenchOperation, WorkbenchOperationLeaseRef>>> beginning =
            assetImageLeased(inner, lease);
        begun = co_await std::move(beginning);
    } catch (...) {
        error = std::current_exception();
    }
    if (error || !begun) {
        // The status is asked before the release, so the release itself cannot change the reason
        // that is reported.
        const WorkbenchCommandResult<> lost = assetImageLeaseLost(*inner, lease);
        assetImageRelease(*inner, lease, nullptr);
        if (error)
            std::rethrow_exception(error);
        co_return lost;
    }
    const WorkbenchOperationLeaseRef held = begun->second;
    WorkbenchCommandResult<> result;
    try {
        QCoro::Task<WorkbenchCommandResult<>> running = assetImageGenerateLeased(inner, begun->first, asset);
        result = co_await std::move(running);
    } catch (...) {
        // The release is repeated here because an exception skips the one below. Without it the
        // lease would stay taken and could block later generations of this asset.
        assetImageRelease(*inner, lease, held);
        throw;
    }
    assetImageRelease(*inner, lease, held);
    co_return result;
}

QCoro::Task<std::optional<WorkbenchV2Asset>> regenerateGridCell(InnerPtr inner, WorkbenchV2Asset asset, int grid) {
    if (!inner->members.tryLease)
        co_return std::nullopt;
    WorkbenchOperationKey key;
    key.projectId = inner->state().projectId;
    key.projectEpoch = inner->members.contentVersion ? inner->members.contentVersion() : 0;
    key.resource = asset.id;
    key.kind = WorkbenchOperationKind::sceneGrid;
    // The grid is part of the key, so the lease is asked for per cell and not per asset.
    key.grid = grid;
    const WorkbenchOperationLeaseRef lease = inner->members.tryLease(key);
    if (!lease)
        co_return std::nullopt;
    // Declared outside the try so that the release below can still see the second lease when the
    // regeneration throws after the operation has begun.
    std::optional<std::pair<WorkbenchOperation, WorkbenchOperationLeaseRef>> begun;
    std::optional<WorkbenchV2Asset> updated;
    std::exception_ptr error;
    try {
        QCoro::Task<std::optional<std::pair<WorkbenchOperation, WorkbenchOperationLeaseRef>>> beginning =
            assetImageLeased(inner, lease);
        begun = co_await std::move(beginning);
        if (begun) {
            QCoro::Task<std::optional<WorkbenchV2Asset>> running = assetGridLeased(inner, begun->first, asset, grid);
            updated = co_await std::move(running);
        }
    } catch (...) {
        error = std::current_exception();
    }
    // One release serves success, failure and a start that gave no operation, and it comes before
    // the rethrow. If nothing began, the second lease is null and only the first is released.
    assetImageRelease(*inner, lease, begun ? begun->second : nullptr);
    if (error)
        std::rethrow_exception(error);
    co_return updated;
}

QCoro::Task<std::optional<WorkbenchV2Asset>> restoreMainImage(InnerPtr inner, WorkbenchV2Asset asset, qint64 imageId) {
    std::optional<WorkbenchStateTicket> ticket;
    QCoro::Task<std::optional<WorkbenchOperation>> beginning = assetImageTicketOperation(inner, &ticket);
    const std::optional<WorkbenchOperation> operation = co_await std::move(beginning);
    if (!operation)
        co_return std::nullopt;
    AssetValueBody body = [inner, asset, imageId](AssetCommandContextPtr c) {
        return assetRestoreBody(inner, std::move(c), asset, imageId);
    };
    QCoro::Task<AssetCommandResult> running = AssetWorkspaceCommands::runAssetCommand(std::move(body), *operation);
    const AssetCommandResult result = co_await std::move(running);
    // The write body sets busy to image before it waits, so a command that turned stale may leave
    // that behind. The reset puts it back if the same copy is still open.
    if (result.status == WorkbenchCommandStatus::stale)
        assetImageResetAfterStale(*inner, *operation);
    co_return result.isApplied() ? result.value : std::nullopt;
}

QCoro::Task<AssetCommandResult> setVideoReferenceImage(InnerPtr inner, WorkbenchV2Asset asset, int grid) {
    std::optional<WorkbenchStateTicket> ticket;
    QCoro::Task<std::optional<WorkbenchOperation>> beginning = assetImageTicketOperation(inner, &ticket);
    const std::optional<WorkbenchOperation> operation = co_await std::move(beginning);
    if (!operation) {
        // Turns the missing operation into a result. If the callbacks were absent no ticket was
        // issued, which counts as disposed and so gives cancelled; restoreMainImage returns just
        // an empty value in the same situation.
        const WorkbenchCommitStatus status = ticket && inner->members.ticketStatus
                                                 ? inner->members.ticketStatus(*ticket)
                                                 : WorkbenchCommitStatus::disposed;
        if (status == WorkbenchCommitStatus::stale)
            co_return AssetCommandResult::stale();
        if (status == WorkbenchCommitStatus::disposed)
            co_return AssetCommandResult::cancelled();
        co_return AssetCommandResult::failed(WorkbenchCommandReason::unknown);
    }
    AssetValueBody body = [inner, asset, grid](AssetCommandContextPtr c) {
        return assetCoverBody(inner, std::move(c), asset, grid);
    };
    QCoro::Task<AssetCommandResult> running = AssetWorkspaceCommands::runAssetCommand(std::move(body), *operation);
    const AssetCommandResult result = co_await std::move(running);
    if (result.status == WorkbenchCommandStatus::stale)
        assetImageResetAfterStale(*inner, *operation);
    co_return result;
}

QCoro::Task<WorkbenchV2Asset> loadAssetDetail(InnerPtr inner, WorkbenchV2Asset asset) {
    if (!inner->members.beginOperation)
        co_return asset;
    const WorkbenchOperation operation = inner->members.beginOperation();
    AssetValueBody body = [inner, asset](AssetCommandContextPtr c) {
        return assetDetailBody(inner, std::move(c), asset);
    };
    AssetCommandResult result;
    // Exceptions from the read end here and the caller's asset is returned, so the caller can show
    // the listed data without handling a failed load.
    try {
        QCoro::Task<AssetCommandResult> running = AssetWorkspaceCommands::runAssetRead(std::move(body), operation);
        result = co_await std::move(running);
    } catch (...) {
        co_return asset;
    }
    co_return result.isApplied() && result.value ? *result.value : asset;
}

} // namespace mz::scriptCopyWorkspace
