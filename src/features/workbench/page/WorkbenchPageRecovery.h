#pragma once

#include "core/scope/Scope.h"
#include "features/workbench/operations/tasks/TaskRecoveryTarget.h"

#include <memory>

namespace mz {

class WorkbenchController;

// The workbench page's side of task recovery for one project: the notices go into the controller's state (the
// page's notice reaction shows them as info toasts), and a finished task's refresh loads again what it produced
// and writes it into the projection. It follows the controller it was made for; once that one is gone (the page
// left, or a retry made a new one) the notices do nothing and the refreshes fail, so their references stay for a
// later run.
class PageTaskRecoveryTarget final : public TaskRecoveryTarget,
                                     public std::enable_shared_from_this<PageTaskRecoveryTarget> {
public:
    PageTaskRecoveryTarget(Ref ref, qint64 projectId, std::weak_ptr<WorkbenchController> controller);

    QCoro::Task<> firstProjection() override;
    std::optional<qint64> stateProjectId() const override;
    std::optional<qint64> stateScriptCopyId() const override;
    void showTaskFailureNotice(WorkbenchRecoverableTaskType type) override;
    void markRecoveryUncertain() override;
    void markTaskRunning(WorkbenchRecoverableTaskType type, qint64 taskId) override;
    void clearTaskRunning(WorkbenchRecoverableTaskType type) override;
    // The project's current copy as the service names it (the state's when it names none), unless the script has
    // edits not saved yet: its detail, input and copy list fetched again and made current.
    QCoro::Task<> reloadScriptCopy() override;
    bool isCurrentCopy(qint64 projectId, qint64 scriptCopyId) const override;
    QCoro::Task<> reloadCopyAssets(qint64 projectId, qint64 scriptCopyId) override;
    QCoro::Task<> loadStoryboards(qint64 projectId, qint64 scriptCopyId) override;
    QCoro::Task<> refreshOtherCopy(qint64 projectId, qint64 scriptCopyId) override;
    QCoro::Task<> fetchExportRecords(qint64 projectId) override;

    // The controller while it is still the one this target was made for and shows a projection; else null.
    std::shared_ptr<WorkbenchController> liveController() const;
    // The same; StateError when there is none.
    std::shared_ptr<WorkbenchController> requireLiveController() const;
    Ref& ref() { return m_ref; }
    qint64 projectId() const { return m_projectId; }

private:
    Ref m_ref;
    qint64 m_projectId;
    std::weak_ptr<WorkbenchController> m_controller;
};

// The storyboards of the copy the target's controller shows, loaded through its step ports and written into the
// state (in a file of its own: the step data's records must not meet the script step's in one unit).
QCoro::Task<> reloadShownStoryboards(std::shared_ptr<PageTaskRecoveryTarget> target, qint64 projectId,
                                     qint64 scriptCopyId);

// The page's recovery target of each saved project, over the project's controller (rebuilt with it).
Override pageTaskRecoveryTargetOverride();

} // namespace mz
