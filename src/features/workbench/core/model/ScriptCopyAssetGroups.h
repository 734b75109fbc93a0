#pragma once

// Grouping a copy detail's assets by kind.
#include "features/workbench/core/model/AssetStepRecords.h"
#include "features/workbench/core/model/ScriptStepRecords.h"

#include <optional>

namespace mz {

// The grouping the workbench state takes: the scene count is the copy's "sceneCount", the others the list lengths.
ScriptCopyAssetGroups groupScriptCopyAssets(const WorkbenchV2ScriptCopyDetail& detail);
// The same, each asset that reads as one of `held` taken from it (with the copy's script version), so that a copy
// read again after a write shares what did not change with the state before.
ScriptCopyAssetGroups groupScriptCopyAssets(const WorkbenchV2ScriptCopyDetail& detail,
                                            const ScriptCopyAssetGroups& held);
// The grouping of the asset listings: every count is its list's length.
ScriptCopyAssetGroups groupCopyDetailAssets(const WorkbenchV2ScriptCopyDetail& detail);

} // namespace mz
