#pragma once

#include "features/workbench/core/model/WorkbenchState.h"

#include <QString>

#include <exception>

namespace mz {

// Whether the state lets the user enter a step: the script step only while it is open; a step at or before the
// current one always; assets once the progress passed the script or a committed script exists; storyboard once the
// storyboards were generated; preview once there are storyboards.
bool canEnterStep(const WorkbenchState& state, WorkbenchStep target);

namespace workbenchStepNotices {
inline const QString busy = QStringLiteral("当前任务进行中，请稍候");
inline const QString stepSyncFailed = QStringLiteral("项目步骤同步失败，请稍后重试");
} // namespace workbenchStepNotices

// The notice of a refused step.
QString stepRefusalNotice(WorkbenchStep step);
// The notice of a step whose data failed to load.
QString stepLoadFailureNotice(WorkbenchStep step);
// A load failure's notice: the trimmed message of a "storyboard_not_generated" business failure when it is not
// blank, else the step's load failure text.
QString stepLoadFailureNotice(WorkbenchStep step, std::exception_ptr error);

} // namespace mz
