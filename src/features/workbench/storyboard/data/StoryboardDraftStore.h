#pragma once

#include "features/workbench/core/model/StoryboardShotDraft.h"
#include "features/workbench/core/model/StoryboardStepRecords.h"

#include <QString>

namespace mz {

class WorkbenchController;

// Stores the draft under the id in the controller's state and publishes it; nothing is published when an equal
// draft is stored there already. Every editor keeps its changed draft this way.
void saveStoryboardDraft(WorkbenchController& controller, const QString& storyboardId,
                         const StoryboardShotDraft& draft);
// The storyboard's draft, made from the storyboard and published first when the state had none.
StoryboardShotDraft ensureStoryboardDraft(WorkbenchController& controller, const WorkbenchV2Storyboard& storyboard);

} // namespace mz
