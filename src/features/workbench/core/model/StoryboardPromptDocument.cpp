/*
 * Keeps a prompt as a list of text and mention segments and guards the rules for mentions. The
 * constructor runs validationFailure over the list, so a document that exists has passed it, and
 * removeMention builds its result through the same constructor. The queries walk the segments in
 * reading order, and composeFinalPrompt flattens them into one string.
 */
#include "features/workbench/core/model/StoryboardPromptDocument.h"

#include "core/result/Exceptions.h"

#include <QSet>

namespace mz {

namespace {

// Whether a mention before `end` has that id.
bool mentionIdBefore(const QList<PromptSegment>& segments, qsizetype end, const QString& mentionId) {
    for (qsizetype i = 0; i < end; ++i) {
        const auto* mention = std::get_if<MentionSegment>(&segments[i]);
        if (mention && mention->mentionId == mentionId)
            return true;
    }
    return false;
}

// Gives the first failure in reading order, or an empty string when every mention is valid; text
// segments are not checked.
QString validationFailure(const QList<PromptSegment>& segments) {
    // A prompt has a handful of segments: the ids before are searched rather than kept in a set, until they are many.
    const bool few = segments.size() <= 32;
    // Stays empty for up to 32 segments, where the searches compare at most 0 + 1 + ... + 31 = 496
    // ids.
    QSet<QString> seen;
    for (qsizetype index = 0; index < segments.size(); ++index) {
        const auto* mention = std::get_if<MentionSegment>(&segments[index]);
        if (!mention)
            continue;
        if (QStringView(mention->mentionId).trimmed().isEmpty())
            return QStringLiteral("mentionId must not be blank");
        // Equal flags mean that both ids are given or neither is; a mention needs one of the two.
        if (mention->scriptAssetId.has_value() == mention->sourceAssetId.has_value())
            return QStringLiteral("mention must contain exactly one asset identity");
        if (mention->scriptAssetId && QStringView(*mention->scriptAssetId).trimmed().isEmpty())
            return QStringLiteral("scriptAssetId must not be blank");
        if (mention->sourceAssetId && *mention->sourceAssetId < 1)
            return QStringLiteral("sourceAssetId must be positive");
        // Ids are compared untrimmed, so "a" and "a " are two different mentions although the
        // blank test above trims.
        if (few ? mentionIdBefore(segments, index, mention->mentionId) : seen.contains(mention->mentionId))
            return QStringLiteral("Duplicate prompt mentionId: ") + mention->mentionId;
        if (!few)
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
    // The member is checked, not the parameter, which has already been moved from. An empty list
    // passes.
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
        // Script-copy mentions have no sourceAssetId and are skipped; two mentions of the same
        // library asset give one id.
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
        // An empty optional differs from any number, so script-copy mentions stay. Neighbouring
        // texts are not merged: removing the mention between "a " and " b" leaves two segments
        // that compose to "a  b" with both spaces.
        if (!mention || mention->sourceAssetId != sourceAssetId)
            kept.append(segment);
    }
    return StoryboardPromptDocument(std::move(kept));
}

QString composeFinalPrompt(const StoryboardPromptDocument& document) {
    QString out;
    for (const PromptSegment& segment : document.segments()) {
        // The name comes from the snapshot in the mention, without a lookup of the asset: the text
        // "Show " and a mention named Tom give "Show @Tom".
        if (const auto* text = std::get_if<TextSegment>(&segment))
            out += text->text;
        else
            out += QLatin1Char('@') + std::get<MentionSegment>(segment).nameSnapshot;
    }
    return out;
}

} // namespace mz
