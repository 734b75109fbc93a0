#pragma once

#include "features/workbench/core/commit/WorkbenchCommitter.h"
#include "features/workbench/core/model/AssetStepRecords.h"
#include "features/workbench/core/model/WorkbenchState.h"

#include <QList>
#include <QString>

#include <optional>
#include <variant>

namespace mz {

// What the script copy reader gives for one copy: its asset groups, placeholder storyboards made from its shots,
// the copy list that came with it, and the script step's writers of the copy detail and of the copy switch values.
struct WorkbenchScriptCopyRead {
    // The copy read (0: not known).
    qint64 scriptCopyId = 0;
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
