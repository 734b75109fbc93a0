/*
 * Gives the script step's records their one-line text forms, built with the recordtext helpers.
 * Larger records nest: a copy detail contains the text of its copy and of its data, while lists
 * appear only as their lengths, so printing a detail does not walk through its episodes or assets.
 * Fields are listed by hand, so a new member does not show until it is added here.
 */
#include "ScriptStepRecords.h"

#include "RecordText.h"

namespace mz {

using namespace recordtext;

// Tests for pending only and prints any other value as running, so a further status would need its
// own case.
QString toString(ScriptGenerationTaskStatus status) {
    return status == ScriptGenerationTaskStatus::pending ? QStringLiteral("ScriptGenerationTaskStatus.pending")
                                                         : QStringLiteral("ScriptGenerationTaskStatus.running");
}

QString WorkbenchV2ScriptCopySummary::toString() const {
    return record("WorkbenchV2ScriptCopySummary",
                  {field("scriptCopyId", value(scriptCopyId)), field("scriptCopyName", scriptCopyName),
                   field("copyNo", value(copyNo)), field("scriptVersion", value(scriptVersion)),
                   field("locked", value(locked)), field("storyboardGenerated", value(storyboardGenerated)),
                   field("current", value(current)), field("createdAt", value(createdAt))});
}

// Texts such as visual and dialogue go in whole and unescaped, so a comma or parenthesis in a
// dialogue looks like the record's own punctuation.
QString WorkbenchV2ScriptShot::toString() const {
    return record("WorkbenchV2ScriptShot",
                  {field("shotId", value(shotId)), field("shotNo", value(shotNo)), field("sceneId", value(sceneId)),
                   field("composition", composition), field("camera", camera), field("cameraId", value(cameraId)),
                   field("visual", visual), field("voiceLanguage", voiceLanguage), field("voiceRole", voiceRole),
                   field("voicePersonId", value(voicePersonId)), field("dialogue", dialogue),
                   field("soundEffect", soundEffect), field("durationSeconds", value(durationSeconds)),
                   field("contentVersion", value(contentVersion)), field("locked", value(locked))});
}

// An episode with 12 shots ends in "shots: 12". Episodes that differ only inside their shots print
// alike, so this text cannot stand in for a comparison.
QString WorkbenchV2ScriptEpisode::toString() const {
    return record("WorkbenchV2ScriptEpisode",
                  {field("episodeId", value(episodeId)), field("episodeNo", value(episodeNo)), field("title", title),
                   field("summary", summary), field("shots", value(static_cast<int>(shots.size())))});
}

// The kind printed is the record's own text. The WorkbenchAssetKind used for grouping comes from
// the list the asset is in, not from this field.
QString WorkbenchV2ScriptAsset::toString() const {
    return record("WorkbenchV2ScriptAsset",
                  {field("kind", kind), field("assetId", value(assetId)), field("name", name),
                   field("description", description), field("sourceType", sourceType),
                   field("mainImageId", value(mainImageId)), field("mainImageUrl", mainImageUrl),
                   field("thumbnailUrl", thumbnailUrl),
                   field("selectedVideoReferenceImageId", value(selectedVideoReferenceImageId)),
                   field("generationStatus", generationStatus), field("assetVersion", value(assetVersion)),
                   field("voiceId", value(voiceId))});
}

QString WorkbenchV2ScriptCopy::toString() const {
    return record("WorkbenchV2ScriptCopy",
                  {field("scriptCopyId", value(scriptCopyId)), field("scriptCopyName", scriptCopyName),
                   field("scriptVersion", value(scriptVersion)), field("locked", value(locked)),
                   field("storyboardGenerated", value(storyboardGenerated)), field("current", value(current))});
}

// sceneCount and the length of scenes are separate values and both are printed, so "sceneCount: 5"
// beside "scenes: 3" shows that the two disagree.
QString WorkbenchV2ScriptData::toString() const {
    return record("WorkbenchV2ScriptData",
                  {field("brief", brief), field("outline", outline), field("sceneCount", value(sceneCount)),
                   field("narratorVoiceDescription", value(narratorVoiceDescription)),
                   field("people", value(static_cast<int>(people.size()))),
                   field("scenes", value(static_cast<int>(scenes.size()))),
                   field("props", value(static_cast<int>(props.size()))),
                   field("episodes", value(static_cast<int>(episodes.size())))});
}

// The copy and the data print through their own toString, so a field added to either of those
// shows up here as well.
QString WorkbenchV2ScriptCopyDetail::toString() const {
    return record("WorkbenchV2ScriptCopyDetail",
                  {field("projectId", value(projectId)), field("title", title),
                   field("projectVersion", value(projectVersion)), field("scriptCopy", scriptCopy.toString()),
                   field("scriptData", scriptData.toString())});
}

// The status is printed as the text the record holds. It does not pass through
// toString(ScriptGenerationTaskStatus), so no enum name is put before it.
QString WorkbenchScriptConversation::toString() const {
    return record("WorkbenchScriptConversation",
                  {field("taskId", value(taskId)), field("sourceCopyId", value(sourceCopyId)),
                   field("pendingCopyId", value(pendingCopyId)), field("resultCopyId", value(resultCopyId)),
                   field("status", status)});
}

} // namespace mz
