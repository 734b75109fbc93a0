/*
 * Connects the script step's AI tasks to the service. Submission makes one API call and returns a
 * ticket, whose task and project ids are what observing, releasing and handing to recovery take
 * afterwards. Observation leaves the reference of a successful task in place, so the caller has to
 * call release when it is done with the result. The provider binds these steps to its scope and
 * looks the supervisor up at each observation or release instead of storing it.
 */
#include "ScriptTaskPort.h"

#include "features/workbench/core/copy/ScriptCopiesApi.h"

#include "core/async/Clock.h"
#include "core/network/ApiEnvelope.h"
#include "core/scope/PlatformProviders.h"
#include "features/workbench/operations/pricing/WorkbenchV2QuoteApi.h"
#include "features/workbench/operations/tasks/WorkbenchTaskObserver.h"
#include "features/workbench/operations/tasks/WorkbenchTaskReferenceTracker.h"

namespace mz {

namespace {

// The API pointer and the request are taken by value, so they live in the coroutine's frame and
// outlast the suspension while the reply is awaited.
QCoro::Task<ScriptGenerationTicket> submitTask(std::shared_ptr<ScriptCopiesApi> api, ScriptGenerationRequest request) {
    ScriptGenerationRawTicket raw;
    try {
        auto sending = api->generate(request.projectId(), wireText(request.taskMode()), request.ideaText(),
                                     request.referencedAssets(), request.uploadFileId(), request.scriptCopyId(),
                                     request.sourceScriptVersion(), request.projectContextVersion(),
                                     request.pointQuoteToken(), request.clientMutationId());
        raw = co_await std::move(sending);
    } catch (const WorkbenchV2BusinessException& business) {
        // Only a business refusal is translated, with its code, message and data carried over;
        // other failures reach the awaiter as they were thrown.
        throw ScriptTaskBusinessError(business.businessCode(), business.message(), business.data());
    }
    const std::optional<WorkbenchTaskStatus> status = workbenchTaskStatusFromWire(raw.status);
    // A text that maps to no known status and a known status that is neither queued nor running
    // are refused alike. The message quotes the raw text, because in the first case there is no
    // parsed value to show.
    if (!status || (*status != WorkbenchTaskStatus::queued && *status != WorkbenchTaskStatus::running))
        throw StateError(QStringLiteral("Unsupported initial V2 task status ") + raw.status);
    co_return ScriptGenerationTicket{raw.taskId, raw.projectId, *status, raw.pendingCopyId};
}

QCoro::Task<TaskObservationOutcome> observeTask(std::shared_ptr<WorkbenchTaskSupervisor> supervisor,
                                                TimerSource* timers, qint64 taskId, qint64 projectId) {
    const WorkbenchTaskObserver observer(std::move(supervisor), timers);
    WorkbenchTaskObservationRequest request;
    request.owner = WorkbenchTaskOwner::project(projectId);
    request.type = WorkbenchRecoverableTaskType::scriptGeneration;
    request.keepReferenceOnSuccess = true;
    // The port's observe takes nothing but ids, so its callers have no cancellation token to pass
    // in.
    const TaskCancellationToken never = TaskCancellationToken::never();
    auto observing = observer.observeTask(never, request, taskId);
    co_return co_await std::move(observing);
}

} // namespace

std::function<QCoro::Task<ScriptGenerationTicket>(ScriptGenerationRequest)>
scriptTaskSubmitter(std::shared_ptr<ScriptCopiesApi> api) {
    // The function holds a share of the API, and each call gives the coroutine another. A
    // submission under way thus keeps its API even if this function object is destroyed.
    return [api](ScriptGenerationRequest request) { return submitTask(api, std::move(request)); };
}

std::function<QCoro::Task<TaskObservationOutcome>(qint64, qint64)>
scriptTaskObserver(std::function<std::shared_ptr<WorkbenchTaskSupervisor>()> supervisor, TimerSource* timers) {
    return [supervisor, timers](qint64 taskId, qint64 projectId) {
        // The supervisor is resolved here, before the coroutine is entered, so one observation
        // stays with one supervisor to its end. An empty getter counts as no supervisor.
        return observeTask(supervisor ? supervisor() : nullptr, timers, taskId, projectId);
    };
}

const Provider<std::shared_ptr<const ScriptTaskPort>> scriptTaskPortProvider{
    "scriptTaskPortProvider", [](Ref& ref) -> std::shared_ptr<const ScriptTaskPort> {
        auto port = std::make_shared<ScriptTaskPort>();
        port->quoteApi = ref.watch(workbenchV2QuoteApiProvider);
        port->submit = scriptTaskSubmitter(ref.watch(scriptCopiesApiProvider));
        TimerSource* timers = ref.read(timerSourceProvider);
        // The supervisor belongs to the signed-in identity: read it when a task is observed.
        Scope* scope = &ref.scope();
        port->observe = scriptTaskObserver(
            [scope]() { return scope->isDisposed() ? nullptr : scope->read(workbenchTaskSupervisorProvider); }, timers);
        port->release = [scope](qint64 taskId, qint64 projectId) {
            const auto supervisor = scope->isDisposed() ? nullptr : scope->read(workbenchTaskSupervisorProvider);
            if (!supervisor)
                return;
            // Owner and type have to be the same as in observeTask, since together with the task
            // id they name the reference to drop.
            WorkbenchTaskObservationRequest request;
            request.owner = WorkbenchTaskOwner::project(projectId);
            request.type = WorkbenchRecoverableTaskType::scriptGeneration;
            supervisor->releaseReference(request, taskId);
        };
        port->handToRecovery = [scope](qint64 taskId, qint64 projectId) {
            return handTaskToRecovery(*scope, taskId, projectId, std::nullopt,
                                      WorkbenchRecoverableTaskType::scriptGeneration);
        };
        return port;
    }};

} // namespace mz
