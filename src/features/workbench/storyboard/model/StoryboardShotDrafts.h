#pragma once

#include "features/workbench/core/model/StoryboardShotDraft.h"
#include "features/workbench/core/model/StoryboardStepRecords.h"
#include "features/workbench/core/model/WorkbenchState.h"

#include <QString>

namespace mz {

// The prompt a new draft starts with: the storyboard's document when it has segments, else its final prompt as
// one text, else a text made from its shot number, picture, camera, dialogue and duration.
StoryboardPromptDocument composeShotPrompt(const WorkbenchV2Storyboard& storyboard);

// The trimmed id; ArgumentError ("shotId", "must not be empty") when nothing is left.
QString requireShotId(const QString& id);

// The draft stored under the trimmed id, or null; it lives as long as the state.
const StoryboardShotDraft* storedStoryboardDraft(const WorkbenchState& state, const QString& storyboardId);

// The state with a draft made from the storyboard and the state's assets under the storyboard's id; the state
// itself when a draft is stored there already.
WorkbenchState buildInitialStoryboardDraft(const WorkbenchState& state, const WorkbenchV2Storyboard& storyboard);
// The state with the draft stored under the id; the state itself when an equal draft is stored there.
WorkbenchState putStoryboardDraft(const WorkbenchState& state, const QString& storyboardId,
                                  const StoryboardShotDraft& draft);

} // namespace mz
