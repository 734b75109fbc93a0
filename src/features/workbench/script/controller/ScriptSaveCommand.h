#pragma once

#include "ScriptSaveState.h"

#include "features/workbench/core/commit/WorkbenchCommandResult.h"
#include "features/workbench/core/commit/WorkbenchOperation.h"
#include "features/workbench/core/model/ScriptTaskRecords.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace mz {

// Runs a script save, or a script generation task, as a workbench command over the controller's save state.
class ScriptSaveCommand {
public:
    using TaskStarted = std::function<void(const ScriptTaskStart& start)>;
    // Receives the run's save revision and the task-started handler; returns the resulting script text.
    using TaskAction = std::function<QCoro::Task<QString>(int revision, TaskStarted onStarted)>;

    explicit ScriptSaveCommand(std::shared_ptr<ScriptSaveState> saveState);

    const std::shared_ptr<ScriptSaveState>& saveState() const { return m_saveState; }

    // Saves the operation's state through saveFn (the operation's follow-up after every round): applied with true,
    // or failed / unknown "剧本保存失败，请重试"; stale or cancelled once the operation lost its race.
    QCoro::Task<WorkbenchCommandResult<bool>> run(WorkbenchOperation operation, ScriptSaveState::SaveFn saveFn) const;

    // Runs a script task as the blocking task of the step: busy script while it runs; on success the action's text
    // becomes the script text (and the last saved one); a failure or cancellation ends with its notice.
    QCoro::Task<WorkbenchCommandResult<>> runScriptTask(WorkbenchOperation operation, TaskAction action,
                                                        TaskStarted onTaskStarted,
                                                        ScriptTaskPresentation presentation) const;

private:
    static QCoro::Task<WorkbenchCommandResult<bool>>
    runBody(std::shared_ptr<ScriptSaveState> saveState, WorkbenchOperation operation, ScriptSaveState::SaveFn saveFn);
    static QCoro::Task<WorkbenchCommandResult<>> taskBody(std::shared_ptr<ScriptSaveState> saveState,
                                                          WorkbenchOperation operation, TaskAction action,
                                                          TaskStarted onTaskStarted,
                                                          ScriptTaskPresentation presentation);

    std::shared_ptr<ScriptSaveState> m_saveState;
};

} // namespace mz
