#pragma once

#include "features/workbench/core/model/StoryboardPromptDocument.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace mz {

// One mentioned asset as it travels beside plain prompt text: exactly one of assetId (script copy) and
// sourceAssetId (personal library).
struct MentionToken {
    std::optional<qint64> assetId;
    std::optional<qint64> sourceAssetId;
    // "scene", "person" or "prop", as the service spells it.
    QString kind;
    QString nameSnapshot;
    QString canonicalRefKey;
    // Trimmed; empty without an image. Never written by toJson.
    QString imageUrl;

    // "scriptCopy:<assetId>" or "personalLibrary:<sourceAssetId>"; empty for an invalid token.
    QString refKey() const;
    // "assetId", "sourceAssetId" (each only when present), "kind", "nameSnapshot", "canonicalRefKey".
    QVariantMap toJson() const;

    bool operator==(const MentionToken&) const = default;
};

// Tokens by reference key, in first-seen order (the order detection tries them).
class MentionTokenMap {
public:
    // Stores under the token's key: a known key keeps its position and takes the new value.
    void put(const MentionToken& token);
    const MentionToken* find(const QString& refKey) const;
    const QList<MentionToken>& tokens() const { return m_tokens; }
    bool isEmpty() const { return m_tokens.isEmpty(); }

    bool operator==(const MentionTokenMap&) const = default;

private:
    QList<MentionToken> m_tokens;
};

// "scriptCopy:" + assetId or "personalLibrary:" + sourceAssetId when exactly one positive id is given; else empty.
QString mentionRefKey(std::optional<qint64> assetId, std::optional<qint64> sourceAssetId);
QString mentionRefKeyOfSegment(const MentionSegment& mention);
// "personal::<sourceAssetId>" without an assetId, else "script_copy_asset:<assetId>:".
QString tokenCanonicalRefKeyFallback(std::optional<qint64> assetId, std::optional<qint64> sourceAssetId);

// Token maps to tokens; entries without a reference key or a name are dropped.
MentionTokenMap readMentionTokens(const QVariantList& maps);
// Fresh copies of the maps (a caller never shares a list with the field).
QVariantList copyTokenMaps(const QVariantList& maps);
// Token maps as a view hands them to C++: JavaScript carries every number as a double (small ones sometimes as
// 32-bit integers), so whole numbers (the asset ids) become 64-bit integers again, once, here; everything else is
// kept as it came. Entries that are not maps are left out.
QList<QVariantMap> mentionMapsFromView(const QVariantList& maps);
// The mention that stands for `token` with the given id.
MentionSegment mentionForToken(const MentionToken& token, const QString& mentionId);
// Plain text back into a document: each "@" + a token's name becomes that token's mention.
StoryboardPromptDocument detectTextMentions(const QString& text, const MentionTokenMap& tokens);

} // namespace mz
