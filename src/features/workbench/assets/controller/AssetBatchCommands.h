#pragma once

// The pieces of the whole-copy generations (every asset of a kind, or the assets from the script): the batch
// quote's scope and the end of a blocking asset task.
#include "features/workbench/core/model/WorkbenchState.h"

#include "core/result/JsonFwd.h"

#include <optional>

namespace mz {

// {"type": "asset_image_batch", "scriptCopyId" (only above 0), "kind": "scene" | "person" | "prop",
// "scriptVersion" (only above 0)}, in that order.
Json batchAssetPricingScope(WorkbenchAssetKind kind, std::optional<qint64> scriptCopyId,
                            std::optional<qint64> scriptVersion);

// The state with the blocking asset task ended, or none when nothing changes: only for a state of `projectId`
// whose busy marker is assets, whose blocking task is `task`, or whose regeneration flag differs from a given
// `blockingActive`. The task is cleared when it is `task`, the flag takes the given value, busy assets becomes none.
std::optional<WorkbenchState> finishBlockingAssetTask(WorkbenchBlockingTask task, std::optional<qint64> projectId,
                                                      const WorkbenchState& state,
                                                      std::optional<bool> blockingActive = std::nullopt);

} // namespace mz
