/*
 * Saves project settings and mirrors the outcome in the workbench state. submit() and
 * saveModelConfig() check the operation and the saving flag, then describe their work as a Save
 * for save(). That sets contextSaving, sends the difference or goes through reconcile(), and
 * commits the answer with its new version while clearing the flag. The flag is what keeps two
 * saves from overlapping, so a path that leaves save() after setting it has to consider who clears
 * it. applyModelOptions() works on the state alone.
 */
#include "ProjectContextEditor.h"

#include "core/async/IdSource.h"
#include "core/network/ApiEnvelope.h"
#include "core/result/AppFailure.h"
#include "core/scope/PlatformProviders.h"
#include "features/workbench/core/controller/WorkbenchController.h"
#include "features/workbench/core/project/ProjectContextChanges.h"
#include "features/workbench/core/project/ProjectContextNormalizer.h"
#include "features/workbench/core/project/WorkbenchProjectProviders.h"
#include "features/workbench/core/project/WorkbenchV2ProjectApi.h"

#include <nlohmann/json.hpp>

namespace mz {

namespace {

WorkbenchState savingState(const WorkbenchState& state, bool saving) {
    WorkbenchStateChanges changes;
    changes.contextSaving = saving;
    return state.copyWith(changes);
}

// A save overtaken by newer work (a ticket, a step switch) must not leave the flag set: nothing else clears it and
// every later save would be refused as a duplicate. It is cleared only while the same hydration shows the same
// project; no other save can be running, since the flag refused them all.
void releaseSavingFlag(const WorkbenchOperation& operation) {
    // An operation may have no committer, and a committer no controller; there is then no state to
    // release.
    WorkbenchController* controller = operation.committer() ? operation.committer()->controller() : nullptr;
    if (!controller)
        return;
    WorkbenchOperationContext context = operation.context();
    // Dropping the script copy lets the release go through after a switch to another copy of the
    // same project. The project id and epoch stay in the context and still tie it to this project.
    context.scriptCopyId.reset();
    const WorkbenchOperation sameProject(
        context, std::make_shared<WorkbenchProjectCommitter>(controller, context.projectId, context.projectEpoch),
        WorkbenchOperation::noFollowUp(), operation.taskLeaseRegistry());
    const WorkbenchMutation release = [](const WorkbenchState& state) { return savingState(state, false); };
    // The result is ignored on purpose: a refusal means that the state no longer belongs to this
    // project, and its flag is not this save's to clear.
    sameProject.commit(release);
}

// Meant for a status other than applied; whatever is not stale is reported as cancelled.
WorkbenchCommandResult<> statusResult(WorkbenchCommitStatus status) {
    return status == WorkbenchCommitStatus::stale ? WorkbenchCommandResult<>::stale()
                                                  : WorkbenchCommandResult<>::cancelled();
}

} // namespace

WorkbenchProjectContextEditor::WorkbenchProjectContextEditor(Functions functions) {
    // Only this function has a default. The other three are called without a test, so the caller
    // must supply them.
    if (!functions.isContextConflict)
        functions.isContextConflict = &WorkbenchProjectContextEditor::isProjectContextChanged;
    // save() and reconcile() are static and hold this shared pointer themselves, so a suspended
    // save does not need the editor for its functions.
    m_functions = std::make_shared<const Functions>(std::move(functions));
}

// Rethrows the error to find its type, so it must be given a real exception, not a null pointer.
// Other failures, such as a network error, give false and are not retried.
bool WorkbenchProjectContextEditor::isProjectContextChanged(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const WorkbenchBusinessFailure& failure) {
        return failure.code() == QLatin1String("project_context_changed");
    } catch (...) {
        return false;
    }
}

QCoro::Task<WorkbenchCommandResult<>> WorkbenchProjectContextEditor::submit(WorkbenchOperation operation,
                                                                            WorkbenchProjectContext settings) {
    const WorkbenchCommitStatus status = operation.status();
    if (status != WorkbenchCommitStatus::applied)
        co_return statusResult(status);
    const WorkbenchState state = operation.state();
    // A second change made while a save is under way is refused, not queued; its settings are
    // neither sent nor recorded.
    if (state.contextSaving)
        co_return WorkbenchCommandResult<>::blocked(WorkbenchCommandReason::duplicate);
    if (!operation.context().projectId) {
        const WorkbenchMutation local = [settings](const WorkbenchState& current) {
            WorkbenchStateChanges changes;
            changes.projectContext = settings;
            return current.copyWith(changes);
        };
        co_return operation.commitResult(local);
    }
    Save request;
    request.projectId = *operation.context().projectId;
    // If the draft equals the state's settings nothing is sent and there is no answer to record,
    // so save() commits the draft itself.
    request.keepDraftWhenUnchanged = true;
    request.draft = settings;
    auto saving = save(m_functions, std::move(operation), request);
    co_return co_await std::move(saving);
}

