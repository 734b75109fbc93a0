#include "features/workbench/preview/controller/WorkbenchExportController.h"

#include "core/async/Clock.h"
#include "core/async/Detached.h"
#include "core/async/TimerSource.h"
#include "core/logging/LogEvent.h"
#include "core/result/AppFailure.h"
#include "core/result/Exceptions.h"
#include "core/scope/PlatformProviders.h"
#include "core/scope/Scope.h"
#include "features/workbench/core/controller/WorkbenchController.h"
#include "features/workbench/core/controller/WorkbenchControllerDependencies.h"
#include "features/workbench/core/project/WorkbenchCommandQueue.h"
#include "features/workbench/operations/pricing/WorkbenchQuoteProviders.h"
#include "features/workbench/operations/pricing/WorkbenchQuoteRunner.h"
#include "features/workbench/operations/scheduler/ExecuteSchedulerCommand.h"
#include "features/workbench/operations/scheduler/WorkbenchAiTaskRequests.h"
#include "features/workbench/operations/scheduler/WorkbenchTaskScheduler.h"
#include "features/workbench/operations/tasks/PaidSubmission.h"
#include "features/workbench/operations/tasks/WorkbenchTaskSignalHub.h"
#include "features/workbench/preview/api/AfterExportHook.h"
#include "features/workbench/preview/controller/WorkbenchPreviewCommands.h"
#include "features/workbench/preview/data/ExportBatchWatches.h"
#include "features/workbench/preview/data/ExportQuoteProviders.h"
#include "features/workbench/preview/data/WorkbenchV2ExportRepository.h"

#include <any>

namespace mz {

namespace {

using CommandResult = WorkbenchCommandResult<>;
using AnyResult = WorkbenchCommandResult<std::any>;

const QString kNeedsProject = QStringLiteral("请先创建项目");
const QString kChooseEpisodes = QStringLiteral("请选择可导出的剧集");
const QString kQuoteMismatch = QStringLiteral("导出报价与当前选择不一致");
const QString kQuoteChanged = QStringLiteral("导出报价已变化，请重新确认");
const QString kBusy = QStringLiteral("当前有任务正在进行，请稍后再试");
const QString kFailed = QStringLiteral("导出失败，请稍后重试");
const QString kNotSubmittable = QStringLiteral("当前导出报价不可提交");
// A resume whose read of the active batch failed tries again this many times, this far apart.
constexpr int kResumeReads = 4;
constexpr std::chrono::seconds kResumeRetryDelay{30};

// The text of a failed export: the service's words for a refusal it explained, else the generic failure.
QString exportFailureText(std::exception_ptr error) {
    const std::optional<AppFailure> failure = appFailureOf(error);
    if (failure && (failure->kind() == AppFailureKind::validation || failure->kind() == AppFailureKind::business) &&
        !failure->message().trimmed().isEmpty())
        return failure->message();
    return kFailed;
}

bool isCancelled(std::exception_ptr error) {
    const std::optional<AppFailure> failure = appFailureOf(error);
    return failure && failure->kind() == AppFailureKind::cancelled;
}

// "第2集、第3集" of the failed episodes, by the options' numbers; an episode without an option is left out (its id
// is no number).
QString episodeNames(const QList<qint64>& ids, const QList<ExportEpisodeOption>& options) {
    QStringList names;
    for (const qint64 id : ids) {
        int number = 0;
        for (const ExportEpisodeOption& option : options)
            if (option.episodeId == id)
                number = option.episodeNo;
        if (number > 0)
            names.append(QStringLiteral("第%1集").arg(number));
    }
    return names.join(QStringLiteral("、"));
}

// The warning of a partial end: the outcome's message, then the failed episodes it can name.
QString partialText(const QString& message, const QList<qint64>& ids, const QList<ExportEpisodeOption>& options) {
    const QString names = episodeNames(ids, options);
    return names.isEmpty() ? message : message + QStringLiteral("：") + names + QStringLiteral("导出失败");
}

// Counts the commits of one export body and keeps the last status.
struct OperationCommitTracker {
    WorkbenchOperation operation;
    WorkbenchCommitStatus last = WorkbenchCommitStatus::applied;
    int count = 0;

    void publish(const WorkbenchMutation& change) {
        last = operation.commit(change);
        ++count;
    }
};

} // namespace

struct WorkbenchExportController::Inner {
    QPointer<WorkbenchController> controller;
    Scope* scope = nullptr;
    std::shared_ptr<const bool> scopeAlive;
    // Cancelled with the controller: a wait it runs ends at once.
    CancelToken lifetime = CancelToken::create();
    bool resuming = false;

