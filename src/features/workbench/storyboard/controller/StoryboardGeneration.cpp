/*
 * Runs the paid generation of an episode's storyboards from the button press to the end of the
 * task. The submission builds a price request from the workbench state and hands a body to the
 * scheduler, which calls it with an authorization. The body starts a flow that marks the step
 * busy, sends the request, observes the task and clears the marker. Updates go through the run's
 * emitter while the session is unchanged; after a change the marker is released directly on the
 * controller. Busy state and task id together tell later presses whether a generation is still
 * pending.
 */
#include "features/workbench/storyboard/controller/StoryboardGeneration.h"

#include "features/workbench/storyboard/data/WorkbenchV2StoryboardGateway.h"

#include "features/workbench/operations/pricing/PricingAuthorization.h"
#include "features/workbench/operations/scheduler/ExecuteSchedulerCommand.h"
#include "features/workbench/operations/scheduler/WorkbenchAiTaskRequests.h"
#include "features/workbench/operations/scheduler/WorkbenchTaskScheduler.h"
#include "features/workbench/operations/tasks/PaidSubmission.h"
#include "features/workbench/operations/tasks/WorkbenchTaskObservation.h"
#include "features/workbench/operations/tasks/WorkbenchTaskSignalHub.h"

#include "features/workbench/core/controller/WorkbenchCommandActions.h"
#include "features/workbench/core/controller/WorkbenchController.h"

#include "core/async/Detached.h"
#include "core/result/Exceptions.h"
#include "core/result/FailureMapping.h"
#include "core/result/HttpError.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace mz {

using CommandResult = WorkbenchCommandResult<>;

// Shared by the coroutines of a run, which hold it by shared pointer, so the dependencies outlive
// the StoryboardGeneration object that started them. The progress callback holds it weakly.
struct StoryboardGeneration::Inner {
    StoryboardController::Dependencies deps;
};

