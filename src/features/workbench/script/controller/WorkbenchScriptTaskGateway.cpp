/*
 * Carries one paid script task from its price to its result. run and regenerate pack their
 * arguments and start runTask, which settles the authorization and calls submitAndFollow; that
 * submits through sendTask, observes the task and, when asked, has the new copy loaded. Failures
 * travel as typed exceptions, and a task whose end could not be seen is reported as still running.
 * The quote methods all lead to offerTask. The coroutines are static and share one const Functions
 * block, so a run does not depend on the gateway object that started it.
 */
#include "WorkbenchScriptTaskGateway.h"

#include "core/async/TimerSource.h"
#include "core/network/FieldReaders.h"
#include "core/result/AppFailure.h"
#include "core/result/Diagnostics.h"
#include "core/result/Exceptions.h"
#include "features/workbench/operations/model/CanonicalJson.h"
#include "features/workbench/operations/model/WorkbenchV2Quote.h"
#include "features/workbench/operations/model/WorkbenchV2QuoteRequest.h"
#include "features/workbench/operations/pricing/WorkbenchQuoteKeys.h"
#include "features/workbench/operations/pricing/WorkbenchV2QuoteApi.h"

#include <QCryptographicHash>

namespace mz {

namespace {

// How often the new copy of a finished first generation is loaded before the load is given up.
constexpr int kGeneratedCopyLoadAttempts = 3;

std::optional<qint64> uploadFileIdOf(const WorkbenchInput& input) {
    return input.file ? std::optional<qint64>(input.file->id) : std::nullopt;
}

// The task the service already runs for this request, from the data of its "task_running" answer.
ScriptGenerationTicket runningTicketOf(const ScriptTaskBusinessError& error, qint64 projectId) {
    const Json& data = error.data();
    // The id must be at least 1 and also a JSON integer in the raw data: 17 is accepted, the text
    // "17" is refused even if it can be coerced.
    const std::optional<qint64> taskId = data.is_object() ? coerceInt(jsonField(data, "taskId")) : std::nullopt;
    if (!taskId || *taskId < 1 || !jsonField(data, "taskId").is_number_integer())
        throw InvalidResponseFailure(QStringLiteral("task_running did not return a valid original taskId"));
    ScriptGenerationTicket ticket;
    ticket.taskId = *taskId;
    ticket.projectId = projectId;
    ticket.status = WorkbenchTaskStatus::running;
    // The pending copy is optional. A value that is not an integer of at least 1 is ignored rather
    // than refused, because the task can be followed without it.
    const Json& pending = jsonField(data, "pendingCopyId");
    if (pending.is_number_integer() && pending.get<qint64>() >= 1)
        ticket.pendingCopyId = pending.get<qint64>();
    return ticket;
}

} // namespace

// The functions are moved once into a shared const block. Copies of the gateway share it, and each
// running coroutine keeps it alive.
WorkbenchScriptTaskGateway::WorkbenchScriptTaskGateway(Functions functions)
    : m_functions(std::make_shared<const Functions>(std::move(functions))) {}

// The two modes send the same assets in different forms. runTask works the form out once and uses
// it for both the paid target and the request, so the key describes what is sent.
Json WorkbenchScriptTaskGateway::referencedAssetsFor(const QList<QVariantMap>& assets, WorkbenchV2ScriptTaskMode mode) {
    const Json items = referencedAssetsJson(assets);
    return mode == WorkbenchV2ScriptTaskMode::regenerate ? referencedAssetsRegenerationForm(items)
                                                         : referencedAssetsCreationForm(items);
}

// Only packs the arguments. runTask takes the Run by value together with the shared functions, so
// nothing in it refers back to this object.
QCoro::Task<ScriptTaskOutcome>
WorkbenchScriptTaskGateway::run(WorkbenchEpisodeLimit episodeLimit, bool switchToNewCopy, WorkbenchInput input,
                                OnStarted onStarted, QString operationId,
                                std::optional<PricingOperationAuthorization> authorization, WorkbenchV2Project project,
                                std::optional<qint64> sourceScriptVersion, WorkbenchV2ScriptTaskMode taskMode) const {
    Run run;
    run.episodeLimit = episodeLimit;
    run.switchToNewCopy = switchToNewCopy;
    run.input = std::move(input);
    run.onStarted = std::move(onStarted);
    run.operationId = std::move(operationId);
    run.authorization = std::move(authorization);
    run.project = std::move(project);
    run.sourceScriptVersion = sourceScriptVersion;
    run.taskMode = taskMode;
    return runTask(m_functions, std::move(run));
}

// The key decides which earlier submission a new press is matched with, so whatever makes two
// purchases different has to be part of it. Leaving a field out would let a changed request find
// the authorization of the old one.
PaidTarget WorkbenchScriptTaskGateway::paidTargetOf(const Run& run, const Json& referencedAssets) {
    // One target per project, mode and copy, and per content: an edited idea prices afresh (the service answers
    // "task_running" with the task it already runs when one is).
    const Json content = {{"idea", run.input.ideaText.toStdString()},
                          {"referencedAssets", referencedAssets},
                          {"uploadFileId", uploadFileIdOf(run.input) ? Json(*uploadFileIdOf(run.input)) : Json()},
                          {"sourceScriptVersion", run.sourceScriptVersion ? Json(*run.sourceScriptVersion) : Json()}};
    // Half of the 64 hex digits of the SHA-256 are kept in the key. Changing one character of the
    // idea changes the digest, so a submission made for the old idea is no longer found.
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray::fromStdString(content.dump()), QCryptographicHash::Sha256).toHex();
    PaidTarget target;
    // Project 12 without a copy gives "script:12:", the mode's text, ":0:" and 32 hex digits; 0
    // stands for no copy.
    target.key = QStringLiteral("script:%1:%2:%3:%4")
                     .arg(run.project.projectId)
                     .arg(wireText(run.taskMode))
                     .arg(run.input.scriptCopyId.value_or(0))
                     .arg(QString::fromLatin1(digest.left(32)));
    target.projectId = run.project.projectId;
    target.type = WorkbenchRecoverableTaskType::scriptGeneration;
    return target;
}

