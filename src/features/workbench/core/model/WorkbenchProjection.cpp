/*
 * Copies a published projection with its state or preview replaced, and prints one for logs or
 * messages.
 */
#include "WorkbenchProjection.h"

#include "RecordText.h"

namespace mz {

// The copy keeps the revision and session generation of this one; only the pointer tells them
// apart. The arguments are taken by value so that they can be moved in.
std::shared_ptr<const WorkbenchProjection>
WorkbenchProjection::copyWith(std::optional<WorkbenchState> newState,
                              std::optional<WorkbenchPreviewState> newPreviewState) const {
    auto copy = std::make_shared<WorkbenchProjection>(*this);
    if (newState)
        copy->state = std::move(*newState);
    if (newPreviewState)
        copy->previewState = std::move(*newPreviewState);
    return copy;
}

QString WorkbenchProjection::toString() const {
    using namespace recordtext;
    return record("WorkbenchProjection",
                  {field("projectId", value(projectId)), field("sessionGeneration", value(sessionGeneration)),
                   field("revision", value(revision)), field("projectVersion", value(projectVersion)),
                   field("state", state.toString()), field("previewState", previewState.toString())});
}

} // namespace mz
