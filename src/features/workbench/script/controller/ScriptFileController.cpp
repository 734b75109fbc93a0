/*
 * Runs the upload and removal of a script file as coroutines that share one Inner. A command
 * passes its local checks, claims a lease on the script-file slot, has the project ensured, and
 * then sends its requests one after another. Each request carries the input version the previous
 * answer returned, and each answer is committed to the workbench state before the next step.
 * Exceptions end in one place, which turns them into a notice and a command result, and the lease
 * is released last.
 */
#include "ScriptFileController.h"

#include "core/async/IdSource.h"
#include "core/logging/LogEvent.h"
#include "core/network/ApiEnvelope.h"
#include "core/result/Exceptions.h"
#include "core/scope/PlatformProviders.h"
#include "core/scope/Scope.h"
#include "features/workbench/core/controller/WorkbenchController.h"
#include "features/workbench/core/project/WorkbenchProjectCommands.h"
#include "features/workbench/script/data/ScriptFilesApi.h"

#include <QPointer>

namespace mz {

// Held by shared pointer and copied into each coroutine, so a running command keeps its services
// after the ScriptFileController is gone. The QPointer becomes null when the WorkbenchController
// is destroyed, so it has to be tested again after a wait.
struct ScriptFileController::Inner {
    QPointer<WorkbenchController> controller;
    Services services;

    // Called once per request, so the delete and the upload of one replacement ask for separate
    // ids.
    QString mutationId() const { return services.newMutationId ? services.newMutationId() : generateUuidV4(); }
};

namespace {

using Inner = ScriptFileController::Inner;
using CommandResult = WorkbenchCommandResult<>;

// A status without a mapped result is answered as cancelled, so the caller gets a result in either
// case.
CommandResult lostResult(WorkbenchCommitStatus status) {
    const std::optional<CommandResult> mapped = commitStatusToResult(status);
    return mapped ? *mapped : CommandResult::cancelled();
}

// A destroyed controller reads as disposed, which lets callers handle it like any other lost
// lease.
WorkbenchCommitStatus leaseCheck(const Inner& inner, const WorkbenchOperationLeaseRef& lease) {
    return inner.controller ? inner.controller->checkLease(lease) : WorkbenchCommitStatus::disposed;
}

// Does nothing without a lease or once the controller is gone, since the registry is reached
// through the controller.
void releaseLease(const Inner& inner, const WorkbenchOperationLeaseRef& lease) {
    if (inner.controller && lease)
        inner.controller->operationRegistry().release(lease);
}

// Returns null when the controller is gone or disposed, or when the registry issues no lease.
// Whoever receives a lease has to release it, or the slot stays taken for later commands.
WorkbenchOperationLeaseRef claim(const Inner& inner) {
    if (!inner.controller || inner.controller->isDisposed())
        return nullptr;
    WorkbenchController& controller = *inner.controller;
    WorkbenchOperationKey key;
    key.projectId = controller.stateProjectId();
    // The number the project commands re-key a lease to: a lease moved to a new project's key still blocks a
    // second claim.
    key.projectEpoch = controller.projectEpoch();
    key.resource = WorkbenchOperationKey::scriptFileResource();
    key.kind = WorkbenchOperationKind::scriptFile;
    return controller.operationRegistry().tryIssue(key, controller.sessionGeneration());
}

// Rethrows to recover the exception's type. Only a WorkbenchBusinessFailure with the
// version-changed code counts; other business failures are treated as ordinary ones.
bool isVersionChange(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const WorkbenchBusinessFailure& failure) {
        return failure.code() == ScriptFileController::versionChangedCode;
    } catch (...) {
    }
    return false;
}

// An argument check failed: the same request can never be sent, so it is no network failure.
std::optional<QString> argumentMessage(std::exception_ptr error) {
    // A bad "filename" argument gets the text about accepted files, and other argument errors get
    // the general one. No value means the exception was no ArgumentError, which the caller reports
    // as a network failure.
    try {
        std::rethrow_exception(error);
    } catch (const ArgumentError& argument) {
        return argument.name() == QLatin1String("filename") ? ScriptFileController::invalidFileMessage
                                                            : ScriptFileController::invalidArgumentMessage;
    } catch (...) {
    }
    return std::nullopt;
}

// This text goes to the log only; the user sees one of the fixed messages.
QString errorText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const Exception& exception) {
        return exception.toString();
    } catch (const std::exception& exception) {
        return QString::fromUtf8(exception.what());
    } catch (...) {
    }
    return QStringLiteral("unknown error");
}

