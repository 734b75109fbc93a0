/*
 * Turns one prompt segment into the client's JSON object. promptSegmentJson branches on what the
 * segment variant holds: text is written and returned at once, while a mention goes on to its own
 * members, with assetTypeName supplying the word for its kind. Optional members are left out
 * rather than written as null.
 */
#include "features/workbench/core/model/PromptDocumentJson.h"

#include <nlohmann/json.hpp>

namespace mz {

namespace {

const char* assetTypeName(WorkbenchAssetKind kind) {
    switch (kind) {
    case WorkbenchAssetKind::scene:
        return "scene";
    case WorkbenchAssetKind::character:
        return "character";
    case WorkbenchAssetKind::prop:
        return "prop";
    }
    return "scene";
}

} // namespace

Json promptSegmentJson(const PromptSegment& segment) {
    Json out = Json::object();
    if (const auto* text = std::get_if<TextSegment>(&segment)) {
        out["kind"] = "text";
        out["text"] = text->text.toStdString();
        return out;
    }
    // Reached only when the segment is not text. std::get throws std::bad_variant_access for
    // anything but a mention, so a further alternative needs its own branch above.
    const MentionSegment& mention = std::get<MentionSegment>(segment);
    out["kind"] = "mention";
    out["mentionId"] = mention.mentionId.toStdString();
    if (mention.scriptAssetId)
        out["scriptAssetId"] = mention.scriptAssetId->toStdString();
    if (mention.sourceAssetId)
        out["sourceAssetId"] = *mention.sourceAssetId;
    out["assetType"] = assetTypeName(mention.assetType);
    out["origin"] = mention.origin == MentionOrigin::userInserted ? "userInserted" : "systemGenerated";
    out["textState"] = "visible";
    if (!mention.nameSnapshot.isEmpty())
        out["fallbackText"] = mention.nameSnapshot.toStdString();
    if (!mention.canonicalRefKey.isEmpty())
        out["canonicalRefKey"] = mention.canonicalRefKey.toStdString();
    out["useAsReferenceImage"] = mention.useAsReferenceImage;
    return out;
}

} // namespace mz
