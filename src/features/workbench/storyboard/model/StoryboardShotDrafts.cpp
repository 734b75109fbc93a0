/*
 * Creates, finds and stores shot drafts in the workbench state. A first draft is filled from the
 * storyboard and the state's linked assets, gets a composed prompt, and goes through the same
 * store step as later drafts. States passed in are not modified: a change yields a new state, and
 * no change yields an equal one. Ids are trimmed before use as keys, so storing and finding agree.
 */
#include "features/workbench/storyboard/model/StoryboardShotDrafts.h"

#include "core/result/Exceptions.h"

#include <QSet>

#include <algorithm>

namespace mz {

namespace {

// Halves away from zero; the value is positive.
qint64 draftRoundedSeconds(qint64 durationMs) {
    // 1499 gives 1 and 1500 gives 2; below 500 the result is 0, so a caller that needs at least
    // one second must raise it.
    return durationMs / 1000 + (durationMs % 1000 >= 500 ? 1 : 0);
}

// The result follows the order of the asset list, as the set has no order of its own.
QStringList keptIds(const QList<WorkbenchV2Asset>& assets, const QSet<QString>& linked) {
    QStringList ids;
    for (const WorkbenchV2Asset& asset : assets)
        if (linked.contains(asset.id))
            ids.append(asset.id);
    return ids;
}

} // namespace

StoryboardPromptDocument composeShotPrompt(const WorkbenchV2Storyboard& storyboard) {
    if (!storyboard.promptDocument.isEmpty())
        return storyboard.promptDocument;
    const QString finalPrompt = storyboard.finalPrompt.trimmed();
    if (!finalPrompt.isEmpty())
        return StoryboardPromptDocument({TextSegment{finalPrompt}});
    const QString visual = storyboard.visualDescription.trimmed();
    const QString camera = storyboard.camera.trimmed();
    const QString dialogue = storyboard.dialogue.trimmed();
    QStringList lines;
    // The picture text appears twice: first alone, followed by an empty line, then again with its
    // label below the shot heading.
    if (!visual.isEmpty())
        lines << visual << QString();
    lines << QStringLiteral("【镜头") + QString::number(storyboard.shotNo) + QStringLiteral("】");
    if (!visual.isEmpty())
        lines << QStringLiteral("画面：") + visual;
    if (!camera.isEmpty())
        lines << QStringLiteral("运镜：") + camera;
    if (!dialogue.isEmpty())
        lines << QStringLiteral("旁白用中文说：") + dialogue;
    // A duration of zero or less falls back to 15 seconds; 2600 ms gives 3.
    const qint64 seconds = storyboard.durationMs > 0 ? draftRoundedSeconds(storyboard.durationMs) : 15;
    lines << QStringLiteral("时长：") + QString::number(seconds) + QLatin1Char('s');
    return StoryboardPromptDocument({TextSegment{lines.join(QLatin1Char('\n'))}});
}

QString requireShotId(const QString& id) {
    const QString trimmed = id.trimmed();
    // The error carries the id as it was passed, before trimming.
    if (trimmed.isEmpty())
        throw ArgumentError(QStringLiteral("must not be empty"), QStringLiteral("shotId"), id);
    return trimmed;
}

const StoryboardShotDraft* storedStoryboardDraft(const WorkbenchState& state, const QString& storyboardId) {
    const auto found = state.storyboardDrafts.constFind(storyboardId.trimmed());
    return found == state.storyboardDrafts.cend() ? nullptr : &*found;
}

WorkbenchState buildInitialStoryboardDraft(const WorkbenchState& state, const WorkbenchV2Storyboard& storyboard) {
    const QString id = requireShotId(storyboard.id);
    // An existing draft wins, so calling this again does not overwrite a user's edits.
    if (state.storyboardDrafts.contains(id))
        return state;
    const QSet<QString> linked(storyboard.linkedAssetKeys.cbegin(), storyboard.linkedAssetKeys.cend());
    const QStringList scenes = keptIds(state.scenes, linked);

    StoryboardShotDraftFields fields;
    fields.title = storyboard.title;
    // A draft holds one scene: the first linked one in the state's order. Without a linked scene
    // the field keeps its default.
    if (!scenes.isEmpty())
        fields.scene = scenes.first();
    fields.characters = keptIds(state.characters, linked);
    fields.props = keptIds(state.props, linked);
    fields.camera = storyboard.camera;
    fields.visualDescription = storyboard.visualDescription;
    // The raw dialogue is taken untouched, even when empty; the trimmed dialogue serves just when
    // there is no raw one.
    fields.dialogue = storyboard.rawDialogue.value_or(storyboard.dialogue.trimmed());
    fields.durationMs = storyboard.durationMs;
    if (storyboard.videoModelId > 0)
        fields.videoModelId = storyboard.videoModelId;
    // A shot under half a second still asks for a one-second video, as the request's own rounding does.
    if (storyboard.durationMs >= 1)
        fields.videoDuration = std::max<qint64>(1, draftRoundedSeconds(storyboard.durationMs));
    fields.promptDocument = composeShotPrompt(storyboard);
    fields.linkedAssetIds = linked;
    // Ties the draft to the storyboard content it was made from.
    fields.baseStoryboardContentVersion = storyboard.contentVersion;
    return putStoryboardDraft(state, id, StoryboardShotDraft(std::move(fields)));
}

WorkbenchState putStoryboardDraft(const WorkbenchState& state, const QString& storyboardId,
                                  const StoryboardShotDraft& draft) {
    const QString id = requireShotId(storyboardId);
    const auto stored = state.storyboardDrafts.constFind(id);
    if (stored != state.storyboardDrafts.cend() && *stored == draft)
        return state;
    // The insert works on a copy of the map, which leaves the caller's state as it was.
    QMap<QString, StoryboardShotDraft> drafts = state.storyboardDrafts;
    drafts.insert(id, draft);
    return state.copyWith({.storyboardDrafts = drafts});
}

} // namespace mz