CommandResult reportFailureOf(const Inner& inner, const WorkbenchOperationLeaseRef& lease,
                              const std::optional<WorkbenchOperation>& operation, std::exception_ptr error) {
    // Without a lease the command was refused before it claimed the slot: another file operation may hold it, so
    // only the notice changes.
    const bool claimed = lease || operation;
    WorkbenchCommitStatus status = WorkbenchCommitStatus::disposed;
    // The most specific holder decides whether the command may still write: the operation if it
    // began, else the lease, else a controller that is still alive. The applied status therefore
    // implies a live controller in the last two cases, which the direct publish below relies on.
    if (operation)
        status = operation->status();
    else if (lease)
        status = leaseCheck(inner, lease);
    else if (inner.controller && !inner.controller->isDisposed())
        status = WorkbenchCommitStatus::applied;
    // A command that lost its right to write leaves no log entry and no notice; it answers only
    // why it was lost.
    if (status != WorkbenchCommitStatus::applied)
        return lostResult(status);
    const bool versionChanged = isVersionChange(error);
    const std::optional<QString> argument = versionChanged ? std::nullopt : argumentMessage(error);
    const QString message = versionChanged ? ScriptFileController::versionChangedMessage
                                           : argument.value_or(ScriptFileController::failureMessage);
    logEvent(QStringLiteral("script_file.command.failed"),
             {{QStringLiteral("versionChanged"), versionChanged}, {QStringLiteral("error"), errorText(error)}});
    const WorkbenchMutation change = [message, versionChanged, claimed](const WorkbenchState& state) {
        WorkbenchStateChanges changes;
        changes.notice = message;
        if (claimed)
            changes.scriptFileBusy = false;
        // Forgetting the version makes the next command fetch the input again in ensureVersion.
        // Kept, the same outdated number would be sent and refused again.
        changes.clearInputVersion = versionChanged;
        return state.copyWith(changes);
    };
    // With an operation the change goes through its commit, which can still be refused; that
    // refusal then replaces the failure as the answer. Without one there is nothing to commit
    // through, so the change is published on the controller's present state.
    if (operation) {
        const CommandResult committed = operation->commitResult(change);
        if (!committed.isApplied())
            return committed;
    } else {
        inner.controller->publish(change(inner.controller->state()));
    }
    if (versionChanged)
        return CommandResult::failed(WorkbenchCommandReason::conflict, message);
    return CommandResult::failed(argument ? WorkbenchCommandReason::validation : WorkbenchCommandReason::network,
                                 message);
}

// Answers the state's version without a request when there is one. Otherwise it fetches the input
// and commits it with the processing flag still set, because the command has further requests to
// send.
QCoro::Task<ScriptFileController::Step<qint64>> ensureVersion(std::shared_ptr<Inner> inner,
                                                              WorkbenchOperation operation) {
    const WorkbenchState state = operation.state();
    if (state.inputVersion)
        co_return *state.inputVersion;
    const std::optional<qint64> projectId = operation.context().projectId;
    if (!projectId)
        co_return CommandResult::failed(WorkbenchCommandReason::unknown);
    auto fetching = inner->services.api->fetchInput(*projectId, state.currentScriptCopyId);
    const WorkbenchInput input = co_await std::move(fetching);
    if (const auto ended = ScriptFileController::applyInput(operation, input, true))
        co_return *ended;
    co_return input.inputVersion;
}