QCoro::Task<WorkbenchCommandResult<>> WorkbenchProjectContextEditor::saveModelConfig(qint64 projectId,
                                                                                     WorkbenchOperation operation) {
    const WorkbenchCommitStatus status = operation.status();
    if (status != WorkbenchCommitStatus::applied)
        co_return statusResult(status);
    const WorkbenchState state = operation.state();
    if (!state.projectContext)
        co_return WorkbenchCommandResult<>::blocked(WorkbenchCommandReason::validation, notLoadedMessage);
    if (state.contextSaving)
        co_return WorkbenchCommandResult<>::blocked(WorkbenchCommandReason::duplicate);
    Save request;
    // The state's settings serve as the draft here, so comparing them with the state would find no
    // difference; they have to be compared with what the service holds.
    request.reconcileFirst = true;
    request.projectId = projectId;
    request.draft = *state.projectContext;
    auto saving = save(m_functions, std::move(operation), request);
    co_return co_await std::move(saving);
}

// Brings the service to the draft: fetches the project, sends what differs under the fetched
// version, and returns the project as the service then has it. With allowRetry one version
// conflict leads to a second round, so there are at most two fetches and two updates; without it
// the first conflict is thrown.
QCoro::Task<WorkbenchV2Project> WorkbenchProjectContextEditor::reconcile(std::shared_ptr<const Functions> functions,
                                                                         qint64 projectId,
                                                                         WorkbenchProjectContext draft,
                                                                         bool allowRetry) {
    while (true) {
        auto fetching = functions->fetchProject(projectId);
        WorkbenchV2Project fetched = co_await std::move(fetching);
        // Compared with the fetched settings, not the state's. If the service holds duration 5 at
        // version 4 and the draft says 10, {"videoDuration": 10} goes out with expected version 4.
        Json changed = changedContextFields(draft, fetched.context.context);
        // Nothing to send, yet the fetched project is returned so that the caller can record its
        // version.
        if (changed.empty())
            co_return fetched;
        std::exception_ptr error;
        try {
            auto updating = functions->updateContext(projectId, std::move(changed), fetched.context.contextVersion,
                                                     functions->makeId());
            co_return co_await std::move(updating);
        } catch (...) {
            error = std::current_exception();
        }
        if (!allowRetry || !functions->isContextConflict(error))
            std::rethrow_exception(error);
        // The next round fetches again, since both the difference and the expected version are
        // outdated after a conflict. Clearing this ends the loop at a second conflict.
        allowRetry = false;
    }
}