namespace {

using GenerationInner = StoryboardGeneration::Inner;

// What the task body needs of the submission.
struct StoryboardGenerationRun {
    // Fixed at submission and copied into the task body, because the state may have moved on by
    // the time the scheduler runs it. The pricing request is also the key under which the quote is
    // dropped or refreshed.
    PricingOperationRequest pricing;
    bool isCreate = true;
    bool reloadWhileGenerating = true;
    bool onAssetsStep = false;
};

// Strips the type prefix from a printed enum value: "StoryboardGenerationMode.create" gives
// "create", and text without a dot comes back whole.
QString storyboardGenerationValueName(const QString& printed) {
    const qsizetype dot = printed.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? printed : printed.mid(dot + 1);
}

// Asked after each await of the run before the state is touched. Project id alone is not enough:
// leaving a project and opening it again gives the same id, while the session generation tells the
// two apart.
bool storyboardGenerationSameSession(const GenerationInner& inner, qint64 projectId, int generation) {
    const WorkbenchController* controller = inner.deps.controller.data();
    return controller && !controller->isDisposed() && controller->sessionGeneration() == generation &&
           controller->stateProjectId() == std::optional<qint64>(projectId);
}

// Busy marker and task id are cleared together. Clearing the id alone would leave a state that
// storyboardGenerationSubmit reads as a generation still pending elsewhere.
WorkbenchState storyboardGenerationEnded(const WorkbenchState& state) {
    WorkbenchState next = state;
    next.busy = WorkbenchBusy::none;
    next.storyboardTaskId.reset();
    return next;
}

// After a session change: the marker is dropped only while the state still belongs to the command's project and
// still shows it busy with storyboards.
void storyboardGenerationRelease(const GenerationInner& inner, qint64 projectId) {
    WorkbenchController* controller = inner.deps.controller.data();
    if (!controller || controller->isDisposed())
        return;
    const WorkbenchState& state = controller->state();
    if (state.projectId != std::optional<qint64>(projectId) || state.busy != WorkbenchBusy::storyboard)
        return;
    // Published directly on the controller instead of through the emitter, whose updates belong to
    // the operation of the run that has lost its session.
    controller->publish(storyboardGenerationEnded(state));
}

// A background read can answer after the run has ended and its operation is gone: it is keyed to the run's
// project instead, so that the storyboards it reads still reach the board while that project is shown.
void storyboardGenerationReloadDetached(const GenerationInner& inner, qint64 projectId,
                                        const WorkbenchOperation& operation) {
    // The epoch must still be the one the run began in; otherwise the read is dropped. The outcome
    // is not awaited, so a slow or failing list read does not hold up or fail the generation.
    WorkbenchController* controller = inner.deps.controller.data();
    if (!inner.deps.reloadStoryboards || !controller || controller->isDisposed() ||
        controller->projectEpoch() != operation.context().projectEpoch)
        return;
    const WorkbenchOperation keyed = controller->beginKeyedOperation(projectId, operation.context().projectEpoch);
    runDetached(QStringLiteral("storyboard.generation.reload"), inner.deps.reloadStoryboards(projectId, keyed));
}

QCoro::Task<StoryboardTaskSubmission> storyboardGenerationSend(std::shared_ptr<StoryboardGateway> gateway,
                                                               StoryboardGenerationArgs args) {
    try {
        QCoro::Task<StoryboardTaskReply> sending = gateway->generateStoryboards(std::move(args));
        const StoryboardTaskReply reply = co_await std::move(sending);
        // A reply without a task could never be observed: it fails here instead of leaving the step busy.
        if (reply.taskId < 1)
            throw InvalidResponseFailure(QStringLiteral("V2 storyboard generation task is missing"));
        co_return StoryboardTaskSubmission{reply.taskId, 0};
    } catch (const HttpError& error) {
        throw failureFromHttpError(error);
    }
}

// Steps 4 to 9 of a run: send, mark the count, observe, reload, clear. Errors go to the caller.
QCoro::Task<> storyboardGenerationObserved(std::shared_ptr<GenerationInner> inner,
                                           std::shared_ptr<OperationStateEmitter> emitter, StoryboardGenerationRun run,
                                           PricingOperationAuthorization authorization, TaskCancellationToken stop,
                                           StoryboardGenerationMode mode, qint64 projectId, qint64 copyId,
                                           qint64 scriptVersion, qint64 contextVersion, int generation) {
    // The gateway is resolved when the run starts sending, not at the button press. Without one
    // the run fails before anything is sent.
    std::shared_ptr<StoryboardGateway> gateway = inner->deps.gateway ? inner->deps.gateway() : nullptr;
    if (!gateway)
        throw StateError(QStringLiteral("Storyboard gateway is unavailable"));
    QCoro::Task<StoryboardTaskSubmission> sending =
        requestStoryboardGeneration(gateway, mode, authorization, contextVersion, projectId, copyId, scriptVersion);
    const StoryboardTaskSubmission submission = co_await std::move(sending);
    // The send may have outlasted the session. The marker is then released if it is still this
    // project's, and the run ends quietly without recording the task id in a state that now
    // belongs to something else.
    if (!storyboardGenerationSameSession(*inner, projectId, generation)) {
        storyboardGenerationRelease(*inner, projectId);
        co_return;
    }
    // The balance follows on its own: nothing is awaited between acceptance and the observation that records the
    // task for recovery.
    if (run.reloadWhileGenerating && inner->deps.refreshQuotes)
        runDetached(QStringLiteral("workbench.storyboard.generation.quotes"), inner->deps.refreshQuotes(run.pricing));
    else if (inner->deps.invalidateQuote)
        // The accepted task spent the token: a later press of the same key (the list not read yet, or its
        // storyboards deleted) prices afresh instead of resending it and being answered the old task.
        inner->deps.invalidateQuote(run.pricing);
    // Storing the id changes the meaning of the busy state: busy with an id is a run being
    // observed here, busy without one is a run not yet accepted or one left to recovery. The
    // failure path also reads the id from the state to hand the task over.
    const qint64 taskId = submission.taskId;
    emitter->emitUpdate([taskId](const WorkbenchState& state) {
        WorkbenchState next = state;
        next.storyboardTaskId = taskId;
        return next;
    });
    const WorkbenchOperation operation = emitter->operation();
    // Once right after acceptance: from the assets step the list shows the storyboards being made at once.
    if (run.reloadWhileGenerating || run.onAssetsStep)
        storyboardGenerationReloadDetached(*inner, projectId, operation);

    // Left empty when the caller did not ask for reloads during generation; the observation then
    // reports no progress to this code.
    TaskProgressCallback onUpdate;
    if (run.reloadWhileGenerating) {
        // A weak reference, so that a callback kept by the observer does not keep the dependencies
        // alive. Each update checks the session again, because it can arrive after the user has
        // opened another project.
        const std::weak_ptr<GenerationInner> weak = inner;
        onUpdate = [weak, projectId, generation, operation](const SupervisedTask&) {
            const std::shared_ptr<GenerationInner> alive = weak.lock();
            if (alive && storyboardGenerationSameSession(*alive, projectId, generation))
                storyboardGenerationReloadDetached(*alive, projectId, operation);
        };
    }
    // Suspends until the task has ended. A failed, cancelled or unreadable end is thrown and skips
    // the reload and clearing below, which the flow then handles in its own way.
    QCoro::Task<> observing = gateway->observeStoryboardTask(
        std::move(stop), projectId, copyId, taskId, WorkbenchRecoverableTaskType::storyboardGeneration, onUpdate);
    co_await std::move(observing);
    if (!storyboardGenerationSameSession(*inner, projectId, generation)) {
        storyboardGenerationRelease(*inner, projectId);
        co_return;
    }
    // With no reloads while generating, a run started on the assets step awaits the list, so the
    // step is freed after the new storyboards have been read. With such reloads the last one runs
    // in the background. A run with neither flag does not reload here.
    if (!run.reloadWhileGenerating && run.onAssetsStep && inner->deps.reloadStoryboards) {
        QCoro::Task<KeyedLoadOutcome> reloading = inner->deps.reloadStoryboards(projectId, operation);
        co_await std::move(reloading);
        if (!storyboardGenerationSameSession(*inner, projectId, generation)) {
            storyboardGenerationRelease(*inner, projectId);
            co_return;
        }
    } else if (run.reloadWhileGenerating) {
        storyboardGenerationReloadDetached(*inner, projectId, operation);
    }
    // Emitted after the awaited reload and before the balance refresh: the step must not look free
    // while the list is old, and need not wait for the balance.
    emitter->emitUpdate(storyboardGenerationEnded);
    // The service charges when the task ends: the balance is read again now, not at the next paid press, and in
    // the background, so that a slow or failing read keeps nothing busy.
    if (inner->deps.refreshQuotes)
        runDetached(QStringLiteral("workbench.storyboard.generation.balance"), inner->deps.refreshQuotes(run.pricing));
}

// Wraps the observed run with its start and its failure handling. Success has already cleared the
// marker by the time control returns here; a failure frees the step or leaves it to recovery, then
// is rethrown so that the command reports it.
QCoro::Task<> storyboardGenerationFlow(std::shared_ptr<GenerationInner> inner,
                                       std::shared_ptr<OperationStateEmitter> emitter, StoryboardGenerationRun run,
                                       PricingOperationAuthorization authorization, TaskCancellationToken stop) {
    WorkbenchController* controller = inner->deps.controller.data();
    if (!controller)
        co_return;
    // A copy, not a reference: its versions and ids are sent with the request and must stay the
    // same across suspensions. If one is missing the flow returns before emitting anything, so the
    // command does not count as applied.
    const WorkbenchState state = controller->state();
    if (!state.projectId || !state.currentScriptCopyId || !state.scriptVersion || !state.contextVersion)
        co_return;
    const qint64 projectId = *state.projectId;
    const int generation = controller->sessionGeneration();
    const QString notice =
        run.isCreate ? storyboardGenerationMessages::submitted : storyboardGenerationMessages::resubmitted;
    // The marker is set before the request goes out, so a second press during the send finds the
    // step busy without a task id and is refused as a duplicate.
    emitter->emitUpdate([notice](const WorkbenchState& current) {
        WorkbenchState next = current;
        next.busy = WorkbenchBusy::storyboard;
        next.notice = notice;
        return next;
    });
    // A create run is nextEpisode whatever the state says. Otherwise the state decides: with
    // storyboards already generated it is regenerate, without them create. Of the three,
    // regenerate alone is sent as "retry".
    const StoryboardGenerationMode mode = run.isCreate                ? StoryboardGenerationMode::nextEpisode
                                          : state.storyboardGenerated ? StoryboardGenerationMode::regenerate
                                                                      : StoryboardGenerationMode::create;
    const qint64 copyId = *state.currentScriptCopyId;
    // The error is carried out of the handlers so that one cleanup serves all kinds of failure;
    // from here on each path with an error ends by rethrowing it. Cancellation is caught first, so
    // it is not examined as a task that may still be running.
    std::exception_ptr error;
    bool cancelled = false;
    bool stillRunning = false;
    try {
        QCoro::Task<> observed =
            storyboardGenerationObserved(inner, emitter, run, authorization, std::move(stop), mode, projectId, copyId,
                                         *state.scriptVersion, *state.contextVersion, generation);
        co_await std::move(observed);
    } catch (const CancelledFailure&) {
        cancelled = true;
        error = std::current_exception();
    } catch (const AppFailure& failure) {
        stillRunning = PaidSubmission::isStillRunning(failure);
        error = std::current_exception();
    } catch (...) {
        error = std::current_exception();
    }
    if (!error)
        co_return;
    // Nothing may be emitted for a session that is gone, and recovery is not asked either. The
    // marker is released if it is still this project's.
    if (!storyboardGenerationSameSession(*inner, projectId, generation)) {
        storyboardGenerationRelease(*inner, projectId);
        std::rethrow_exception(error);
    }
    // The service may still make (and charge for) the storyboards: while recovery follows the task the step stays
    // busy with it, so that nothing offers to buy it again; recovery frees the step and shows them at its end.
    const std::optional<qint64> taskId = controller->state().storyboardTaskId;
    // The order of the conditions matters: handToRecovery takes the task over, so it is called
    // last, once the failure is known to leave the task running and an id exists. If it answers
    // false, the step is freed like after any other failure.
    if (stillRunning && taskId && inner->deps.handToRecovery &&
        inner->deps.handToRecovery(*taskId, projectId, copyId, WorkbenchRecoverableTaskType::storyboardGeneration)) {
        // Drops just the id and keeps busy set. This is the pair of values that
        // storyboardGenerationSubmit answers with the still-running notice.
        emitter->emitUpdate([](const WorkbenchState& current) {
            WorkbenchState next = current;
            next.storyboardTaskId.reset();
            return next;
        });
        std::rethrow_exception(error);
    }
    if (storyboardGenerationSameSession(*inner, projectId, generation))
        emitter->emitUpdate(storyboardGenerationEnded);
    else
        storyboardGenerationRelease(*inner, projectId);
    // No request is passed, so the balance alone is read again. A cancelled run skips even that.
    if (!cancelled && inner->deps.refreshQuotes)
        runDetached(QStringLiteral("workbench.storyboard.generation.balance"), inner->deps.refreshQuotes(std::nullopt));
    std::rethrow_exception(error);
}

// Called by the scheduler with the authorization for this run. Without one it fails as validation
// before the flow starts, so no request goes out unpriced.
QCoro::Task<WorkbenchCommandResult<std::any>> storyboardGenerationBody(std::shared_ptr<GenerationInner> inner,
                                                                       StoryboardGenerationRun run,
                                                                       ScheduledCommandRun scheduled) {
    using AnyResult = WorkbenchCommandResult<std::any>;
    if (!scheduled.authorization)
        co_return AnyResult::failed(WorkbenchCommandReason::validation);
    const WorkbenchOperation operation = scheduled.operation->operation();
    const PricingOperationAuthorization authorization = *scheduled.authorization;
    const TaskCancellationToken stop(scheduled.context.cancellation);
    // The action captures copies, because the scheduled run it takes them from is a parameter of
    // this coroutine and not something the flow should depend on.
    WorkbenchCommandAction action = [inner, run, authorization, stop](std::shared_ptr<OperationStateEmitter> emitter) {
        return storyboardGenerationFlow(inner, std::move(emitter), run, authorization, stop);
    };
    // Applied only when the flow emitted at least once and the run is still current.
    QCoro::Task<CommandResult> running = runCommandAction(operation, std::move(action), true);
    const CommandResult result = co_await std::move(running);
    co_return AnyResult::withoutValue(result);
}

// Absent values are written as explicit nulls, so the three keys are present in each payload. The
// style id is text in the state: " 12 " becomes 12, while "abc", "0" or no selected style becomes
// null.
TaskPayloadValue storyboardGenerationPayload(const PricingOperationRequest& pricing, const WorkbenchState& state) {
    TaskPayloadValue payload = TaskPayloadValue::map();
    payload.insert(QStringLiteral("episode_id"),
                   pricing.episodeId() ? TaskPayloadValue(*pricing.episodeId()) : TaskPayloadValue(nullptr));
    payload.insert(QStringLiteral("mode"),
                   pricing.mode() ? TaskPayloadValue(storyboardGenerationValueName(toString(*pricing.mode())))
                                  : TaskPayloadValue(nullptr));
    bool ok = false;
    const qint64 styleId = state.selectedStyle ? state.selectedStyle->styleId.trimmed().toLongLong(&ok) : 0;
    payload.insert(QStringLiteral("style_id"),
                   ok && styleId > 0 ? TaskPayloadValue(styleId) : TaskPayloadValue(nullptr));
    return payload;
}

// Prefers the script copy the price was asked for and falls back to the episode: a payload with
// scriptCopyId 7 gives "7", no such payload with episode 3 gives "3", and neither gives "0". The
// key is tested with contains first, since indexing a const Json object by a missing key is
// undefined.
QString storyboardGenerationTargetId(const PricingOperationRequest& pricing) {
    const Json& copy = pricing.payload().is_object() && pricing.payload().contains("scriptCopyId")
                           ? pricing.payload()["scriptCopyId"]
                           : Json();
    if (copy.is_number_integer())
        return QString::number(copy.get<qint64>());
    return QString::number(pricing.episodeId().value_or(0));
}

// Mirrors the two forms storyboardGenerationPricing can return. In the form with a payload its
// type decides: "storyboard_create" is a create and "storyboard_retry" is not. In the episode form
// everything except regenerateEpisode1 counts as a create, including a missing mode.
bool storyboardGenerationIsCreate(const PricingOperationRequest& pricing) {
    const Json& payload = pricing.payload();
    if (payload.is_object() && payload.contains("type") && payload["type"].is_string())
        return payload["type"].get<std::string>() == "storyboard_create";
    return pricing.mode() != std::optional(StoryboardPricingMode::regenerateEpisode1);
}

// Takes the shared state and a copy of the StoryboardGeneration by value, so the command can
// finish even if the object it was called on is destroyed while it is suspended.
QCoro::Task<CommandResult> storyboardGenerationSubmit(std::shared_ptr<GenerationInner> inner,
                                                      StoryboardGeneration generation,
                                                      StoryboardGenerationIntent intent, bool reloadWhileGenerating) {
    WorkbenchController* controller = inner->deps.controller.data();
    if (!controller)
        co_return CommandResult::cancelled();
    const WorkbenchOperation operation = controller->beginOperation();
    const std::optional<PricingOperationRequest> pricing =
        generation.storyboardGenerationQuoteRequest(operation, intent);
    if (!pricing)
        co_return CommandResult::blocked(WorkbenchCommandReason::unknown);
    if (const auto lost = lostOperationResult(operation))
        co_return *lost;
    const WorkbenchState state = controller->state();
    // A generation recovery still follows (its end could not be read) may yet make the storyboards: not bought twice.
    if (state.busy == WorkbenchBusy::storyboard && !state.storyboardTaskId)
        co_return CommandResult::blocked(WorkbenchCommandReason::duplicate, taskStillRunningNotice);
    StoryboardGenerationRun run{*pricing, storyboardGenerationIsCreate(*pricing), reloadWhileGenerating,
                                state.currentStep == WorkbenchStep::assets};
    // May stay empty when no quote is held. The request then carries none, and the refresher set
    // in the options can fetch one.
    std::optional<PricingOperationSession> session;
    if (inner->deps.quoteFor)
        session = inner->deps.quoteFor(*pricing).session;

    WorkbenchAiTaskRequestBasis basis;
    basis.projectId = pricing->projectId();
    basis.scriptCopyId = operation.context().scriptCopyId;
    basis.targetId = storyboardGenerationTargetId(*pricing);
    basis.payload = storyboardGenerationPayload(*pricing, state);
    basis.pricingTask = pricing->task();
    basis.quote = session;
    WorkbenchAiTaskRequest request =
        workbenchAiTaskRequests::storyboardGeneration(basis, pricing->episodeId().value_or(0));
    request.episodeId = pricing->episodeId();

    // The body owns the shared dependencies and its run settings, since the scheduler may call it
    // later than this function's own locals would suggest.
    ScheduledCommandBody body = [inner, run](ScheduledCommandRun scheduled) {
        return storyboardGenerationBody(inner, run, std::move(scheduled));
    };
    ScheduledCommandOptions options;
    options.policy = PricedRunPolicy(inner->deps.clock);
    if (inner->deps.fetchQuote) {
        // The closures copy the function and the price request rather than referring to this
        // coroutine's locals, and both use the same request, so the quote dropped is the one that
        // was fetched for it.
        const auto fetch = inner->deps.fetchQuote;
        const PricingOperationRequest priced = *pricing;
        options.pricingRefresher = [fetch, priced]() { return fetch(priced); };
    }
    if (inner->deps.invalidateQuote) {
        const auto invalidate = inner->deps.invalidateQuote;
        const PricingOperationRequest priced = *pricing;
        options.dropQuote = [invalidate, priced]() { invalidate(priced); };
    }
    options.signalHub = inner->deps.signalHub ? inner->deps.signalHub() : nullptr;
    const std::shared_ptr<WorkbenchTaskScheduler> scheduler = inner->deps.scheduler ? inner->deps.scheduler() : nullptr;
    // The scheduled run gets an operation keyed to the project and its epoch, separate from the
    // one begun above, which served the pricing notice and the lost check.
    const WorkbenchOperation keyed = controller->beginKeyedOperation(pricing->projectId(), controller->projectEpoch());
    QCoro::Task<WorkbenchCommandResult<std::any>> running =
        executeSchedulerCommand(scheduler, keyed, std::move(request), std::move(body), std::move(options));
    const WorkbenchCommandResult<std::any> result = co_await std::move(running);
    co_return commandResultToVoid(result);
}

} // namespace

