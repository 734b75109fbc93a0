#pragma once

// The status and its text belong to the records the workbench state holds; the step adds what they mean.
#include "features/workbench/core/model/StoryboardStepRecords.h"

#include <QList>

namespace mz {

// A script copy's storyboard step counts as completed when at least one of its storyboards is done.
bool isStoryboardStepCompleted(const QList<StoryboardStatus>& statuses);

} // namespace mz
