#pragma once

#include "features/workbench/core/model/WorkbenchAiTaskRecord.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace mz {

// The storyboard ids of the project's queued or running shot regenerations (task type storyboardRegeneration,
// target storyboard) of the copy or of no copy.
QSet<QString> activeStoryboardRegenerationTargets(const QList<WorkbenchAiTaskRecord>& tasks, qint64 projectId,
                                                  std::optional<qint64> scriptCopyId);

} // namespace mz