QString toString(StoryboardGenerationIntent intent) {
    return intent == StoryboardGenerationIntent::primary ? QStringLiteral("StoryboardGenerationIntent.primary")
                                                         : QStringLiteral("StoryboardGenerationIntent.next");
}

QString toString(StoryboardGenerationMode mode) {
    switch (mode) {
    case StoryboardGenerationMode::create:
        return QStringLiteral("StoryboardGenerationMode.create");
    case StoryboardGenerationMode::nextEpisode:
        return QStringLiteral("StoryboardGenerationMode.nextEpisode");
    case StoryboardGenerationMode::regenerate:
        return QStringLiteral("StoryboardGenerationMode.regenerate");
    }
    // Reached just for a value outside the enumerators, which gives an empty string.
    return {};
}

// Collects each positive episode id once and sorts them: storyboards of episodes 3, 0, 1 and 3
// give 1 and 3. Equal sets of episodes thus give equal inputs whatever the order of the list.
NextEpisodePricingInput NextEpisodePricingInput::of(qint64 projectId, StoryboardGenerationIntent intent,
                                                    const QList<WorkbenchV2Storyboard>& storyboards) {
    NextEpisodePricingInput input{projectId, intent, {}};
    for (const WorkbenchV2Storyboard& storyboard : storyboards)
        if (storyboard.episodeId > 0 && !input.episodeIds.contains(storyboard.episodeId))
            input.episodeIds.append(storyboard.episodeId);
    std::sort(input.episodeIds.begin(), input.episodeIds.end());
    return input;
}