// One attempt at submitting. The return value carries only the task id, so the whole ticket, with
// its status and pending copy, goes to the caller through into. On a refusal other than
// "task_running" it throws and into is left as it was.
QCoro::Task<qint64> WorkbenchScriptTaskGateway::sendTask(std::shared_ptr<const Functions> functions, Run run,
                                                         Json referencedAssets,
                                                         PricingOperationAuthorization authorization,
                                                         std::shared_ptr<std::optional<ScriptGenerationTicket>> into) {
    const qint64 projectId = run.project.projectId;
    const ScriptGenerationRequest request(projectId, run.taskMode, run.input.ideaText, std::move(referencedAssets),
                                          uploadFileIdOf(run.input), run.input.scriptCopyId, run.sourceScriptVersion,
                                          run.project.context.contextVersion, authorization.pointQuoteToken,
                                          authorization.idempotencyKey);
    std::optional<ScriptGenerationTicket> ticket;
    std::optional<ScriptTaskBusinessError> business;
    try {
        auto submitting = functions->port->submit(request);
        ticket = co_await std::move(submitting);
    } catch (const ScriptTaskBusinessError& error) {
        business = error;
    }
    if (business) {
        // A refusal (a stale quote among them) ends the run; the run's quote rule lets its quote go.
        if (business->code() != QStringLiteral("task_running"))
            throw *business;
        // A task that already runs counts as accepted: returning its id lets the run follow it
        // instead of ending in an error.
        ticket = runningTicketOf(*business, projectId);
    }
    *into = ticket;
    co_return ticket->taskId;
}

