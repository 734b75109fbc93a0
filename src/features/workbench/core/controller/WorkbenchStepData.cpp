#include "WorkbenchStepData.h"

namespace mz {

WorkbenchStep stepOf(const WorkbenchStepData& data) {
    switch (data.index()) {
    case 0:
        return WorkbenchStep::script;
    case 1:
        return WorkbenchStep::assets;
    case 2:
        return WorkbenchStep::storyboard;
    default:
        return WorkbenchStep::preview;
    }
}

namespace {

WorkbenchState applyAssets(const WorkbenchState& state, const WorkbenchScriptCopyRead& copy) {
    const ScriptCopyAssetGroups& groups = copy.assetGroups;
    WorkbenchState next = state.withCurrentCopyAssets(
        groups.scenes, groups.characters, groups.props, static_cast<int>(groups.sceneCount()),
        static_cast<int>(groups.characterCount()), static_cast<int>(groups.propCount()));
    // Placeholders are not a load of the copy's storyboards: they neither lock the script nor mark it generated. Nor
    // do they replace the generated storyboards of the copy shown: those keep their last loaded state (a finished
    // video stays finished) until a storyboard load replaces them.
    const bool keepLoaded = copy.scriptCopyId > 0 && state.currentScriptCopyId == copy.scriptCopyId &&
                            state.storyboardGenerated && !state.storyboards.isEmpty();
    if (!keepLoaded)
        next = next.withCurrentCopyStoryboards(copy.placeholderStoryboards);
    if (!copy.scriptCopies.isEmpty())
        next = next.copyWith({.scriptCopies = copy.scriptCopies});
    if (copy.applyCopyDetail)
        next = copy.applyCopyDetail(next);
    if (copy.applyCopySwitch)
        next = copy.applyCopySwitch(next);
    return next;
}

} // namespace

WorkbenchState applyStepData(const WorkbenchState& state, const WorkbenchStepData& data) {
    if (const auto* script = std::get_if<WorkbenchScriptStepData>(&data))
        return state.withScriptText(script->scriptText);
    if (const auto* assets = std::get_if<WorkbenchAssetsStepData>(&data))
        return applyAssets(state, assets->copy);
    if (const auto* storyboard = std::get_if<WorkbenchStoryboardStepData>(&data))
        return state.withLoadedStoryboards(storyboard->load.storyboards)
            .mergeArrivingAssets(storyboard->load.arrivingAssets);
    const auto& preview = std::get<WorkbenchPreviewStepData>(data);
    const WorkbenchState withStoryboards = preview.reloadedStoryboards
                                               ? state.withLoadedStoryboards(*preview.reloadedStoryboards)
                                               : state.withCurrentCopyStoryboards(preview.previewState.storyboards);
    // A load that brought no episodes keeps the options the state had.
    if (preview.previewState.episodeOptions.isEmpty())
        return withStoryboards;
    return withStoryboards.copyWith({.previewEpisodes = preview.previewState.episodeOptions});
}

} // namespace mz