// Relies on the ids being sorted, as NextEpisodePricingInput::of leaves them: from 1 and 3 it
// picks 1. The next intent or an empty list throws, which storyboardGenerationQuoteRequest turns
// into a notice.
NextEpisodePricingChoice NextEpisodePricingChoice::choose(const NextEpisodePricingInput& input) {
    if (input.intent != StoryboardGenerationIntent::primary || input.episodeIds.isEmpty())
        throw StateError(QStringLiteral("No next episode is available for pricing"));
    return NextEpisodePricingChoice{input.episodeIds.first(), StoryboardPricingMode::regenerateEpisode1};
}

// Has two forms. With a positive copy id and script version the price is asked for that version of
// the script; otherwise it is asked for an episode found among the storyboards. The second form
// can throw, and for the next intent it does.
std::optional<PricingOperationRequest> storyboardGenerationPricing(const WorkbenchState& state,
                                                                   std::optional<qint64> projectId,
                                                                   StoryboardGenerationIntent intent) {
    if (!projectId || *projectId < 1)
        return std::nullopt;
    if (state.currentScriptCopyId.value_or(0) >= 1 && state.scriptVersion.value_or(0) >= 1) {
        // A retry needs both the primary intent and storyboards already generated. Primary on an
        // empty board is still a create, and next is a create even when storyboards exist.
        const bool create = intent == StoryboardGenerationIntent::next || !state.storyboardGenerated;
        PricingOperationRequest::Options options;
        options.type = QStringLiteral("storyboard_gen");
        options.payload = Json::object();
        options.payload["type"] = create ? "storyboard_create" : "storyboard_retry";
        options.payload["scriptCopyId"] = *state.currentScriptCopyId;
        options.payload["scriptVersion"] = *state.scriptVersion;
        return PricingOperationRequest(PricingTask::storyboardGeneration, *projectId, options);
    }
    const NextEpisodePricingChoice choice =
        NextEpisodePricingChoice::choose(NextEpisodePricingInput::of(*projectId, intent, state.storyboards));
    PricingOperationRequest::Options options;
    options.episodeId = choice.episodeId;
    options.mode = choice.mode;
    return PricingOperationRequest(PricingTask::storyboardGeneration, *projectId, options);
}

