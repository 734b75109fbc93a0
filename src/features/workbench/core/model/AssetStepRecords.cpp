#include "AssetStepRecords.h"

#include "RecordText.h"

namespace mz {

using namespace recordtext;

QString toString(WorkbenchAssetKind kind) {
    static const char* const names[] = {"scene", "character", "prop"};
    return QStringLiteral("WorkbenchAssetKind.") + QLatin1String(names[static_cast<int>(kind)]);
}

QString SelectedStyle::toString() const {
    return record("SelectedStyle", {field("styleId", styleId), field("name", name), field("categoryName", categoryName),
                                    field("imageUrl", imageUrl)});
}

QString AssetHistoryEntry::toString() const {
    return record("AssetHistoryEntry",
                  {field("imageId", value(imageId)), field("ordinal", value(ordinal)),
                   field("imageUrls", imageUrls.join(QStringLiteral(", "))), field("imageCount", value(imageCount)),
                   field("selectedIndex", value(selectedIndex)), field("createdAt", value(createdAt))});
}

QString WorkbenchV2Asset::toString() const {
    return record("WorkbenchV2Asset", {field("id", id),
                                       field("kind", mz::toString(kind)),
                                       field("name", name),
                                       field("description", description),
                                       field("mainImageUrl", mainImageUrl),
                                       field("thumbnailUrl", thumbnailUrl),
                                       field("promptText", promptText),
                                       field("slotImageUrls", slotImageUrls.join(QStringLiteral(", "))),
                                       field("historyImageUrls", historyImageUrls.join(QStringLiteral(", "))),
                                       field("currentImageId", value(currentImageId)),
                                       field("scriptCopyId", value(scriptCopyId)),
                                       field("scriptVersion", value(scriptVersion)),
                                       field("assetVersion", value(assetVersion)),
                                       field("mainImageId", value(mainImageId)),
                                       field("selectedVideoReferenceImageId", value(selectedVideoReferenceImageId)),
                                       field("generationStatus", generationStatus),
                                       field("voiceName", voiceName),
                                       field("voiceId", value(voiceId)),
                                       field("referenceImageUrl", referenceImageUrl),
                                       field("atmosphere", atmosphere),
                                       field("category", category),
                                       field("isPending", value(isPending))});
}

} // namespace mz
