#include "features/workbench/core/model/StoryboardPromptDocument.h"

#include "core/result/Exceptions.h"

#include <QSet>

namespace mz {

namespace {

QString validationFailure(const QList<PromptSegment>& segments) {
    QSet<QString> seen;
    for (const PromptSegment& segment : segments) {
        const auto* mention = std::get_if<MentionSegment>(&segment);
        if (!mention)
            continue;
        if (mention->mentionId.trimmed().isEmpty())
            return QStringLiteral("mentionId must not be blank");
        if (mention->scriptAssetId.has_value() == mention->sourceAssetId.has_value())
            return QStringLiteral("mention must contain exactly one asset identity");
        if (mention->scriptAssetId && mention->scriptAssetId->trimmed().isEmpty())
            return QStringLiteral("scriptAssetId must not be blank");
        if (mention->sourceAssetId && *mention->sourceAssetId < 1)
            return QStringLiteral("sourceAssetId must be positive");
        if (seen.contains(mention->mentionId))
            return QStringLiteral("Duplicate prompt mentionId: ") + mention->mentionId;
        seen.insert(mention->mentionId);
    }
    return {};
}

} // namespace

QString toString(MentionOrigin origin) {
    return origin == MentionOrigin::userInserted ? QStringLiteral("MentionOrigin.userInserted")
                                                 : QStringLiteral("MentionOrigin.systemGenerated");
}

StoryboardPromptDocument::StoryboardPromptDocument(QList<PromptSegment> segments) : m_segments(std::move(segments)) {
    const QString failure = validationFailure(m_segments);
    if (!failure.isEmpty())
        throw ArgumentError(failure, QStringLiteral("segments"));
}

QList<MentionSegment> StoryboardPromptDocument::mentions() const {
    QList<MentionSegment> out;
    for (const PromptSegment& segment : m_segments) {
        if (const auto* mention = std::get_if<MentionSegment>(&segment))
            out.append(*mention);
    }
    return out;
}

QSet<qint64> StoryboardPromptDocument::mentionedSourceAssetIds() const {
    QSet<qint64> ids;
    for (const PromptSegment& segment : m_segments) {
        const auto* mention = std::get_if<MentionSegment>(&segment);
        if (mention && mention->sourceAssetId)
            ids.insert(*mention->sourceAssetId);
    }
    return ids;
}

StoryboardPromptDocument StoryboardPromptDocument::removeMention(qint64 sourceAssetId) const {
    QList<PromptSegment> kept;
    kept.reserve(m_segments.size());
    for (const PromptSegment& segment : m_segments) {
        const auto* mention = std::get_if<MentionSegment>(&segment);
        if (!mention || mention->sourceAssetId != sourceAssetId)
            kept.append(segment);
    }
    return StoryboardPromptDocument(std::move(kept));
}

QString composeFinalPrompt(const StoryboardPromptDocument& document) {
    QString out;
    for (const PromptSegment& segment : document.segments()) {
        if (const auto* text = std::get_if<TextSegment>(&segment))
            out += text->text;
        else
            out += QLatin1Char('@') + std::get<MentionSegment>(segment).nameSnapshot;
    }
    return out;
}

} // namespace mz