// Picks the authorization in a fixed order: one held for the same target, then the caller's, then
// a newly fetched quote. It then runs submitAndFollow and keeps its exception until the quote rule
// has been applied.
QCoro::Task<ScriptTaskOutcome> WorkbenchScriptTaskGateway::runTask(std::shared_ptr<const Functions> functions,
                                                                   Run run) {
    if (run.episodeLimit.isSet())
        throw ScriptEpisodeCountUnsupported();
    // Matters only when a quote has to be fetched below; an authorization that is held or passed
    // in brings its own key.
    const QString operationId = normalizeOperationId(run.operationId);
    const Json referencedAssets = referencedAssetsFor(run.input.referencedAssets, run.taskMode);
    const PaidTarget target = paidTargetOf(run, referencedAssets);
    // A press after an answer that was lost asks again under that submission's key and token.
    QCoro::Task<std::optional<PricingOperationAuthorization>> asking =
        PaidSubmission::heldFor(functions->paid, target.key);
    std::optional<PricingOperationAuthorization> authorization = co_await std::move(asking);
    // The caller's authorization counts only when none is held. A submission whose answer was lost
    // may already have bought the task, and sending it under another key could buy it a second
    // time.
    if (!authorization && run.authorization)
        authorization = run.authorization;
    if (!authorization) {
        auto quoting = quoteTask(functions, run.input, operationId, run.project, run.sourceScriptVersion);
        const QString token = co_await std::move(quoting);
        authorization.emplace();
        authorization->task = PricingTask::scriptGeneration;
        // The id the quote was requested with is also the key of the submission.
        authorization->idempotencyKey = operationId;
        authorization->pointQuoteToken = token;
    }
    // What became of the submission decides whether the quote outlives the run (the rule every paid road keeps).
    const auto trace = std::make_shared<PricingSubmissionTrace>();
    // Set before the authorization is handed on: its copies then point to this same trace, which
    // is read again after the run.
    authorization->trace = trace;
    std::optional<ScriptTaskOutcome> done;
    std::exception_ptr ended;
    try {
        // run is moved away here, so the target, the assets and the caller's authorization have to
        // be taken from it before.
        QCoro::Task<ScriptTaskOutcome> following =
            submitAndFollow(functions, std::move(run), target, referencedAssets, *authorization);
        done = co_await std::move(following);
    } catch (...) {
        // co_await is not allowed in a catch handler, so the exception is stored and the
        // invalidation awaited after the block.
        ended = std::current_exception();
    }
    // A finished run returns before the quote rule, which is asked here only about runs that ended
    // with an exception.
    if (done)
        co_return std::move(*done);
    const std::optional<AppFailure> failure = appFailureOf(ended);
    // An exception that is no AppFailure gives a null failure, and the rule then goes by the
    // trace.
    if (functions->invalidateScriptGenerationQuote &&
        PaidSubmission::dropsQuote(false, *trace, failure ? &*failure : nullptr)) {
        auto invalidating = functions->invalidateScriptGenerationQuote();
        co_await std::move(invalidating);
    }
    std::rethrow_exception(ended);
}

