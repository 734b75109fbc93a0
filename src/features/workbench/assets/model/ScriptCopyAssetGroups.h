#pragma once

// The assets of one script copy split by kind, built from a copy detail.
#include "features/workbench/core/model/AssetStepRecords.h"
#include "features/workbench/core/model/ScriptStepRecords.h"

#include <optional>

namespace mz {

struct ScriptCopyAssetGroups {
    QList<WorkbenchV2Asset> scenes;
    QList<WorkbenchV2Asset> characters;
    QList<WorkbenchV2Asset> props;
    std::optional<qint64> explicitSceneCount;
    std::optional<qint64> explicitCharacterCount;
    std::optional<qint64> explicitPropCount;

    // The explicit count when there is one, else the list's length.
    qint64 sceneCount() const { return explicitSceneCount.value_or(scenes.size()); }
    qint64 characterCount() const { return explicitCharacterCount.value_or(characters.size()); }
    qint64 propCount() const { return explicitPropCount.value_or(props.size()); }

    bool operator==(const ScriptCopyAssetGroups&) const = default;
};

// The grouping the workbench state takes: the scene count is the copy's "sceneCount", the others the list lengths.
ScriptCopyAssetGroups groupScriptCopyAssets(const WorkbenchV2ScriptCopyDetail& detail);
// The grouping of the asset listings: every count is its list's length.
ScriptCopyAssetGroups groupCopyDetailAssets(const WorkbenchV2ScriptCopyDetail& detail);

} // namespace mz
