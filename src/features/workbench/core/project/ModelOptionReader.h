#pragma once

#include "core/result/JsonFwd.h"
#include "features/workbench/core/project/ModelOptions.h"

namespace mz {

// Reads the catalogue strictly from the data of its envelope; any defect throws InvalidResponseFailure naming the
// record and the field.
WorkbenchModelOptions readWorkbenchModelOptions(const Json& data);

} // namespace mz