// Runs one save from setting the flag to clearing it. Failures of the requests are caught and
// become a notice and a failed result.
QCoro::Task<WorkbenchCommandResult<>> WorkbenchProjectContextEditor::save(std::shared_ptr<const Functions> functions,
                                                                          WorkbenchOperation operation, Save request) {
    const WorkbenchMutation startSaving = [](const WorkbenchState& state) { return savingState(state, true); };
    // Committed before the first request, so that a save started while this one waits finds the
    // flag and is refused.
    const WorkbenchCommandResult<> started = operation.commitResult(startSaving);
    if (started.status != WorkbenchCommandStatus::applied)
        co_return started;

    const WorkbenchState state = operation.state();
    // Without settings in the state the draft is its own base, and the direct path below finds
    // nothing to send.
    const WorkbenchProjectContext base = state.projectContext.value_or(request.draft);
    const std::optional<qint64> knownVersion = state.contextVersion;

    std::optional<WorkbenchV2Project> project;
    std::exception_ptr error;
    bool reconcileAfterConflict = false;
    try {
        // An update must name the version it replaces. With none known, or one below 1, the
        // project is fetched first to learn it.
        if (request.reconcileFirst || !knownVersion || *knownVersion < 1) {
            auto reconciling = reconcile(functions, request.projectId, request.draft, true);
            project = co_await std::move(reconciling);
        } else {
            Json changed = changedContextFields(request.draft, base);
            if (!changed.empty()) {
                std::exception_ptr updateError;
                try {
                    auto updating = functions->updateContext(request.projectId, std::move(changed), *knownVersion,
                                                             functions->makeId());
                    project = co_await std::move(updating);
                } catch (...) {
                    // Only remembered here, because co_await is not allowed inside a catch
                    // handler; the reconciliation has to wait until the handler is left.
                    updateError = std::current_exception();
                }
                if (updateError) {
                    if (!functions->isContextConflict(updateError))
                        std::rethrow_exception(updateError);
                    reconcileAfterConflict = true;
                }
            }
        }
        if (reconcileAfterConflict) {
            // No further retry: the direct update was already the first attempt, so a second
            // conflict ends as a failed save.
            auto reconciling = reconcile(functions, request.projectId, request.draft, false);
            project = co_await std::move(reconciling);
        }
    } catch (...) {
        error = std::current_exception();
    }

    if (error) {
        // Checked before reporting: when the page has moved on, the failure notice would land on
        // work it does not concern, so the result is stale or cancelled and only the flag is
        // released.
        const WorkbenchCommitStatus status = operation.status();
        if (status != WorkbenchCommitStatus::applied) {
            releaseSavingFlag(operation);
            co_return statusResult(status);
        }
        const WorkbenchMutation failed = [](const WorkbenchState& current) {
            WorkbenchStateChanges changes;
            changes.contextSaving = false;
            changes.notice = saveFailedMessage;
            return current.copyWith(changes);
        };
        const WorkbenchCommandResult<> committed = operation.commitResult(failed);
        if (committed.status != WorkbenchCommandStatus::applied)
            co_return committed;
        co_return WorkbenchCommandResult<>::failed(WorkbenchCommandReason::network, saveFailedMessage);
    }

    const bool keepDraft = request.keepDraftWhenUnchanged;
    const WorkbenchProjectContext draft = request.draft;
    const WorkbenchMutation finished = [project, keepDraft, draft](const WorkbenchState& current) {
        WorkbenchStateChanges changes;
        changes.contextSaving = false;
        // The service's answer replaces the draft, and settings and version are taken together so
        // that the next update names the version matching its base. With no answer, the version
        // stays as it was.
        if (project) {
            changes.projectContext = project->context.context;
            changes.contextVersion = project->context.contextVersion;
        } else if (keepDraft) {
            changes.projectContext = draft;
        }
        return current.copyWith(changes);
    };
    const WorkbenchCommandResult<> committed = operation.commitResult(finished);
    // The answer came too late to be recorded, but the flag set at the start must still be
    // cleared.
    if (committed.status != WorkbenchCommandStatus::applied)
        releaseSavingFlag(operation);
    co_return committed;
}

WorkbenchCommandResult<> applyModelOptions(WorkbenchController& controller, const WorkbenchModelOptions& options) {
    const WorkbenchOperation operation = controller.beginOperation();
    const WorkbenchCommitStatus status = operation.status();
    if (status != WorkbenchCommitStatus::applied)
        return statusResult(status);
    // Normalises the settings found when the mutation runs, not a copy taken earlier. Absent
    // settings are passed on as well, which is how a state without any gets its first ones.
    const WorkbenchMutation normalise = [options](const WorkbenchState& state) {
        WorkbenchStateChanges changes;
        changes.projectContext = normalizeProjectContext(options, state.projectContext);
        return state.copyWith(changes);
    };
    return operation.commitResult(normalise);
}

bool shouldApplyModelOptions(const WorkbenchState& state, const std::optional<WorkbenchModelOptions>& previous,
                             const WorkbenchModelOptions& next) {
    // The first catalogue counts as a change, so loaded settings are normalised too; an equal
    // catalogue fetched again leaves them alone.
    return !state.projectContext || !previous || !(*previous == next);
}

const Provider<std::shared_ptr<WorkbenchProjectContextEditor>> workbenchProjectContextEditorProvider{
    "workbenchProjectContextEditorProvider", [](Ref& ref) {
        std::shared_ptr<WorkbenchV2ProjectApi> api = ref.watch(workbenchV2ProjectApiProvider);
        IdSource* ids = ref.read(idSourceProvider);
        WorkbenchProjectContextEditor::Functions functions;
        functions.fetchProject = [api](qint64 projectId) -> QCoro::Task<WorkbenchV2Project> {
            // A missing API does not stop the editor from being built. The failure is thrown when
            // a request is made, inside the try block of save(), and so ends as a failed save.
            if (!api)
                throw UnavailableFailure(QStringLiteral("Workbench V2 project API is unavailable"));
            return api->fetchProject(projectId);
        };
        functions.updateContext = [api](qint64 projectId, Json changed, qint64 expectedVersion,
                                        QString clientMutationId) -> QCoro::Task<WorkbenchV2Project> {
            if (!api)
                throw UnavailableFailure(QStringLiteral("Workbench V2 project API is unavailable"));
            return api->updateContext(projectId, std::move(changed), expectedVersion, std::move(clientMutationId));
        };
        functions.makeId = [ids]() { return ids->nextId(); };
        return std::make_shared<WorkbenchProjectContextEditor>(std::move(functions));
    }};

} // namespace mz
