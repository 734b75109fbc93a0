/*
 * Carries out the asset workspace's own actions, such as uploading and downloading slot images and
 * cancelling waiting tasks, and passes the generation commands on to functions that share its
 * inner state. Everything from outside comes through a set of callbacks, which the last function
 * here builds from a live controller and its scope. An upload obtains an operation, runs its
 * repository call on the command queue and publishes only if project and content version are still
 * the same afterwards. Cancelling a task publishes directly, without an operation. The callbacks
 * check for a vanished controller or closed scope where they have a neutral answer to give.
 */
#include "ScriptCopyWorkspaceController.h"

#include "AssetImageFiles.h"
#include "AssetWorkspaceState.h"
#include "ScriptCopyWorkspaceInner.h"

#include "features/workbench/core/controller/WorkbenchController.h"
#include "features/workbench/core/controller/WorkbenchControllerDependencies.h"
#include "features/workbench/core/model/AssetKinds.h"
#include "features/workbench/core/project/CreationCatalog.h"
#include "features/workbench/core/project/WorkbenchProjectCommands.h"
#include "features/workbench/core/project/WorkbenchProjectProviders.h"
#include "features/workbench/operations/pricing/WorkbenchQuoteRunner.h"
#include "features/workbench/operations/scheduler/WorkbenchTaskScheduler.h"
#include "features/workbench/operations/tasks/WorkbenchTaskSignalHub.h"

#include "core/async/SharedFuture.h"
#include "core/result/AppFailure.h"
#include "core/scope/Scope.h"

