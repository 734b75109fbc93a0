/*
 * Builds the fixtures shared by the mention tests and flattens a prompt document into one string,
 * so that a whole document can be compared at once. The two map builders give raw input for
 * readMentionTokens, while scriptMention skips reading and goes straight through mentionForToken.
 */
#pragma once

#include "features/workbench/core/model/MentionTokens.h"
#include "features/workbench/widgets/mention/MentionTextModel.h"

#include <QStringList>
#include <QVariantMap>

namespace mz::test {

// "t:<text>" and "m:<name>" per segment, joined by "|".
inline QString describe(const StoryboardPromptDocument& document) {
    QStringList parts;
    for (const PromptSegment& segment : document.segments()) {
        if (const auto* text = std::get_if<TextSegment>(&segment))
            parts.append(QStringLiteral("t:") + text->text);
        else
            parts.append(QStringLiteral("m:") + std::get<MentionSegment>(segment).nameSnapshot);
    }
    return parts.join(QLatin1Char('|'));
}

inline QVariantMap scriptTokenMap(qint64 assetId, const QString& name) {
    return {{QStringLiteral("assetId"), assetId},
            {QStringLiteral("kind"), QStringLiteral("person")},
            {QStringLiteral("nameSnapshot"), name}};
}

inline QVariantMap personalTokenMap(qint64 sourceAssetId, const QString& name, const QString& kind = "person") {
    return {{QStringLiteral("sourceAssetId"), sourceAssetId},
            {QStringLiteral("kind"), kind},
            {QStringLiteral("nameSnapshot"), name}};
}

inline MentionSegment scriptMention(const QString& id, qint64 assetId, const QString& name) {
    MentionToken token;
    token.assetId = assetId;
    token.kind = QStringLiteral("person");
    token.nameSnapshot = name;
    // Filled in by hand because no reading step runs here to derive it; nullopt says there is no
    // personal source asset.
    token.canonicalRefKey = tokenCanonicalRefKeyFallback(assetId, std::nullopt);
    return mentionForToken(token, id);
}

inline QString chipName(const MentionSegment& mention) {
    return mention.nameSnapshot + kMentionPlaceholder;
}

} // namespace mz::test
