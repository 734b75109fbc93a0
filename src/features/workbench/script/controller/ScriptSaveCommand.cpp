#include "ScriptSaveCommand.h"

#include "core/result/Diagnostics.h"
#include "features/workbench/operations/tasks/WorkbenchTaskObservation.h"

namespace mz {

namespace {

const QString kCancelledNotice = QStringLiteral("剧本生成已取消");

template <class T> std::optional<WorkbenchCommandResult<T>> lostRace(WorkbenchCommitStatus status) {
    switch (status) {
    case WorkbenchCommitStatus::applied:
        return std::nullopt;
    case WorkbenchCommitStatus::stale:
        return WorkbenchCommandResult<T>::stale();
    case WorkbenchCommitStatus::disposed:
        break;
    }
    return WorkbenchCommandResult<T>::cancelled();
}

} // namespace

ScriptSaveCommand::ScriptSaveCommand(std::shared_ptr<ScriptSaveState> saveState) : m_saveState(std::move(saveState)) {}

QCoro::Task<WorkbenchCommandResult<bool>> ScriptSaveCommand::run(WorkbenchOperation operation,
                                                                 ScriptSaveState::SaveFn saveFn) const {
    return runBody(m_saveState, std::move(operation), std::move(saveFn));
}

QCoro::Task<WorkbenchCommandResult<bool>> ScriptSaveCommand::runBody(std::shared_ptr<ScriptSaveState> saveState,
                                                                     WorkbenchOperation operation,
                                                                     ScriptSaveState::SaveFn saveFn) {
    using Result = WorkbenchCommandResult<bool>;
    if (auto lost = lostRace<bool>(operation.status()))
        co_return *lost;
    auto failureCommit = std::make_shared<std::optional<WorkbenchCommitStatus>>();
    ScriptSaveState::ReadState readState = [operation]() { return operation.state(); };
    ScriptSaveState::AfterSave afterSave = [operation]() { return operation.runFollowUp(); };
    ScriptSaveState::OnFailure onFailure = [operation, failureCommit](const WorkbenchState& state) {
        *failureCommit = operation.commit([state](const WorkbenchState&) { return state; });
    };
    const SharedFuture<bool> saving =
        saveState->saveOnce(std::move(saveFn), std::move(readState), std::move(afterSave), std::move(onFailure));
    const bool saved = co_await saving;
    if (*failureCommit)
        if (auto lost = lostRace<bool>(**failureCommit))
            co_return *lost;
    if (auto lost = lostRace<bool>(operation.status()))
        co_return *lost;
    if (saved)
        co_return Result::applied(true);
    co_return Result::failed(WorkbenchCommandReason::unknown, ScriptSaveState::saveFailedMessage);
}

QCoro::Task<WorkbenchCommandResult<>> ScriptSaveCommand::runScriptTask(WorkbenchOperation operation, TaskAction action,
                                                                       TaskStarted onTaskStarted,
                                                                       ScriptTaskPresentation presentation) const {
    return taskBody(m_saveState, std::move(operation), std::move(action), std::move(onTaskStarted),
                    std::move(presentation));
}

QCoro::Task<WorkbenchCommandResult<>> ScriptSaveCommand::taskBody(std::shared_ptr<ScriptSaveState> saveState,
                                                                  WorkbenchOperation operation, TaskAction action,
                                                                  TaskStarted onTaskStarted,
                                                                  ScriptTaskPresentation presentation) {
    using Result = WorkbenchCommandResult<>;
    if (auto lost = lostRace<std::monostate>(operation.status()))
        co_return *lost;
    const int revision = saveState->nextRevision();

    const ScriptTaskPresentation shown = presentation;
    // The idea goes into the state as the run starts, but only a finished run proves the service has it: a run that
    // ends without a script gives the state its earlier idea back, so the typed one stays an unsaved draft (kept on
    // disk, shown after a restart) instead of counting as saved.
    const QString ideaBefore = operation.state().ideaText;
    const WorkbenchCommitStatus started = operation.commit([shown](const WorkbenchState& state) {
        WorkbenchStateChanges changes;
        changes.busy = WorkbenchBusy::script;
        changes.blockingTask = shown.blockingTask;
        changes.notice = shown.runningText;
        changes.ideaText = shown.ideaText;
        changes.clearScriptTask = true;
        return state.copyWith(changes);
    });
    if (auto lost = lostRace<std::monostate>(started))
        co_return *lost;

    // A start applies only while this run is the newest and the step is still busy with it.
    TaskStarted onStarted = [saveState, revision, operation, onTaskStarted](const ScriptTaskStart& start) {
        if (saveState->revision() != revision || operation.state().busy != WorkbenchBusy::script)
            return;
        const WorkbenchCommitStatus status = operation.commit([start](const WorkbenchState& state) {
            WorkbenchStateChanges changes;
            changes.scriptTaskId = start.taskId;
            changes.scriptTaskStatus = start.status;
            return state.copyWith(changes);
        });
        if (status == WorkbenchCommitStatus::applied && onTaskStarted)
            onTaskStarted(start);
    };

    std::optional<QString> text;
    std::optional<ScriptTaskStillRunning> stillRunning;
    try {
        auto acting = action(revision, std::move(onStarted));
        text = co_await std::move(acting);
    } catch (const ScriptTaskStillRunning& running) {
        stillRunning = running;
    } catch (...) {
        diagnostics::debugLine(QStringLiteral("ScriptSaveCommand.runScriptTask failed: ") +
                               describeException(std::current_exception()));
    }

    if (auto lost = lostRace<std::monostate>(operation.status()))
        co_return *lost;
    if (saveState->revision() != revision)
        co_return Result::stale();

    if (stillRunning) {
        // The service may still finish (and charge for) the task: never "failed", and nothing invites a second
        // run. While recovery follows it the step stays busy with it; recovery lets it go at its end.
        const bool followed = stillRunning->followed();
        const qint64 taskId = stillRunning->taskId();
        const WorkbenchCommitStatus told =
            operation.commit([followed, taskId, shown, ideaBefore](const WorkbenchState& state) {
                WorkbenchStateChanges changes;
                changes.notice = taskStillRunningNotice;
                if (followed) {
                    changes.scriptTaskId = taskId;
                    changes.scriptTaskStatus = ScriptGenerationTaskStatus::running;
                } else {
                    changes.clearBlockingTask = true;
                    changes.clearScriptTask = true;
                    changes.busy = WorkbenchBusy::none;
                    // Nobody follows it (its submission may not even have been settled): the typed idea stays an
                    // unsaved draft until a script proves the service has it.
                    if (state.ideaText == shown.ideaText)
                        changes.ideaText = ideaBefore;
                }
                return state.copyWith(changes);
            });
        if (auto lost = lostRace<std::monostate>(told))
            co_return *lost;
        // Not a failure (no error toast, no retry): the run's end now belongs to recovery, and the notice says so.
        co_return Result::stale();
    }

    if (!text) {
        const WorkbenchState now = operation.state();
        // Cancelled elsewhere: the task was cleared and the cancellation told already.
        const bool cancelled = !now.scriptTaskId && now.notice == kCancelledNotice;
        const QString notice = cancelled ? kCancelledNotice : shown.failureText;
        const WorkbenchCommitStatus ended = operation.commit([notice, shown, ideaBefore](const WorkbenchState& state) {
            WorkbenchStateChanges changes;
            changes.clearBlockingTask = true;
            changes.clearScriptTask = true;
            changes.notice = notice;
            changes.busy = WorkbenchBusy::none;
            if (state.ideaText == shown.ideaText)
                changes.ideaText = ideaBefore;
            return state.copyWith(changes);
        });
        if (auto lost = lostRace<std::monostate>(ended))
            co_return *lost;
        co_return Result::failed(WorkbenchCommandReason::unknown, shown.failureText);
    }

    const QString produced = *text;
    const WorkbenchCommitStatus succeeded = operation.commit([produced, shown](const WorkbenchState& state) {
        WorkbenchStateChanges changes;
        changes.clearBlockingTask = true;
        changes.clearScriptTask = true;
        changes.notice = shown.successText;
        changes.busy = WorkbenchBusy::none;
        changes.scriptText = produced;
        changes.committedScriptText = produced;
        return state.copyWith(changes).withCompletedStep(WorkbenchStep::script);
    });
    if (auto lost = lostRace<std::monostate>(succeeded))
        co_return *lost;
    saveState->setLastSavedText(produced);
    co_return Result::applied();
}

} // namespace mz
