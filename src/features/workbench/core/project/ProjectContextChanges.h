#pragma once

#include "core/result/JsonFwd.h"
#include "features/workbench/core/model/ProjectRecords.h"

namespace mz {

// The settings of `draft` that differ from `base`, keyed by their wire names in the order the service takes them
// ("textModelId", "imageModelId", "videoModelId", "styleId", "videoRatio", "videoResolution", "videoDuration");
// a removed style is null. An empty object when nothing changed.
Json changedContextFields(const WorkbenchProjectContext& draft, const WorkbenchProjectContext& base);

} // namespace mz
