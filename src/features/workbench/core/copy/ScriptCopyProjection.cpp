/*
 * Folds a loaded script copy into WorkbenchState through functions that take a state and give back
 * a new one. applyScriptCopyWorkspace runs the whole sequence: detail, input, copy list, asset
 * groups, then storyboards. Storyboards are derived from the shots of the episodes, and those
 * already held are compared with what their shots would give, so that equal records can be shared.
 * For this, storyboardOfShot and readsAsShot must agree on every field and on the order of the
 * linked keys.
 */
#include "ScriptCopyProjection.h"

#include "features/workbench/core/model/RecordSharing.h"

#include <QSet>

#include <cmath>

namespace mz {

WorkbenchState applyScriptCopyToProjection(const WorkbenchState& state, const WorkbenchV2ScriptCopyDetail& detail) {
    const WorkbenchV2ScriptCopy& copy = detail.scriptCopy;
    const bool isCurrent = state.currentScriptCopyId == copy.scriptCopyId;
    // For the copy already current, a flag that is true in the state stays true even if the reply
    // says false. With copy 7 current and generated in the state, a reply for 7 with both flags
    // false still gives generated and locked; the same reply for copy 8 gives false for both.
    const bool storyboardGenerated = copy.storyboardGenerated || (isCurrent && state.storyboardGenerated);
    const bool locked = copy.locked || storyboardGenerated || (isCurrent && state.scriptLocked);
    QList<WorkbenchV2ScriptCopySummary> copies = state.scriptCopies;
    // A copy missing from the list is not added here, and the other entries keep their current
    // flag; mergeScriptCopySummaries later sets that flag across the whole list.
    for (WorkbenchV2ScriptCopySummary& entry : copies) {
        if (entry.scriptCopyId != copy.scriptCopyId)
            continue;
        entry.scriptCopyName = copy.scriptCopyName;
        entry.scriptVersion = copy.scriptVersion;
        entry.storyboardGenerated = storyboardGenerated;
        entry.locked = locked;
        entry.current = copy.current;
    }
    WorkbenchStateChanges changes;
    changes.projectTitle = detail.title;
    changes.currentScriptCopyId = copy.scriptCopyId;
    changes.scriptVersion = copy.scriptVersion;
    changes.storyboardGenerated = storyboardGenerated;
    changes.scriptLocked = locked;
    changes.brief = detail.scriptData.brief;
    changes.outline = detail.scriptData.outline;
    // Absence is passed as an explicit clear, so that the description of a copy shown before is
    // not taken for this one's.
    if (detail.scriptData.narratorVoiceDescription)
        changes.narratorVoiceDescription = detail.scriptData.narratorVoiceDescription;
    else
        changes.clearNarratorVoiceDescription = true;
    changes.episodes = shareUnchangedEpisodes(detail.scriptData.episodes, state.episodes);
    changes.scriptCopies = copies;
    return state.copyWith(changes);
}

ScriptCopyAssetGroups groupScriptCopyAssetsOver(const WorkbenchState& state, const WorkbenchV2ScriptCopyDetail& detail) {
    ScriptCopyAssetGroups held;
    held.scenes = state.scenes;
    held.characters = state.characters;
    held.props = state.props;
    return groupScriptCopyAssets(detail, held);
}

WorkbenchState applyAssetGroupsToProjection(const WorkbenchState& state, const ScriptCopyAssetGroups& groups) {
    return state.withCurrentCopyAssets(groups.scenes, groups.characters, groups.props,
                                       static_cast<int>(groups.sceneCount()), static_cast<int>(groups.characterCount()),
                                       static_cast<int>(groups.propCount()));
}

namespace {

WorkbenchV2Storyboard storyboardOfShot(const WorkbenchV2ScriptEpisode& episode, const WorkbenchV2ScriptShot& shot) {
    WorkbenchV2Storyboard storyboard;
    storyboard.id = QString::number(shot.shotId);
    // The episode's number, not its id: placeholders are grouped the way the episode list counts.
    storyboard.episodeId = episode.episodeNo;
    storyboard.shotNo = shot.shotNo;
    storyboard.title = QStringLiteral("镜头") + QString::number(shot.shotNo);
    storyboard.visualDescription = shot.visual;
    storyboard.status = StoryboardStatus::pending;
    storyboard.camera = shot.camera;
    storyboard.dialogue = shot.dialogue;
    storyboard.voiceName = shot.voiceRole;
    // Seconds may carry a fraction; a part of a millisecond is rounded to the nearest one.
    storyboard.durationMs = std::llround(shot.durationSeconds * 1000.0);
    storyboard.contentVersion = shot.contentVersion.value_or(0);
    // The order scene, people, props is part of the result: scene 5, people 8 and 9 and prop 3
    // give the keys 5, 8, 9, 3, and readsAsShot walks them in that order.
    if (shot.sceneId)
        storyboard.linkedAssetKeys.append(QString::number(*shot.sceneId));
    for (qint64 id : shot.peopleIds)
        storyboard.linkedAssetKeys.append(QString::number(id));
    for (qint64 id : shot.propIds)
        storyboard.linkedAssetKeys.append(QString::number(id));
    return storyboard;
}

// Whether `held` is what storyboardOfShot makes of the shot, compared field by field with nothing allocated.
bool readsAsShot(const WorkbenchV2Storyboard& held, const WorkbenchV2ScriptEpisode& episode,
                 const WorkbenchV2ScriptShot& shot) {
    // Every field of the storyboard is read here (bindEveryStoryboardField names them): a new one needs its line in
    // storyboardOfShot and here.
    static_assert(sizeof(WorkbenchV2Storyboard) == 456, "a new storyboard field is read by storyboardOfShot and here");
    const QStringView prefix = u"镜头";
    if (!isDecimalText(held.id, shot.shotId) || held.episodeId != episode.episodeNo || held.shotNo != shot.shotNo ||
        !held.title.startsWith(prefix) || !isDecimalText(QStringView(held.title).mid(prefix.size()), shot.shotNo) ||
        held.visualDescription != shot.visual || held.status != StoryboardStatus::pending ||
        held.camera != shot.camera || held.dialogue != shot.dialogue || held.voiceName != shot.voiceRole ||
        held.durationMs != std::llround(shot.durationSeconds * 1000.0) ||
        held.contentVersion != shot.contentVersion.value_or(0))
        return false;
    // storyboardOfShot leaves these fields at their defaults. A held storyboard that has gained,
    // say, a video URL or a prompt therefore differs from its shot even when the script text is
    // unchanged.
    if (!held.finalPrompt.isEmpty() || !held.promptDocument.isEmpty() || !held.coverUrl.isEmpty() ||
        !held.thumbnailUrl.isEmpty() || held.rawDialogue || !held.emotion.isEmpty() || !held.videoUrl.isEmpty() ||
        held.videoModelId != 0 || held.storyboardVideoConfigVersion != 0 || held.promptVersion != 0 ||
        !held.resolvedReferenceImagesHash.isEmpty() || !held.historyCoverUrls.isEmpty())
        return false;
    const QStringList& keys = held.linkedAssetKeys;
    // The counts are compared first because at() needs a valid index: with a scene, two people and
    // one prop, count is 4 and the index runs from 0 to 3.
    const qsizetype count = (shot.sceneId ? 1 : 0) + shot.peopleIds.size() + shot.propIds.size();
    if (keys.size() != count)
        return false;
    qsizetype at = 0;
    if (shot.sceneId && !isDecimalText(keys.at(at++), *shot.sceneId))
        return false;
    for (qint64 id : shot.peopleIds)
        if (!isDecimalText(keys.at(at++), id))
            return false;
    for (qint64 id : shot.propIds)
        if (!isDecimalText(keys.at(at++), id))
            return false;
    return true;
}

// Borrowed pointers into an episode list, valid only while that list lives unchanged;
// storyboardsFromEpisodes uses them within one call.
struct ShotOfEpisode {
    const WorkbenchV2ScriptEpisode* episode;
    const WorkbenchV2ScriptShot* shot;
};

} // namespace

QList<WorkbenchV2Storyboard> storyboardsFromScriptCopy(const WorkbenchV2ScriptCopyDetail& detail) {
    QList<WorkbenchV2Storyboard> storyboards;
    for (const WorkbenchV2ScriptEpisode& episode : detail.scriptData.episodes)
        for (const WorkbenchV2ScriptShot& shot : episode.shots)
            storyboards.append(storyboardOfShot(episode, shot));
    return storyboards;
}

QList<WorkbenchV2Storyboard> storyboardsFromEpisodes(const QList<WorkbenchV2ScriptEpisode>& episodes,
                                                     const QList<WorkbenchV2Storyboard>& held) {
    QList<ShotOfEpisode> shots;
    for (const WorkbenchV2ScriptEpisode& episode : episodes)
        for (const WorkbenchV2ScriptShot& shot : episode.shots)
            shots.append({&episode, &shot});
    return recordsSharing(
        shots, held,
        [](const WorkbenchV2Storyboard& before, const ShotOfEpisode& of) {
            return isDecimalText(before.id, of.shot->shotId);
        },
        [](const WorkbenchV2Storyboard& storyboard) { return storyboard.id.toLongLong(); },
        [](const ShotOfEpisode& of) { return of.shot->shotId; },
        [](const WorkbenchV2Storyboard& before, const ShotOfEpisode& of) {
            // The answer is either same or differs, so the update callback below has nothing to
            // do, and a changed shot relies on the last callback, which builds the storyboard
            // anew.
            return readsAsShot(before, *of.episode, *of.shot) ? HeldRecord::same : HeldRecord::differs;
        },
        [](WorkbenchV2Storyboard&, const ShotOfEpisode&) {},
        [](const ShotOfEpisode& of) { return storyboardOfShot(*of.episode, *of.shot); });
}

WorkbenchState applyWorkbenchInputToState(const WorkbenchState& state, const WorkbenchInput& input) {
    // An input for another project or copy leaves the state as it is, so a late reply cannot
    // overwrite the input of the current copy.
    if (state.projectId != input.projectId || state.currentScriptCopyId != input.scriptCopyId)
        return state;
    WorkbenchStateChanges changes;
    changes.ideaText = input.ideaText;
    changes.referencedAssets = input.referencedAssets;
    changes.inputVersion = input.inputVersion;
    if (input.file)
        changes.inputFile = input.file;
    else
        changes.clearInputFile = true;
    changes.canUploadNewFile = input.canUploadNewFile;
    // Unlike the file, a missing context is not a clear: context and version both stay as they
    // were, and a given one replaces the two together.
    if (input.context) {
        changes.projectContext = input.context->context;
        changes.contextVersion = input.context->contextVersion;
    }
    return state.copyWith(changes);
}

QList<WorkbenchV2ScriptCopySummary> mergeScriptCopySummaries(const QList<WorkbenchV2ScriptCopySummary>& stateList,
                                                             const QList<WorkbenchV2ScriptCopySummary>& loaded,
                                                             qint64 currentCopyId) {
    QSet<qint64> loadedIds;
    for (const auto& entry : loaded)
        loadedIds.insert(entry.scriptCopyId);
    QSet<qint64> stateIds;
    for (const auto& entry : stateList)
        stateIds.insert(entry.scriptCopyId);
    // Loaded entries win and set the order; entries known only to the state follow. State ids 1, 2
    // and loaded ids 2, 3 with current id 3 give 2, 3, 1, and 3 alone is marked current.
    QList<WorkbenchV2ScriptCopySummary> merged = loaded;
    if (stateIds != loadedIds)
        for (const auto& entry : stateList)
            if (!loadedIds.contains(entry.scriptCopyId))
                merged.append(entry);
    // Incoming flags are overwritten; if currentCopyId matches no entry, none is current.
    for (auto& entry : merged)
        entry.current = entry.scriptCopyId == currentCopyId;
    return merged;
}

// Expects scriptCopyId to be the id of the copy in workspace.detail: the current flag in the list
// follows the parameter, while currentScriptCopyId follows the detail.
WorkbenchState applyScriptCopyWorkspace(const WorkbenchState& state, const ScriptCopyWorkspace& workspace,
                                        qint64 scriptCopyId) {
    const WorkbenchV2ScriptCopyDetail& detail = workspace.detail;
    WorkbenchState next = applyScriptCopyToProjection(state, detail);
    // Must come after the detail step, which sets currentScriptCopyId. When switching from copy 7
    // to copy 8, the input of 8 would fail the id check against the old state and be ignored.
    next = applyWorkbenchInputToState(next, workspace.input);
    WorkbenchStateChanges list;
    list.scriptCopies = mergeScriptCopySummaries(next.scriptCopies, workspace.copies, scriptCopyId);
    next = next.copyWith(list);
    next = applyAssetGroupsToProjection(next, groupScriptCopyAssetsOver(state, detail));
    // The shots come from next, which has the new episodes, while the storyboards to compare with
    // come from state as it was before the steps above.
    return next.withCurrentCopyStoryboards(storyboardsFromEpisodes(next.episodes, state.storyboards));
}

} // namespace mz
