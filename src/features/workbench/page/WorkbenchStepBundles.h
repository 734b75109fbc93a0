#pragma once

#include "features/workbench/core/api/WorkbenchStepViews.h"
#include "features/workbench/core/controller/WorkbenchDraftKey.h"
#include "features/workbench/core/model/WorkbenchProjection.h"

#include "core/scope/Scope.h"

namespace mz {

class WorkbenchPageActions;

// The model options as a view reads them: the loaded catalogue (or none) and its loading and failed flags.
struct WorkbenchModelOptionsView {
    std::optional<WorkbenchModelOptions> options;
    bool loading = false;
    bool failed = false;
};
WorkbenchModelOptionsView modelOptionsView(const AsyncValue<WorkbenchModelOptions>& value);

// The view records of the four steps, from the state, the step's draft values and the model options.
ScriptStepViewData scriptStepViewData(const WorkbenchState& state, const WorkbenchDraftValue& idea,
                                      const WorkbenchDraftValue& scriptText, const WorkbenchModelOptionsView& options);
// `prompt` is the regeneration-prompt draft of the current copy, none when there is no such draft.
// `optionsLoading`: the model catalogue has not answered yet (its labels then say so instead of naming ids).
AssetsStepViewData assetsStepViewData(const WorkbenchState& state, const std::optional<WorkbenchDraftValue>& prompt,
                                      const std::optional<WorkbenchModelOptions>& options, bool optionsLoading = false);
StoryboardStepViewData storyboardStepViewData(const WorkbenchState& state, bool dataLoading, bool dataFailed);
PreviewStepViewData previewStepViewData(const WorkbenchState& state, const WorkbenchPreviewState& previewState);

// The preview's episode marked as the selected entries: the preview's selected episode, else the first of its
// episode list; entries of that id, else of that episode's number; every entry's other flag cleared. Without
// entries, an episode to show, or a match, the entries as they are.
QList<ExportEpisodeOption> markPreviewEpisodes(const QList<ExportEpisodeOption>& entries,
                                               const WorkbenchPreviewState& previewState);

// The projection as the body shows `step`: unchanged when its state is on that step, else a copy on it.
WorkbenchProjectionPtr projectionOnStep(const WorkbenchProjectionPtr& projection, WorkbenchStep step);

// The bundle of the projection's current step: seeds the step's drafts that are not seeded yet (idea, script text,
// title and, with a current copy, its regeneration prompt) in the projection's runtime scope, reads their values,
// the model options (not on the preview step) and the storyboard data (on the storyboard step only), and joins the
// view record with the step's actions.
WorkbenchStepBundle buildStepBundle(const WorkbenchPageActions& actions, const WorkbenchProjection& projection);

} // namespace mz
