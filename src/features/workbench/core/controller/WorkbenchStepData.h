#pragma once

#include "features/workbench/core/commit/WorkbenchCommitter.h"
#include "features/workbench/core/model/WorkbenchState.h"

#include <QList>
#include <QString>

#include <optional>
#include <variant>

namespace mz {

// A copy's assets split by kind, with the counts the copy carries (the list's length where it carries none).
struct ScriptCopyAssetGroups {
    QList<WorkbenchV2Asset> scenes;
    QList<WorkbenchV2Asset> characters;
    QList<WorkbenchV2Asset> props;
    std::optional<int> explicitSceneCount;
    std::optional<int> explicitCharacterCount;
    std::optional<int> explicitPropCount;

    int sceneCount() const { return explicitSceneCount.value_or(int(scenes.size())); }
    int characterCount() const { return explicitCharacterCount.value_or(int(characters.size())); }
    int propCount() const { return explicitPropCount.value_or(int(props.size())); }
    // Nothing listed and every count 0: the copy's assets were never generated.
    bool isEmpty() const;

    bool operator==(const ScriptCopyAssetGroups&) const = default;
};

// What the script copy reader gives for one copy: its asset groups, placeholder storyboards made from its shots,
// the copy list that came with it, and the script step's writers of the copy detail and of the copy switch values.
struct WorkbenchScriptCopyRead {
    ScriptCopyAssetGroups assetGroups;
    QList<WorkbenchV2Storyboard> placeholderStoryboards;
    QList<WorkbenchV2ScriptCopySummary> scriptCopies;
    // Empty: the state is left as it is.
    WorkbenchMutation applyCopyDetail;
    WorkbenchMutation applyCopySwitch;
};

struct WorkbenchScriptStepData {
    QString scriptText;
};

struct WorkbenchAssetsStepData {
    WorkbenchScriptCopyRead copy;
};

// A copy's storyboards with the assets that came with them.
struct WorkbenchStoryboardLoad {
    QList<WorkbenchV2Storyboard> storyboards;
    QList<WorkbenchV2Asset> arrivingAssets;
};

struct WorkbenchStoryboardStepData {
    WorkbenchStoryboardLoad load;
};

struct WorkbenchPreviewStepData {
    WorkbenchPreviewState previewState;
    // Present when the storyboards were loaded again with the preview.
    std::optional<QList<WorkbenchV2Storyboard>> reloadedStoryboards;
};

// The data of one step, as the step resource loader produces it.
using WorkbenchStepData = std::variant<WorkbenchScriptStepData, WorkbenchAssetsStepData, WorkbenchStoryboardStepData,
                                       WorkbenchPreviewStepData>;

WorkbenchStep stepOf(const WorkbenchStepData& data);
// The loaded data written into a state (inside the commit that makes its step current).
WorkbenchState applyStepData(const WorkbenchState& state, const WorkbenchStepData& data);

} // namespace mz