// Not a coroutine itself: the authorization is checked when the function is called, before the
// sending coroutine exists, so one for another pricing task does not reach the gateway.
QCoro::Task<StoryboardTaskSubmission> requestStoryboardGeneration(std::shared_ptr<StoryboardGateway> gateway,
                                                                  StoryboardGenerationMode mode,
                                                                  PricingOperationAuthorization authorization,
                                                                  qint64 projectContextVersion, qint64 projectId,
                                                                  qint64 scriptCopyId, qint64 scriptVersion) {
    expectPricingAuthorization(authorization, PricingTask::storyboardGeneration);
    StoryboardGenerationArgs args;
    args.projectId = projectId;
    args.scriptCopyId = scriptCopyId;
    args.taskMode = mode == StoryboardGenerationMode::regenerate ? QStringLiteral("retry") : QStringLiteral("create");
    args.scriptVersion = scriptVersion;
    args.projectContextVersion = projectContextVersion;
    // The idempotency key comes from the authorization, so sending the same authorization again
    // carries the same mutation id and can be answered with the task it already made.
    args.clientMutationId = authorization.idempotencyKey;
    args.pointQuoteToken = authorization.pointQuoteToken;
    args.submissionTrace = authorization.trace;
    return storyboardGenerationSend(std::move(gateway), std::move(args));
}

