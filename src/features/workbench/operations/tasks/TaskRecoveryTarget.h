#pragma once

#include "core/scope/Scope.h"
#include "features/workbench/core/api/WorkbenchTaskKinds.h"
#include "features/workbench/core/model/WorkbenchState.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace mz {

// The notice shown when recovery cannot confirm what became of a task.
inline const QString taskRecoveryUncertainNotice = QStringLiteral("任务恢复状态暂时无法确认，请稍后重试");
// The notice shown for a recovered task that failed or was cancelled, per kind of work.
QString taskFailureNotice(WorkbenchRecoverableTaskType type);

// The states a controller publishes for the two notices: the type's failure notice, or the uncertain notice with
// the task-recovery-uncertain flag set.
WorkbenchState withTaskFailureNotice(const WorkbenchState& state, WorkbenchRecoverableTaskType type);
WorkbenchState withRecoveryUncertain(const WorkbenchState& state);

// The blocking task and the busy state a running task of this kind puts on its project (none for the kinds that
// do not block the page).
std::optional<WorkbenchBlockingTask> blockingTaskOf(WorkbenchRecoverableTaskType type);
std::optional<WorkbenchBusy> busyOf(WorkbenchRecoverableTaskType type);
// The state with the project busy with the task (what is already busy stays), and without it again (only the
// markers this kind of task set come off).
WorkbenchState withTaskRunning(const WorkbenchState& state, WorkbenchRecoverableTaskType type, qint64 taskId);
WorkbenchState withoutTaskRunning(const WorkbenchState& state, WorkbenchRecoverableTaskType type);

// What recovery needs of the page that shows a project: its controller's state and notices, and the loads that
// refresh what a finished task produced. The workbench page provides one per project it shows; recovery holds it
// only for one run, and calls after the page went must do nothing.
class TaskRecoveryTarget {
public:
    virtual ~TaskRecoveryTarget() = default;

    // Finishes once the project's controller has published its first projection; throws what stopped it.
    virtual QCoro::Task<> firstProjection() = 0;
    // The project and current script copy of the controller's state.
    virtual std::optional<qint64> stateProjectId() const = 0;
    virtual std::optional<qint64> stateScriptCopyId() const = 0;

    // Sets the state's notice to the type's failure notice (the page shows it as a toast).
    virtual void showTaskFailureNotice(WorkbenchRecoverableTaskType type) = 0;
    // Sets the notice to taskRecoveryUncertainNotice and the state's task-recovery-uncertain flag.
    virtual void markRecoveryUncertain() = 0;
    // While recovery follows a task the service still runs, its project is busy with it (the overlay and the
    // refused actions of a running task), until its end is known.
    virtual void markTaskRunning(WorkbenchRecoverableTaskType type, qint64 taskId) {
        Q_UNUSED(type);
        Q_UNUSED(taskId);
    }
    virtual void clearTaskRunning(WorkbenchRecoverableTaskType type) { Q_UNUSED(type); }

    // Refreshes; each throws when its load failed.
    virtual QCoro::Task<> reloadScriptCopy() = 0;
    virtual bool isCurrentCopy(qint64 projectId, qint64 scriptCopyId) const = 0;
    virtual QCoro::Task<> reloadCopyAssets(qint64 projectId, qint64 scriptCopyId) = 0;
    virtual QCoro::Task<> loadStoryboards(qint64 projectId, qint64 scriptCopyId) = 0;
    // The copy is not the one shown: tell the asset listeners it changed and load its detail again.
    virtual QCoro::Task<> refreshOtherCopy(qint64 projectId, qint64 scriptCopyId) = 0;
    // Fetches the project's export records under the "exports" load key and applies nothing.
    virtual QCoro::Task<> fetchExportRecords(qint64 projectId) = 0;
};

// The page's recovery target for a project; none by default (no page shows it), and then recovery does not run.
extern const ProviderFamily<std::shared_ptr<TaskRecoveryTarget>, qint64> taskRecoveryTargetProvider;

} // namespace mz
