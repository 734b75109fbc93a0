/*
 * Keeps shot drafts in the controller's state. Both functions copy the current state, let a draft
 * writer build the next one from that copy, and publish it only when the draft map really changed.
 */
#include "features/workbench/storyboard/data/StoryboardDraftStore.h"

#include "features/workbench/storyboard/model/StoryboardShotDrafts.h"

#include "features/workbench/core/controller/WorkbenchController.h"

namespace mz {

namespace {

// The draft writers change nothing but the draft map.
bool draftsReplaced(const WorkbenchState& before, const WorkbenchState& after) {
    // Maps that still share their data are equal, so the drafts are compared only after a writer
    // has detached the map; storing an equal draft then still counts as no change.
    return !after.storyboardDrafts.isSharedWith(before.storyboardDrafts) &&
           after.storyboardDrafts != before.storyboardDrafts;
}

} // namespace

void saveStoryboardDraft(WorkbenchController& controller, const QString& storyboardId,
                         const StoryboardShotDraft& draft) {
    const WorkbenchState current = controller.state();
    const WorkbenchState next = putStoryboardDraft(current, storyboardId, draft);
    if (draftsReplaced(current, next))
        controller.publish(next);
}

StoryboardShotDraft ensureStoryboardDraft(WorkbenchController& controller, const WorkbenchV2Storyboard& storyboard) {
    const WorkbenchState current = controller.state();
    const WorkbenchState next = buildInitialStoryboardDraft(current, storyboard);
    if (draftsReplaced(current, next))
        controller.publish(next);
    return next.storyboardDrafts.value(requireShotId(storyboard.id));
}

} // namespace mz
