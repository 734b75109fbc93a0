/*
 * Moves the supervisor's attachment along with the active project, one update at a time.
 */
#include "features/workbench/core/session/SupervisedProjectTracker.h"

namespace mz {

SupervisedProjectTracker::SupervisedProjectTracker(std::shared_ptr<WorkbenchProjectSupervision> supervisor,
                                                   WorkbenchProjectTasksProbe hasActiveTasks)
    : m_supervisor(std::move(supervisor)), m_hasActiveTasks(std::move(hasActiveTasks)) {}

void SupervisedProjectTracker::update(std::optional<qint64> projectId) {
    const std::optional<qint64> previous = m_current;
    if (projectId && m_supervisor)
        m_supervisor->attachProject(*projectId);
    m_current = projectId;
    // Going from 3 to 5 attaches 5, then detaches 3 if it is idle or no probe was given; 3 to 3
    // detaches nothing.
    if (previous && previous != projectId && m_supervisor && !(m_hasActiveTasks && m_hasActiveTasks(*previous)))
        m_supervisor->detachProject(*previous);
}

} // namespace mz
