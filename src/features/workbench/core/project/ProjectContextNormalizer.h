#pragma once

#include "features/workbench/core/model/ProjectRecords.h"
#include "features/workbench/core/project/ModelOptions.h"

#include <optional>

namespace mz {

// Settings the catalogue supports, from the current ones (or none): each model the wanted one when offered, else
// the default, else the first; the video settings those of the current or default model when its video model
// offers them, else the video model's first ratio, first quality and default duration. A video model without a
// ratio or a quality is passed over (the reader makes sure one has both).
WorkbenchProjectContext normalizeProjectContext(const WorkbenchModelOptions& options,
                                                const std::optional<WorkbenchProjectContext>& current);

} // namespace mz