// Steps 5 on: the processing flag, the version, the requests and their commits.
QCoro::Task<CommandResult> runRequests(std::shared_ptr<Inner> inner, WorkbenchOperation operation,
                                       std::optional<qint64> removedFileId, QString fileName, QByteArray bytes) {
    const WorkbenchMutation processing = [](const WorkbenchState& state) {
        WorkbenchStateChanges changes;
        changes.scriptFileBusy = true;
        return state.copyWith(changes);
    };
    // Also the first check that the operation may still write: if this commit is refused, the
    // command ends before any request is sent. On success the last applyInput resets the flag, and
    // after an exception reportFailureOf does.
    const CommandResult started = operation.commitResult(processing);
    if (!started.isApplied())
        co_return started;
    auto ensuring = ensureVersion(inner, operation);
    const ScriptFileController::Step<qint64> version = co_await std::move(ensuring);
    if (const auto* ended = std::get_if<CommandResult>(&version))
        co_return *ended;
    qint64 expectedVersion = std::get<qint64>(version);
    const std::optional<qint64> projectId = operation.context().projectId;
    if (!projectId)
        co_return CommandResult::failed(WorkbenchCommandReason::unknown);
    const std::shared_ptr<ScriptFilesApi> api = inner->services.api;
    // Read once, so the delete and the upload of a replacement address the same copy even if the
    // current copy changes between them.
    const std::optional<qint64> copyId = operation.state().currentScriptCopyId;

    if (removedFileId) {
        auto deleting = api->deleteFile(*projectId, copyId, *removedFileId, expectedVersion, inner->mutationId());
        const WorkbenchInput input = co_await std::move(deleting);
        if (const auto ended = ScriptFileController::applyInput(operation, input, false))
            co_return *ended;
        co_return CommandResult::applied();
    }

    // Read after the version is ensured, because the input fetched there may have brought in a
    // file the state did not show when the command started.
    const std::optional<WorkbenchInputFile> previous = operation.state().inputFile;
    if (previous) {
        auto deleting = api->deleteFile(*projectId, copyId, previous->id, expectedVersion, inner->mutationId());
        const WorkbenchInput cleared = co_await std::move(deleting);
        // The answer to the delete is committed before the upload starts. If the upload then
        // fails, the state keeps this input and the former file is not restored. The flag stays
        // set because the command is not finished.
        if (const auto ended = ScriptFileController::applyInput(operation, cleared, true))
            co_return *ended;
        // The upload must carry the version the delete produced. If the delete was sent with 7 and
        // answered with 8, the upload sends 8; sending 7 again would name the input as it was
        // before the delete.
        expectedVersion = cleared.inputVersion;
    }
    auto uploading = api->upload(*projectId, copyId, fileName, bytes, expectedVersion, inner->mutationId());
    const WorkbenchInput uploaded = co_await std::move(uploading);
    if (const auto ended = ScriptFileController::applyInput(operation, uploaded, false))
        co_return *ended;
    co_return CommandResult::applied();
}

// Upload (a file name and bytes) or removal (no file name): the checks, the slot, the project, the requests.
QCoro::Task<CommandResult> runCommand(std::shared_ptr<Inner> inner, bool uploading, QByteArray bytes,
                                      QString fileName) {
    if (!inner->controller || inner->controller->isDisposed())
        co_return CommandResult::cancelled();
    const WorkbenchState state = inner->controller->state();
    // Refused before the slot is claimed, so the state is left untouched, and the message travels
    // in the result only.
    if (state.busy != WorkbenchBusy::none)
        co_return CommandResult::blocked(WorkbenchCommandReason::duplicate, ScriptFileController::busyMessage);
    std::optional<qint64> removedFileId;
    QString name;
    if (uploading) {
        // Checked before anything is sent: a file the service would refuse must not cost the current upload.
        std::exception_ptr invalid;
        try {
            // The name the check returns is the one uploaded, not the caller's fileName.
            name = ScriptFilesApi::checkScriptFile(fileName, bytes);
        } catch (...) {
            invalid = std::current_exception();
        }
        if (invalid)
            co_return reportFailureOf(*inner, nullptr, std::nullopt, invalid);
    } else {
        if (!state.inputFile)
            co_return CommandResult::blocked(WorkbenchCommandReason::validation, ScriptFileController::noFileMessage);
        // The id is fixed here, before the waits, so the command removes the file that was present
        // when it was requested.
        removedFileId = state.inputFile->id;
    }
    // From here on the command owns the slot. Exceptions are caught below rather than left to
    // propagate, so that the release at the end is reached.
    WorkbenchOperationLeaseRef lease = claim(*inner);
    if (!lease)
        co_return CommandResult::blocked(WorkbenchCommandReason::duplicate, ScriptFileController::slotTakenMessage);

    // Declared outside the try block so that the failure path knows how far the command came: no
    // operation means the project step itself failed.
    std::optional<WorkbenchOperation> operation;
    std::optional<CommandResult> result;
    std::exception_ptr error;
    try {
        auto ensuring = inner->services.commands->ensureProjectForLease(lease, WorkbenchProjectCreateSource::upload);
        auto ensured = co_await std::move(ensuring);
        if (ensured) {
            // The project step may hand back another lease than the one passed in. Later checks
            // and the final release have to use that one.
            lease = ensured->second;
            operation = ensured->first;
            auto running = runRequests(inner, *operation, removedFileId, name, bytes);
            result = co_await std::move(running);
        } else {
            // No operation was begun. The lease tells why if it was lost; a status that maps to no
            // result is answered as an unknown failure.
            const std::optional<CommandResult> mapped = commitStatusToResult(leaseCheck(*inner, lease));
            result = mapped ? *mapped : CommandResult::failed(WorkbenchCommandReason::unknown);
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        // Reporting commits or publishes state and may throw itself. The lease is released before
        // that exception goes on, or the slot would stay blocked.
        try {
            result = reportFailureOf(*inner, lease, operation, error);
        } catch (...) {
            releaseLease(*inner, lease);
            throw;
        }
    }
    releaseLease(*inner, lease);
    // Set on each path that arrives here: by the requests, by the missing operation, or by the
    // failure report.
    co_return *result;
}

} // namespace