    std::shared_ptr<WorkbenchV2ExportRepository> repository() const {
        return *scopeAlive ? scope->read(workbenchV2ExportRepositoryProvider) : nullptr;
    }
    std::shared_ptr<WorkbenchTaskScheduler> scheduler() const {
        return *scopeAlive ? scope->read(workbenchTaskSchedulerProvider) : nullptr;
    }
};

namespace {

using Inner = WorkbenchExportController::Inner;

// What the body shows once the export ended. A wait that did not hold the busy marker (a batch watched after its run
// ended) leaves the marker and the overlay to whoever holds them.
WorkbenchMutation outcomeChange(const ExportOutcome& outcome, const QList<ExportEpisodeOption>& options,
                                bool ownsBusy = true) {
    return [outcome, options, ownsBusy](const WorkbenchState& state) {
        WorkbenchStateChanges changes;
        if (ownsBusy) {
            changes.busy = WorkbenchBusy::none;
            changes.exporting = false;
        }
        // Only a whole success is "finished"; a partial one is a warning naming what failed, and a batch still
        // running is only said so.
        changes.exportCompleted = !outcome.partial && !outcome.stillRunning;
        changes.notice =
            outcome.partial ? partialText(outcome.message, outcome.failedEpisodeIds, options) : outcome.message;
        return state.copyWith(changes);
    };
}

// The export's quote is dropped at once (its token may be spent: the next press prices afresh) and the balance
// follows in the background, so that a slow or held balance read never holds the press or its result.
void refreshAfterExport(const Inner& inner, const PricingOperationRequest& request) {
    if (!inner.controller || inner.controller->isDisposed() || !*inner.scopeAlive)
        return;
    const std::shared_ptr<WorkbenchQuoteRunner> quotes = inner.controller->quoteRunner();
    quotes->invalidate(request);
    runDetached(QStringLiteral("workbench.export.balance"), quotes->refreshAfterTask());
}

WorkbenchMutation endedChange(const QString& notice) {
    return [notice](const WorkbenchState& state) {
        WorkbenchStateChanges changes;
        changes.busy = state.busy == WorkbenchBusy::export_ ? WorkbenchBusy::none : state.busy;
        changes.exporting = false;
        changes.exportCompleted = false;
        changes.notice = notice;
        return state.copyWith(changes);
    };
}

// The end of a watch that failed: only the service's verdict on the batch is a failure; anything else leaves it
// running as far as anyone knows.
WorkbenchMutation watchFailedChange(std::exception_ptr failure) {
    const std::optional<AppFailure> verdict = appFailureOf(failure);
    const bool refused =
        verdict && (verdict->kind() == AppFailureKind::validation || verdict->kind() == AppFailureKind::business);
    return endedChange(isCancelled(failure) ? QString()
                       : refused            ? exportFailureText(failure)
                                            : exportMessages::stillRunning);
}

// The result a finished body answers: applied, with the notice's text for a warning or a batch still running.
CommandResult outcomeResult(const ExportOutcome& outcome, const QList<ExportEpisodeOption>& options) {
    if (outcome.partial)
        return CommandResult{WorkbenchCommandStatus::applied, std::nullopt, std::nullopt,
                             partialText(outcome.message, outcome.failedEpisodeIds, options)};
    if (outcome.stillRunning)
        return CommandResult{WorkbenchCommandStatus::applied, std::nullopt, std::nullopt, outcome.message};
    return CommandResult::applied();
}

struct ExportRun {
    qint64 projectId = 0;
    QList<ExportEpisodeOption> options;
    PricingOperationRequest request;
    WorkbenchExportQuote quote;
    std::optional<PricingOperationAuthorization> authorization;
    // Set once the export was handed to the service's queue: from then on the service may run the batch.
    std::shared_ptr<bool> submitted;
    // The batch the service took, as far as the wait for it got.
    std::shared_ptr<KnownExportBatch> known = std::make_shared<KnownExportBatch>();
    // The run sends a kept creation whose outcome is still unknown.
    bool kept = false;
};

// The quote of a creation whose outcome is still unknown: its kept key and token, nothing else (the service knows
// the rest by the key).
WorkbenchExportQuote heldExportQuote(const QList<qint64>& episodeIds, const PricingOperationAuthorization& held) {
    WorkbenchExportQuote quote;
    quote.episodeIds = episodeIds;
    quote.clientMutationId = held.idempotencyKey;
    quote.pointQuoteToken = held.pointQuoteToken;
    quote.pointQuoteExpiresAt = TimePoint(std::chrono::seconds(4070908800));
    quote.canSubmit = true;
    quote.pricingVersion = QStringLiteral("kept-submission");
    for (const qint64 id : quote.episodeIds)
        quote.episodeItems.append(WorkbenchExportQuoteItem{id});
    return quote;
}

// The queued command: the export, then the queue's guard fails it when the queue closed meanwhile.
QCoro::Task<ExportOutcome> queuedExport(std::shared_ptr<WorkbenchV2ExportRepository> repository, CancelToken token,
                                        ExportRun run, ProjectCommandGuard guard) {
    QCoro::Task<ExportOutcome> exporting =
        repository->exportVideo(token, run.options, run.authorization, run.projectId, run.quote, run.known);
    ExportOutcome value = co_await std::move(exporting);
    guard.check();
    co_return value;
}

// The lists that show exports are read again; their failure is not the export's.
QCoro::Task<> readExportListsAgain(std::shared_ptr<Inner> inner) {
    const AfterExportHook hook = inner->scope->read(afterExportHookProvider);
    try {
        if (hook) {
            QCoro::Task<> after = hook(false);
            co_await std::move(after);
        }
    } catch (...) {
    }
}

// The body of both paths: marks the export, sends it through the project's command queue, and shows its end.
QCoro::Task<CommandResult> runExportBody(std::shared_ptr<Inner> inner, WorkbenchOperation operation, ExportRun run,
                                         CancelToken token) {
    OperationCommitTracker tracker{operation};
    const WorkbenchState state = operation.state();
    if (state.busy != WorkbenchBusy::none)
        co_return CommandResult::blocked(WorkbenchCommandReason::unknown, kBusy);
    const QString progress =
        run.quote.allReuse ? QStringLiteral("正在准备已有成片...") : QStringLiteral("正在合成视频...");
    const QList<ExportEpisodeOption> options = run.options;
    tracker.publish([progress, options](const WorkbenchState& s) {
        WorkbenchStateChanges changes;
        changes.notice = progress;
        changes.exporting = true;
        changes.exportCompleted = false;
        changes.busy = WorkbenchBusy::export_;
        changes.previewEpisodes = options;
        return s.copyWith(changes);
    });
    if (const auto lost = commitStatusToResult(tracker.last))
        co_return *lost;
    const std::shared_ptr<WorkbenchV2ExportRepository> repository = inner->repository();
    const std::shared_ptr<WorkbenchCommandQueue> queue =
        inner->controller ? inner->controller->dependencies().commandQueue() : nullptr;
    std::exception_ptr failure;
    std::optional<ExportOutcome> outcome;
    try {
        if (!repository || !queue)
            throw UnavailableFailure(QStringLiteral("Workbench V2 export repository is unavailable"));
        if (run.submitted)
            *run.submitted = true;
        WorkbenchCommandQueue::Action<ExportOutcome> action = [repository, token, run](ProjectCommandGuard guard) {
            return queuedExport(repository, token, run, std::move(guard));
        };
        QCoro::Task<ExportOutcome> queued =
            queue->enqueue<ExportOutcome>(std::move(action), QStringLiteral("export-video"), run.projectId);
        outcome = co_await std::move(queued);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!inner->controller || inner->controller->isDisposed())
        co_return CommandResult::cancelled();
    if (failure) {
        bool quoteRejected = false;
        try {
            std::rethrow_exception(failure);
        } catch (const WorkbenchExportQuoteRefreshRequired&) {
            quoteRejected = true;
        } catch (...) {
        }
        if (quoteRejected) {
            // The balance and a new quote, so that the dialog shows the new price.
            refreshAfterExport(*inner, run.request);
            tracker.publish(endedChange(kQuoteChanged));
            // The service refused the submission: a failure, not a refusal of the press.
            co_return CommandResult::failed(WorkbenchCommandReason::validation, kQuoteChanged);
        }
        if (!run.quote.allReuse) {
            // The creation may have spent the quote's token whatever became of the batch: the next press asks for
            // a new quote instead of sending the spent one again.
            refreshAfterExport(*inner, run.request);
        }
        if (isCancelled(failure)) {
            // Left or closed: the service may still run the batch, so nothing is reported as failed.
            tracker.publish(endedChange(QString()));
            co_return CommandResult::cancelled();
        }
        const std::optional<AppFailure> verdict = appFailureOf(failure);
        if (run.kept && !(verdict && (verdict->kind() == AppFailureKind::validation ||
                                      verdict->kind() == AppFailureKind::business))) {
            // The kept creation may still run at the service: a failed read before it went again is no verdict.
            ExportOutcome running;
            running.message = exportMessages::stillRunning;
            running.stillRunning = true;
            tracker.publish(outcomeChange(running, run.options));
            co_return outcomeResult(running, run.options);
        }
        const QString text = exportFailureText(failure);
        logEvent(QStringLiteral("export.failed"), {{QStringLiteral("projectId"), QString::number(run.projectId)}});
        tracker.publish(endedChange(text));
        co_return CommandResult::failed(WorkbenchCommandReason::validation, text);
    }
    tracker.publish(outcomeChange(*outcome, run.options));
    if (const auto lost = commitStatusToResult(tracker.last))
        co_return *lost;
    refreshAfterExport(*inner, run.request);
    if (*inner->scopeAlive) {
        QCoro::Task<> reading = readExportListsAgain(inner);
        co_await std::move(reading);
    }
    co_return outcomeResult(*outcome, run.options);
}

// The quotes and the lists that show exports after a batch of these options finished (their failures are not the
// export's).
QCoro::Task<> afterWatchedExport(std::shared_ptr<Inner> inner, QList<ExportEpisodeOption> options, qint64 projectId) {
    if (!inner->controller || inner->controller->isDisposed() || !*inner->scopeAlive)
        co_return;
    std::optional<PricingOperationRequest> request;
    try {
        request.emplace(buildExportPricingRequest(projectId, options));
    } catch (...) {
    }
    if (request)
        refreshAfterExport(*inner, *request);
    QCoro::Task<> reading = readExportListsAgain(inner);
    co_await std::move(reading);
}

QCoro::Task<> resumeFlow(std::shared_ptr<Inner> inner);

// A batch that outlived its schedule: the project's active batch is read again at the resume's slow pace while the
// project stays open, and once the service no longer runs it its episodes are free again (and priced anew).
QCoro::Task<> followOutlivedBatch(std::shared_ptr<Inner> inner, qint64 projectId, qint64 batchId,
                                  QList<ExportEpisodeOption> options) {
    WorkbenchController* controller = inner->controller.data();
    const std::shared_ptr<WorkbenchV2ExportRepository> repository = inner->repository();
    if (!controller || controller->isDisposed() || !repository || !*inner->scopeAlive)
        co_return;
    const int generation = controller->sessionGeneration();
    const auto current = [inner, projectId, generation]() {
        return *inner->scopeAlive && inner->controller && !inner->controller->isDisposed() &&
               inner->controller->sessionGeneration() == generation &&
               inner->controller->stateProjectId() == std::optional<qint64>(projectId);
    };
    TimerSource* timers = inner->scope->read(timerSourceProvider);
    const CancelToken lifetime = inner->lifetime;
    const std::shared_ptr<ExportBatchWatches> watches = inner->scope->read(exportBatchWatchesProvider);
    for (;;) {
        QCoro::Task<bool> sleeping = timers->sleep(kResumeRetryDelay, lifetime);
        const bool slept = co_await std::move(sleeping);
        // Closed, left, or another read took the batch over.
        if (!slept || !current() || !watches->outlived(projectId, batchId))
            co_return;
        std::optional<ActiveExportBatch> active;
        try {
            QCoro::Task<std::optional<ActiveExportBatch>> reading = repository->activeExport(projectId);
            active = co_await std::move(reading);
        } catch (...) {
            // Says nothing of the batch: read again later.
            continue;
        }
        if (!current() || !watches->outlived(projectId, batchId))
            co_return;
        if (active && active->exportBatchId == batchId)
            continue;
        watches->removeOutlived(projectId);
        QCoro::Task<> after = afterWatchedExport(inner, options, projectId);
        co_await std::move(after);
        // Another batch runs now: it is watched as a resume watches it.
        if (active && current())
            runDetached(QStringLiteral("export.resume"), resumeFlow(inner));
        co_return;
    }
}

// A batch whose run ended before it did (the run's time limit): it is watched on, without the overlay, for the reads
// of its schedule it has left, and its end is shown once. While it is watched a new export of its episodes is
// refused.
QCoro::Task<> watchExportBatch(std::shared_ptr<Inner> inner, std::shared_ptr<KnownExportBatch> known,
                               QList<ExportEpisodeOption> options) {
    WorkbenchController* controller = inner->controller.data();
    const std::shared_ptr<WorkbenchV2ExportRepository> repository = inner->repository();
    if (!controller || controller->isDisposed() || !repository || !*inner->scopeAlive)
        co_return;
    const qint64 projectId = known->context.projectId;
    const qint64 batchId = known->exportBatchId;
    const int generation = controller->sessionGeneration();
    const std::shared_ptr<ExportBatchWatches> watches = inner->scope->read(exportBatchWatchesProvider);
    if (watches->watches(projectId, batchId))
        co_return;
    watches->add(projectId, batchId, known->requested);
    std::optional<ExportOutcome> outcome;
    std::exception_ptr failure;
    try {
        QCoro::Task<ExportOutcome> waiting = repository->awaitExportBatch(inner->lifetime, known);
        outcome = co_await std::move(waiting);
    } catch (...) {
        failure = std::current_exception();
    }
    watches->remove(projectId, batchId);
    // Its schedule spent with the batch still running: a new export of its episodes would buy them again.
    if (outcome && outcome->stillRunning) {
        watches->addOutlived(projectId, batchId, known->requested);
        runDetached(QStringLiteral("export.follow"), followOutlivedBatch(inner, projectId, batchId, options));
    }
    WorkbenchController* still = inner->controller.data();
    if (!still || still->isDisposed() || still->sessionGeneration() != generation ||
        still->stateProjectId() != std::optional<qint64>(projectId))
        co_return;
    const WorkbenchState state = still->state();
    if (failure) {
        if (!isCancelled(failure))
            still->publish(state.copyWith({.notice = exportFailureText(failure)}));
        co_return;
    }
    still->publish(outcomeChange(*outcome, options, false)(state));
    if (!outcome->stillRunning) {
        QCoro::Task<> after = afterWatchedExport(inner, options, projectId);
        co_await std::move(after);
    }
}

QCoro::Task<AnyResult> exportTaskBody(std::shared_ptr<Inner> inner, ExportRun run, ScheduledCommandRun scheduled) {
    if (!scheduled.authorization)
        co_return AnyResult::failed(WorkbenchCommandReason::validation);
    // The run submits with the quote its authorization names: the press's own, or the fresh one taken after the run
    // waited (its mutation id and token together, so the service finds the quote it issued).
    if (scheduled.authorization->idempotencyKey != run.quote.clientMutationId) {
        run.quote.clientMutationId = scheduled.authorization->idempotencyKey;
        run.quote.pointQuoteToken = scheduled.authorization->pointQuoteToken;
        run.quote.quoteId.reset();
    }
    run.authorization = scheduled.authorization;
    const WorkbenchOperation operation = scheduled.operation->operation();
    QCoro::Task<CommandResult> running =
        runExportBody(inner, operation, std::move(run), scheduled.context.cancellation.token());
    const CommandResult result = co_await std::move(running);
    co_return AnyResult::withoutValue(result);
}

QCoro::Task<WorkbenchExportQuote> currentExportQuote(Scope* scope, PricingOperationRequest request) {
    SharedFuture<WorkbenchExportQuote> quoting = scope->read(exportQuoteByRequestProvider(request)).future;
    co_return co_await quoting;
}

QCoro::Task<CommandResult> exportEpisodesFlow(std::shared_ptr<Inner> inner,
                                              std::optional<ExportSubmission> submission) {
    WorkbenchController* controller = inner->controller.data();
    if (!controller || controller->isDisposed() || !*inner->scopeAlive)
        co_return CommandResult::cancelled();
    const WorkbenchOperation operation = controller->beginOperation();
    const std::optional<qint64> projectId = operation.context().projectId;
    const auto refuse = [&operation](WorkbenchCommandReason reason, const QString& text) {
        operation.commit([text](const WorkbenchState& s) { return s.copyWith({.notice = text}); });
        return CommandResult::blocked(reason, text);
    };
    if (!projectId || *projectId < 1)
        co_return refuse(WorkbenchCommandReason::unknown, kNeedsProject);
    const QList<ExportEpisodeOption> options = submission ? submission->options : operation.state().previewEpisodes;
    std::optional<PricingOperationRequest> request;
    try {
        request.emplace(buildExportPricingRequest(*projectId, options));
    } catch (const ArgumentError&) {
        co_return refuse(WorkbenchCommandReason::validation, kChooseEpisodes);
    }
    if (const auto lost = commitStatusToResult(operation.status()))
        co_return *lost;
    if (operation.state().busy != WorkbenchBusy::none)
        co_return refuse(WorkbenchCommandReason::unknown, kBusy);
    // A batch of these episodes still runs at the service: a new one would buy them again.
    const std::shared_ptr<ExportBatchWatches> watches = inner->scope->read(exportBatchWatchesProvider);
    if (watches->runs(*projectId, request->episodeIds()))
        co_return refuse(WorkbenchCommandReason::duplicate,
                         watches->unconfirmed(*projectId) ? exportMessages::unconfirmed : exportMessages::stillRunning);
    // A creation of these episodes whose outcome is still unknown goes again under its kept key and token: the
    // service answers the batch it made, or makes the one it never got.
    std::shared_ptr<PaidSubmission> paid;
    try {
        paid = inner->scope->read(paidSubmissionProvider);
    } catch (...) {
        // No signed-in storage to keep submissions in: nothing is kept.
    }
    QCoro::Task<QStringList> asking = PaidSubmission::heldTargets(paid);
    const QStringList kept = co_await std::move(asking);
    if (const auto lost = commitStatusToResult(operation.status()))
        co_return *lost;
    const std::optional<QString> overlapping = overlappingExportTarget(kept, *projectId, request->episodeIds());
    // Another unsettled creation may make some of these episodes: buying them again is refused until it is known.
    if (overlapping && *overlapping != exportPaidTargetKey(*projectId, request->episodeIds()))
        co_return refuse(WorkbenchCommandReason::duplicate, exportMessages::stillRunning);
    const std::optional<PricingOperationAuthorization> held =
        overlapping && paid ? paid->unsettledFor(*overlapping) : std::nullopt;
    // A dialog's submission without a quote sent a kept creation; one that settled meanwhile leaves nothing the user
    // was shown a price for: the dialog shows the new price before anything is spent.
    if (submission && !submission->quote && !held) {
        inner->scope->invalidate(exportQuoteByRequestProvider(*request));
        co_return refuse(WorkbenchCommandReason::validation, kQuoteChanged);
    }

    // The kept creation, else the quote the user confirmed, else the current one of the selection.
    std::optional<WorkbenchExportQuote> quote =
        held ? std::optional<WorkbenchExportQuote>(heldExportQuote(request->episodeIds(), *held))
             : (submission ? submission->quote : std::nullopt);
    if (!quote) {
        std::exception_ptr quoteFailure;
        try {
            QCoro::Task<WorkbenchExportQuote> quoting = currentExportQuote(inner->scope, *request);
            quote = co_await std::move(quoting);
        } catch (...) {
            quoteFailure = std::current_exception();
        }
        if (const auto lost = commitStatusToResult(operation.status()))
            co_return *lost;
        if (quoteFailure) {
            // The quote is read again next time.
            inner->scope->invalidate(exportQuoteByRequestProvider(*request));
            co_return refuse(WorkbenchCommandReason::validation, exportFailureText(quoteFailure));
        }
    }
    if (quote->episodeIds != request->episodeIds())
        co_return refuse(WorkbenchCommandReason::validation, kQuoteMismatch);
    if (!quote->allReuse && !quote->canSubmit)
        co_return CommandResult::blocked(WorkbenchCommandReason::validation, kNotSubmittable);

    ExportRun run{
        *projectId, options, *request, *quote, exportAuthorizationFromQuote(*quote), std::make_shared<bool>(false)};
    run.kept = held.has_value();
    if (quote->allReuse) {
        QCoro::Task<CommandResult> running = runExportBody(inner, operation, std::move(run), inner->lifetime);
        co_return co_await std::move(running);
    }
    // Only a quote that outlasts the freshness margin and whose points suffice is spent.
    const TimePoint now = controller->dependencies().clock().now();
    const std::chrono::microseconds margin = inner->scope->read(pricingFreshnessPolicyProvider).margin;
    if (!quote->pointQuoteExpiresAt || *quote->pointQuoteExpiresAt - margin <= now) {
        inner->scope->invalidate(exportQuoteByRequestProvider(*request));
        co_return refuse(WorkbenchCommandReason::validation, kQuoteChanged);
    }
    WorkbenchAiTaskRequestBasis basis;
    basis.projectId = *projectId;
    basis.scriptCopyId = operation.context().scriptCopyId;
    basis.targetId = request->operationKey().value_or(QString());
    TaskPayloadValue ids = TaskPayloadValue::list();
    for (const qint64 id : request->episodeIds())
        ids.append(TaskPayloadValue(id));
    basis.payload.insert(QStringLiteral("episode_ids"), ids);
    basis.payload.insert(QStringLiteral("publish_to_square"), TaskPayloadValue(0));
    basis.pricingTask = PricingTask::exportVideo;
    WorkbenchAiTaskRequest task = workbenchAiTaskRequests::videoExport(basis);
    task.pointQuoteToken = quote->pointQuoteToken;
    task.idempotencyKey = quote->clientMutationId;
    task.quoteExpiresAt = quote->pointQuoteExpiresAt;

    ScheduledCommandBody body = [inner, run](ScheduledCommandRun scheduled) {
        return exportTaskBody(inner, run, std::move(scheduled));
    };
    ScheduledCommandOptions schedule;
    schedule.signalHub = inner->scope->read(workbenchTaskSignalHubProvider);
    const WorkbenchOperation keyed = controller->beginKeyedOperation(*projectId, controller->projectEpoch());
    const std::optional<SessionIdentity> identity = controller->currentIdentity();
    const int generation = controller->sessionGeneration();
    QCoro::Task<AnyResult> running =
        executeSchedulerCommand(inner->scheduler(), keyed, std::move(task), std::move(body), std::move(schedule));
    const AnyResult result = co_await std::move(running);
    if ((result.status == WorkbenchCommandStatus::stale || result.status == WorkbenchCommandStatus::cancelled) &&
        inner->controller) {
        inner->controller->onExportSettled(identity, *projectId, generation);
        // The run ended (its time limit, say) under a user still on the project after the export went out: the
        // service may still run the batch, which is news, not a failure. Reopening the project watches it again.
        WorkbenchController* still = inner->controller.data();
        if (*run.submitted && *inner->scopeAlive && !still->isDisposed() && still->sessionGeneration() == generation &&
            still->stateProjectId() == projectId) {
            still->publish(still->state().copyWith({.notice = exportMessages::stillRunning}));
            // The batch it waited for is watched on for the rest of its schedule while the project is open.
            if (run.known->exportBatchId > 0)
                runDetached(QStringLiteral("export.watch"), watchExportBatch(inner, run.known, run.options));
        }
    }
    co_return commandResultToVoid(result);
}

// A creation of the project kept as unsettled while no batch of the project runs: it never reached the service, or
// its batch ended while the project was closed. Waiting would never settle it, so it goes again under its own key
// and token: the service answers the batch it made (watched to its end, or already ended), makes the one it never
// got, or refuses the spent or expired token, which lets the key go and prices the episodes afresh.
QCoro::Task<> resendKeptCreation(std::shared_ptr<Inner> inner, qint64 projectId, QString target,
                                 PricingOperationAuthorization held, std::function<bool()> current) {
    const std::shared_ptr<WorkbenchV2ExportRepository> repository = inner->repository();
    if (!repository || !current() || inner->controller->state().busy != WorkbenchBusy::none)
        co_return;
    const QString prefix = QStringLiteral("export:%1:").arg(projectId);
    QList<qint64> ids;
    for (const QString& id : target.mid(prefix.size()).split(QLatin1Char(','), Qt::SkipEmptyParts))
        ids.append(id.toLongLong());
    // The preview's own options where it has them, so that a partial end names its episodes.
    QList<ExportEpisodeOption> options;
    const QList<ExportEpisodeOption> shown = inner->controller->state().previewEpisodes;
    for (const qint64 id : ids) {
        ExportEpisodeOption option;
        option.episodeId = id;
        option.episodeNo = 0;
        for (const ExportEpisodeOption& known : shown)
            if (known.episodeId == id)
                option = known;
        option.selected = true;
        options.append(option);
    }
    logEvent(QStringLiteral("export.resume.resend"), {{QStringLiteral("projectId"), QString::number(projectId)}});
    inner->controller->publish(inner->controller->state().copyWith(
        {.notice = QStringLiteral("正在合成视频..."), .busy = WorkbenchBusy::export_, .exporting = true}));
    const auto known = std::make_shared<KnownExportBatch>();
    const std::shared_ptr<ExportBatchWatches> watches = inner->scope->read(exportBatchWatchesProvider);
    std::optional<ExportOutcome> outcome;
    std::exception_ptr failure;
    bool quoteRejected = false;
    try {
        QCoro::Task<ExportOutcome> sending = repository->exportVideo(inner->lifetime, options, std::nullopt, projectId,
                                                                     heldExportQuote(ids, held), known);
        outcome = co_await std::move(sending);
    } catch (const WorkbenchExportQuoteRefreshRequired&) {
        quoteRejected = true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (outcome && outcome->stillRunning && known->exportBatchId > 0) {
        watches->addOutlived(projectId, known->exportBatchId, known->requested);
        runDetached(QStringLiteral("export.follow"),
                    followOutlivedBatch(inner, projectId, known->exportBatchId, options));
    }
    if (!current())
        co_return;
    const WorkbenchState state = inner->controller->state();
    if (quoteRejected) {
        // The token was never spent: its key is let go and the episodes are priced afresh.
        inner->controller->publish(endedChange(kQuoteChanged)(state));
    } else if (failure) {
        inner->controller->publish(watchFailedChange(failure)(state));
    } else {
        inner->controller->publish(outcomeChange(*outcome, options)(state));
    }
    if (quoteRejected || (outcome && !outcome->stillRunning) || (failure && !isCancelled(failure))) {
        QCoro::Task<> after = afterWatchedExport(inner, options, projectId);
        co_await std::move(after);
    }
}

// Every kept creation of the project, one after another: each holds the export marker while it goes again.
QCoro::Task<> resendKeptCreations(std::shared_ptr<Inner> inner, qint64 projectId, std::function<bool()> current) {
    std::shared_ptr<PaidSubmission> paid;
    try {
        paid = inner->scope->read(paidSubmissionProvider);
    } catch (...) {
    }
    QCoro::Task<QStringList> asking = PaidSubmission::heldTargets(paid);
    const QStringList targets = co_await std::move(asking);
    const QString prefix = QStringLiteral("export:%1:").arg(projectId);
    for (const QString& target : targets) {
        if (!target.startsWith(prefix))
            continue;
        // Settled meanwhile (a press of its episodes, say).
        const std::optional<PricingOperationAuthorization> held = paid->unsettledFor(target);
        if (!held)
            continue;
        // The project was left, or another task holds the workbench: the rest go at the next open.
        if (!current() || inner->controller->state().busy != WorkbenchBusy::none)
            co_return;
        QCoro::Task<> resending = resendKeptCreation(inner, projectId, target, *held, current);
        co_await std::move(resending);
    }
}

// A batch the service still runs: the overlay comes back and the wait goes on in the context the active read found
// it in, with its own episodes; its end is shown once. A read that fails says nothing of the batch: the active read is
// tried again, and a wait that ends without a verdict is said as still running.
QCoro::Task<> resumeFlow(std::shared_ptr<Inner> inner) {
    WorkbenchController* controller = inner->controller.data();
    if (!controller || controller->isDisposed() || inner->resuming || !*inner->scopeAlive)
        co_return;
    const std::optional<qint64> projectId = controller->stateProjectId();
    const std::shared_ptr<WorkbenchV2ExportRepository> repository = inner->repository();
    if (!projectId || !repository || controller->state().exporting)
        co_return;
    inner->resuming = true;
    const int generation = controller->sessionGeneration();
    const auto current = [inner, projectId, generation]() {
        return inner->controller && !inner->controller->isDisposed() &&
               inner->controller->sessionGeneration() == generation && inner->controller->stateProjectId() == projectId;
    };
    TimerSource* timers = inner->scope->read(timerSourceProvider);
    const CancelToken lifetime = inner->lifetime;
    const std::shared_ptr<ExportBatchWatches> watches = inner->scope->read(exportBatchWatchesProvider);
    // After a few failed reads a batch may run unseen: the user is told once, the project's episodes stay guarded
    // and the read goes on while the project is open, until it answers.
    const auto stop = [&inner, &watches, projectId]() {
        watches->removeUnconfirmed(*projectId);
        inner->resuming = false;
    };
    std::optional<ActiveExportBatch> active;
    for (int attempt = 0;; ++attempt) {
        if (attempt == kResumeReads) {
            watches->addUnconfirmed(*projectId);
            inner->controller->publish(inner->controller->state().copyWith({.notice = exportMessages::unconfirmed}));
        }
        if (attempt > 0) {
            QCoro::Task<bool> sleeping = timers->sleep(kResumeRetryDelay, lifetime);
            const bool slept = co_await std::move(sleeping);
            if (!slept || !current()) {
                stop();
                co_return;
            }
        }
        try {
            QCoro::Task<std::optional<ActiveExportBatch>> reading = repository->activeExport(*projectId);
            active = co_await std::move(reading);
            break;
        } catch (...) {
            logEvent(QStringLiteral("export.resume.read_failed"),
                     {{QStringLiteral("projectId"), QString::number(*projectId)}});
        }
        if (!current()) {
            stop();
            co_return;
        }
    }
    watches->removeUnconfirmed(*projectId);
    // The service has answered which batch runs: a batch that outlived its schedule is watched again below if it
    // still runs.
    watches->removeOutlived(*projectId);
    if (!active && current() && inner->controller->state().busy == WorkbenchBusy::none) {
        QCoro::Task<> resending = resendKeptCreations(inner, *projectId, current);
        co_await std::move(resending);
        inner->resuming = false;
        co_return;
    }
    if (!active || !current() || inner->controller->state().busy != WorkbenchBusy::none) {
        inner->resuming = false;
        co_return;
    }
    if (watches->watches(*projectId, active->exportBatchId)) {
        inner->resuming = false;
        co_return;
    }
    // A creation of these episodes kept as unsettled made this batch.
    std::shared_ptr<PaidSubmission> paid;
    try {
        paid = inner->scope->read(paidSubmissionProvider);
    } catch (...) {
    }
    QCoro::Task<> settling = PaidSubmission::settle(paid, exportPaidTargetKey(*projectId, active->episodeIds));
    co_await std::move(settling);
    if (!current()) {
        inner->resuming = false;
        co_return;
    }
    inner->controller->publish(inner->controller->state().copyWith(
        {.notice = QStringLiteral("正在合成视频..."), .busy = WorkbenchBusy::export_, .exporting = true}));
    auto known = std::make_shared<KnownExportBatch>();
    known->exportBatchId = active->exportBatchId;
    known->context = active->context;
    known->requested = active->episodeIds;
    watches->add(*projectId, known->exportBatchId, known->requested);
    std::optional<ExportOutcome> outcome;
    std::exception_ptr failure;
    try {
        QCoro::Task<ExportOutcome> waiting = repository->awaitExportBatch(lifetime, known);
        outcome = co_await std::move(waiting);
    } catch (...) {
        failure = std::current_exception();
    }
    watches->remove(*projectId, known->exportBatchId);
    if (outcome && outcome->stillRunning) {
        watches->addOutlived(*projectId, known->exportBatchId, known->requested);
        runDetached(
            QStringLiteral("export.follow"),
            followOutlivedBatch(inner, *projectId, known->exportBatchId,
                                current() ? inner->controller->state().previewEpisodes : QList<ExportEpisodeOption>()));
    }
    inner->resuming = false;
    if (!current())
        co_return;
    const WorkbenchState state = inner->controller->state();
    if (failure) {
        inner->controller->publish(watchFailedChange(failure)(state));
    } else {
        inner->controller->publish(outcomeChange(*outcome, state.previewEpisodes)(state));
    }
}

} // namespace

WorkbenchExportController::WorkbenchExportController(WorkbenchController& controller, Scope& scope)
    : m_inner(std::make_shared<Inner>()) {
    m_inner->controller = &controller;
    m_inner->scope = &scope;
    m_inner->scopeAlive = workbenchScopeLifetime(scope);
}

WorkbenchExportController::~WorkbenchExportController() {
    m_inner->lifetime.cancel(QStringLiteral("workbench export closed"));
}

void WorkbenchExportController::stopWaiting() {
    m_inner->lifetime.cancel(QStringLiteral("workbench export closed"));
    m_inner->lifetime = CancelToken::create();
}

QCoro::Task<CommandResult> WorkbenchExportController::exportEpisodes(std::optional<ExportSubmission> submission) {
    return exportEpisodesFlow(m_inner, std::move(submission));
}

namespace {

// Commits the change while the operation is current; the result is nobody's.
void applySelection(const std::shared_ptr<Inner>& inner,
                    const std::function<void(QList<ExportEpisodeOption>&)>& change) {
    WorkbenchController* controller = inner->controller.data();
    if (!controller || controller->isDisposed())
        return;
    const WorkbenchOperation operation = controller->beginOperation();
    if (operation.status() != WorkbenchCommitStatus::applied)
        return;
    operation.commit([change](const WorkbenchState& state) {
        WorkbenchState next = state;
        change(next.previewEpisodes);
        return next;
    });
}

} // namespace

void WorkbenchExportController::setEpisodeSelected(int episodeNo, bool selected) {
    applySelection(m_inner, [episodeNo, selected](QList<ExportEpisodeOption>& options) {
        for (ExportEpisodeOption& option : options)
            if (option.episodeNo == episodeNo) {
                option.selected = selected;
                option.reusable = false;
            }
    });
}

void WorkbenchExportController::setAllEpisodesSelected(bool selected) {
    applySelection(m_inner, [selected](QList<ExportEpisodeOption>& options) {
        for (ExportEpisodeOption& option : options) {
            option.selected = selected;
            option.reusable = false;
        }
    });
}

QCoro::Task<> WorkbenchExportController::resumeActiveExport() {
    return resumeFlow(m_inner);
}

namespace {

// The operation is still the controller's current one (not stale, not disposed).
bool operationHolds(const WorkbenchOperation& operation) {
    return operation.status() == WorkbenchCommitStatus::applied;
}

QCoro::Task<> downloadByTokenFlow(std::shared_ptr<Inner> inner, QString downloadToken, QString path,
                                  ProgressCallback onProgress, CancelToken cancellation) {
    WorkbenchController* controller = inner->controller.data();
    const std::shared_ptr<WorkbenchV2ExportRepository> repository = inner->repository();
    if (!controller || controller->isDisposed() || !repository)
        throw NetworkFailure(QStringLiteral("当前项目暂不支持令牌下载"));
    // Ends with the caller's cancel or with the controller, whichever comes first.
    const CancelToken token = CancelToken::create();
    const CancelRegistration byController(inner->lifetime,
                                          [token] { token.cancel(QStringLiteral("workbench export closed")); });
    const CancelRegistration byCaller(cancellation, [token] { token.cancel(QStringLiteral("download cancelled")); });
    QCoro::Task<> downloading = repository->downloadTokenToFile(token, downloadToken, path, std::move(onProgress));
    co_await std::move(downloading);
    // A finished file is where the user put it whatever the screen did meanwhile: it counts as saved.
}

// The project and current copy a batch or list belongs to.
struct CopyOfOperation {
    qint64 projectId = 0;
    qint64 scriptCopyId = 0;
};

CopyOfOperation copyOfOperation(const WorkbenchOperation& operation) {
    const std::optional<qint64> projectId = operation.context().projectId;
    const std::optional<qint64> scriptCopyId = operation.state().currentScriptCopyId;
    if (!projectId || *projectId < 1 || !scriptCopyId || *scriptCopyId < 1)
        throw ValidationFailure(kNeedsProject);
    return CopyOfOperation{*projectId, *scriptCopyId};
}

QCoro::Task<QList<EpisodeDownloadResult>> batchDownloadFlow(std::shared_ptr<Inner> inner, QString clientMutationId,
                                                            QList<EpisodeDownloadItem> items, QString quality) {
    WorkbenchController* controller = inner->controller.data();
    if (!controller || controller->isDisposed() || !*inner->scopeAlive)
        throw NetworkFailure(QStringLiteral("批量下载请求失败"));
    const WorkbenchOperation operation = controller->beginOperation();
    const CopyOfOperation copy = copyOfOperation(operation);
    const std::shared_ptr<WorkbenchV2ExportRepository> repository = inner->repository();
    if (!repository)
        throw NetworkFailure(QStringLiteral("批量下载请求失败"));
    QCoro::Task<QList<EpisodeDownloadResult>> asking = repository->batchDownloadEpisodes(
        inner->lifetime, clientMutationId, items, copy.projectId, quality, copy.scriptCopyId);
    QList<EpisodeDownloadResult> results = co_await std::move(asking);
    if (!operationHolds(operation))
        throw NetworkFailure(QStringLiteral("批量下载请求失败"));
    co_return results;
}

QCoro::Task<EpisodeDownloadList> episodeDownloadListFlow(std::shared_ptr<Inner> inner) {
    WorkbenchController* controller = inner->controller.data();
    if (!controller || controller->isDisposed() || !*inner->scopeAlive)
        throw NetworkFailure(QStringLiteral("按集下载列表加载失败"));
    const WorkbenchOperation operation = controller->beginOperation();
    const CopyOfOperation copy = copyOfOperation(operation);
    const std::shared_ptr<WorkbenchV2ExportRepository> repository = inner->repository();
    if (!repository)
        throw NetworkFailure(QStringLiteral("按集下载列表加载失败"));
    QCoro::Task<EpisodeDownloadList> reading = repository->fetchEpisodeDownloadList(copy.projectId, copy.scriptCopyId);
    EpisodeDownloadList list = co_await std::move(reading);
    if (!operationHolds(operation))
        throw NetworkFailure(QStringLiteral("按集下载列表加载失败"));
    co_return list;
}

} // namespace

QCoro::Task<> WorkbenchExportController::downloadByToken(QString downloadToken, QString path,
                                                         ProgressCallback onProgress, CancelToken cancellation) {
    return downloadByTokenFlow(m_inner, std::move(downloadToken), std::move(path), std::move(onProgress),
                               std::move(cancellation));
}

QCoro::Task<QList<EpisodeDownloadResult>>
WorkbenchExportController::batchDownload(QString clientMutationId, QList<EpisodeDownloadItem> items, QString quality) {
    return batchDownloadFlow(m_inner, std::move(clientMutationId), std::move(items), std::move(quality));
}

QCoro::Task<EpisodeDownloadList> WorkbenchExportController::episodeDownloadList() {
    return episodeDownloadListFlow(m_inner);
}

} // namespace mz
