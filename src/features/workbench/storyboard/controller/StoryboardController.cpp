/*
 * Loads storyboard details through a cache and sends shot video generation through the pricing and
 * task scheduler. Detail requests look in the cache first, then join a load already running, and
 * only then ask the gateway. A shot video goes from checks on versions and hash to a priced
 * scheduler run, whose body submits the request, observes the task and reloads the list. Dialogue
 * regeneration ends early with a notice. The free functions share one Inner through a shared
 * pointer, and check the operation's status after waiting, before they write its results.
 */
#include "features/workbench/storyboard/controller/StoryboardController.h"

#include "features/workbench/storyboard/data/WorkbenchV2StoryboardGateway.h"

#include "features/workbench/operations/scheduler/ExecuteSchedulerCommand.h"
#include "features/workbench/operations/scheduler/WorkbenchAiTaskRequests.h"
#include "features/workbench/operations/scheduler/WorkbenchTaskScheduler.h"
#include "features/workbench/operations/tasks/PaidSubmission.h"
#include "features/workbench/operations/tasks/WorkbenchTaskObservation.h"
#include "features/workbench/operations/tasks/WorkbenchTaskReferenceTracker.h"
#include "features/workbench/operations/tasks/WorkbenchTaskSignalHub.h"

#include "features/workbench/core/controller/WorkbenchCommandActions.h"
#include "features/workbench/core/controller/WorkbenchController.h"
#include "features/workbench/core/controller/WorkbenchControllerDependencies.h"

#include "core/async/Detached.h"
#include "core/async/SharedFuture.h"
#include "core/result/Exceptions.h"
#include "core/result/FailureMapping.h"
#include "core/result/HttpError.h"
#include "core/scope/Scope.h"

#include <nlohmann/json.hpp>

#include <QHash>

namespace mz {

using CommandResult = WorkbenchCommandResult<>;
using DetailFuture = SharedFuture<std::optional<WorkbenchV2Storyboard>>;

// State shared by the controller and its coroutines. Each coroutine that needs it holds its own
// shared pointer, so a load or submission still running can use the cache and the dependencies
// after the controller object is gone.
struct StoryboardController::Inner {
    Dependencies deps;
    // Last loaded detail per project, script copy and storyboard. Entries can be older than the
    // list, so readers compare them with isFreshFor() when they know the listed versions.
    QHash<StoryboardDetailKey, WorkbenchV2Storyboard> cache;
    // The detail request in flight per storyboard, with the number it was registered under.
    QHash<StoryboardDetailKey, std::pair<quint64, DetailFuture>> inFlight;
    // Raised before each new load, so the first one is number 1; unregistering compares it to tell
    // two loads of the same key apart.
    quint64 loadSequence = 0;

