#pragma once

#include "features/workbench/core/model/AssetStepRecords.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>
#include <variant>

namespace mz {

enum class MentionOrigin { systemGenerated, userInserted };
enum class MentionTextState { visible };

QString toString(MentionOrigin origin);

// Literal prompt text, kept exactly as given.
struct TextSegment {
    QString text;

    bool operator==(const TextSegment&) const = default;
};

// One "@name" of the prompt: a script-copy asset (scriptAssetId) or a personal-library asset (sourceAssetId).
struct MentionSegment {
    QString mentionId;
    std::optional<QString> scriptAssetId;
    std::optional<qint64> sourceAssetId;
    WorkbenchAssetKind assetType = WorkbenchAssetKind::character;
    MentionOrigin origin = MentionOrigin::systemGenerated;
    MentionTextState textState = MentionTextState::visible;
    QString nameSnapshot;
    QString canonicalRefKey;
    bool useAsReferenceImage = true;

    bool operator==(const MentionSegment&) const = default;
};

using PromptSegment = std::variant<TextSegment, MentionSegment>;

// A prompt as text and mentions in reading order. Immutable; every construction validates the mentions and throws
// ArgumentError("segments") with the first failure.
class StoryboardPromptDocument {
public:
    StoryboardPromptDocument() = default;
    explicit StoryboardPromptDocument(QList<PromptSegment> segments);

    const QList<PromptSegment>& segments() const { return m_segments; }
    bool isEmpty() const { return m_segments.isEmpty(); }
    QList<MentionSegment> mentions() const;
    // The personal-library asset ids its mentions name.
    QSet<qint64> mentionedSourceAssetIds() const;
    // The document without the mentions of that personal-library asset; other segments untouched.
    StoryboardPromptDocument removeMention(qint64 sourceAssetId) const;

    bool operator==(const StoryboardPromptDocument&) const = default;

private:
    QList<PromptSegment> m_segments;
};

// The document's text with every mention as "@" + its name.
QString composeFinalPrompt(const StoryboardPromptDocument& document);

} // namespace mz
