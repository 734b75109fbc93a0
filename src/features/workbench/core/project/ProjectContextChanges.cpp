/*
 * Compares two settings field by field and collects the draft's value for each difference; a key
 * left out means that the field is unchanged.
 */
#include "ProjectContextChanges.h"

#include <nlohmann/json.hpp>

namespace mz {

Json changedContextFields(const WorkbenchProjectContext& draft, const WorkbenchProjectContext& base) {
    Json changed = Json::object();
    if (draft.textModelId != base.textModelId)
        changed["textModelId"] = draft.textModelId;
    if (draft.imageModelId != base.imageModelId)
        changed["imageModelId"] = draft.imageModelId;
    if (draft.videoModelId != base.videoModelId)
        changed["videoModelId"] = draft.videoModelId;
    // Removal needs an explicit null: base style 7 and no style in the draft give {"styleId":
    // null}, whereas omitting the key would read as unchanged.
    if (draft.styleId != base.styleId)
        changed["styleId"] = draft.styleId ? Json(*draft.styleId) : Json(nullptr);
    if (draft.videoRatio != base.videoRatio)
        changed["videoRatio"] = draft.videoRatio.toStdString();
    if (draft.videoResolution != base.videoResolution)
        changed["videoResolution"] = draft.videoResolution.toStdString();
    if (draft.videoDuration != base.videoDuration)
        changed["videoDuration"] = draft.videoDuration;
    return changed;
}

} // namespace mz