// What an error means depends on how far the run has come. Before acceptance, an unsettled
// submission becomes still running and other failures pass through. After it, losing sight of the
// task is still running, while a failed or cancelled end has its own exception. Once the task has
// succeeded, a copy that can't be loaded only clears resultLoaded in the outcome.
QCoro::Task<ScriptTaskOutcome>
WorkbenchScriptTaskGateway::submitAndFollow(std::shared_ptr<const Functions> functions, Run run, PaidTarget target,
                                            Json referencedAssets, PricingOperationAuthorization authorization) {
    const qint64 projectId = run.project.projectId;
    // Filled by sendTask while PaidSubmission::submit runs the attempt; it stays empty when no
    // attempt got a ticket.
    auto answered = std::make_shared<std::optional<ScriptGenerationTicket>>();
    const Run sent = run;
    // Not a coroutine: it copies its captures into sendTask's frame, so the task doesn't depend on
    // the closure. Nothing captured is moved out, so it can be called more than once.
    PaidSubmission::Attempt attempt = [functions, sent, referencedAssets,
                                       answered](PricingOperationAuthorization used) {
        return sendTask(functions, sent, referencedAssets, std::move(used), answered);
    };
    // Empty after the block when the submission ended unsettled. No task is known then, and the
    // exception carries 0 as its task id.
    std::optional<qint64> accepted;
    try {
        QCoro::Task<qint64> submitting =
            PaidSubmission::submit(functions->paid, target, authorization, std::move(attempt));
        accepted = co_await std::move(submitting);
    } catch (const AppFailure& failure) {
        // Only an unsettled failure goes on below; the others reach runTask unchanged.
        if (!PaidSubmission::isUnsettled(failure))
            throw;
    }
    // Every answer was lost and nothing told which task was bought: still being submitted as far as anyone knows,
    // never failed; the next press asks again under the same key.
    if (!accepted)
        throw ScriptTaskStillRunning(0, projectId, paidSubmissionMessages::unsettled, false);
    std::optional<ScriptGenerationTicket> ticket = *answered;
    // The accepted id decides. With 51 accepted and a ticket for 50, or none, a plain running
    // ticket for 51 without a pending copy takes its place.
    if (!ticket || ticket->taskId != *accepted) {
        // Settled by the project's list of unfinished tasks.
        ticket.emplace();
        ticket->taskId = *accepted;
        ticket->projectId = projectId;
        ticket->status = WorkbenchTaskStatus::running;
    }
    if (ticket->projectId != projectId)
        throw InvalidResponseFailure(QStringLiteral("V2 script task ticket belongs to another project"));

    // Called once, after acceptance and before the wait, so the caller can record the task while
    // it still runs.
    if (run.onStarted)
        run.onStarted(ticket->taskId, ticket->status, ticket->pendingCopyId);

    // From here on the service runs (and charges for) the task: whatever hides its end from us, it is still
    // running, never failed.
    const qint64 taskId = ticket->taskId;
    std::optional<TaskObservationOutcome> outcome;
    QString lost;
    // A cancelled wait is passed on as it is. Any other exception is kept as text, because failing
    // to watch the task says nothing about how the task ended.
    try {
        auto observing = functions->port->observe(taskId, projectId);
        outcome = co_await std::move(observing);
    } catch (const CancelledFailure&) {
        throw;
    } catch (...) {
        lost = describeException(std::current_exception());
    }
    // Three things count as losing sight of the task: an exception, an outcome without a task, and
    // a task with another id or project. After an exception outcome is empty, so neither branch
    // below replaces its text.
    const SupervisedTask* task = outcome ? outcome->task() : nullptr;
    if (outcome && !task)
        lost = QStringLiteral("Script task observation stopped: ") +
               (outcome->stopReason() ? stopReasonName(*outcome->stopReason()) : QStringLiteral("unknown"));
    else if (task && (task->taskId != taskId || task->projectId != std::optional<qint64>(projectId)))
        lost = QStringLiteral("V2 task polling returned another task identity");
    if (!lost.isEmpty()) {
        // The token was spent on the task, whatever becomes of it: the run's end lets the quote go, so the next
        // press prices afresh under a new key rather than being answered this task again.
        const bool followed = functions->port->handToRecovery && functions->port->handToRecovery(taskId, projectId);
        // followed tells the receiver whether recovery has taken the task over; it is false when
        // the hook is not set or declines.
        throw ScriptTaskStillRunning(taskId, projectId, lost, followed);
    }
    // Only success leaves the switch, so the code below deals with a finished, successful task
    // alone.
    switch (task->status) {
    case SupervisedTaskStatus::failure:
        throw ScriptTaskFailed(*task);
    case SupervisedTaskStatus::cancelled:
        throw ScriptTaskCancelled(*task);
    case SupervisedTaskStatus::success:
        break;
    default:
        throw InvalidResponseFailure(QStringLiteral("V2 task waiter returned a non-terminal task"));
    }
    if (!task->resultScriptCopyId || *task->resultScriptCopyId < 1)
        throw InvalidResponseFailure(QStringLiteral("Successful V2 script task is missing resultScriptCopyId"));
    const qint64 resultCopyId = *task->resultScriptCopyId;

    // The task is paid and done from here on: a copy that fails to load is tried again, and a load that keeps
    // failing is reported with the outcome, never as a failed task.
    const bool openBefore = functions->isProjectStillOpen && functions->isProjectStillOpen(projectId);
    // Starts true, so a load that was not asked for does not count as a failed one; only an
    // attempt that throws clears it. A regeneration, which asks for no switch, therefore still
    // releases its reference while the project is open.
    bool loaded = true;
    if (openBefore && run.switchToNewCopy && functions->switchToNewCopy) {
        for (int attempt = 0; attempt < kGeneratedCopyLoadAttempts; ++attempt) {
            // A failed load is tried again after a growing wait, not at once against a service that just failed.
            if (attempt > 0 && functions->timers) {
                // The wait doubles: one delay before the second attempt, two before the third,
                // none after the last. With a delay of 1 second that is 1 and then 2 seconds.
                // Without timers the attempts follow each other at once.
                QCoro::Task<bool> waiting =
                    functions->timers->sleep(functions->copyLoadRetryDelay * (1 << (attempt - 1)));
                co_await std::move(waiting);
            }
            // The project may have been closed during the wait. loaded is still false from the
            // attempt before, so the reference is kept. The function needs no test for being set,
            // as openBefore already required it.
            if (attempt > 0 && !functions->isProjectStillOpen(projectId))
                break;
            try {
                auto switching = functions->switchToNewCopy(projectId, resultCopyId);
                co_await std::move(switching);
                // Set again because an earlier failed attempt has left it false.
                loaded = true;
                break;
            } catch (...) {
                loaded = false;
                diagnostics::debugLine(QStringLiteral("WorkbenchScriptTaskGateway: loading the new copy failed: ") +
                                       describeException(std::current_exception()));
            }
        }
    }
    // The reference goes only now: a copy that could not be loaded leaves it, so recovery loads the new copy later.
    if (openBefore && loaded && functions->port->release)
        functions->port->release(taskId, projectId);
    // Asked again because the project can be closed during the load. The outcome counts it as open
    // only when both answers are true.
    const bool openAfter = functions->isProjectStillOpen && functions->isProjectStillOpen(projectId);
    ScriptTaskOutcome done{taskId, projectId, resultCopyId, openBefore && openAfter};
    done.resultLoaded = loaded;
    co_return done;
}

