/*
 * Turns a mention candidate into the token that stands for it: ids, name and picture are carried
 * over, the kind becomes text, and a reference key is built from the candidate's source and the id
 * that belongs to that source.
 */
#include "features/workbench/widgets/mention/MentionCandidateTokens.h"

namespace mz {

namespace {

// An absent id gives empty text rather than an error, so a script-copy candidate without an asset
// id gets the key "script_copy_asset::".
QString mentionTokensIdText(std::optional<qint64> id) {
    return id ? QString::number(*id) : QString();
}

QString mentionTokensKindText(WorkbenchAssetKind kind) {
    switch (kind) {
    case WorkbenchAssetKind::scene:
        return QStringLiteral("scene");
    case WorkbenchAssetKind::prop:
        return QStringLiteral("prop");
    case WorkbenchAssetKind::character:
        break;
    }
    // Characters leave the switch by break and are written as "person", not by their enumerator's
    // name.
    return QStringLiteral("person");
}

} // namespace

QString canonicalRefKeyOf(const MentionCandidate& candidate) {
    if (candidate.source == StoryboardPromptAssetCandidateSource::personalLibrary)
        return QStringLiteral("personal::") + mentionTokensIdText(candidate.sourceAssetId);
    return QStringLiteral("script_copy_asset:") + mentionTokensIdText(candidate.assetId) + QLatin1Char(':');
}

MentionToken mentionTokenFromCandidate(const MentionCandidate& candidate) {
    MentionToken token;
    token.assetId = candidate.assetId;
    token.sourceAssetId = candidate.sourceAssetId;
    token.kind = mentionTokensKindText(candidate.kind);
    token.nameSnapshot = candidate.name;
    token.canonicalRefKey = canonicalRefKeyOf(candidate);
    // The chip's picture: the thumbnail form of the candidate's image.
    token.imageUrl = mentionCandidatePictureUrl(candidate);
    return token;
}

} // namespace mz
