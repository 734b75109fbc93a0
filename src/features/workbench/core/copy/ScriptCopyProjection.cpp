#include "ScriptCopyProjection.h"

#include <QSet>

#include <cmath>

namespace mz {

WorkbenchState applyScriptCopyToProjection(const WorkbenchState& state, const WorkbenchV2ScriptCopyDetail& detail) {
    const WorkbenchV2ScriptCopy& copy = detail.scriptCopy;
    const bool isCurrent = state.currentScriptCopyId == copy.scriptCopyId;
    const bool storyboardGenerated = copy.storyboardGenerated || (isCurrent && state.storyboardGenerated);
    const bool locked = copy.locked || storyboardGenerated || (isCurrent && state.scriptLocked);
    QList<WorkbenchV2ScriptCopySummary> copies = state.scriptCopies;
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
    if (detail.scriptData.narratorVoiceDescription)
        changes.narratorVoiceDescription = detail.scriptData.narratorVoiceDescription;
    else
        changes.clearNarratorVoiceDescription = true;
    changes.episodes = detail.scriptData.episodes;
    changes.scriptCopies = copies;
    return state.copyWith(changes);
}

WorkbenchState applyAssetGroupsToProjection(const WorkbenchState& state, const ScriptCopyAssetGroups& groups) {
    return state.withCurrentCopyAssets(groups.scenes, groups.characters, groups.props,
                                       static_cast<int>(groups.sceneCount()), static_cast<int>(groups.characterCount()),
                                       static_cast<int>(groups.propCount()));
}

QList<WorkbenchV2Storyboard> storyboardsFromScriptCopy(const WorkbenchV2ScriptCopyDetail& detail) {
    QList<WorkbenchV2Storyboard> storyboards;
    for (const WorkbenchV2ScriptEpisode& episode : detail.scriptData.episodes) {
        for (const WorkbenchV2ScriptShot& shot : episode.shots) {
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
            if (shot.sceneId)
                storyboard.linkedAssetKeys.append(QString::number(*shot.sceneId));
            for (qint64 id : shot.peopleIds)
                storyboard.linkedAssetKeys.append(QString::number(id));
            for (qint64 id : shot.propIds)
                storyboard.linkedAssetKeys.append(QString::number(id));
            storyboards.append(storyboard);
        }
    }
    return storyboards;
}

WorkbenchState applyWorkbenchInputToState(const WorkbenchState& state, const WorkbenchInput& input) {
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
    QList<WorkbenchV2ScriptCopySummary> merged = loaded;
    if (stateIds != loadedIds)
        for (const auto& entry : stateList)
            if (!loadedIds.contains(entry.scriptCopyId))
                merged.append(entry);
    for (auto& entry : merged)
        entry.current = entry.scriptCopyId == currentCopyId;
    return merged;
}

WorkbenchState applyScriptCopyWorkspace(const WorkbenchState& state, const ScriptCopyWorkspace& workspace,
                                        qint64 scriptCopyId) {
    const WorkbenchV2ScriptCopyDetail& detail = workspace.detail;
    WorkbenchState next = applyScriptCopyToProjection(state, detail);
    next = applyWorkbenchInputToState(next, workspace.input);
    WorkbenchStateChanges list;
    list.scriptCopies = mergeScriptCopySummaries(next.scriptCopies, workspace.copies, scriptCopyId);
    next = next.copyWith(list);
    next = applyAssetGroupsToProjection(next, groupScriptCopyAssets(detail));
    return next.withCurrentCopyStoryboards(storyboardsFromScriptCopy(detail));
}

} // namespace mz