// A plain function, not a coroutine, so the ArgumentError leaves the call itself and not the
// returned task. No switch is requested: the new copy's id comes back in the outcome and nothing
// is loaded here.
QCoro::Task<ScriptTaskOutcome>
WorkbenchScriptTaskGateway::regenerate(WorkbenchInput input, OnStarted onStarted, QString operationId,
                                       WorkbenchV2Project project, qint64 sourceScriptVersion,
                                       std::optional<PricingOperationAuthorization> authorization) const {
    // Input made for copy 8 is refused once the project's current copy is 9, and so is input
    // without a copy or a source version below 1.
    if (project.projectId != input.projectId || !input.scriptCopyId ||
        input.scriptCopyId != project.currentScriptCopyId || sourceScriptVersion < 1)
        throw ArgumentError(QStringLiteral("Regeneration input must belong to the current copy"));
    return run(WorkbenchEpisodeLimit::unset(), false, std::move(input), std::move(onStarted), std::move(operationId),
               std::move(authorization), std::move(project), sourceScriptVersion,
               WorkbenchV2ScriptTaskMode::regenerate);
}

QCoro::Task<QString> WorkbenchScriptTaskGateway::quoteRegeneration(WorkbenchInput input, QString operationId,
                                                                   WorkbenchV2Project project,
                                                                   std::optional<qint64> sourceScriptVersion) const {
    return quoteTask(m_functions, std::move(input), std::move(operationId), std::move(project), sourceScriptVersion);
}

