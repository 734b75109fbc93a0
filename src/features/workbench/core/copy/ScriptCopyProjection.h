#pragma once

// Writing a loaded script copy into the workbench state.
#include "features/workbench/core/model/ScriptCopyAssetGroups.h"
#include "features/workbench/core/model/ScriptCopyWorkspace.h"
#include "features/workbench/core/model/WorkbenchState.h"
#include "features/workbench/core/project/WorkbenchInput.h"

namespace mz {

// The copy becomes the current one: title, copy id, version, flags, script data, and its entry of the copy list.
WorkbenchState applyScriptCopyToProjection(const WorkbenchState& state, const WorkbenchV2ScriptCopyDetail& detail);
// The copy's assets per kind with their counts; the assets step is completed when any of them is not empty.
WorkbenchState applyAssetGroupsToProjection(const WorkbenchState& state, const ScriptCopyAssetGroups& groups);
// The copy's assets of a re-read, what did not change taken from the state (its current copy's assets).
ScriptCopyAssetGroups groupScriptCopyAssetsOver(const WorkbenchState& state, const WorkbenchV2ScriptCopyDetail& detail);
// One pending storyboard per shot, in episode and shot order.
QList<WorkbenchV2Storyboard> storyboardsFromScriptCopy(const WorkbenchV2ScriptCopyDetail& detail);
// The same from the copy's episodes as the state took them in, each storyboard that reads as one of `held` (a copy
// read again after a write) taken from it.
QList<WorkbenchV2Storyboard> storyboardsFromEpisodes(const QList<WorkbenchV2ScriptEpisode>& episodes,
                                                     const QList<WorkbenchV2Storyboard>& held);
// The input, only when it belongs to the state's project and current copy.
WorkbenchState applyWorkbenchInputToState(const WorkbenchState& state, const WorkbenchInput& input);
// The workspace's list, with the state's entries it lacks appended when the two lists name other copies; only the
// switched-to copy is current.
QList<WorkbenchV2ScriptCopySummary> mergeScriptCopySummaries(const QList<WorkbenchV2ScriptCopySummary>& stateList,
                                                             const QList<WorkbenchV2ScriptCopySummary>& loaded,
                                                             qint64 currentCopyId);
// A loaded copy opened as the current one: its detail, its input, the merged copy list, its assets and one pending
// storyboard per shot.
WorkbenchState applyScriptCopyWorkspace(const WorkbenchState& state, const ScriptCopyWorkspace& workspace,
                                        qint64 scriptCopyId);

} // namespace mz
