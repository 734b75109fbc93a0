/*
 * Filters a task list down to the set of storyboards being regenerated, so several tasks on one
 * storyboard give one entry.
 */
#include "StoryboardRegenerationTargets.h"

namespace mz {

QSet<QString> activeStoryboardRegenerationTargets(const QList<WorkbenchAiTaskRecord>& tasks, qint64 projectId,
                                                  std::optional<qint64> scriptCopyId) {
    QSet<QString> targets;
    for (const WorkbenchAiTaskRecord& task : tasks) {
        if (!task.isActive() || task.projectId != projectId ||
            task.taskType != WorkbenchAiTaskType::storyboardRegeneration ||
            task.targetType != WorkbenchAiTaskTargetType::storyboard || task.targetId.isEmpty())
            continue;
        // A task without a copy id counts for every copy. When the caller passes no copy, tasks
        // bound to one are left out.
        if (task.scriptCopyId && task.scriptCopyId != scriptCopyId)
            continue;
        targets.insert(task.targetId);
    }
    return targets;
}

} // namespace mz