QCoro::Task<WorkbenchScriptTaskGateway::RegenerationOffer>
WorkbenchScriptTaskGateway::offerRegeneration(WorkbenchInput input, QString operationId, WorkbenchV2Project project,
                                              std::optional<qint64> sourceScriptVersion) const {
    return offerTask(m_functions, std::move(input), std::move(operationId), std::move(project), sourceScriptVersion);
}

// Keeps the token of an offer and drops its points text. The token has passed offerTask's checks,
// so it is not blank.
QCoro::Task<QString> WorkbenchScriptTaskGateway::quoteTask(std::shared_ptr<const Functions> functions,
                                                           WorkbenchInput input, QString operationId,
                                                           WorkbenchV2Project project,
                                                           std::optional<qint64> sourceScriptVersion) {
    QCoro::Task<RegenerationOffer> offering = offerTask(std::move(functions), std::move(input), std::move(operationId),
                                                        std::move(project), sourceScriptVersion);
    const RegenerationOffer offer = co_await std::move(offering);
    co_return offer.pointQuoteToken;
}

// Prices one request and gives back the token together with the payable points as text. It throws
// rather than return an offer that can't be submitted.
QCoro::Task<WorkbenchScriptTaskGateway::RegenerationOffer>
WorkbenchScriptTaskGateway::offerTask(std::shared_ptr<const Functions> functions, WorkbenchInput input,
                                      QString operationId, WorkbenchV2Project project,
                                      std::optional<qint64> sourceScriptVersion) {
    const std::optional<qint64> uploadFileId = uploadFileIdOf(input);
    Json scope = Json::object();
    scope["type"] = "script_regenerate";
    scope["projectContextVersion"] = project.context.contextVersion;
    scope["sourceType"] = scriptSourceType(input.ideaText, uploadFileId).toStdString();
    scope["uploadFileId"] = uploadFileId ? Json(*uploadFileId) : Json(nullptr);
    scope["referencedAssets"] = referencedAssetsFor(input.referencedAssets, WorkbenchV2ScriptTaskMode::regenerate);
    // Without a copy this key is left out altogether, while a missing file or source version is
    // sent as null.
    if (input.scriptCopyId)
        scope["scriptCopyId"] = *input.scriptCopyId;
    scope["sourceScriptVersion"] = sourceScriptVersion ? Json(*sourceScriptVersion) : Json(nullptr);
    const WorkbenchV2QuoteRequest request(operationId, WorkbenchV2PricingTaskKey::scriptRegeneration, project.projectId,
                                          scope);
    auto fetching = functions->port->quoteApi->fetchQuote(request);
    const WorkbenchV2Quote quote = co_await std::move(fetching);
    // Tested before the token: a quote that can't be submitted ends with its own exception,
    // whether or not it has a token. Only a submittable one without a token counts as an invalid
    // response.
    if (!quote.canSubmit)
        throw ScriptQuoteNotSubmittable();
    if (!quote.pointQuoteToken || quote.pointQuoteToken->trimmed().isEmpty())
        throw InvalidResponseFailure(QStringLiteral("Submittable V2 quote is missing pointQuoteToken"));
    RegenerationOffer offer;
    offer.pointQuoteToken = *quote.pointQuoteToken;
    offer.payablePointsText = QString::number(quote.totalPoints);
    co_return offer;
}

} // namespace mz
