#include "StoryboardStepRecords.h"

#include "RecordText.h"

namespace mz {

using namespace recordtext;

QString toString(StoryboardStatus status) {
    static const char* const names[] = {"pending", "generating", "done", "failed", "paused"};
    return QStringLiteral("StoryboardStatus.") + QLatin1String(names[static_cast<int>(status)]);
}

QString WorkbenchV2Storyboard::toString() const {
    return record("WorkbenchV2Storyboard",
                  {field("storyboardId", value(storyboardId)), field("episodeId", value(episodeId)),
                   field("status", mz::toString(status)), field("contentVersion", value(contentVersion)),
                   field("promptVersion", value(promptVersion))});
}

QSet<qint64> StoryboardShotPrompt::mentionedAssetIds() const {
    QSet<qint64> ids;
    for (const StoryboardShotPromptSegment& segment : segments)
        if (segment.assetId)
            ids.insert(*segment.assetId);
    return ids;
}

StoryboardShotPrompt StoryboardShotPrompt::removeMention(qint64 assetId) const {
    StoryboardShotPrompt document;
    for (const StoryboardShotPromptSegment& segment : segments)
        if (segment.assetId != assetId)
            document.segments.append(segment);
    return document;
}

QString StoryboardShotPrompt::toString() const {
    QStringList parts;
    for (const StoryboardShotPromptSegment& segment : segments)
        parts << (segment.assetId ? QStringLiteral("@%1").arg(*segment.assetId) : segment.text);
    return record("StoryboardShotPrompt", {field("segments", parts.join(QStringLiteral(" | ")))});
}

StoryboardShotDraft StoryboardShotDraft::copyWithPromptDocument(StoryboardShotPrompt document) const {
    StoryboardShotDraft draft = *this;
    draft.promptDocument = std::move(document);
    const QString name = QStringLiteral("promptDocument");
    if (!draft.changedFields.contains(name))
        draft.changedFields.append(name);
    draft.revision = revision + 1;
    return draft;
}

QString StoryboardShotDraft::toString() const {
    return record("StoryboardShotDraft",
                  {field("storyboardId", value(storyboardId)), field("promptDocument", promptDocument.toString()),
                   field("changedFields", changedFields.join(QLatin1Char(','))), field("revision", value(revision))});
}

} // namespace mz
