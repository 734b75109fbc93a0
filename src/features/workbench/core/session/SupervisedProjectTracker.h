#pragma once

#include "features/workbench/core/api/WorkbenchProjectSupervision.h"

#include <functional>
#include <memory>
#include <optional>

namespace mz {

// Keeps the task supervisor attached to the active project. A project left behind is detached only once it has no
// queued or running task, so its tasks keep being observed after the user moved on.
class SupervisedProjectTracker {
public:
    SupervisedProjectTracker(std::shared_ptr<WorkbenchProjectSupervision> supervisor,
                             WorkbenchProjectTasksProbe hasActiveTasks);

    void update(std::optional<qint64> projectId);
    std::optional<qint64> currentProjectId() const { return m_current; }

private:
    std::shared_ptr<WorkbenchProjectSupervision> m_supervisor;
    WorkbenchProjectTasksProbe m_hasActiveTasks;
    std::optional<qint64> m_current;
};

} // namespace mz