namespace mz {

namespace scriptCopyWorkspace {

// The values are captured by copy because the returned function runs later, on the state it is
// given then. Without a `busy` the state's own marker stays as it is.
WorkbenchMutation noticed(QString notice, std::optional<WorkbenchBusy> busy) {
    return [notice, busy](const WorkbenchState& state) {
        WorkbenchState next = state;
        next.notice = notice;
        if (busy)
            next.busy = *busy;
        return next;
    };
}

WorkbenchMutation withBusy(WorkbenchBusy busy) {
    return [busy](const WorkbenchState& state) {
        WorkbenchState next = state;
        next.busy = busy;
        return next;
    };
}

// The upsert goes first, so the asset is already in its list when the version is stamped on the
// state and its entries. An asset without a script version is just put into the list.
WorkbenchMutation upsertStamped(WorkbenchV2Asset asset) {
    return [asset](const WorkbenchState& state) {
        return stampScriptVersion(upsertAsset(state, asset), asset.scriptVersion);
    };
}

} // namespace scriptCopyWorkspace

namespace {

using scriptCopyWorkspace::InnerPtr;
using Inner = ScriptCopyWorkspaceController::Inner;

QCoro::Task<std::optional<WorkbenchV2Asset>> workspaceUploadBody(InnerPtr inner, AssetCommandContextPtr c,
                                                                 WorkbenchV2Asset asset, QByteArray bytes,
                                                                 QString fileName, int grid) {
    const std::optional<qint64> projectId = c->projectId();
    // Returning no asset is how the body reports failure; runAssetCommand makes it failed/unknown.
    if (!projectId)
        co_return std::nullopt;
    // Project and version are noted before the first await. The checks after it compare with
    // these, since the operation's context may have moved on in the meantime.
    const int version = c->contentVersion();
    c->publish(scriptCopyWorkspace::withBusy(WorkbenchBusy::image));
    const std::shared_ptr<WorkbenchV2AssetRepository> repository = inner->repository();
    const qint64 project = *projectId;
    // Captures copies and a shared repository pointer, so the action does not depend on this
    // function's locals when the queue calls it.
    WorkbenchCommandQueue::Action<WorkbenchV2Asset> action = [repository, asset, bytes, fileName, grid,
                                                              project](ProjectCommandGuard) {
        return repository->uploadSlotImage(asset, bytes, fileName, grid, project);
    };
    // Asset "42" and grid 3 give "upload-asset-image-42-3", so uploads to different slots have
    // different labels.
    const QString label = QStringLiteral("upload-asset-image-%1-%2").arg(asset.id).arg(grid);
    std::optional<WorkbenchV2Asset> uploaded;
    try {
        QCoro::Task<WorkbenchV2Asset> queued = inner->onLane<WorkbenchV2Asset>(label, project, std::move(action));
        uploaded = co_await std::move(queued);
    } catch (...) {
        // The image marker set above has to go on failure too. While the operation is current that
        // is an ordinary commit; otherwise the commit would be refused, and the reset goes around
        // the operation. The rethrow leaves it to the runner to sort the error.
        if (c->isCurrentFor(projectId, version))
            c->publish(scriptCopyWorkspace::withBusy(WorkbenchBusy::none));
        else
            inner->resetImageBusyOf(projectId);
        throw;
    }
    // The upload finished, but the workspace has moved on: the asset is not put into the state now
    // shown, and only the busy marker is cleared, for the project the upload began with.
    if (!c->isCurrentFor(projectId, version)) {
        inner->resetImageBusyOf(projectId);
        co_return std::nullopt;
    }
    const WorkbenchV2Asset landed = *uploaded;
    const QString notice = assetKindDisplayWord(landed.kind) + QStringLiteral("图片已上传");
    // Asset, notice and busy change in one commit, so no published state shows the new image while
    // still busy, or the notice without the image.
    c->publish([landed, notice](const WorkbenchState& state) {
        WorkbenchState next = stampScriptVersion(upsertAsset(state, landed), landed.scriptVersion);
        next.notice = notice;
        next.busy = WorkbenchBusy::none;
        return next;
    });
    co_return landed;
}

// Gets the operation from createProject before any upload starts, then runs the body above as an
// asset command. A missing callback, no operation, and a stale, cancelled or failed run all come
// back as no asset; an AppFailure goes through to the caller.
QCoro::Task<std::optional<WorkbenchV2Asset>> workspaceUpload(InnerPtr inner, WorkbenchV2Asset asset, QByteArray bytes,
                                                             QString fileName, int grid) {
    if (!inner->members.issueTicket || !inner->members.createProject)
        co_return std::nullopt;
    const WorkbenchStateTicket ticket = inner->members.issueTicket();
    QCoro::Task<std::optional<WorkbenchOperation>> beginning = inner->members.createProject(ticket);
    const std::optional<WorkbenchOperation> operation = co_await std::move(beginning);
    if (!operation)
        co_return std::nullopt;
    // The lambda is not a coroutine itself: it copies its captures into the arguments of
    // workspaceUploadBody, whose frame then owns them. Holding `inner` keeps the shared state
    // alive even if the controller object goes away during the upload.
    AssetValueBody body = [inner, asset, bytes, fileName, grid](AssetCommandContextPtr c) {
        return workspaceUploadBody(inner, std::move(c), asset, bytes, fileName, grid);
    };
    QCoro::Task<AssetCommandResult> running = AssetWorkspaceCommands::runAssetCommand(std::move(body), *operation);
    const AssetCommandResult result = co_await std::move(running);
    co_return result.isApplied() ? result.value : std::nullopt;
}

// Parameters after ";" and letter case do not matter: "Image/PNG; q=1" gives "png". Anything other
// than the two types below throws, "image/webp" and an empty type included.
QString workspaceImageExtension(const QString& contentType) {
    const QString type = contentType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    if (type == QStringLiteral("image/jpeg"))
        return QStringLiteral("jpg");
    if (type == QStringLiteral("image/png"))
        return QStringLiteral("png");
    throw ArgumentError(QStringLiteral("must be a supported image type"), QStringLiteral("contentType"), contentType);
}

QCoro::Task<WorkbenchAssetImageFile> workspaceDownload(InnerPtr inner, WorkbenchV2Asset asset, int grid) {
    // The project id is read once, before the await, so switching projects during the download
    // does not change which project it is for. No operation is involved and the state is not
    // touched.
    const std::optional<qint64> projectId = inner->state().projectId;
    if (!projectId || *projectId < 1)
        throw ValidationFailure(QStringLiteral("当前项目尚未创建，无法下载图片"));
    const std::shared_ptr<WorkbenchV2AssetRepository> repository = inner->repository();
    QCoro::Task<AssetImageDownload> downloading = repository->downloadSlotImage(asset, grid, *projectId);
    const AssetImageDownload download = co_await std::move(downloading);
    // An empty download is an error and not an empty file, so a returned file has at least one
    // byte.
    if (download.bytes.isEmpty())
        throw ArgumentError(QStringLiteral("must not be empty"), QStringLiteral("bytes"));
    WorkbenchAssetImageFile file;
    file.bytes = download.bytes;
    file.fileName = download.fileName;
    file.contentType = download.contentType;
    // Throws for an unsupported content type, so a returned file has the extension "jpg" or "png".
    file.extension = workspaceImageExtension(download.contentType);
    co_return file;
}

// Loading voices does not fail for the caller: a missing callback or any exception gives
// `fallback`. A successful answer is returned as it is, even when it is an empty list.
QCoro::Task<QList<VoiceOption>> workspaceVoices(InnerPtr inner, QList<VoiceOption> fallback) {
    if (!inner->members.voiceOptions)
        co_return fallback;
    try {
        QCoro::Task<QList<VoiceOption>> loading = inner->members.voiceOptions();
        QList<VoiceOption> voices = co_await std::move(loading);
        co_return voices;
    } catch (...) {
    }
    co_return fallback;
}

// The first waiting task of the type for the asset (and grid) in the state's project and copy.
std::optional<QString> workspaceQueuedTask(const Inner& inner, const WorkbenchState& state, WorkbenchAiTaskType type,
                                           const QString& assetId, std::optional<int> grid) {
    // Without a project no task can belong to the state, and without the callback there is nothing
    // to search; both read as "no waiting task".
    if (!state.projectId || !inner.members.schedulerTasks)
        return std::nullopt;
    for (const WorkbenchAiTaskRecord& record : inner.members.schedulerTasks(state.projectId)) {
        // An absent `grid` matches a task for any grid, while grid 3 matches only a record with
        // grid 3. Project and script copy must match as well, so a task for the same asset id in
        // another copy is not picked up.
        if (record.taskType == type && record.projectId == *state.projectId &&
            record.scriptCopyId == state.currentScriptCopyId && record.targetId == assetId &&
            (!grid || record.grid == grid) && record.status == WorkbenchAiTaskStatus::queued)
            return record.id;
    }
    return std::nullopt;
}

} // namespace

// The inner state is shared because the commands below pass the pointer on by value: a coroutine
// still running holds its own reference and does not need this controller to exist. The empty
// braces fill the remaining fields of Inner by position.
ScriptCopyWorkspaceController::ScriptCopyWorkspaceController(ScriptCopyWorkspaceMembers members)
    : m_inner(std::make_shared<Inner>(Inner{std::move(members), {}, {}, {}})) {}

ScriptCopyWorkspaceController::~ScriptCopyWorkspaceController() = default;

const QSet<QString>& ScriptCopyWorkspaceController::removedAssetIds() const {
    return m_inner->removedAssetIds;
}

// Marks an id so that latestCopy answers "none" for it once it is no longer listed, where it would
// otherwise return the caller's own copy.
void ScriptCopyWorkspaceController::markRemoved(const QString& assetId) {
    m_inner->removedAssetIds.insert(assetId);
}

std::optional<WorkbenchV2Asset> ScriptCopyWorkspaceController::latestCopy(const WorkbenchV2Asset& asset) const {
    // The qualification is needed here and in the two methods below: inside the class the member's
    // name hides the free function.
    return mz::latestCopy(m_inner->state(), m_inner->removedAssetIds, asset);
}

std::optional<WorkbenchV2Asset> ScriptCopyWorkspaceController::findListedAsset(const WorkbenchV2Asset& asset) const {
    return mz::findListedAsset(m_inner->state(), asset);
}

bool ScriptCopyWorkspaceController::isAssetUnchanged(const WorkbenchV2Asset& asset) const {
    return mz::isAssetUnchanged(m_inner->state(), asset);
}

QCoro::Task<WorkbenchCommandResult<>> ScriptCopyWorkspaceController::generateMainImage(WorkbenchV2Asset asset) {
    // This and the similar methods below hand over the inner state and not `this`, so the work
    // they start is independent of this object's lifetime.
    return scriptCopyWorkspace::generateMainImage(m_inner, std::move(asset));
}

QCoro::Task<std::optional<WorkbenchV2Asset>> ScriptCopyWorkspaceController::regenerateGridCell(WorkbenchV2Asset asset,
                                                                                               int grid) {
    return scriptCopyWorkspace::regenerateGridCell(m_inner, std::move(asset), grid);
}

QCoro::Task<std::optional<WorkbenchV2Asset>> ScriptCopyWorkspaceController::restoreMainImage(WorkbenchV2Asset asset,
                                                                                             qint64 imageId) {
    return scriptCopyWorkspace::restoreMainImage(m_inner, std::move(asset), imageId);
}

QCoro::Task<AssetCommandResult> ScriptCopyWorkspaceController::setVideoReferenceImage(WorkbenchV2Asset asset,
                                                                                      int grid) {
    return scriptCopyWorkspace::setVideoReferenceImage(m_inner, std::move(asset), grid);
}

QCoro::Task<WorkbenchV2Asset> ScriptCopyWorkspaceController::loadAssetDetail(WorkbenchV2Asset asset) {
    return scriptCopyWorkspace::loadAssetDetail(m_inner, std::move(asset));
}

QCoro::Task<std::optional<WorkbenchV2Asset>>
ScriptCopyWorkspaceController::uploadAssetImage(WorkbenchV2Asset asset, QByteArray bytes, QString fileName, int grid) {
    return workspaceUpload(m_inner, std::move(asset), std::move(bytes), std::move(fileName), grid);
}

// Returns true only when a waiting task was found and its cancellation was accepted. In the other
// cases nothing is published and the notice stays.
bool ScriptCopyWorkspaceController::cancelQueuedImageGeneration(const WorkbenchV2Asset& asset) {
    WorkbenchState state = m_inner->state();
    const std::optional<QString> taskId =
        workspaceQueuedTask(*m_inner, state, WorkbenchAiTaskType::assetImageGeneration, asset.id, std::nullopt);
    if (!taskId || !m_inner->members.cancelPendingTask || !m_inner->members.cancelPendingTask(*taskId))
        return false;
    // Read again after the cancel, which may itself have changed the state; publishing the copy
    // from before would overwrite that change.
    state = m_inner->state();
    state.notice = asset.name + QStringLiteral(" 生图已取消");
    m_inner->publishDirectly(state);
    return true;
}

bool ScriptCopyWorkspaceController::cancelQueuedGridRegeneration(const WorkbenchV2Asset& asset, int grid) {
    WorkbenchState state = m_inner->state();
    // Passes the grid, so only the task for this cell matches; the image generation lookup above
    // leaves it out.
    const std::optional<QString> taskId =
        workspaceQueuedTask(*m_inner, state, WorkbenchAiTaskType::assetGridRegeneration, asset.id, grid);
    if (!taskId || !m_inner->members.cancelPendingTask || !m_inner->members.cancelPendingTask(*taskId))
        return false;
    // A fresh read for the same reason as in cancelQueuedImageGeneration. Grid 3 puts "第3格" into
    // the notice.
    state = m_inner->state();
    state.notice = asset.name + QStringLiteral(" 第%1格重新生成已取消").arg(grid);
    m_inner->publishDirectly(state);
    return true;
}

QCoro::Task<QList<VoiceOption>> ScriptCopyWorkspaceController::loadVoiceOptions(QList<VoiceOption> fallback) {
    return workspaceVoices(m_inner, std::move(fallback));
}

QCoro::Task<WorkbenchCommandResult<>>
ScriptCopyWorkspaceController::createAssetAndGenerate(QString description, WorkbenchAssetKind kind, QString name,
                                                      std::optional<QString> referenceImageUrl) {
    return scriptCopyWorkspace::createAssetAndGenerate(m_inner, std::move(description), kind, std::move(name),
                                                       std::move(referenceImageUrl));
}

QCoro::Task<WorkbenchAssetImageFile> ScriptCopyWorkspaceController::downloadSlotImage(WorkbenchV2Asset asset,
                                                                                      int grid) {
    return workspaceDownload(m_inner, std::move(asset), grid);
}

namespace {

// Being a coroutine, it delivers the StateError when the task is awaited and not at the call.
// workspaceVoices awaits it inside its try block, so a disposed scope leads to the fallback list
// there.
QCoro::Task<QList<VoiceOption>> workspaceCatalogVoices(Scope* scope) {
    if (scope->isDisposed())
        throw StateError(QStringLiteral("Workbench scope is disposed"));
    // The local keeps the shared future alive while this coroutine waits on it.
    const SharedFuture<QList<VoiceOption>> voices = scope->read(creationVoicesProvider);
    co_return co_await voices;
}

} // namespace

// Builds the callbacks that tie the workspace to one controller and scope. They may be called long
// after this function returns, so what they capture decides what must still exist: the controller
// may go, the quote runner is kept alive by them, and the scope and clock are plain pointers.
ScriptCopyWorkspaceMembers scriptCopyWorkspaceMembers(WorkbenchController& controller, Scope& scope) {
    // Becomes null when the controller is destroyed, which lets the callbacks test for it and
    // answer with an initial state, an empty result or nothing.
    const QPointer<WorkbenchController> held(&controller);
    // A plain pointer, and even the disposed check goes through it: the scope may be disposed
    // while the callbacks are in use, but the object itself must still exist.
    Scope* scopePointer = &scope;
    const auto scopeOpen = [scopePointer] { return !scopePointer->isDisposed(); };
    const std::shared_ptr<WorkbenchQuoteRunner> runner = controller.quoteRunner();
    // Taken from the controller's dependencies once and not owned, so the clock has to outlive the
    // callbacks and each task policy built with it.
    const Clock* clock = &controller.dependencies().clock();
    ScriptCopyWorkspaceMembers m;
    m.readState = [held] { return held ? held->state() : WorkbenchState::initial(); };
    m.publishState = [held](const WorkbenchState& next) {
        // Two separate conditions: a controller can be disposed while the object still exists, and
        // nothing is published to it then either.
        if (held && !held->isDisposed())
            held->publish(next);
    };
    m.issueTicket = [held] { return held ? held->issueTicket() : WorkbenchStateTicket{}; };
    m.createProject = [held](WorkbenchStateTicket ticket) -> QCoro::Task<std::optional<WorkbenchOperation>> {
        // The inner lambda captures nothing, so its coroutine does not depend on a closure that is
        // gone once this statement ends. The outer lambda only returns a task; as a coroutine it
        // would reach `held` through its own closure, which would then have to outlive each
        // suspension.
        if (!held)
            return []() -> QCoro::Task<std::optional<WorkbenchOperation>> { co_return std::nullopt; }();
        return held->projectCommands()->createAndBegin(ticket, WorkbenchProjectCreateSource::home,
                                                       WorkbenchOperation::noFollowUp(), std::nullopt);
    };
    m.beginOperation = [held] { return held->beginOperation(); };
    m.beginKeyedOperation = [held](std::optional<qint64> projectId, int contentVersion, WorkbenchFollowUp hook) {
        return held->beginKeyedOperation(projectId, contentVersion, std::move(hook));
    };
    m.ensureProjectForDraft = [held]() -> QCoro::Task<std::optional<qint64>> {
        if (!held)
            return []() -> QCoro::Task<std::optional<qint64>> { co_return std::nullopt; }();
        return held->projectCommands()->ensureProjectForDraft(WorkbenchProjectCreateSource::home, std::nullopt);
    };
    // The content version is the controller's project epoch under another name, the same number
    // AssetCommandContext compares as its content version.
    m.contentVersion = [held] { return held ? held->projectEpoch() : 0; };
    m.sessionGeneration = [held] { return held ? held->sessionGeneration() : -1; };
    m.tryLease = [held](const WorkbenchOperationKey& key) -> WorkbenchOperationLeaseRef {
        // No lease is issued for a controller that is gone or disposed; the caller sees a null
        // reference. Otherwise the lease is tied to the session generation at this moment.
        if (!held || held->isDisposed())
            return nullptr;
        return held->operationRegistry().tryIssue(key, held->sessionGeneration());
    };
    m.releaseLease = [held](const WorkbenchOperationLeaseRef& lease) {
        // Only the controller's existence is tested, not whether it is disposed, so a lease can
        // still be given back during shutdown. A null lease is ignored.
        if (held && lease)
            held->operationRegistry().release(lease);
    };
    m.beginLeasedOperation = [held](WorkbenchOperationLeaseRef lease)
        -> QCoro::Task<std::optional<std::pair<WorkbenchOperation, WorkbenchOperationLeaseRef>>> {
        if (!held)
            return []() -> QCoro::Task<std::optional<std::pair<WorkbenchOperation, WorkbenchOperationLeaseRef>>> {
                co_return std::nullopt;
            }();
        return held->projectCommands()->ensureProjectForLease(std::move(lease), WorkbenchProjectCreateSource::home);
    };
    m.leaseStatus = [held](const WorkbenchOperationLeaseRef& lease) {
        // A vanished controller counts as disposed, a status the command runners turn into
        // cancelled and not into failed.
        return held ? held->leaseStatus(lease) : WorkbenchCommitStatus::disposed;
    };
    m.ticketStatus = [held](const WorkbenchStateTicket& ticket) {
        return held ? held->isTicketCurrent(ticket) : WorkbenchCommitStatus::disposed;
    };
    m.repository = [scopePointer, scopeOpen]() -> std::shared_ptr<WorkbenchV2AssetRepository> {
        // The scope is asked on each call and not once up front, so a scope that closes later
        // gives a null pointer here, as it does for the queue and the copy repository below.
        return scopeOpen() ? scopePointer->read(workbenchV2AssetRepositoryProvider) : nullptr;
    };
    m.commandQueue = [scopePointer, scopeOpen]() -> std::shared_ptr<WorkbenchCommandQueue> {
        return scopeOpen() ? scopePointer->read(workbenchCommandQueueProvider) : nullptr;
    };
    m.copyRepository = [scopePointer, scopeOpen]() -> std::shared_ptr<WorkbenchV2ScriptCopyRepository> {
        return scopeOpen() ? scopePointer->read(scriptCopyRepositoryProvider) : nullptr;
    };
    m.voiceOptions = [scopePointer] { return workspaceCatalogVoices(scopePointer); };
    // Only the session part of the quote is passed on. The runner is captured as a shared pointer,
    // so this works without asking for the controller.
    m.quoteFor = [runner](const PricingOperationRequest& request) { return runner->quoteFor(request).session; };
    m.invalidateAssetQuote = [runner](const WorkbenchV2Asset& asset, std::optional<qint64> projectId) {
        runner->invalidateAssetQuote(asset, projectId);
    };
    m.refreshPricing = [runner](QList<PricingOperationRequest> requests) {
        return runner->refreshAfterTask(std::move(requests));
    };
    m.runAiTask = [scopePointer, scopeOpen, runner, clock](WorkbenchOperation operation, WorkbenchAiTaskRequest request,
                                                           PricingOperationRequest pricing, ScheduledCommandBody body) {
        ScheduledCommandOptions options;
        options.policy = PricedRunPolicy(clock);
        // Both pricing callbacks keep their own copy of the request, since they can run after this
        // function has returned, and both refer to the same request: one fetches its price, the
        // other drops its quote.
        options.pricingRefresher = [runner, pricing]() { return runner->fetch(pricing); };
        options.dropQuote = [runner, pricing]() { runner->dropQuote(pricing); };
        std::shared_ptr<WorkbenchTaskScheduler> scheduler;
        // With a closed scope the scheduler pointer is left null and the signal hub is not set,
        // but the command is still handed to executeSchedulerCommand with them.
        if (scopeOpen()) {
            scheduler = scopePointer->read(workbenchTaskSchedulerProvider);
            options.signalHub = scopePointer->read(workbenchTaskSignalHubProvider);
        }
        return executeSchedulerCommand(std::move(scheduler), std::move(operation), std::move(request), std::move(body),
                                       std::move(options));
    };
    m.schedulerTasks = [scopePointer, scopeOpen](std::optional<qint64> projectId) {
        QList<WorkbenchAiTaskRecord> own;
        // A closed scope or a missing project gives an empty list, which workspaceQueuedTask reads
        // as nothing to cancel.
        if (!scopeOpen() || !projectId)
            return own;
        for (const WorkbenchAiTaskRecord& record : scopePointer->read(workbenchTaskSchedulerProvider)->records())
            if (record.projectId == *projectId)
                own.append(record);
        return own;
    };
    m.cancelPendingTask = [scopePointer, scopeOpen](const QString& taskId) {
        if (!scopeOpen())
            return false;
        // Only a task that still waits: a started one is left to run.
        for (const WorkbenchAiTaskRecord& record : scopePointer->read(workbenchTaskSchedulerProvider)->records())
            if (record.id == taskId && record.status != WorkbenchAiTaskStatus::queued)
                return false;
        // Reached for a waiting task and also for an id that is not among the records, since the
        // loop refuses only a task it finds in another status. The hub's answer is the result.
        return scopePointer->read(workbenchTaskSignalHubProvider)->cancelTask(taskId);
    };
    m.rememberGeneratedAsset = [held](const WorkbenchV2Asset& asset, qint64 projectId) {
        if (held)
            held->rememberGeneratedAsset(asset, projectId);
    };
    m.nextRequestNumber = [held] { return held ? held->nextRequestNumber() : 0; };
    // False without a controller, so a reply that arrives after it is gone does not count as the
    // latest.
    m.isLatestRequest = [held](int number) { return held && held->isLatestRequest(number); };
    m.now = [clock] { return clock->now(); };
    m.saveAssetsDraft = [held]() -> QCoro::Task<> {
        // Without a controller the task completes at once, so a caller can await it without a
        // special case.
        if (!held)
            return []() -> QCoro::Task<> { co_return; }();
        return held->projectCommands()->saveStepDraft(2, std::nullopt);
    };
    return m;
}

} // namespace mz