StoryboardGeneration::StoryboardGeneration(StoryboardController::Dependencies dependencies)
    : m_inner(std::make_shared<Inner>(Inner{std::move(dependencies)})) {}

// Returns none both for a missing project and for a failed choice of episode, but just the latter
// leaves a notice. The project comes from the operation, while the remaining values are read from
// the controller's current state.
std::optional<PricingOperationRequest>
StoryboardGeneration::storyboardGenerationQuoteRequest(const WorkbenchOperation& operation,
                                                       StoryboardGenerationIntent intent) const {
    WorkbenchController* controller = m_inner->deps.controller.data();
    if (!controller)
        return std::nullopt;
    const std::optional<qint64> projectId = operation.context().projectId;
    if (!projectId || *projectId < 1)
        return std::nullopt;
    try {
        return storyboardGenerationPricing(controller->state(), projectId, intent);
    } catch (const std::exception&) {
        operation.commit([](const WorkbenchState& state) {
            WorkbenchState next = state;
            next.notice = storyboardGenerationMessages::noNextEpisode;
            return next;
        });
        return std::nullopt;
    }
}

QCoro::Task<WorkbenchCommandResult<>>
StoryboardGeneration::submitStoryboardGenerationTask(StoryboardGenerationIntent intent,
                                                     bool reloadWhileGenerating) const {
    return storyboardGenerationSubmit(m_inner, *this, intent, reloadWhileGenerating);
}

} // namespace mz