    std::shared_ptr<StoryboardGateway> gateway() const { return deps.gateway ? deps.gateway() : nullptr; }
};

namespace {

using Inner = StoryboardController::Inner;

// Errors of the request layer reach the commands as the failures they stand for.
template <class T> QCoro::Task<T> storyboardControllerRequest(QCoro::Task<T> request) {
    // Only HttpError is translated; other exceptions, such as the StateError for an absent
    // gateway, pass through unchanged.
    try {
        // A void task has no value to hand on, so it needs its own branch to compile.
        if constexpr (std::is_void_v<T>) {
            co_await std::move(request);
            co_return;
        } else {
            co_return co_await std::move(request);
        }
    } catch (const HttpError& error) {
        throw failureFromHttpError(error);
    }
}

// Gives callers a gateway that is never null: an unset provider function and one that returns null
// both end in the same StateError.
std::shared_ptr<StoryboardGateway> storyboardControllerGateway(const Inner& inner) {
    std::shared_ptr<StoryboardGateway> gateway = inner.gateway();
    if (!gateway)
        throw StateError(QStringLiteral("Storyboard gateway is unavailable"));
    return gateway;
}

// Meant to be asked again after a wait, because the operation may have lost its applied status in
// the meantime.
bool storyboardControllerIsCurrent(const WorkbenchOperation& operation) {
    return operation.status() == WorkbenchCommitStatus::applied;
}

// Flattens the top level of a JSON object into a task payload. Integers, strings and booleans are
// converted, so a content_version of 3 becomes a 64-bit 3. A value of another kind, such as a
// float or an array, leaves a default-constructed entry, yet its key is still inserted.
TaskPayloadValue storyboardControllerPayload(const Json& params) {
    TaskPayloadValue payload = TaskPayloadValue::map();
    for (const auto& [key, value] : params.items()) {
        TaskPayloadValue entry;
        if (value.is_number_integer())
            entry = TaskPayloadValue(value.get<qint64>());
        else if (value.is_string())
            entry = TaskPayloadValue(QString::fromStdString(value.get<std::string>()));
        else if (value.is_boolean())
            entry = TaskPayloadValue(value.get<bool>());
        payload.insert(TaskPayloadValue(QString::fromStdString(key)), entry);
    }
    return payload;
}

// Runs one numbered detail request as a command and caches its value. The entry in inFlight is
// dropped on success and on failure alike, so a later call for the key can start afresh instead of
// joining a finished load.
QCoro::Task<std::optional<WorkbenchV2Storyboard>> storyboardControllerDetailLoad(std::shared_ptr<Inner> inner,
                                                                                 WorkbenchOperation operation,
                                                                                 StoryboardDetailKey key,
                                                                                 quint64 number) {
    // Removes the entry only if it still carries this load's number. If load 4 ends while load 5
    // is registered under the same key, the entry of load 5 must stay.
    const auto unregister = [inner, key, number]() {
        const auto found = inner->inFlight.constFind(key);
        if (found != inner->inFlight.cend() && found->first == number)
            inner->inFlight.remove(key);
    };
    // The gateway is looked up when the action runs, not when it is built, so an absent gateway
    // surfaces as a failure of the action.
    std::function<QCoro::Task<WorkbenchV2Storyboard>(std::shared_ptr<OperationStateEmitter>)> action =
        [inner, key](std::shared_ptr<OperationStateEmitter>) {
            return storyboardControllerRequest(
                storyboardControllerGateway(*inner)->loadDetail(key.projectId, key.scriptCopyId, key.storyboardId));
        };
    WorkbenchCommandResult<WorkbenchV2Storyboard> result;
    try {
        QCoro::Task<WorkbenchCommandResult<WorkbenchV2Storyboard>> loading =
            runCommandActionWithValue<WorkbenchV2Storyboard>(operation, std::move(action), nullptr);
        result = co_await std::move(loading);
    } catch (...) {
        // Must come before the rethrow, or the failed future would stay registered and later
        // callers would join it and get the same failure.
        unregister();
        throw;
    }
    unregister();
    // A result that was not applied is neither cached nor returned, which keeps a superseded load
    // from overwriting the cache.
    if (!result.isApplied() || !result.value)
        co_return std::nullopt;
    inner->cache.insert(key, *result.value);
    co_return result.value;
}

// Returns a storyboard's detail by the cheapest way that works: a cached copy that is fresh for
// the given storyboard, else the result of a load already running for the key, else a new load.
// Without a controller, project, script copy or numeric id the answer is empty and nothing is
// requested.
QCoro::Task<std::optional<WorkbenchV2Storyboard>> storyboardControllerCached(std::shared_ptr<Inner> inner,
                                                                             WorkbenchV2Storyboard storyboard) {
    WorkbenchController* controller = inner->deps.controller.data();
    if (!controller)
        co_return std::nullopt;
    const WorkbenchOperation operation = controller->beginOperation();
    const std::optional<qint64> projectId = operation.context().projectId;
    const std::optional<qint64> copyId = controller->stateScriptCopyId();
    const std::optional<qint64> storyboardId = storyboard.numericId();
    if (!projectId || !copyId || !storyboardId)
        co_return std::nullopt;
    const StoryboardDetailKey key{*projectId, *copyId, *storyboardId};
    // A stale entry is left in place here; the new load replaces it once its result is applied.
    if (const auto cached = inner->cache.constFind(key);
        cached != inner->cache.cend() && StoryboardController::isFreshFor(*cached, storyboard))
        co_return *cached;
    if (const auto running = inner->inFlight.constFind(key); running != inner->inFlight.cend()) {
        // The future is copied out of the hash because the load removes its entry when it ends,
        // which would invalidate the iterator during the wait.
        const DetailFuture joined = running->second;
        co_return co_await joined;
    }
    const quint64 number = ++inner->loadSequence;
    const DetailFuture future = DetailFuture::fromTask(storyboardControllerDetailLoad(inner, operation, key, number));
    // A load that is already done has run its unregister step, so inserting it now would leave an
    // entry that nothing removes.
    if (!future.isDone())
        inner->inFlight.insert(key, {number, future});
    co_return co_await future;
}

// Loads a detail together with its history. The storyboard passed in, or else the one in the
// controller's state, tells which versions are expected; that decides whether the cached detail
// may be used or has to be fetched again. The history itself is requested from the gateway each
// time, with the usable detail handed along.
QCoro::Task<std::optional<StoryboardDetailWithHistory>>
storyboardControllerDetail(std::shared_ptr<Inner> inner, qint64 storyboardId,
                           std::optional<WorkbenchV2Storyboard> given) {
    WorkbenchController* controller = inner->deps.controller.data();
    if (!controller)
        co_return std::nullopt;
    const WorkbenchOperation operation = controller->beginOperation();
    const std::optional<qint64> projectId = operation.context().projectId;
    const std::optional<qint64> copyId = controller->stateScriptCopyId();
    if (!projectId || !copyId || storyboardId < 1)
        co_return std::nullopt;
    const StoryboardDetailKey key{*projectId, *copyId, storyboardId};
    std::optional<WorkbenchV2Storyboard> known = given;
    if (!known) {
        for (const WorkbenchV2Storyboard& loaded : controller->state().storyboards)
            if (loaded.id == QString::number(storyboardId))
                known = loaded;
    }
    // Stays empty when the storyboard is neither cached nor known, or when the fetch below returns
    // nothing; the history request is still made, with no detail attached.
    std::optional<WorkbenchV2Storyboard> usable;
    if (const auto cached = inner->cache.constFind(key); cached != inner->cache.cend()) {
        // Without a known storyboard there is nothing to compare with, so the cached entry is
        // taken as it is.
        if (!known || StoryboardController::isFreshFor(*cached, *known))
            usable = *cached;
        else
            inner->cache.remove(key);
    }
    if (!usable && known) {
        QCoro::Task<std::optional<WorkbenchV2Storyboard>> fetching = storyboardControllerCached(inner, *known);
        usable = co_await std::move(fetching);
    }
    const qint64 project = *projectId;
    const qint64 copy = *copyId;
    std::function<QCoro::Task<StoryboardDetailWithHistory>(std::shared_ptr<OperationStateEmitter>)> action =
        [inner, project, copy, storyboardId, usable](std::shared_ptr<OperationStateEmitter>) {
            return storyboardControllerRequest(
                storyboardControllerGateway(*inner)->loadDetailWithHistory(project, copy, storyboardId, usable));
        };
    QCoro::Task<WorkbenchCommandResult<StoryboardDetailWithHistory>> loading =
        runCommandActionWithValue<StoryboardDetailWithHistory>(operation, std::move(action), nullptr);
    const WorkbenchCommandResult<StoryboardDetailWithHistory> result = co_await std::move(loading);
    if (!result.isApplied() || !result.value)
        co_return std::nullopt;
    // The storyboard that came with the history replaces the cached one, so the next cached lookup
    // sees this answer.
    inner->cache.insert(key, result.value->storyboard);
    co_return result.value;
}

// What one scheduled run needs, held by value so that it doesn't depend on the caller's variables
// while the run waits in the scheduler.
struct StoryboardSubmission {
    StoryboardController::TaskRequest request;
    PricingOperationRequest pricing;
    qint64 projectId = 0;
    qint64 storyboardId = 0;
};

// The shot video's submission, supervision and reload under the run's operation.
QCoro::Task<> storyboardControllerShotVideo(std::shared_ptr<Inner> inner, StoryboardSubmission submission,
                                            StoryboardVideoGenerationRequest request,
                                            PricingOperationAuthorization authorization, TaskCancellationToken stop,
                                            WorkbenchOperation operation) {
    // Throws before anything is sent when there is no gateway.
    const std::shared_ptr<StoryboardGateway> gateway = storyboardControllerGateway(*inner);
    const qint64 projectId = submission.projectId;
    const qint64 copyId = operation.context().scriptCopyId.value_or(0);
    QCoro::Task<StoryboardTaskSubmission> sending = storyboardControllerRequest(
        gateway->generateShotVideo(request, authorization, projectId, submission.storyboardId));
    const StoryboardTaskSubmission submitted = co_await std::move(sending);
    if (!storyboardControllerIsCurrent(operation))
        co_return;
    // An accepted submission makes the cached detail outdated, so the next lookup has to load it
    // again.
    inner->cache.remove(StoryboardDetailKey{projectId, copyId, submission.storyboardId});
    // The balance follows on its own: nothing is awaited between acceptance and the observation that keeps the
    // task's reference for recovery.
    if (inner->deps.refreshQuotes)
        runDetached(QStringLiteral("workbench.storyboard.shot_video.balance"), inner->deps.refreshQuotes(std::nullopt));
    QCoro::Task<> observing = storyboardControllerRequest(
        gateway->observeStoryboardTask(std::move(stop), projectId, copyId, submitted.taskId,
                                       WorkbenchRecoverableTaskType::shotVideoGeneration, TaskProgressCallback()));
    // A catch handler may not contain co_await, so the failure is kept here and the reload that
    // follows it runs after the block.
    std::exception_ptr unread;
    try {
        co_await std::move(observing);
    } catch (const AppFailure& failure) {
        // Only a failure that leaves the task possibly running is held back. Others leave at once,
        // without the reload or the hand-over to recovery.
        if (!PaidSubmission::isStillRunning(failure))
            throw;
        unread = std::current_exception();
    }
    if (unread) {
        // The task may still run: the list shows the shot as generating, which refuses a second press of it, and
        // recovery follows it on per shot (the step stays free) until the list shows how it ended.
        if (storyboardControllerIsCurrent(operation) && inner->deps.reloadStoryboards) {
            QCoro::Task<KeyedLoadOutcome> reloading = inner->deps.reloadStoryboards(projectId, operation);
            // A failing reload is swallowed, since it must not prevent the hand-over below or
            // replace the failure being reported.
            try {
                co_await std::move(reloading);
            } catch (...) {
            }
        }
        // Outside the status check above, so the task is handed over even when this operation is
        // no longer current.
        if (inner->deps.handToRecovery)
            inner->deps.handToRecovery(submitted.taskId, projectId, copyId,
                                       WorkbenchRecoverableTaskType::shotVideoGeneration);
        // The original failure is passed on so that the run doesn't end as if the video had been
        // finished.
        std::rethrow_exception(unread);
    }
    // The observation can take long, so the status is checked again before the list is reloaded
    // under this operation.
    if (!storyboardControllerIsCurrent(operation))
        co_return;
    if (inner->deps.reloadStoryboards) {
        QCoro::Task<KeyedLoadOutcome> reloading = inner->deps.reloadStoryboards(projectId, operation);
        co_await std::move(reloading);
    }
    // Unlike the balance refresh after acceptance, this one names the priced request and is
    // awaited, so the run ends only after it.
    if (inner->deps.refreshQuotes) {
        QCoro::Task<> refreshing = inner->deps.refreshQuotes(submission.pricing);
        co_await std::move(refreshing);
    }
}

// The part the scheduler runs. It needs an authorization from pricing and a script copy id of at
// least 1, and refuses the run before contacting the gateway when either is absent.
QCoro::Task<WorkbenchCommandResult<std::any>>
storyboardControllerBody(std::shared_ptr<Inner> inner, StoryboardSubmission submission, ScheduledCommandRun run) {
    using AnyResult = WorkbenchCommandResult<std::any>;
    if (!run.authorization)
        co_return AnyResult::failed(WorkbenchCommandReason::validation);
    const WorkbenchOperation operation = run.operation->operation();
    if (operation.context().scriptCopyId.value_or(0) < 1)
        co_return AnyResult::blocked(WorkbenchCommandReason::validation);
    const auto* shotVideo = std::get_if<StoryboardVideoGenerationRequest>(&submission.request);
    // storyboardControllerSubmit() already turns such requests away before scheduling; this check
    // also keeps the null pointer from being dereferenced below.
    if (!shotVideo) {
        // The service offers no dialogue regeneration: the run only says so.
        operation.commit([](const WorkbenchState& state) {
            WorkbenchState next = state;
            next.notice = storyboardMessages::dialogueUnavailable;
            return next;
        });
        co_return AnyResult::blocked(WorkbenchCommandReason::unknown, storyboardMessages::dialogueUnavailable);
    }
    // Copied out because shotVideo points into submission, while the action carries its own
    // values.
    const StoryboardVideoGenerationRequest request = *shotVideo;
    const PricingOperationAuthorization authorization = *run.authorization;
    // The token reaches only the observation: generateShotVideo() takes none, so cancelling
    // through it doesn't interrupt the sending of the request.
    const TaskCancellationToken stop(run.context.cancellation);
    WorkbenchCommandAction action = [inner, submission, request, authorization, stop,
                                     operation](std::shared_ptr<OperationStateEmitter>) {
        return storyboardControllerShotVideo(inner, submission, request, authorization, stop, operation);
    };
    QCoro::Task<CommandResult> running = runCommandAction(operation, std::move(action), false);
    const CommandResult result = co_await std::move(running);
    // A run that ends normally refreshes the price inside storyboardControllerShotVideo(); this
    // covers runs that were not applied.
    if (!result.isApplied() && inner->deps.refreshQuotes) {
        QCoro::Task<> refreshing = inner->deps.refreshQuotes(submission.pricing);
        co_await std::move(refreshing);
    }
    co_return AnyResult::withoutValue(result);
}

// Prices a storyboard task and hands it to the scheduler. Project and storyboard ids are checked
// before an operation is begun, and only shot videos go on to pricing. The result comes back once
// the scheduled run is over, with its value stripped.
QCoro::Task<CommandResult> storyboardControllerSubmit(std::shared_ptr<Inner> inner,
                                                      StoryboardController::TaskRequest request, Json params,
                                                      WorkbenchV2Storyboard storyboard) {
    WorkbenchController* controller = inner->deps.controller.data();
    if (!controller)
        co_return CommandResult::cancelled();
    const std::optional<qint64> projectId = controller->stateProjectId();
    const std::optional<qint64> storyboardId = storyboard.numericId();
    if (!projectId || !storyboardId)
        co_return CommandResult::blocked(WorkbenchCommandReason::unknown);
    const WorkbenchOperation begun = controller->beginOperation();
    if (!std::holds_alternative<StoryboardVideoGenerationRequest>(request)) {
        // The service offers no dialogue regeneration (nor a price for it): say so, price and send nothing.
        applyCommandUpdate(begun, [](const WorkbenchState& state) {
            WorkbenchState next = state;
            next.notice = storyboardMessages::dialogueUnavailable;
            return next;
        });
        co_return CommandResult::blocked(WorkbenchCommandReason::unknown, storyboardMessages::dialogueUnavailable);
    }
    // Two operations are in use: begun carries the notice and supplies the script copy id, while
    // this one, tied to the project and its epoch, is the one the scheduler runs under.
    const WorkbenchOperation keyed = controller->beginKeyedOperation(projectId, controller->projectEpoch());
    const bool shotVideo = std::holds_alternative<StoryboardVideoGenerationRequest>(request);
    PricingOperationRequest::Options regeneration;
    regeneration.storyboardId = storyboardId;
    const PricingOperationRequest pricing =
        shotVideo ? StoryboardController::shotVideoPricingRequest(
                        *projectId, std::get<StoryboardVideoGenerationRequest>(request), *storyboardId)
                  : PricingOperationRequest(PricingTask::storyboardRegeneration, *projectId, regeneration);
    // Stays empty without a quote function; the task request is then built with no quote.
    std::optional<PricingOperationSession> session;
    if (inner->deps.quoteFor)
        session = inner->deps.quoteFor(pricing).session;

    WorkbenchAiTaskRequestBasis basis;
    basis.projectId = *projectId;
    basis.scriptCopyId = begun.context().scriptCopyId;
    basis.targetId = storyboard.id;
    basis.payload = storyboardControllerPayload(params);
    basis.pricingTask = pricing.task();
    basis.quote = session;
    const WorkbenchAiTaskRequest taskRequest =
        workbenchAiTaskRequests::storyboardRegeneration(basis, storyboard.episodeId, shotVideo);

    // The request is moved here, so pricing, which reads it, has to be computed earlier.
    StoryboardSubmission submission{std::move(request), pricing, *projectId, *storyboardId};
    // The submission is captured by value and copied on each call, so the body doesn't use it up.
    ScheduledCommandBody body = [inner, submission](ScheduledCommandRun run) {
        return storyboardControllerBody(inner, submission, std::move(run));
    };
    ScheduledCommandOptions options;
    options.policy = PricedRunPolicy(inner->deps.clock);
    // The refresher and the drop function below both capture the same pricing request that the
    // quote was looked up with, so they act on that quote and no other. A dependency that isn't
    // set leaves its option at the default.
    if (inner->deps.fetchQuote) {
        const auto fetch = inner->deps.fetchQuote;
        options.pricingRefresher = [fetch, pricing]() { return fetch(pricing); };
    }
    if (inner->deps.invalidateQuote) {
        const auto invalidate = inner->deps.invalidateQuote;
        options.dropQuote = [invalidate, pricing]() { invalidate(pricing); };
    }
    options.signalHub = inner->deps.signalHub ? inner->deps.signalHub() : nullptr;
    const std::shared_ptr<WorkbenchTaskScheduler> scheduler = inner->deps.scheduler ? inner->deps.scheduler() : nullptr;
    QCoro::Task<WorkbenchCommandResult<std::any>> running =
        executeSchedulerCommand(scheduler, keyed, taskRequest, std::move(body), std::move(options));
    const WorkbenchCommandResult<std::any> result = co_await std::move(running);
    co_return commandResultToVoid(result);
}

// Checks that a shot can be bought and builds its request before submitting. The checks run from
// missing data, through a video still being generated, to a request that no longer matches the
// shot; each blocked result carries its own message or reason.
QCoro::Task<CommandResult> storyboardControllerShot(std::shared_ptr<Inner> inner, WorkbenchV2Storyboard storyboard,
                                                    std::optional<StoryboardVideoGenerationRequest> given) {
    WorkbenchController* controller = inner->deps.controller.data();
    if (!controller)
        co_return CommandResult::cancelled();
    // One copy of the state serves the script copy, the status check and the draft, so they all
    // describe the same moment.
    const WorkbenchState state = controller->state();
    const qint64 copyId = state.currentScriptCopyId.value_or(0);
    // Unset versions count as 0 and fail here, as does a reference hash that isn't exactly 64
    // characters long.
    if (copyId < 1 || storyboard.contentVersion < 1 || storyboard.promptVersion < 1 ||
        storyboard.resolvedReferenceImagesHash.size() != 64)
        co_return CommandResult::blocked(WorkbenchCommandReason::validation, storyboardMessages::quoteIncomplete);
    // A shot whose video the service may still be making is not bought a second time.
    for (const WorkbenchV2Storyboard& listed : state.storyboards)
        if (listed.id == storyboard.id && listed.status == StoryboardStatus::generating)
            co_return CommandResult::blocked(WorkbenchCommandReason::duplicate, taskStillRunningNotice);
    StoryboardVideoGenerationRequest request;
    // A request from the caller skips the draft but must still pass the version comparison below.
    if (given) {
        request = *given;
    } else {
        std::optional<StoryboardShotDraft> draft;
        if (const auto found = state.storyboardDrafts.constFind(storyboard.id); found != state.storyboardDrafts.cend())
            draft = *found;
        try {
            request = buildStoryboardVideoRequest(draft, storyboard, copyId);
        } catch (const StateError&) {
            // Only StateError means an incomplete configuration; another exception from the
            // builder reaches the caller.
            co_return CommandResult::blocked(WorkbenchCommandReason::validation, storyboardMessages::configIncomplete);
        }
    }
    // The request must describe the shot as it is now. If it was built for content version 4 and
    // the shot is at 5, it is refused as outdated, before any quote or submission.
    if (request.scriptCopyId != copyId || request.contentVersion != storyboard.contentVersion ||
        request.promptVersion != storyboard.promptVersion ||
        request.resolvedReferenceImagesHash != storyboard.resolvedReferenceImagesHash)
        co_return CommandResult::blocked(WorkbenchCommandReason::validation, storyboardMessages::quoteOutdated);
    // These become the task payload through storyboardControllerPayload(), so they are kept to
    // integers and strings, the kinds it converts.
    Json params = Json::object();
    params["storyboard_id"] = *storyboard.numericId();
    params["content_version"] = request.contentVersion;
    params["prompt_version"] = request.promptVersion;
    params["resolved_reference_images_hash"] = request.resolvedReferenceImagesHash.toStdString();
    // The key is left out entirely when the request has no draft.
    if (request.draft)
        params["draft_hash"] = storyboardDraftHash(*request.draft).toStdString();
    // Both request and storyboard are moved here, so the params above have to be complete first.
    QCoro::Task<CommandResult> submitting =
        storyboardControllerSubmit(inner, std::move(request), std::move(params), std::move(storyboard));
    co_return co_await std::move(submitting);
}

} // namespace

// The braces follow the field order of Inner: dependencies, empty cache, empty in-flight table and
// sequence 0. A new field there has to be matched here.
StoryboardController::StoryboardController(Dependencies dependencies)
    : m_inner(std::make_shared<Inner>(Inner{std::move(dependencies), {}, {}, 0})) {}

StoryboardController::~StoryboardController() = default;

const StoryboardController::Dependencies& StoryboardController::dependencies() const {
    return m_inner->deps;
}

// Compares only what the storyboard states: a version below 1 or an empty hash matches anything.
// With content version 0, prompt version 3 and no hash, a cached detail at prompt version 3 is
// fresh and one at 2 is not. The rule is one-sided, so an unset value in the cached detail is no
// wildcard.
bool StoryboardController::isFreshFor(const WorkbenchV2Storyboard& cached, const WorkbenchV2Storyboard& storyboard) {
    return (storyboard.contentVersion < 1 || storyboard.contentVersion == cached.contentVersion) &&
           (storyboard.promptVersion < 1 || storyboard.promptVersion == cached.promptVersion) &&
           (storyboard.resolvedReferenceImagesHash.isEmpty() ||
            storyboard.resolvedReferenceImagesHash == cached.resolvedReferenceImagesHash);
}

PricingOperationRequest StoryboardController::shotVideoPricingRequest(qint64 projectId,
                                                                      const StoryboardVideoGenerationRequest& request,
                                                                      qint64 storyboardId) {
    PricingOperationRequest::Options options;
    // The storyboard travels in the payload: the price request of a storyboard task takes no storyboard id.
    options.type = QStringLiteral("storyboard_video");
    options.payload = shotVideoQuoteParams(request, storyboardId);
    return PricingOperationRequest(PricingTask::storyboardGeneration, projectId, options);
}

// The storyboard is optional; without it the detail function searches the controller's state for
// the id.
QCoro::Task<std::optional<StoryboardDetailWithHistory>>
StoryboardController::loadStoryboardDetail(qint64 storyboardId, std::optional<WorkbenchV2Storyboard> storyboard) {
    return storyboardControllerDetail(m_inner, storyboardId, std::move(storyboard));
}

QCoro::Task<std::optional<StoryboardDetailWithHistory>>
StoryboardController::loadDetailWithHistory(WorkbenchV2Storyboard storyboard) {
    const std::optional<qint64> id = storyboard.numericId();
    if (!id)
        return []() -> QCoro::Task<std::optional<StoryboardDetailWithHistory>> { co_return std::nullopt; }();
    return storyboardControllerDetail(m_inner, *id, std::move(storyboard));
}

QCoro::Task<std::optional<WorkbenchV2Storyboard>>
StoryboardController::cachedStoryboardDetail(WorkbenchV2Storyboard storyboard) {
    return storyboardControllerCached(m_inner, std::move(storyboard));
}

// Drops only the cached detail. A load already running for the same key goes on and stores its
// result when it is applied.
void StoryboardController::evictStoryboardDetail(qint64 projectId, qint64 scriptCopyId, qint64 storyboardId) {
    m_inner->cache.remove(StoryboardDetailKey{projectId, scriptCopyId, storyboardId});
}

QCoro::Task<WorkbenchCommandResult<>>
StoryboardController::generateShotVideo(WorkbenchV2Storyboard storyboard,
                                        std::optional<StoryboardVideoGenerationRequest> request) {
    return storyboardControllerShot(m_inner, std::move(storyboard), std::move(request));
}

QCoro::Task<WorkbenchCommandResult<>> StoryboardController::submitStoryboardTask(TaskRequest request, Json params,
                                                                                 WorkbenchV2Storyboard storyboard) {
    return storyboardControllerSubmit(m_inner, std::move(request), std::move(params), std::move(storyboard));
}

// With a controller and valid ids this ends as blocked with the dialogue notice, because
// storyboardControllerSubmit() accepts only shot videos; nothing is priced or sent.
QCoro::Task<WorkbenchCommandResult<>> StoryboardController::regenerateDialogue(WorkbenchV2Storyboard storyboard,
                                                                               QString dialogue) {
    // The regeneration and the params are both derived from storyboard before it is moved into the
    // call.
    const StoryboardDialogueRegeneration regeneration = dialogueRegenerationOf(storyboard, dialogue);
    Json params = dialogueRegenerationTaskParams(storyboard, dialogue);
    return storyboardControllerSubmit(m_inner, regeneration, std::move(params), std::move(storyboard));
}

// Wires a controller to the services of a scope. The gateway, scheduler and signal hub are read
// from the scope on each use and come back null once it is disposed.
std::shared_ptr<StoryboardController> makeStoryboardController(WorkbenchController& controller, Scope& scope,
                                                               std::shared_ptr<StoryboardProjectionUpdater> updater,
                                                               std::shared_ptr<StoryboardListLoader> loader) {
    StoryboardController::Dependencies deps;
    deps.controller = &controller;
    deps.updater = std::move(updater);
    // A plain pointer that the functions below capture. It doesn't keep the scope alive, so the
    // scope object must outlive their use; even isDisposed() reads it.
    Scope* held = &scope;
    deps.gateway = [held]() -> std::shared_ptr<StoryboardGateway> {
        return held->isDisposed() ? nullptr : held->read(storyboardGatewayProvider);
    };
    deps.scheduler = [held]() -> std::shared_ptr<WorkbenchTaskScheduler> {
        return held->isDisposed() ? nullptr : held->read(workbenchTaskSchedulerProvider);
    };
    deps.signalHub = [held]() -> std::shared_ptr<WorkbenchTaskSignalHub> {
        return held->isDisposed() ? nullptr : held->read(workbenchTaskSignalHubProvider);
    };
    // Captured by value in the four quote functions, which share this one runner and keep it
    // alive.
    const std::shared_ptr<WorkbenchQuoteRunner> runner = controller.quoteRunner();
    deps.quoteFor = [runner](const PricingOperationRequest& request) { return runner->quoteFor(request); };
    deps.fetchQuote = [runner](PricingOperationRequest request) { return runner->fetch(std::move(request)); };
    deps.invalidateQuote = [runner](const PricingOperationRequest& request) { runner->dropQuote(request); };
    deps.refreshQuotes = [runner](std::optional<PricingOperationRequest> request) {
        // A refresh without a request becomes an empty list, as happens right after a shot video
        // is accepted.
        QList<PricingOperationRequest> requests;
        if (request)
            requests.append(*request);
        return runner->refreshAfterTask(std::move(requests));
    };
    deps.reloadStoryboards = [loader](qint64 projectId, WorkbenchOperation operation) {
        return loader->loadStoryboards(projectId, std::nullopt, std::move(operation));
    };
    deps.handToRecovery = [held](qint64 taskId, qint64 projectId, qint64 scriptCopyId,
                                 WorkbenchRecoverableTaskType type) {
        return handTaskToRecovery(*held, taskId, projectId, scriptCopyId, type);
    };
    // Borrowed from the controller's dependencies, so the clock must stay alive as long as runs
    // are priced with it.
    deps.clock = &controller.dependencies().clock();
    return std::make_shared<StoryboardController>(std::move(deps));
}

} // namespace mz
