#pragma once

#include "features/workbench/core/api/WorkbenchStepViews.h"
#include "features/workbench/storyboard/ui/StoryboardStepViewModel.h"

class QObject;

namespace mz {

class WorkbenchPageActions;

// What the storyboard step's screen is lent by the page: the forwarders to the controller's storyboard member and
// its storyboard generation, the step moves, the style picker, the ratio, the data reload, the result toasts and
// the shot-video quote warm-up in the page's scope. Every callback reads the page's controller when it runs.
StoryboardStepPort pageStoryboardStepPort(const WorkbenchPageActions& actions, const StoryboardStepBundle& bundle,
                                          QObject* dialogContext);

// The part of that port that holds for any step: what the storyboard editors need when another step's screen opens
// them for a storyboard id (no board reload, ratio or result toasts of the storyboard step).
StoryboardStepPort pageStoryboardEditorPort(const WorkbenchPageActions& actions, QObject* dialogContext);

// The tone a workbench notice is shown in: failures and refusals of the storyboard step warn, the rest informs.
AppFeedbackTone workbenchNoticeTone(const QString& notice);

} // namespace mz