ScriptFileController::ScriptFileController(WorkbenchController* controller, Services services)
    : m_inner(std::make_shared<Inner>()) {
    // Not owned: the QPointer only observes the controller.
    m_inner->controller = controller;
    m_inner->services = std::move(services);
}

// Commands already running are not stopped by this; they hold their own reference to Inner.
ScriptFileController::~ScriptFileController() = default;

QCoro::Task<WorkbenchCommandResult<>> ScriptFileController::upload(QByteArray bytes, QString fileName) {
    return runCommand(m_inner, true, std::move(bytes), std::move(fileName));
}

QCoro::Task<WorkbenchCommandResult<>> ScriptFileController::remove() {
    // The empty bytes and name are not read when uploading is false.
    return runCommand(m_inner, false, {}, {});
}

// The lease belongs to the caller, who must release it through the controller's operation
// registry.
WorkbenchOperationLeaseRef ScriptFileController::claimSlot() const {
    return claim(*m_inner);
}

QCoro::Task<ScriptFileController::Step<qint64>>
ScriptFileController::ensureInputVersion(WorkbenchOperation operation) const {
    return ensureVersion(m_inner, std::move(operation));
}

// Returns nothing when the commit was applied and the command may go on; a returned result means
// it must stop and answer that. The input is captured by value, so the mutation does not depend on
// the caller's object.
std::optional<WorkbenchCommandResult<>> ScriptFileController::applyInput(const WorkbenchOperation& operation,
                                                                         const WorkbenchInput& input, bool processing) {
    const WorkbenchMutation change = [input, processing](const WorkbenchState& state) {
        WorkbenchStateChanges changes;
        changes.inputVersion = input.inputVersion;
        changes.ideaText = input.ideaText;
        // A missing file is passed as an explicit clear, so the state does not go on showing a
        // file the service no longer reports.
        if (input.file)
            changes.inputFile = *input.file;
        else
            changes.clearInputFile = true;
        changes.canUploadNewFile = input.canUploadNewFile;
        changes.scriptFileBusy = processing;
        return state.copyWith(changes);
    };
    const WorkbenchCommandResult<> committed = operation.commitResult(change);
    if (committed.isApplied())
        return std::nullopt;
    return committed;
}

// Does not release the lease; that stays with the caller, also when this throws.
WorkbenchCommandResult<> ScriptFileController::reportFailure(const WorkbenchOperationLeaseRef& lease,
                                                             const std::optional<WorkbenchOperation>& operation,
                                                             std::exception_ptr error) const {
    return reportFailureOf(*m_inner, lease, operation, std::move(error));
}

std::shared_ptr<ScriptFileController> makeScriptFileController(WorkbenchController* controller, Scope& scope,
                                                               std::shared_ptr<WorkbenchProjectCommands> commands) {
    ScriptFileController::Services services;
    services.commands = std::move(commands);
    services.api = scope.read(scriptFilesApiProvider);
    IdSource* ids = scope.read(idSourceProvider);
    // Without an id source the function stays empty and mutationId() falls back to
    // generateUuidV4(). The lambda keeps a plain pointer, so the id source must outlive the
    // controller and its running commands.
    if (ids)
        services.newMutationId = [ids]() { return ids->nextId(); };
    return std::make_shared<ScriptFileController>(controller, std::move(services));
}

} // namespace mz
