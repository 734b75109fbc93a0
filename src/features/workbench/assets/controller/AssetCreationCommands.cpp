// The hand-made asset: shown at once as a placeholder, created on the project's lane, then its main image
// generated.
#include "AssetWorkspaceState.h"
#include "ScriptCopyWorkspaceInner.h"

#include "features/workbench/core/model/AssetKinds.h"
#include "features/workbench/core/model/WorkbenchV2Assets.h"

namespace mz::scriptCopyWorkspace {

namespace {

// Shows a placeholder, creates the asset on the lane and swaps the result in. An empty return
// means there is nothing to generate an image for: the name was blank, no project was there or the
// command went stale.
QCoro::Task<std::optional<WorkbenchV2Asset>> assetCreationBody(InnerPtr inner, AssetCommandContextPtr c,
                                                               QString description, WorkbenchAssetKind kind,
                                                               QString name, std::optional<QString> referenceImageUrl) {
    const QString word = assetKindDisplayWord(kind);
    const QString trimmedName = name.trimmed();
    if (trimmedName.isEmpty()) {
        c->publish(noticed(QStringLiteral("请输入%1标题").arg(word)));
        co_return std::nullopt;
    }
    const std::optional<qint64> projectId = c->projectId();
    if (!projectId)
        co_return std::nullopt;
    const int version = c->contentVersion();
    if (!c->isCurrentFor(projectId, version))
        co_return std::nullopt;
    // A blank reference counts as none, so neither the placeholder nor the request carries an
    // empty address.
    std::optional<QString> reference;
    if (referenceImageUrl && !referenceImageUrl->trimmed().isEmpty())
        reference = referenceImageUrl->trimmed();
    const TimePoint now = inner->members.now ? inner->members.now() : TimePoint{};
    const WorkbenchV2Asset placeholder = placeholderAsset(kind, trimmedName, description.trimmed(), reference, now);
    c->publish([placeholder](const WorkbenchState& state) { return upsertAsset(state, placeholder); });
    if (c->isCurrentFor(projectId, version)) {
        c->publish([word](const WorkbenchState& state) {
            WorkbenchState next = state.withCompletedStep(WorkbenchStep::assets);
            next.notice = word + QStringLiteral("新增中...");
            next.busy = WorkbenchBusy::assets;
            return next;
        });
    }
    const qint64 project = *projectId;
    // The queued action needs the context only to ask whether it is still current, hence the const
    // view.
    const std::shared_ptr<const AssetCommandContext> context = c;
    std::optional<WorkbenchV2Asset> created;
    try {
        const std::shared_ptr<WorkbenchV2AssetRepository> repository = inner->repository();
        const QString trimmedDescription = description.trimmed();
        WorkbenchCommandQueue::Action<WorkbenchV2Asset> action =
            [repository, context, placeholder, trimmedDescription, kind, trimmedName, reference, project,
             version](ProjectCommandGuard) -> QCoro::Task<WorkbenchV2Asset> {
            // Asked again when the lane reaches the action, since the user may have moved on while
            // it waited. No asset is then created, and the placeholder comes back merely to
            // satisfy the return type; the check after the wait decides whether it is used.
            if (!context->isCurrentFor(project, version))
                return [](WorkbenchV2Asset same) -> QCoro::Task<WorkbenchV2Asset> { co_return same; }(placeholder);
            return repository->createAsset(trimmedDescription, kind, trimmedName, project, reference);
        };
        QCoro::Task<WorkbenchV2Asset> queued = inner->onLane<WorkbenchV2Asset>(
            QStringLiteral("create-asset-") + placeholder.id, project, std::move(action));
        created = co_await std::move(queued);
    } catch (...) {
        // A failure of a command that is no longer current is dropped: only the busy marker of its
        // project is reset. A current one takes its placeholder out, frees the page and passes the
        // exception on.
        if (!c->isCurrentFor(projectId, version)) {
            inner->resetAssetsBusyOf(projectId);
            co_return std::nullopt;
        }
        c->publish([placeholder](const WorkbenchState& state) {
            WorkbenchState next = removeAsset(state, placeholder);
            next.busy = WorkbenchBusy::none;
            return next;
        });
        throw;
    }
    // The asset may have been created by now, but it is not placed into a state that has moved on;
    // just the busy marker is reset.
    if (!c->isCurrentFor(projectId, version)) {
        inner->resetAssetsBusyOf(projectId);
        co_return std::nullopt;
    }
    WorkbenchV2Asset landed = *created;
    landed.isPending = false;
    // The creation advanced the copy's version: every listed asset carries it, so the generation that follows (or
    // one of another asset) is not refused as stale.
    // A reload of the copy's assets that landed meanwhile may have taken the placeholder out (its list read before
    // the asset was made): the created asset is then added, never lost.
    c->publish([placeholder, landed, word](const WorkbenchState& state) {
        // All three lists are searched by the placeholder's id. Found, it is replaced by the
        // created asset; not found, the asset is inserted.
        bool held = false;
        for (const QList<WorkbenchV2Asset>* list : {&state.scenes, &state.characters, &state.props})
            for (const WorkbenchV2Asset& entry : *list)
                held = held || entry.id == placeholder.id;
        const WorkbenchState placed = held ? replaceAsset(state, placeholder, landed) : upsertAsset(state, landed);
        // The stamp comes after the placing, so it runs over lists that already hold the new
        // asset.
        WorkbenchState next = stampScriptVersion(placed, landed.scriptVersion).withCompletedStep(WorkbenchStep::assets);
        next.notice = word + QStringLiteral("已新增");
        next.busy = WorkbenchBusy::none;
        return next;
    });
    // The hook runs once the asset is shown. Unlike in the batch generations, its exception is not
    // caught here and leaves the body.
    QCoro::Task<> hook = c->runHook();
    co_await std::move(hook);
    co_return landed;
}

} // namespace

QCoro::Task<WorkbenchCommandResult<>> createAssetAndGenerate(InnerPtr inner, QString description,
                                                             WorkbenchAssetKind kind, QString name,
                                                             std::optional<QString> referenceImageUrl) {
    const ScriptCopyWorkspaceMembers& m = inner->members;
    // The number is drawn before the first await, so it marks the order in which the requests were
    // made and not the order in which their projects became ready.
    const int number = m.nextRequestNumber ? m.nextRequestNumber() : 0;
    if (!m.ensureProjectForDraft)
        co_return WorkbenchCommandResult<>::failed(WorkbenchCommandReason::unknown);
    QCoro::Task<std::optional<qint64>> ensuring = m.ensureProjectForDraft();
    const std::optional<qint64> projectId = co_await std::move(ensuring);
    if (!projectId)
        co_return WorkbenchCommandResult<>::failed(WorkbenchCommandReason::unknown);
    // If request 4 was made while request 3 waited for its project, request 3 ends here as stale,
    // before any placeholder is shown.
    if (!inner->members.isLatestRequest || !inner->members.isLatestRequest(number))
        co_return WorkbenchCommandResult<>::stale();
    const std::function<QCoro::Task<>()> save = inner->members.saveAssetsDraft;
    WorkbenchFollowUp hook = [save]() -> QCoro::Task<> {
        if (!save)
            return []() -> QCoro::Task<> { co_return; }();
        return save();
    };
    const int contentVersion = inner->members.contentVersion ? inner->members.contentVersion() : 0;
    const WorkbenchOperation operation = inner->members.beginKeyedOperation(projectId, contentVersion, hook);
    AssetValueBody body = [inner, description, kind, name, referenceImageUrl](AssetCommandContextPtr c) {
        return assetCreationBody(inner, std::move(c), description, kind, name, referenceImageUrl);
    };
    QCoro::Task<AssetCommandResult> running = AssetWorkspaceCommands::runAssetCreation(std::move(body), operation);
    const AssetCommandResult result = co_await std::move(running);
    // The marker is reset only while the state still shows the copy the operation was begun for;
    // with another copy open, busy may belong to other work.
    if (result.status == WorkbenchCommandStatus::stale) {
        const WorkbenchState state = inner->state();
        if (state.currentScriptCopyId == operation.context().scriptCopyId)
            inner->resetAssetsBusyOf(operation.context().projectId);
    }
    // An applied command can still lack a value, as with a blank name, and then no image
    // generation follows.
    if (!result.isApplied() || !result.value)
        co_return applyAssetCommandResult(result);
    if (inner->members.refreshPricing) {
        QCoro::Task<> refreshing = inner->members.refreshPricing(QList<PricingOperationRequest>{});
        co_await std::move(refreshing);
    }
    // The hook and the price refresh were awaited since the asset landed, so its present entry in
    // the state is preferred; the created asset serves when none is found.
    const WorkbenchV2Asset next =
        latestCopy(inner->state(), inner->removedAssetIds, *result.value).value_or(*result.value);
    QCoro::Task<WorkbenchCommandResult<>> generating = generateMainImage(inner, next);
    co_return co_await std::move(generating);
}

} // namespace mz::scriptCopyWorkspace
