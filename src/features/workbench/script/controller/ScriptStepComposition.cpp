#include "ScriptStepComposition.h"

#include "features/workbench/core/copy/ScriptCopyProjection.h"

#include "core/async/Clock.h"
#include "core/scope/PlatformProviders.h"
#include "core/scope/Scope.h"
#include "features/workbench/core/controller/WorkbenchController.h"
#include "features/workbench/core/copy/ScriptCopyDetailCache.h"
#include "features/workbench/core/project/ProjectContextEditor.h"
#include "features/workbench/core/project/WorkbenchProjectCommands.h"
#include "features/workbench/core/project/WorkbenchProjectProviders.h"
#include "features/workbench/core/project/WorkbenchProjectRepository.h"
#include "features/workbench/core/project/WorkbenchV2ProjectApi.h"
#include "features/workbench/core/session/SyncActiveSession.h"
#include "features/workbench/operations/pricing/WorkbenchQuoteRunner.h"
#include "features/workbench/operations/tasks/PaidSubmission.h"

namespace mz {

namespace {

// Being alive is not enough: the controller must still show this very project. A draft has no
// project id and so matches no project.
bool isOpen(const QPointer<WorkbenchController>& controller, qint64 projectId) {
    return controller && !controller->isDisposed() && controller->stateProjectId() == std::optional<qint64>(projectId);
}

// An operation whose commits never apply: what a command gets once its controller is gone.
WorkbenchOperation goneOperation() {
    return WorkbenchOperation(WorkbenchOperationContext{}, std::make_shared<WorkbenchCommitter>(nullptr),
                              WorkbenchOperation::noFollowUp(), nullptr);
}

QCoro::Task<WorkbenchCommandResult<PricingOperationAuthorization>> scopeGoneConfirmation() {
    co_return WorkbenchCommandResult<PricingOperationAuthorization>::stale();
}

QCoro::Task<> scopeGoneRefresh() {
    co_return;
}

// Asks again for the script generation price of the project now open, which is read from the state
// at the time of the call. Without a controller, a living scope or a project id of at least 1 it
// ends quietly.
QCoro::Task<> invalidateQuote(QPointer<WorkbenchController> controller, Scope* scope) {
    if (!controller || controller->isDisposed() || scope->isDisposed())
        co_return;
    const std::optional<qint64> projectId = controller->stateProjectId();
    if (!projectId || *projectId < 1)
        co_return;
    const WorkbenchQuoteRunner runner(controller.data(), *scope, *scope->read(clockProvider));
    QList<PricingOperationRequest> requests;
    requests << PricingOperationRequest(PricingTask::scriptGeneration, *projectId);
    co_await runner.refreshAfterTask(requests);
}

// The repository is taken by value, so the coroutine's frame keeps it alive until the switch has
// finished.
QCoro::Task<> switchStep(std::shared_ptr<WorkbenchProjectRepository> repository, qint64 projectId, WorkbenchStep step) {
    auto switching = repository->switchCurrentStep(projectId, step);
    co_await std::move(switching);
}

} // namespace

// Loads a script copy's workspace, lays it over the controller's state and moves the step on to
// assets. It publishes directly, without an operation, so the checks here are what keeps a late
// result out of another project.
QCoro::Task<> switchToNewScriptCopy(QPointer<WorkbenchController> controller, Scope* scope, qint64 projectId,
                                    qint64 scriptCopyId) {
    if (!controller || scope->isDisposed())
        co_return;
    const WorkbenchRuntimeScope runtime = WorkbenchRuntimeScope::persisted(projectId, controller->sessionGeneration());
    const std::shared_ptr<ScriptCopyWorkspaceLoader> loader =
        scope->read(runtimeScriptCopyWorkspaceLoaderProvider(runtime));
    auto loading = loader->load(projectId, scriptCopyId);
    const ScriptCopyWorkspace workspace = co_await std::move(loading);
    // The user may have opened another project, or closed this one, during the load; the loaded
    // workspace is then dropped.
    if (!isOpen(controller, projectId))
        co_return;
    // Reads the state only now, after the wait, so that changes made while loading are the base
    // and are not overwritten by an older snapshot.
    WorkbenchState next = applyScriptCopyWorkspace(controller->state(), workspace, scriptCopyId);
    next = next.withCompletedStep(WorkbenchStep::script);
    WorkbenchStateChanges step;
    step.progressStep = WorkbenchStep::assets;
    step.currentStep = WorkbenchStep::assets;
    // The new copy, the completed script step and the move to assets go out in one publish, so no
    // observer sees the new copy with the old step.
    controller->publish(next.copyWith(step));
}

// Gives the gateway its port, timers and paid submission from the scope at once, so the scope must
// be alive when this is called. A null controller is accepted: the project then counts as not
// open, and the copy switch and the quote refresh do nothing.
WorkbenchScriptTaskGateway makeScriptTaskGateway(WorkbenchController* controllerArgument, Scope& scope) {
    const QPointer<WorkbenchController> controller = controllerArgument;
    Scope* scopePointer = &scope;
    WorkbenchScriptTaskGateway::Functions functions;
    functions.port = scope.read(scriptTaskPortProvider);
    functions.switchToNewCopy = [controller, scopePointer](qint64 projectId, qint64 copyId) {
        return switchToNewScriptCopy(controller, scopePointer, projectId, copyId);
    };
    functions.isProjectStillOpen = [controller](qint64 projectId) { return isOpen(controller, projectId); };
    functions.timers = scope.read(timerSourceProvider);
    functions.paid = scope.read(paidSubmissionProvider);
    functions.invalidateScriptGenerationQuote = [controller, scopePointer]() {
        return invalidateQuote(controller, scopePointer);
    };
    return WorkbenchScriptTaskGateway(std::move(functions));
}

ScriptStepMembers makeScriptStepMembers(WorkbenchController* controllerArgument, Scope& scope,
                                        std::shared_ptr<WorkbenchProjectCommands> commands) {
    const QPointer<WorkbenchController> controller = controllerArgument;
    Scope* scopePointer = &scope;
    ScriptStepMembers members;
    members.saveState = std::make_shared<ScriptSaveState>();
    // The command shares this save state, so the revision and last saved text it changes are the
    // ones members.saveState shows.
    members.saveCommand = std::make_shared<ScriptSaveCommand>(members.saveState);

    WorkbenchScriptStepController::Functions functions;
    // With the controller gone, the step reads the initial state, gets an operation that cannot
    // commit, and finds its tickets disposed, so a run still under way can end in its normal way
    // without a null check of its own.
    functions.readState = [controller]() { return controller ? controller->state() : WorkbenchState::initial(); };
    functions.beginOperation = [controller]() { return controller ? controller->beginOperation() : goneOperation(); };
    functions.issueTicket = [controller]() { return controller ? controller->issueTicket() : WorkbenchStateTicket{}; };
    functions.ticketStatus = [controller](const WorkbenchStateTicket& ticket) {
        return controller ? controller->isTicketCurrent(ticket) : WorkbenchCommitStatus::disposed;
    };
    functions.createProject = [commands](WorkbenchStateTicket ticket, WorkbenchFollowUp followUp) {
        // Projects begun from this step carry the creation source home; the file import uses
        // upload.
        return commands->createAndBegin(ticket, WorkbenchProjectCreateSource::home, std::move(followUp), std::nullopt);
    };
    const std::shared_ptr<WorkbenchProjectContextEditor> editor = scope.read(workbenchProjectContextEditorProvider);
    functions.saveGenerationContext = [editor](qint64 projectId, WorkbenchOperation operation) {
        return editor->saveModelConfig(projectId, std::move(operation));
    };
    const std::shared_ptr<WorkbenchV2ProjectApi> projects = scope.read(workbenchV2ProjectApiProvider);
    functions.loadProjectInput = [projects](qint64 projectId) -> QCoro::Task<WorkbenchInput> {
        // This lambda is no coroutine: it throws at the call itself, before there is a task to
        // await, so a handler must enclose the call as well as the wait.
        if (!projects)
            throw UnavailableFailure(QStringLiteral("Workbench V2 project API is unavailable"));
        return projects->fetchInput(projectId);
    };
    // Builds a new gateway on each call, so its services are read from the scope at that moment
    // and not when the members are made.
    functions.taskGateway = [controller, scopePointer]() {
        return makeScriptTaskGateway(controller.data(), *scopePointer);
    };
    const Clock* clock = scope.read(clockProvider);
    // A generation may end after the app's scope is gone (quit while it ran): nothing is read from it then.
    const std::shared_ptr<const bool> scopeAlive = workbenchScopeLifetime(scope);
    functions.confirmPricing = [controller, scopePointer, clock,
                                scopeAlive](PricingOperationRequest request,
                                            std::optional<PricingOperationSession> held, WorkbenchOperation operation) {
        // Must come before scopePointer or clock is used: the flag is held on its own and can
        // still be read when the scope no longer can. The answer is stale, not failed, so the end
        // of the app is not told as a pricing error.
        if (!*scopeAlive)
            return scopeGoneConfirmation();
        const WorkbenchQuoteRunner runner(controller.data(), *scopePointer, *clock);
        return runner.confirm(std::move(request), std::move(held), std::move(operation));
    };
    functions.refreshBalance = [controller, scopePointer, clock, scopeAlive]() {
        if (!*scopeAlive)
            return scopeGoneRefresh();
        // Passes no requests, unlike invalidateQuote, which names the script generation price.
        const WorkbenchQuoteRunner runner(controller.data(), *scopePointer, *clock);
        return runner.refreshAfterTask();
    };
    // ScriptSaveCommand commits a started task's id and status to the state itself; this hook adds
    // nothing to that.
    functions.recordStartedTask = [](const ScriptTaskStart&) {};
    const std::shared_ptr<WorkbenchProjectRepository> repository = scope.read(workbenchProjectRepositoryProvider);
    functions.switchCurrentStep = [repository](qint64 projectId, WorkbenchStep step) {
        return switchStep(repository, projectId, step);
    };
    functions.syncActiveSession = [scopePointer](qint64 projectId, QString title, WorkbenchStep step) {
        return syncActiveSessionFromPage(*scopePointer, projectId, std::move(title), step);
    };
    functions.autosaveStep = [commands]() { return commands->saveStepDraft(1, QStringLiteral("script-autosave")); };
    // The callbacks are moved out here, so each must be set above this line. The controller gets
    // the same save command that the members hold, and so works on the same save state.
    members.stepController = std::make_shared<WorkbenchScriptStepController>(std::move(functions), members.saveCommand);
    return members;
}

} // namespace mz
