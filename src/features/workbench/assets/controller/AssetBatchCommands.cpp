// The whole-copy generations as priced AI tasks: the assets extracted from the script (the scene batch of the
// current copy) and the regeneration of every asset of one kind. Each holds the blocking asset task while it runs
// and reports through the state's markers and notice.
#include "AssetBatchCommands.h"

#include "ScriptCopyWorkspaceInner.h"

#include "features/workbench/core/copy/ScriptCopyProjection.h"
#include "features/workbench/core/model/AssetKinds.h"
#include "features/workbench/operations/scheduler/WorkbenchAiTaskRequests.h"
#include "features/workbench/operations/tasks/PaidSubmission.h"
#include "features/workbench/operations/tasks/WorkbenchTaskObservation.h"

#include <nlohmann/json.hpp>

#include <any>

namespace mz {

Json batchAssetPricingScope(WorkbenchAssetKind kind, std::optional<qint64> scriptCopyId,
                            std::optional<qint64> scriptVersion) {
    Json scope = Json::object();
    scope["type"] = "asset_image_batch";
    if (scriptCopyId && *scriptCopyId > 0)
        scope["scriptCopyId"] = *scriptCopyId;
    scope["kind"] = assetKindWireText(kind).toStdString();
    if (scriptVersion && *scriptVersion > 0)
        scope["scriptVersion"] = *scriptVersion;
    return scope;
}

std::optional<WorkbenchState> finishBlockingAssetTask(WorkbenchBlockingTask task, std::optional<qint64> projectId,
                                                      const WorkbenchState& state, std::optional<bool> blockingActive) {
    // A task of project 7 that ends while the state shows project 8 must not touch the markers of
    // project 8.
    if (!projectId || state.projectId != projectId)
        return std::nullopt;
    const bool busy = state.busy == WorkbenchBusy::assets;
    const bool holds = state.blockingTask == task;
    const bool flag = blockingActive && *blockingActive != state.assetRegenerating;
    // The three marks are tested apart, so a single leftover is enough. A regeneration with busy
    // none, its blocking task set and the flag true, ended with false, loses the task and the flag
    // while busy stays as it was.
    if (!busy && !holds && !flag)
        return std::nullopt;
    WorkbenchState next = state;
    if (holds)
        next.blockingTask.reset();
    if (blockingActive)
        next.assetRegenerating = *blockingActive;
    if (busy)
        next.busy = WorkbenchBusy::none;
    return next;
}

namespace scriptCopyWorkspace {

namespace {

using AnyResult = WorkbenchCommandResult<std::any>;

// One whole-copy generation: the extraction (no kind) or the regeneration of a kind.
struct AssetBatchRun {
    std::optional<WorkbenchAssetKind> kind;
    TaskCancellationToken cancellation;
    PricingOperationAuthorization authorization;
};

// The marker a run sets when it starts and looks for when it ends, so that a release clears its
// own blocking task and leaves another one in place.
WorkbenchBlockingTask assetBatchTask(const AssetBatchRun& run) {
    return run.kind ? WorkbenchBlockingTask::assetRegeneration : WorkbenchBlockingTask::assetExtraction;
}

// Ends the blocking task outside the command: its own commits would be refused once it is not current.
void assetBatchRelease(const Inner& inner, const AssetBatchRun& run, std::optional<qint64> projectId) {
    // Without a kind the flag stays empty, which leaves assetRegenerating untouched; a
    // regeneration passes false to drop the flag it raised.
    const std::optional<bool> flag = run.kind ? std::optional<bool>(false) : std::nullopt;
    // The state is read at the moment of release, not taken from the start of the run, and nothing
    // is published when no marker is left to clear.
    if (const std::optional<WorkbenchState> next =
            finishBlockingAssetTask(assetBatchTask(run), projectId, inner.state(), flag))
        inner.publishDirectly(*next);
}

QString assetBatchDoneNotice(WorkbenchAssetKind kind) {
    return assetKindDisplayWord(kind) + QStringLiteral("已重新生成");
}

// Builds on the state handed in at commit time, so changes made elsewhere during the generation
// survive. The result and the cleared markers go into one state, so the page does not see new
// assets that are still blocked.
WorkbenchState assetBatchLanded(const WorkbenchState& state, const AssetBatchRun& run,
                                const ScriptCopyAssetGroups& groups) {
    WorkbenchState next = state;
    if (!run.kind) {
        next = applyAssetGroupsToProjection(state, groups).withCompletedStep(WorkbenchStep::assets);
        next.notice = QStringLiteral("场景设定生成完成");
    } else {
        // A regeneration replaces the list of its own kind; the other two lists keep what they
        // hold now.
        switch (*run.kind) {
        case WorkbenchAssetKind::scene:
            next.scenes = groups.scenes;
            break;
        case WorkbenchAssetKind::character:
            next.characters = groups.characters;
            break;
        case WorkbenchAssetKind::prop:
            next.props = groups.props;
            break;
        }
        // All three counts come from the returned groups although one list is replaced, so the
        // groups have to cover the whole copy and not just the regenerated kind.
        next.sceneCount = static_cast<int>(groups.sceneCount());
        next.characterCount = static_cast<int>(groups.characterCount());
        next.propCount = static_cast<int>(groups.propCount());
        next.assetRegenerating = false;
        next.notice = assetBatchDoneNotice(*run.kind);
    }
    next.busy = WorkbenchBusy::none;
    next.blockingTask.reset();
    return next;
}

// The run's task succeeded but its result could not be read: the work is done and paid, so it ends as done; the
// lists stay as they are until the next load of the copy reads the new images.
WorkbenchState assetBatchDoneUnread(const WorkbenchState& state, const AssetBatchRun& run) {
    WorkbenchState next = state;
    next.notice = run.kind ? assetBatchDoneNotice(*run.kind) : QStringLiteral("场景设定生成完成");
    next.assetRegenerating = false;
    next.busy = WorkbenchBusy::none;
    next.blockingTask.reset();
    return next;
}

// Claims the blocking markers, waits for the generation on the project's lane, then ends in one of
// four ways: landed, done but unread, failed, or released because the command is no longer
// current. The follow-up hook runs after the first two only. Each path past the claim has to clear
// the markers, or later batches would be refused as busy.
QCoro::Task<> assetBatchBody(InnerPtr inner, AssetCommandContextPtr c, AssetBatchRun run) {
    const WorkbenchState before = inner->state();
    const WorkbenchBlockingTask task = assetBatchTask(run);
    std::optional<qint64> copyId;
    std::optional<qint64> scriptVersion;
    QString word;
    if (!run.kind) {
        // The run may start when nothing is busy, or when the markers already standing are those
        // of this same task. Any other busy work keeps its markers, since the body returns before
        // it publishes.
        const bool free =
            before.busy == WorkbenchBusy::none || (before.busy == WorkbenchBusy::assets && before.blockingTask == task);
        if (!free)
            co_return;
        c->publish([](const WorkbenchState& state) {
            WorkbenchState next = state;
            next.busy = WorkbenchBusy::assets;
            next.blockingTask = WorkbenchBlockingTask::assetExtraction;
            next.notice = QStringLiteral("正在解析场景、角色和道具...");
            return next;
        });
    } else {
        // The start below raises the flag but leaves busy alone. A second regeneration that finds
        // busy none with the flag set therefore fails both alternatives and returns.
        const bool free =
            (before.busy == WorkbenchBusy::none && !before.assetRegenerating) ||
            (before.busy == WorkbenchBusy::assets && before.blockingTask == task && before.assetRegenerating);
        if (!free)
            co_return;
        word = assetKindDisplayWord(*run.kind);
        // Copy and version are taken from the state before the wait, so the request names the copy
        // the user started from. The extraction leaves both empty.
        copyId = before.currentScriptCopyId;
        scriptVersion = before.scriptVersion;
        c->publish([word](const WorkbenchState& state) {
            WorkbenchState next = state;
            next.blockingTask = WorkbenchBlockingTask::assetRegeneration;
            next.notice = word + QStringLiteral("重新生成中...");
            next.assetRegenerating = true;
            return next;
        });
    }
    const std::optional<qint64> projectId = c->projectId();
    // The markers were published just above, so they are taken back here together with a failure
    // notice; a plain return would leave the page blocked.
    if (!projectId) {
        const QString notice =
            run.kind ? word + QStringLiteral("重新生成失败，请稍后重试") : QStringLiteral("素材生成失败，请稍后重试");
        const bool regeneration = run.kind.has_value();
        c->publish([notice, regeneration](const WorkbenchState& state) {
            WorkbenchState next = state;
            next.blockingTask.reset();
            next.notice = notice;
            if (regeneration)
                next.assetRegenerating = false;
            next.busy = WorkbenchBusy::none;
            return next;
        });
        co_return;
    }
    // The version at the start is compared again after the wait, which tells whether the content
    // is still the one this run was started for.
    const int version = c->contentVersion();
    std::optional<ScriptCopyAssetGroups> groups;
    std::exception_ptr failure;
    // The unread case leaves the handler as a flag because the hook at the end still has to be
    // awaited for it, and C++ does not allow co_await inside a catch block.
    bool unread = false;
    try {
        const std::shared_ptr<WorkbenchV2AssetRepository> repository = inner->repository();
        const qint64 project = *projectId;
        // The extraction is requested as a scene batch, without copy id or version.
        const WorkbenchAssetKind kind = run.kind.value_or(WorkbenchAssetKind::scene);
        const TaskCancellationToken cancellation = run.cancellation;
        const PricingOperationAuthorization authorization = run.authorization;
        // The action runs when its turn on the lane comes, so it holds copies of all it needs,
        // including a shared pointer to the repository.
        WorkbenchCommandQueue::Action<ScriptCopyAssetGroups> action =
            [repository, cancellation, kind, authorization, project, copyId, scriptVersion](ProjectCommandGuard) {
                return repository->generateKindMainImages(cancellation, kind, authorization, project, copyId,
                                                          scriptVersion);
            };
        const QString label = run.kind ? QStringLiteral("regenerate-assets-") + assetKindValueName(*run.kind)
                                       : QStringLiteral("generate-assets");
        QCoro::Task<ScriptCopyAssetGroups> queued =
            inner->onLane<ScriptCopyAssetGroups>(label, project, std::move(action));
        groups = co_await std::move(queued);
        // The wait may have outlasted the project or its content. The result is then not
        // committed: the markers are released directly and the hook is skipped.
        if (!c->isCurrentFor(projectId, version)) {
            assetBatchRelease(*inner, run, projectId);
            co_return;
        }
        const ScriptCopyAssetGroups landed = *groups;
        c->publish([run, landed](const WorkbenchState& state) { return assetBatchLanded(state, run, landed); });
    } catch (const AppFailure& thrown) {
        // A result that is paid but not yet readable must not count as a failure, which would
        // invite the user to buy it again. Every other exception is kept and rethrown after the
        // cleanup.
        if (PaidSubmission::isReadPending(thrown))
            unread = true;
        else
            failure = std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }
    // The wait has passed here too, so this ending needs the same check as the landed one before
    // it may publish.
    if (unread) {
        if (!c->isCurrentFor(projectId, version)) {
            assetBatchRelease(*inner, run, projectId);
            co_return;
        }
        c->publish([run](const WorkbenchState& state) { return assetBatchDoneUnread(state, run); });
    }
    // The markers are cleared first, through the command while it is current and directly
    // otherwise, and only then does the exception go on to the caller. The lists are not touched.
    if (failure) {
        if (c->isStillCurrent(projectId, version)) {
            const bool regeneration = run.kind.has_value();
            c->publish([regeneration](const WorkbenchState& state) {
                WorkbenchState next = state;
                next.busy = WorkbenchBusy::none;
                next.blockingTask.reset();
                if (regeneration)
                    next.assetRegenerating = false;
                return next;
            });
        } else {
            assetBatchRelease(*inner, run, projectId);
        }
        std::rethrow_exception(failure);
    }
    // Reached only after a landed or unread result. An exception from the hook is dropped, because
    // the generation is already done and must not be reported as failed for a follow-up that went
    // wrong.
    try {
        QCoro::Task<> hook = c->runHook();
        co_await std::move(hook);
    } catch (...) {
    }
}

// Joins the scheduler's run to the asset command: it takes the operation, the cancellation and the
// price authorization out of the run, executes the body and then renews the quote that was used.
QCoro::Task<AnyResult> assetBatchPricedBody(InnerPtr inner, std::optional<WorkbenchAssetKind> kind,
                                            PricingOperationRequest pricing, ScheduledCommandRun run) {
    // Without an authorization the command ends before the body starts, so no marker is set and
    // nothing is requested.
    if (!run.authorization)
        co_return AnyResult::failed(WorkbenchCommandReason::validation);
    const WorkbenchOperation operation = run.operation->operation();
    const AssetBatchRun batch{kind, TaskCancellationToken(run.context.cancellation), *run.authorization};
    AssetCommandBody body = [inner, batch](AssetCommandContextPtr c) {
        return assetBatchBody(inner, std::move(c), batch);
    };
    QCoro::Task<WorkbenchCommandResult<>> running = AssetWorkspaceCommands::runBody(operation, std::move(body));
    const WorkbenchCommandResult<> result = co_await std::move(running);
    // The quote is asked for again only after an applied run, and only for the request just spent.
    // A stale, blocked or failed run leaves the prices as they are.
    if (result.isApplied() && inner->members.refreshPricing) {
        QCoro::Task<> refreshing = inner->members.refreshPricing(QList<PricingOperationRequest>{pricing});
        co_await std::move(refreshing);
    }
    co_return AnyResult::withoutValue(result);
}

PricingTask assetBatchPricingTask(std::optional<WorkbenchAssetKind> kind) {
    if (!kind)
        return PricingTask::assetExtraction;
    switch (*kind) {
    case WorkbenchAssetKind::scene:
        return PricingTask::sceneGeneration;
    case WorkbenchAssetKind::character:
        return PricingTask::characterGeneration;
    case WorkbenchAssetKind::prop:
        // Leaving the switch gives props the return below, which also ends the function for the
        // compiler.
        break;
    }
    return PricingTask::propGeneration;
}

// The extraction shares scene_gen with the scene regeneration; the pricing task is what tells the
// two apart. An empty optional equals neither kind tested here, so it falls through to the last
// line.
QString assetBatchTypeText(std::optional<WorkbenchAssetKind> kind) {
    if (kind == WorkbenchAssetKind::character)
        return QStringLiteral("role_gen");
    if (kind == WorkbenchAssetKind::prop)
        return QStringLiteral("prop_gen");
    return QStringLiteral("scene_gen");
}

// The order matters: the operation begins first because it yields the project id, then a batch
// still in the making is ruled out, and only then is the work priced and handed to the scheduler.
QCoro::Task<WorkbenchCommandResult<>> assetBatchRun(InnerPtr inner, std::optional<WorkbenchAssetKind> kind) {
    QCoro::Task<std::optional<WorkbenchOperation>> beginning = beginGenerationOperation(inner);
    const std::optional<WorkbenchOperation> operation = co_await std::move(beginning);
    if (!operation)
        co_return WorkbenchCommandResult<>::failed(WorkbenchCommandReason::unknown);
    const qint64 projectId = operation->context().projectId.value_or(0);
    // Read after the await above, since ensuring the project can change the state. The pricing
    // scope and the script text below both come from this one snapshot.
    const WorkbenchState state = inner->state();
    // A batch of this kind handed to recovery is still being made: it is neither priced nor bought again (the
    // repository refuses it too, should the follow-up begin meanwhile).
    const std::shared_ptr<WorkbenchV2AssetRepository> repository =
        inner->members.repository ? inner->members.repository() : nullptr;
    // Without a copy id there is no batch to ask about, so the question is skipped. The extraction
    // asks for scenes, the kind its body requests.
    if (repository && state.currentScriptCopyId) {
        auto asking = repository->kindBatchRunning(projectId, *state.currentScriptCopyId,
                                                   kind.value_or(WorkbenchAssetKind::scene));
        const bool running = co_await std::move(asking);
        if (running)
            co_return WorkbenchCommandResult<>::blocked(WorkbenchCommandReason::duplicate, taskStillRunningNotice);
    }
    PricingOperationRequest::Options options;
    options.type = assetBatchTypeText(kind);
    // The extraction is priced for the shown copy too: the quote's scope names the copy and version either way,
    // and nothing else could name them for a quote taken in this client.
    options.payload = batchAssetPricingScope(kind.value_or(WorkbenchAssetKind::scene), state.currentScriptCopyId,
                                             state.scriptVersion);
    const PricingTask task = assetBatchPricingTask(kind);
    const PricingOperationRequest pricing(task, projectId, options);
    WorkbenchAiTaskRequestBasis basis;
    basis.projectId = projectId;
    // The copy id of the request comes from the operation's context, while the pricing scope takes
    // it from the state.
    basis.scriptCopyId = operation->context().scriptCopyId;
    basis.pricingTask = task;
    // An empty script is sent as null, so the script_text key is present either way.
    const TaskPayloadValue scriptText =
        state.scriptText.isEmpty() ? TaskPayloadValue(nullptr) : TaskPayloadValue(state.scriptText);
    basis.payload = TaskPayloadValue::map();
    // The target keeps the generations apart: for project 7 the extraction has "7", and a
    // regeneration has "7:" followed by the name of its kind.
    if (kind) {
        basis.targetId = QString::number(projectId) + QLatin1Char(':') + assetKindValueName(*kind);
        basis.payload.insert(TaskPayloadValue(QStringLiteral("kind")), TaskPayloadValue(assetKindValueName(*kind)));
    } else {
        basis.targetId = QString::number(projectId);
    }
    basis.payload.insert(TaskPayloadValue(QStringLiteral("script_text")), scriptText);
    // The quote stays unset when nothing can supply one; the request is still built.
    if (inner->members.quoteFor)
        basis.quote = inner->members.quoteFor(pricing);
    WorkbenchAiTaskRequest request =
        kind ? workbenchAiTaskRequests::assetRegeneration(basis) : workbenchAiTaskRequests::assetExtraction(basis);
    // The body gets the same pricing request as the scheduler, so the refresh after the run
    // concerns the very quote that was charged.
    ScheduledCommandBody body = [inner, kind, pricing](ScheduledCommandRun run) {
        return assetBatchPricedBody(inner, kind, pricing, std::move(run));
    };
    // With no scheduler to run it, the command reports itself blocked; the body is not called, so
    // no marker needs clearing.
    if (!inner->members.runAiTask)
        co_return WorkbenchCommandResult<>::blocked(WorkbenchCommandReason::saturated);
    QCoro::Task<AnyResult> running = inner->members.runAiTask(*operation, std::move(request), pricing, std::move(body));
    const AnyResult result = co_await std::move(running);
    co_return commandResultToVoid(result);
}

} // namespace

QCoro::Task<std::optional<WorkbenchOperation>> beginGenerationOperation(InnerPtr inner) {
    const ScriptCopyWorkspaceMembers& m = inner->members;
    // Both members are checked before the first await, so no project is created for an operation
    // that could not begin afterwards.
    if (!m.ensureProjectForDraft || !m.beginKeyedOperation)
        co_return std::nullopt;
    QCoro::Task<std::optional<qint64>> ensuring = m.ensureProjectForDraft();
    const std::optional<qint64> projectId = co_await std::move(ensuring);
    if (!projectId)
        co_return std::nullopt;
    const std::function<QCoro::Task<>()> save = inner->members.saveAssetsDraft;
    // The hook is a plain function that returns a task, not a coroutine, so it reads its capture
    // before anything suspends. With no save function it returns a task that finishes at once.
    WorkbenchFollowUp hook = [save]() -> QCoro::Task<> {
        if (!save)
            return []() -> QCoro::Task<> { co_return; }();
        return save();
    };
    // Read after the project is ensured, so the operation is tied to the content version that
    // holds at its start, not to one from before the wait.
    const int contentVersion = inner->members.contentVersion ? inner->members.contentVersion() : 0;
    co_return inner->members.beginKeyedOperation(projectId, contentVersion, std::move(hook));
}

// The empty kind is what selects the extraction in all the steps of the shared run.
QCoro::Task<WorkbenchCommandResult<>> generateAssetsFromScript(InnerPtr inner) {
    return assetBatchRun(std::move(inner), std::nullopt);
}

QCoro::Task<WorkbenchCommandResult<>> regenerateKind(InnerPtr inner, WorkbenchAssetKind kind) {
    return assetBatchRun(std::move(inner), kind);
}

} // namespace scriptCopyWorkspace

} // namespace mz
