#pragma once

// Values of the storyboard step that the workbench state holds; the storyboard step owns their meaning.
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace mz {

enum class StoryboardStatus { pending, generating, done, failed, paused };
QString toString(StoryboardStatus status);

// One storyboard (shot) of a script copy.
struct WorkbenchV2Storyboard {
    qint64 storyboardId = 0;
    std::optional<qint64> episodeId;
    StoryboardStatus status = StoryboardStatus::pending;
    std::optional<qint64> contentVersion;
    std::optional<qint64> promptVersion;
    QString resolvedReferenceImagesHash;

    bool operator==(const WorkbenchV2Storyboard&) const = default;
    QString toString() const;
};

// One piece of a shot's prompt as the workbench state keeps it: plain text or a mention of an asset (the editable
// mention document of the storyboard step is its own type).
struct StoryboardShotPromptSegment {
    QString text;
    // Present for a mention.
    std::optional<qint64> assetId;

    bool operator==(const StoryboardShotPromptSegment&) const = default;
};

struct StoryboardShotPrompt {
    QList<StoryboardShotPromptSegment> segments;

    QSet<qint64> mentionedAssetIds() const;
    // A new document without the mention segments of that asset.
    StoryboardShotPrompt removeMention(qint64 assetId) const;

    bool operator==(const StoryboardShotPrompt&) const = default;
    QString toString() const;
};

// The local, unsaved edit of one storyboard.
struct StoryboardShotDraft {
    qint64 storyboardId = 0;
    StoryboardShotPrompt promptDocument;
    QStringList changedFields;
    int revision = 0;

    // A draft with that document, the field recorded as changed and the revision raised by 1.
    StoryboardShotDraft copyWithPromptDocument(StoryboardShotPrompt document) const;

    bool operator==(const StoryboardShotDraft&) const = default;
    QString toString() const;
};

} // namespace mz
