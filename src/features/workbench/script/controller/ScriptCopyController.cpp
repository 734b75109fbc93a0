/*
 * Runs the three commands on a project's script copies: replicating one, switching to one, and
 * regenerating the current one from a prompt. Each command is a coroutine that holds the
 * controller only weakly across its long waits, then locks it again and compares the fresh state
 * with the ids it started from before publishing. Loaded data takes one path into the state: copy
 * detail, workbench input, copy list, asset groups, storyboards, then a single publish.
 * Regeneration also sets busy and task markers, which its endings have to clear. After close(),
 * the waits that check the closed flag end as stale.
 */
#include "ScriptCopyController.h"

#include "features/workbench/core/copy/ScriptCopyProjection.h"

#include "core/async/Clock.h"
#include "core/async/IdSource.h"
#include "core/network/NetworkProviders.h"
#include "core/result/Diagnostics.h"
#include "core/scope/PlatformProviders.h"
#include "design/AppToastQueue.h"
#include "features/workbench/core/copy/ScriptCopyDetailCache.h"
#include "features/workbench/core/model/ScriptCopyAssetGroups.h"
#include "features/workbench/core/project/WorkbenchProjectProviders.h"
#include "features/workbench/core/project/WorkbenchV2ProjectApi.h"
#include "features/workbench/core/project/WorkbenchV2ProjectRepository.h"
#include "features/workbench/operations/tasks/WorkbenchTaskObservation.h"
#include "features/workbench/script/data/ScriptRegenerationSource.h"
#include "features/workbench/script/model/ScriptConversations.h"

