/*
 * Looks for one done status; an empty list gives false.
 */
#include "features/workbench/storyboard/model/StoryboardStatus.h"

namespace mz {

bool isStoryboardStepCompleted(const QList<StoryboardStatus>& statuses) {
    return statuses.contains(StoryboardStatus::done);
}

} // namespace mz
