#pragma once

// The status enumeration and its text form live with the workbench records; this adds what the step decides.
#include "features/workbench/core/model/StoryboardStepRecords.h"

#include <QList>

namespace mz {

// A script copy's storyboard step counts as completed when at least one of its storyboards is done.
bool isStoryboardStepCompleted(const QList<StoryboardStatus>& statuses);

} // namespace mz