namespace mz {

namespace {

// Texts for replicating and switching. They serve as published notices or as the message of a
// command result; kSwitchFailed is also the toast shown when the service refuses a switch that has
// already been applied locally.
const QString kInvalidCopy = QStringLiteral("剧本副本无效");
const QString kReplicationRunning = QStringLiteral("正在复刻剧本副本");
const QString kReplicationMismatch = QStringLiteral("剧本副本复刻响应不匹配");
const QString kNewCopyMismatch = QStringLiteral("新剧本副本数据不匹配");
const QString kReplicated = QStringLiteral("副本复刻完成");
const QString kReplicationFailed = QStringLiteral("副本复刻失败，请重试");
const QString kSwitched = QStringLiteral("已切换剧本副本");
const QString kSwitchFailed = QStringLiteral("剧本副本切换失败，请重试");

// Texts for regenerating. kRegenerationFailed also stands in when a failed task brings no message
// or only blanks.
const QString kLocked = QStringLiteral("当前剧本副本已锁定，只能查看");
const QString kIncomplete = QStringLiteral("重新生成条件不完整");
const QString kBusy = QStringLiteral("已有任务正在处理中");
const QString kRegenerating = QStringLiteral("AI 正在按修改要求重新生成剧本...");
const QString kRegenerated = QStringLiteral("剧本重新生成完成");
const QString kRegenerationCancelled = QStringLiteral("剧本重新生成已取消");
const QString kRegenerationFailed = QStringLiteral("剧本重新生成失败，请重试");
const QString kRegenerationQuoteFailed = QStringLiteral("报价获取失败，请重试");
const QString kRegeneratedNotLoaded = QStringLiteral("剧本重新生成完成，新副本加载失败，请在副本列表中打开");
// How often the new copy of a finished regeneration is loaded before the load is given up.
constexpr int kRegeneratedCopyLoadAttempts = 3;

using CommandResult = WorkbenchCommandResult<>;
using ConversationStatus = WorkbenchScriptConversationStatus;

// The task markers of the step cleared, with the notice; the task's conversation finished first when known.
WorkbenchState finishedRegeneration(const WorkbenchState& state, std::optional<qint64> taskId,
                                    std::optional<ConversationStatus> status, const std::optional<QString>& notice,
                                    std::optional<QString> message = std::nullopt,
                                    std::optional<qint64> resultCopyId = std::nullopt) {
    // Only what is set in these changes is meant to differ from the given state, so callers pass
    // the state they have just read and not an older snapshot.
    WorkbenchStateChanges changes;
    // Both values are needed to touch a conversation. With a task id but no status, or a status
    // but no id, the list stays as it is and only the markers are cleared.
    if (taskId && status) {
        for (const auto& conversation : state.scriptConversations) {
            if (conversation.taskId != *taskId)
                continue;
            // With task 42 and status success, the first conversation whose taskId is 42 is
            // rewritten with that status, the message and the result copy. If no conversation has
            // that id, none is added.
            changes.scriptConversations = upsertConversation(
                state.scriptConversations, withConversationStatus(conversation, *status, message, resultCopyId));
            break;
        }
    }
    // The blocking task, the script task and busy are released together. Leaving one of them set
    // would keep part of the step occupied after the run has ended.
    changes.clearBlockingTask = true;
    changes.clearScriptTask = true;
    changes.busy = WorkbenchBusy::none;
    if (notice)
        changes.notice = *notice;
    return state.copyWith(changes);
}

} // namespace

ScriptCopyController::ScriptCopyController(Dependencies dependencies) : m_deps(std::move(dependencies)) {}

// The public commands hand a weak pointer to the coroutine, so a waiting command does not keep the
// controller alive. The controller must be owned by a shared_ptr: otherwise the weak pointer is
// empty and the command ends at once as stale.
QCoro::Task<CommandResult> ScriptCopyController::replicateScriptCopy(qint64 sourceScriptCopyId) {
    return replicateOf(weak_from_this(), sourceScriptCopyId);
}

QCoro::Task<CommandResult> ScriptCopyController::selectScriptCopy(qint64 scriptCopyId) {
    return selectOf(weak_from_this(), scriptCopyId);
}

QCoro::Task<CommandResult> ScriptCopyController::regenerate(QString prompt, WorkbenchPriceConfirmation confirm) {
    return regenerateOf(weak_from_this(), std::move(prompt), std::move(confirm));
}

namespace {

// A regeneration priced and put to the user before anything is sent: the source that was priced, the key and the
// token of its quote; declined or without a price nothing is sent.
struct PricedRegeneration {
    // True only when the offer carried a price text that is not blank. confirmed has a meaning
    // only when this is true, and the caller tests the two in that order.
    bool priced = false;
    bool confirmed = false;
    // Kept whole, referenced assets included, so that the later send uses the same input the price
    // was given for.
    ScriptGenerationSource source;
    QString operationId;
    PricingOperationAuthorization authorization;
};

// Prepares the source, asks the gateway for an offer and passes the price text to confirm. The
// dependencies come by value, so the coroutine can run on while the controller is gone. Exceptions
// do not leave it: they come back as an unpriced result.
QCoro::Task<PricedRegeneration> priceRegeneration(ScriptCopyController::Dependencies deps, qint64 projectId,
                                                  qint64 sourceCopyId, QString prompt, qint64 scriptVersion,
                                                  WorkbenchPriceConfirmation confirm) {
    PricedRegeneration out;
    try {
        auto preparing = deps.prepareRegeneration(projectId, sourceCopyId, prompt);
        out.source = co_await std::move(preparing);
        // The referenced assets are taken at pricing time. Assets the user adds or removes while
        // the question is open do not change what is sent.
        out.source.input = out.source.input.withReferencedAssets(deps.readState().referencedAssets);
        // One id serves as the operation id of the offer, as the idempotency key of the
        // authorization and later as the operation id of the run, which ties the quote to the task
        // that is started.
        out.operationId = deps.newClientMutationId();
        const WorkbenchScriptTaskGateway gateway = deps.taskGateway();
        auto offering = gateway.offerRegeneration(out.source.input, out.operationId, out.source.project, scriptVersion);
        const WorkbenchScriptTaskGateway::RegenerationOffer offer = co_await std::move(offering);
        out.authorization.task = PricingTask::scriptGeneration;
        out.authorization.idempotencyKey = out.operationId;
        out.authorization.pointQuoteToken = offer.pointQuoteToken;
        // A price text of blanks trims to empty and counts as no price, so the user is not asked
        // and the caller reports a failed quote.
        out.priced = !offer.payablePointsText.trimmed().isEmpty();
        if (!out.priced)
            co_return out;
        QCoro::Task<bool> asking = confirm(offer.payablePointsText.trimmed());
        out.confirmed = co_await std::move(asking);
    } catch (...) {
        diagnostics::debugLine(QStringLiteral("ScriptCopyController.regenerate: pricing failed: ") +
                               describeException(std::current_exception()));
        // Both flags are reset because the failure may come late: if confirm itself throws, priced
        // is already true, and the caller would otherwise read the error as the user declining.
        out.priced = false;
        out.confirmed = false;
    }
    co_return out;
}

} // namespace

// Goes through the checks, the optional pricing, the markers, the run, the load of the new copy
// and one publish. A refusal before the markers are set returns without publishing; from there on
// an ending has the markers to deal with as well.
QCoro::Task<CommandResult> ScriptCopyController::regenerateOf(std::weak_ptr<ScriptCopyController> weak, QString prompt,
                                                              WorkbenchPriceConfirmation confirm) {
    auto self = weak.lock();
    if (!self)
        co_return CommandResult::stale();
    const WorkbenchState before = self->m_deps.readState();
    if (before.scriptLocked || before.storyboardGenerated)
        co_return CommandResult::blocked(WorkbenchCommandReason::validation, kLocked);
    // The version must be known and at least 1, so 0 is refused like a missing one. A prompt made
    // only of blanks is refused too.
    if (!before.projectId || !before.currentScriptCopyId || !before.scriptVersion || *before.scriptVersion < 1 ||
        prompt.trimmed().isEmpty())
        co_return CommandResult::blocked(WorkbenchCommandReason::validation, kIncomplete);
    if (before.busy != WorkbenchBusy::none)
        co_return CommandResult::blocked(WorkbenchCommandReason::duplicate, kBusy);
    // The ids are copied out because the state may move on during the waits below. The later
    // checks compare against these values to see whether the user is still at the same place.
    const qint64 projectId = *before.projectId;
    const qint64 sourceCopyId = *before.currentScriptCopyId;
    const qint64 scriptVersion = *before.scriptVersion;
    // The price is named before the step turns busy and before anything is sent.
    std::optional<PricedRegeneration> priced;
    // An empty confirm skips pricing altogether; the source is then prepared further down and sent
    // without an authorization.
    if (confirm) {
        const auto pricingDeps = self->m_deps;
        // The strong reference is dropped before the wait, which lasts as long as the user takes
        // to answer. Keeping it would hold the controller alive for that time.
        self.reset();
        QCoro::Task<PricedRegeneration> pricing =
            priceRegeneration(pricingDeps, projectId, sourceCopyId, prompt, scriptVersion, std::move(confirm));
        priced = co_await std::move(pricing);
        self = weak.lock();
        if (!self || self->m_closed)
            co_return CommandResult::stale();
        // No price and a declined price end differently: the first is a failure with its own text,
        // the second a plain cancel. No marker is set yet, so neither has anything to clear.
        if (!priced->priced)
            co_return CommandResult::failed(WorkbenchCommandReason::unknown, kRegenerationQuoteFailed);
        if (!priced->confirmed)
            co_return CommandResult::cancelled();
        // The price holds for one project, copy and version. If version 3 was priced and the state
        // is at version 4 when the user agrees, the command ends as stale and nothing is sent.
        const WorkbenchState now = self->m_deps.readState();
        if (now.projectId != projectId || now.currentScriptCopyId != sourceCopyId ||
            now.scriptVersion != std::optional<qint64>(scriptVersion))
            co_return CommandResult::stale();
        // Busy is tested a second time because another task may have started while the question
        // was open.
        if (now.busy != WorkbenchBusy::none)
            co_return CommandResult::blocked(WorkbenchCommandReason::duplicate, kBusy);
    }
    {
        // There is no wait between the last busy check and this publish, so a second call finds
        // the step busy and is turned away.
        WorkbenchStateChanges changes;
        changes.notice = kRegenerating;
        changes.blockingTask = WorkbenchBlockingTask::scriptGeneration;
        changes.busy = WorkbenchBusy::script;
        self->m_deps.publishState(self->m_deps.readState().copyWith(changes));
    }
    const auto deps = self->m_deps;
    self.reset();

    // Publishes only while the controller lives and its state is still of this project.
    auto publishIfOfProject = [&weak, projectId](const std::function<WorkbenchState(const WorkbenchState&)>& change) {
        auto alive = weak.lock();
        if (!alive)
            return;
        // The state is read at the moment of the change, so edits made by others during the waits
        // are kept.
        const WorkbenchState now = alive->m_deps.readState();
        if (now.projectId == projectId)
            alive->m_deps.publishState(change(now));
    };
    // A result that no longer belongs on screen (the user went to another copy): the markers of this run are
    // cleared all the same, so the workbench is not left blocked.
    auto staleEnd = [&publishIfOfProject](std::optional<qint64> taskId, std::optional<qint64> resultCopyId) {
        // With a result copy the task did succeed, and its conversation is marked so even though
        // the copy is not shown. Without one the status stays empty and the conversations are left
        // alone.
        publishIfOfProject([taskId, resultCopyId](const WorkbenchState& now) {
            return finishedRegeneration(now, taskId,
                                        resultCopyId ? std::optional<ConversationStatus>(ConversationStatus::success)
                                                     : std::nullopt,
                                        std::nullopt, std::nullopt, resultCopyId);
        });
        return CommandResult::stale();
    };
    // Shared between this coroutine and the start callback, which writes the task id into it. It
    // stays empty when no start was reported, or when the user had already left the copy at that
    // moment.
    auto started = std::make_shared<std::optional<qint64>>();
    // At most one of these three is filled, by the matching catch below. The endings are then
    // handled after the try block, and if all are empty the failure was of some other kind.
    std::optional<SupervisedTask> cancelledTask;
    std::optional<SupervisedTask> failedTask;
    std::optional<ScriptTaskStillRunning> stillRunning;
    try {
        ScriptGenerationSource source;
        if (priced) {
            // What was priced and confirmed is what is sent.
            source = priced->source;
        } else {
            auto preparing = deps.prepareRegeneration(projectId, sourceCopyId, prompt);
            source = co_await std::move(preparing);
        }
        {
            auto alive = weak.lock();
            if (!alive || alive->m_closed)
                co_return CommandResult::stale();
            const WorkbenchState now = alive->m_deps.readState();
            // Without pricing the assets are read here, after the preparation, so the run gets the
            // current ones. A priced source already carries its own.
            if (!priced)
                source.input = source.input.withReferencedAssets(now.referencedAssets);
            // The markers are already published at this point, so leaving needs staleEnd to clear
            // them. Nothing has been sent to the service yet.
            if (now.projectId != projectId || now.currentScriptCopyId != sourceCopyId)
                co_return staleEnd(std::nullopt, std::nullopt);
        }
        const QString operationId = priced ? priced->operationId : deps.newClientMutationId();
        // Captures by value and locks the controller for itself, as the gateway may call it at a
        // time of its own choosing. It records the task as a pending conversation and as the
        // running script task in one publish.
        WorkbenchScriptTaskGateway::OnStarted onStarted = [weak, started, projectId, sourceCopyId,
                                                           prompt](qint64 taskId, WorkbenchTaskStatus status,
                                                                   std::optional<qint64> pendingCopyId) {
            auto alive = weak.lock();
            if (!alive)
                return;
            const WorkbenchState now = alive->m_deps.readState();
            // If the user is on another copy, the start is not recorded, and the endings below
            // fall back to the task id that the outcome or the exception carries.
            if (now.projectId != projectId || now.currentScriptCopyId != sourceCopyId)
                return;
            *started = taskId;
            // The clock is optional; without it the conversation is made with no time.
            const std::optional<TimePoint> madeAt =
                alive->m_deps.now ? std::optional<TimePoint>(alive->m_deps.now()) : std::nullopt;
            WorkbenchStateChanges changes;
            changes.scriptConversations =
                upsertConversation(now.scriptConversations,
                                   makeScriptConversation(taskId, sourceCopyId, pendingCopyId, std::nullopt, prompt,
                                                          ConversationStatus::pending, std::nullopt, madeAt));
            const ScriptTaskStart start = ScriptTaskStart::of(taskId, status);
            changes.scriptTaskId = start.taskId;
            changes.scriptTaskStatus = start.status;
            alive->m_deps.publishState(now.copyWith(changes));
        };
        const WorkbenchScriptTaskGateway gateway = deps.taskGateway();
        const std::optional<PricingOperationAuthorization> authorization =
            priced ? std::optional<PricingOperationAuthorization>(priced->authorization) : std::nullopt;
        auto running = gateway.regenerate(source.input, std::move(onStarted), operationId, source.project,
                                          scriptVersion, authorization);
        const ScriptTaskOutcome outcome = co_await std::move(running);
        {
            // Only the project is compared here. A switch to another copy is handled after the
            // load, where the conversation can still be marked as successful with its result.
            auto alive = weak.lock();
            if (!alive || alive->m_deps.readState().projectId != projectId)
                co_return CommandResult::stale();
        }
        const qint64 resultCopyId = outcome.resultScriptCopyId;
        // The task is paid and done from here on: the new copy is loaded again when a load fails, and a load that
        // keeps failing leaves the success standing (the copy is in the history, where opening it loads it again).
        std::optional<WorkbenchV2ScriptCopyDetail> loadedDetail;
        std::optional<WorkbenchInput> loadedInput;
        std::optional<QList<WorkbenchV2ScriptCopySummary>> loadedCopies;
        // The copy list is fetched last, so having it proves that the detail and the input were
        // loaded in the same attempt. If the input fails on the first attempt, the second starts
        // again with the detail. After three failures the list is still empty and the loop ends.
        for (int attempt = 0; attempt < kRegeneratedCopyLoadAttempts && !loadedCopies; ++attempt) {
            {
                // Checked before each attempt, so a closed or destroyed controller causes no
                // further fetches.
                auto alive = weak.lock();
                if (!alive || alive->m_closed)
                    co_return CommandResult::stale();
            }
            try {
                auto fetchingDetail = deps.repository->fetchCopy(projectId, resultCopyId);
                loadedDetail = co_await std::move(fetchingDetail);
                auto fetchingInput = deps.inputLoader(projectId, resultCopyId);
                loadedInput = co_await std::move(fetchingInput);
                auto fetchingCopies = deps.repository->fetchCopies(projectId);
                loadedCopies = co_await std::move(fetchingCopies);
            } catch (...) {
                diagnostics::debugLine(
                    QStringLiteral("ScriptCopyController.regenerate: loading the new copy failed: ") +
                    describeException(std::current_exception()));
                loadedCopies.reset();
            }
        }
        if (!loadedCopies) {
            // The id reported at the start is preferred, because that is the id the pending
            // conversation was stored under.
            const qint64 taskId = started->value_or(outcome.taskId);
            publishIfOfProject([taskId, resultCopyId](const WorkbenchState& now) {
                return finishedRegeneration(now, taskId, ConversationStatus::success, kRegeneratedNotLoaded,
                                            std::nullopt, resultCopyId);
            });
            // The command counts as applied since the task itself succeeded; the notice tells the
            // user that the copy has yet to be opened.
            co_return CommandResult::applied();
        }
        const WorkbenchV2ScriptCopyDetail detail = *loadedDetail;
        const WorkbenchInput input = *loadedInput;
        const QList<WorkbenchV2ScriptCopySummary> copies = *loadedCopies;

        auto alive = weak.lock();
        if (!alive || alive->m_closed)
            co_return CommandResult::stale();
        // From this read to the publish there is no wait, so no other change can slip in between
        // and be overwritten.
        const WorkbenchState now = alive->m_deps.readState();
        // Two cases share this exit: data that belongs to another project or copy, and a user who
        // has moved on. If copy 5 was regenerated into copy 9 and the user is now on copy 6, copy
        // 6 stays on screen and the conversation is marked successful with result 9.
        if (detail.projectId != projectId || detail.scriptCopy.scriptCopyId != resultCopyId ||
            input.projectId != projectId || input.scriptCopyId != std::optional<qint64>(resultCopyId) ||
            now.projectId != projectId || now.currentScriptCopyId != sourceCopyId) {
            alive.reset();
            co_return staleEnd(started->value_or(outcome.taskId), resultCopyId);
        }
        // Each step takes the state the previous one returned, and only the last is published.
        // Observers therefore do not see the new script beside the old copy's input, assets or
        // storyboards.
        WorkbenchState next = applyScriptCopyToProjection(now, detail);
        next = applyWorkbenchInputToState(next, input);
        WorkbenchStateChanges list;
        list.scriptCopies = copies;
        next = next.copyWith(list);
        next = applyAssetGroupsToProjection(next, groupScriptCopyAssets(detail));
        next = next.withCurrentCopyStoryboards(storyboardsFromScriptCopy(detail));
        // The markers are cleared in the same state that brings the new copy, so the step is freed
        // at the moment its content changes.
        next = finishedRegeneration(next, started->value_or(outcome.taskId), ConversationStatus::success, kRegenerated,
                                    std::nullopt, resultCopyId);
        alive->m_deps.publishState(next);
        co_return CommandResult::applied();
    } catch (const ScriptTaskCancelled& cancelled) {
        cancelledTask = cancelled.task();
    } catch (const ScriptTaskFailed& failed) {
        failedTask = failed.task();
    } catch (const ScriptTaskStillRunning& running) {
        stillRunning = running;
    } catch (...) {
        diagnostics::debugLine(QStringLiteral("ScriptCopyController.regenerate failed: ") +
                               describeException(std::current_exception()));
    }
    if (cancelledTask) {
        const qint64 taskId = started->value_or(cancelledTask->taskId);
        publishIfOfProject([taskId](const WorkbenchState& now) {
            return finishedRegeneration(now, taskId, ConversationStatus::cancelled, kRegenerationCancelled);
        });
        co_return CommandResult::cancelled();
    }
    if (stillRunning) {
        // The service may still finish it: no failure, no second run. Recovery follows it and lets the step go at
        // its end; without a follower the step is freed now and the next open of the project settles the task.
        const bool followed = stillRunning->followed();
        publishIfOfProject([followed](const WorkbenchState& now) {
            WorkbenchStateChanges changes;
            changes.notice = taskStillRunningNotice;
            if (!followed) {
                changes.clearBlockingTask = true;
                changes.clearScriptTask = true;
                changes.busy = WorkbenchBusy::none;
            }
            return now.copyWith(changes);
        });
        co_return CommandResult::stale();
    }
    if (failedTask) {
        const std::optional<QString> message = failedTask->message;
        // A message such as "  " is replaced by the general text for the notice and the result,
        // while the conversation is given the message as it came.
        const QString text = message && !message->trimmed().isEmpty() ? *message : kRegenerationFailed;
        const qint64 taskId = started->value_or(failedTask->taskId);
        publishIfOfProject([taskId, text, message](const WorkbenchState& now) {
            return finishedRegeneration(now, taskId, ConversationStatus::failed, text, message);
        });
        co_return CommandResult::failed(WorkbenchCommandReason::unknown, text);
    }
    // Errors of other kinds carry no task. If a start was recorded, its conversation is marked
    // failed; if not, for instance when the preparation threw, only the markers and the notice
    // change.
    const std::optional<qint64> taskId = *started;
    publishIfOfProject([taskId](const WorkbenchState& now) {
        return finishedRegeneration(
            now, taskId, taskId ? std::optional<ConversationStatus>(ConversationStatus::failed) : std::nullopt,
            kRegenerationFailed);
    });
    co_return CommandResult::failed(WorkbenchCommandReason::unknown, kRegenerationFailed);
}

// Closing does not interrupt a running request. The flag is read after waits, and the switcher, if
// one was made, is closed along with it.
void ScriptCopyController::close() {
    m_closed = true;
    if (m_switcher)
        m_switcher->close();
}

// Asks the service for a duplicate, loads the new copy and opens it. Unlike regenerating, it does
// not touch busy: a flag of its own keeps out a second replication.
QCoro::Task<CommandResult> ScriptCopyController::replicateOf(std::weak_ptr<ScriptCopyController> weak,
                                                             qint64 sourceScriptCopyId) {
    auto self = weak.lock();
    if (!self)
        co_return CommandResult::stale();
    const WorkbenchState before = self->m_deps.readState();
    if (!before.projectId || sourceScriptCopyId < 1)
        co_return CommandResult::blocked(WorkbenchCommandReason::validation, kInvalidCopy);
    if (self->m_replicating)
        co_return CommandResult::blocked(WorkbenchCommandReason::duplicate, kReplicationRunning);
    // Set before the first wait, so a second call in the meantime is blocked as a duplicate. From
    // here on, the ways out go through finish.
    self->m_replicating = true;
    const qint64 projectId = *before.projectId;
    const auto repository = self->m_deps.repository;
    const auto inputLoader = self->m_deps.inputLoader;
    // Made once for this command, before the controller is let go.
    const QString clientMutationId = self->m_deps.newClientMutationId();
    self.reset();

    // The flag is cleared on every way out while the controller still exists.
    auto finish = [&weak](CommandResult result) {
        if (auto alive = weak.lock())
            alive->m_replicating = false;
        return result;
    };
    try {
        const ScriptCopyReplication reply =
            co_await repository->replicateCopy(clientMutationId, projectId, sourceScriptCopyId);
        // The reply must name the project and source that were asked for; otherwise the new copy
        // id in it is not used.
        if (reply.projectId != projectId || reply.sourceScriptCopyId != sourceScriptCopyId)
            co_return finish(CommandResult::failed(WorkbenchCommandReason::malformedResponse, kReplicationMismatch));
        const qint64 newCopyId = reply.scriptCopyId;
        const WorkbenchV2ScriptCopyDetail detail = co_await repository->fetchCopy(projectId, newCopyId);
        const WorkbenchInput input = co_await inputLoader(projectId, newCopyId);
        const QList<WorkbenchV2ScriptCopySummary> copies = co_await repository->fetchCopies(projectId);

        self = weak.lock();
        if (!self || self->m_closed)
            co_return finish(CommandResult::stale());
        const WorkbenchState state = self->m_deps.readState();
        // Only the project has to be the same. A switch to another copy of the project in the
        // meantime does not stop the new copy from opening.
        if (state.projectId != projectId)
            co_return finish(CommandResult::stale());
        // Checked before anything is built, so a response for another copy cannot be mixed into
        // the state.
        if (detail.projectId != projectId || detail.scriptCopy.scriptCopyId != newCopyId ||
            input.projectId != projectId || input.scriptCopyId != newCopyId)
            co_return finish(CommandResult::failed(WorkbenchCommandReason::malformedResponse, kNewCopyMismatch));

        WorkbenchState next = applyScriptCopyToProjection(state, detail);
        next = applyWorkbenchInputToState(next, input);
        WorkbenchStateChanges list;
        list.scriptCopies = copies;
        next = next.copyWith(list);
        next = applyAssetGroupsToProjection(next, groupScriptCopyAssets(detail));
        next = next.withCurrentCopyStoryboards(storyboardsFromScriptCopy(detail));
        next = next.withNewScriptCopy();
        WorkbenchStateChanges notice;
        notice.notice = kReplicated;
        self->m_deps.publishState(next.copyWith(notice));
        co_return finish(CommandResult::applied());
    } catch (...) {
        diagnostics::debugLine(QStringLiteral("ScriptCopyController.replicateScriptCopy failed: ") +
                               describeException(std::current_exception()));
    }
    // Reached only after an exception. The flag is cleared here as well, so the user can try
    // again.
    co_return finish(CommandResult::failed(WorkbenchCommandReason::unknown, kReplicationFailed));
}

QCoro::Task<CommandResult> ScriptCopyController::selectOf(std::weak_ptr<ScriptCopyController> weak,
                                                          qint64 scriptCopyId) {
    auto self = weak.lock();
    if (!self)
        co_return CommandResult::stale();
    const WorkbenchState state = self->m_deps.readState();
    if (!state.projectId || scriptCopyId < 1)
        co_return CommandResult::blocked(WorkbenchCommandReason::validation, kInvalidCopy);
    // Choosing the copy that is already open succeeds at once, with no load and no call to the
    // service.
    if (state.currentScriptCopyId == scriptCopyId)
        co_return CommandResult::applied();
    try {
        // The local shared pointer keeps the switcher alive through the wait, even if the
        // controller is destroyed meanwhile.
        const auto switcher = self->switcher();
        const WorkbenchRuntimeScope scope =
            WorkbenchRuntimeScope::persisted(*state.projectId, self->m_deps.sessionGeneration());
        // Holds the controller weakly: a workspace that arrives after the controller is gone is
        // dropped.
        ScriptCopySwitcher::ApplyFn apply = [weak](const ScriptCopyWorkspace& workspace) {
            if (auto alive = weak.lock())
                alive->applyScriptCopyWorkspace(workspace);
        };
        self.reset();
        const bool switched = co_await switcher->switchTo(std::move(apply), scope, scriptCopyId);
        co_return switched ? CommandResult::applied() : CommandResult::stale();
    } catch (...) {
        diagnostics::debugLine(QStringLiteral("ScriptCopyController.selectScriptCopy failed: ") +
                               describeException(std::current_exception()));
    }
    co_return CommandResult::failed(WorkbenchCommandReason::unknown, kSwitchFailed);
}

// Made on first use and then kept, so successive selections go through the same switcher. Its
// callbacks capture the services and not the controller, so the two do not keep each other alive.
std::shared_ptr<ScriptCopySwitcher> ScriptCopyController::switcher() {
    if (!m_switcher) {
        const auto loader = m_deps.workspaceLoader;
        const auto repository = m_deps.repository;
        const auto showErrorToast = m_deps.showErrorToast;
        m_switcher = std::make_shared<ScriptCopySwitcher>(
            [loader](const WorkbenchRuntimeScope& scope, qint64 copyId) {
                return loader->load(scope.projectId, copyId);
            },
            [repository](qint64 projectId, qint64 copyId) { return repository->selectCopy(projectId, copyId); },
            // The local switch has applied; the service's refusal is told to the user, not to the crash handler.
            [showErrorToast](std::exception_ptr failure) {
                diagnostics::debugLine(QStringLiteral("ScriptCopySwitcher.persistPending failed: ") +
                                       describeException(failure));
                if (showErrorToast)
                    showErrorToast(kSwitchFailed);
            });
        // close() can only reach a switcher that exists. One made after closing is therefore
        // closed right here.
        if (m_closed)
            m_switcher->close();
    }
    return m_switcher;
}

void ScriptCopyController::applyScriptCopyWorkspace(const ScriptCopyWorkspace& workspace) {
    const WorkbenchState state = m_deps.readState();
    // A workspace of another project is dropped without a notice.
    if (state.projectId != workspace.detail.projectId)
        return;
    WorkbenchState next = applyScriptCopyToProjection(state, workspace.detail);
    next = applyWorkbenchInputToState(next, workspace.input);
    WorkbenchStateChanges list;
    // The loaded list is merged with the one in the state, not put in its place as the other two
    // commands do.
    list.scriptCopies =
        mergeScriptCopySummaries(next.scriptCopies, workspace.copies, workspace.detail.scriptCopy.scriptCopyId);
    next = next.copyWith(list);
    next = applyAssetGroupsToProjection(next, groupScriptCopyAssets(workspace.detail));
    next = next.withCurrentCopyStoryboards(storyboardsFromScriptCopy(workspace.detail));
    WorkbenchStateChanges notice;
    notice.notice = kSwitched;
    m_deps.publishState(next.copyWith(notice));
}

// Fills in the services that come from the scope. readState, publishState, taskGateway and
// sessionGeneration are not set here, yet the controller calls them without a check, so they must
// be set before it is used.
ScriptCopyController::Dependencies scriptCopyControllerServices(Scope& scope, QObject* toastContext) {
    ScriptCopyController::Dependencies deps;
    deps.repository = scope.read(scriptCopyRepositoryProvider);
    deps.workspaceLoader = scope.read(scriptCopyWorkspaceLoaderProvider);
    const auto projects = std::make_shared<WorkbenchV2ProjectApi>(scope.read(apiClientProvider));
    deps.inputLoader = [projects](qint64 projectId, qint64 copyId) { return projects->fetchInput(projectId, copyId); };
    IdSource* ids = scope.read(idSourceProvider);
    // Captures a bare pointer, so the id source must outlive each copy of these dependencies,
    // including those held by waiting coroutines. The same goes for the clock below.
    deps.newClientMutationId = [ids] { return ids->nextId(); };
    const Clock* clock = scope.read(clockProvider);
    if (clock)
        deps.now = [clock] { return clock->now(); };
    const std::shared_ptr<WorkbenchV2ProjectRepository> projectRepository =
        scope.read(workbenchV2ProjectRepositoryProvider);
    deps.prepareRegeneration = [projectRepository](qint64 projectId, qint64 copyId, QString prompt) {
        return prepareScriptRegeneration(projectRepository, projectId, copyId, std::move(prompt));
    };
    const AppToastPresenter presenter = scope.read(appToastPresenterProvider);
    // The context is held through a QPointer, which turns null when the object is destroyed. A
    // late toast then reaches the presenter with a null context and not a dangling one.
    deps.showErrorToast = [presenter, context = QPointer<QObject>(toastContext)](const QString& message) {
        if (presenter)
            presenter(context.data(), AppToastMessage{AppFeedbackTone::error, message});
    };
    return deps;
}

} // namespace mz
