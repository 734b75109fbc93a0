/*
 * Builds, compares and edits the asset records of the workbench, each function returning a new
 * value and leaving its inputs alone. Records start either from a script copy's asset or as a
 * local placeholder; copyWith and mergeGeneratedAsset then derive changed ones. The ids and
 * versions stored in a record are what requireAssetCopyIdentity and assetImagePricingScope later
 * read to describe a request. A record's id is text, so both parse it first, and a placeholder's
 * id does not parse.
 */
#include "WorkbenchV2Assets.h"

#include "AssetKinds.h"
#include "RecordSharing.h"

#include "core/result/AppFailure.h"

namespace mz {

namespace {

// QString shares its data implicitly, so assigning this one constant to many fields copies a
// reference instead of building a string each time.
const QString kEmpty = QString(QLatin1String(""));

// The whole text must be a number that fits 64 bits: "42" gives 42, while "pending-..." or an
// overflowing number gives nullopt. A negative number still parses, so a caller that needs a
// positive id must check for it.
std::optional<qint64> idNumber(const QString& id) {
    bool ok = false;
    const qint64 number = id.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return number;
}

} // namespace

// The script copy id and script version come from the copy, the asset version from the asset
// itself. Fields not assigned here, such as the slot and history lists, keep their defaults, and
// readsAsScriptAsset expects to find those empty.
WorkbenchV2Asset fromScriptAsset(const WorkbenchV2ScriptAsset& source, WorkbenchAssetKind kind,
                                 const WorkbenchV2ScriptCopy& copy) {
    WorkbenchV2Asset asset;
    asset.id = QString::number(source.assetId);
    asset.kind = kind;
    asset.name = source.name;
    asset.description = source.description;
    asset.mainImageUrl = source.mainImageUrl;
    asset.thumbnailUrl = source.thumbnailUrl;
    asset.scriptCopyId = copy.scriptCopyId;
    asset.scriptVersion = copy.scriptVersion;
    asset.assetVersion = source.assetVersion;
    asset.mainImageId = source.mainImageId;
    asset.selectedVideoReferenceImageId = source.selectedVideoReferenceImageId;
    asset.generationStatus = source.generationStatus;
    asset.voiceId = source.voiceId;
    asset.promptText = asset.voiceName = asset.voiceAvatarUrl = asset.referenceImageUrl = kEmpty;
    asset.location = asset.atmosphere = asset.category = kEmpty;
    return asset;
}

// Lets a caller find out whether a held record still matches without building a new one. The
// script version is left out, so a record read at version 3 still matches a copy at version 4 when
// all else is equal; a true result says nothing about held.scriptVersion.
bool readsAsScriptAsset(const WorkbenchV2Asset& held, const WorkbenchV2ScriptAsset& source, WorkbenchAssetKind kind,
                        const WorkbenchV2ScriptCopy& copy) {
    // Every field of the asset is read here (bindEveryAssetField names them): a new one needs its line in
    // fromScriptAsset and here.
    static_assert(sizeof(WorkbenchV2Asset) == 560, "a new asset field is read by fromScriptAsset and here");
    // The source's values are compared first. From promptText on, the checks look for the values
    // fromScriptAsset empties or leaves unset, so a placeholder fails on isPending and an asset
    // with history entries fails on those.
    return isDecimalText(held.id, source.assetId) && held.kind == kind && held.name == source.name &&
           held.description == source.description && held.mainImageUrl == source.mainImageUrl &&
           held.thumbnailUrl == source.thumbnailUrl && held.scriptCopyId == copy.scriptCopyId &&
           held.assetVersion == source.assetVersion && held.mainImageId == source.mainImageId &&
           held.selectedVideoReferenceImageId == source.selectedVideoReferenceImageId &&
           held.generationStatus == source.generationStatus && held.voiceId == source.voiceId &&
           held.promptText.isEmpty() && held.voiceName.isEmpty() && held.voiceAvatarUrl.isEmpty() &&
           held.referenceImageUrl.isEmpty() && held.location.isEmpty() && held.atmosphere.isEmpty() &&
           held.category.isEmpty() && held.slotImageUrls.isEmpty() && held.slotThumbnailUrls.isEmpty() &&
           held.historyImageUrls.isEmpty() && held.historyThumbnailUrls.isEmpty() && held.historyEntries.isEmpty() &&
           !held.currentImageId && !held.isPending;
}

WorkbenchV2Asset placeholderAsset(WorkbenchAssetKind kind, const QString& name, const QString& description,
                                  const std::optional<QString>& referenceImageUrl, TimePoint now) {
    WorkbenchV2Asset asset;
    // The text prefix keeps this id from parsing as a number. A placeholder is therefore refused
    // by requireAssetCopyIdentity, and its pricing scope carries no assetId.
    asset.id = QStringLiteral("pending-") + assetKindValueName(kind) + QLatin1Char('-') +
               QString::number(now.time_since_epoch().count());
    asset.kind = kind;
    asset.name = name;
    asset.description = description;
    // The reference image also serves as the main image, which gives the record a picture before
    // one has been generated. Without a reference image both are empty.
    asset.mainImageUrl = referenceImageUrl.value_or(kEmpty);
    asset.referenceImageUrl = referenceImageUrl.value_or(kEmpty);
    asset.promptText = description;
    asset.thumbnailUrl = asset.generationStatus = asset.voiceName = asset.voiceAvatarUrl = kEmpty;
    asset.location = asset.atmosphere = asset.category = kEmpty;
    asset.isPending = true;
    return asset;
}

WorkbenchV2Asset copyWith(const WorkbenchV2Asset& asset, const WorkbenchV2AssetChanges& c) {
    WorkbenchV2Asset next = asset;
    // Unwraps exactly one optional level. For mainImageId and voiceId the change is an optional of
    // an optional: with a current value of 7, an unset change keeps 7, a change holding an empty
    // inner optional clears it, and one holding 9 sets 9. Assigning std::nullopt to the change
    // itself only unsets it, which keeps 7.
    auto take = [](auto& field, const auto& change) {
        if (change)
            field = *change;
    };
    take(next.name, c.name);
    take(next.description, c.description);
    take(next.mainImageUrl, c.mainImageUrl);
    take(next.thumbnailUrl, c.thumbnailUrl);
    take(next.promptText, c.promptText);
    take(next.slotImageUrls, c.slotImageUrls);
    take(next.slotThumbnailUrls, c.slotThumbnailUrls);
    take(next.historyImageUrls, c.historyImageUrls);
    take(next.historyThumbnailUrls, c.historyThumbnailUrls);
    take(next.historyEntries, c.historyEntries);
    // This change has a single optional level, so it can set the id but not clear it. The same
    // holds for the two versions and selectedVideoReferenceImageId below.
    if (c.currentImageId)
        next.currentImageId = c.currentImageId;
    if (c.scriptVersion)
        next.scriptVersion = c.scriptVersion;
    if (c.assetVersion)
        next.assetVersion = c.assetVersion;
    take(next.mainImageId, c.mainImageId);
    if (c.selectedVideoReferenceImageId)
        next.selectedVideoReferenceImageId = c.selectedVideoReferenceImageId;
    take(next.generationStatus, c.generationStatus);
    take(next.voiceName, c.voiceName);
    take(next.voiceAvatarUrl, c.voiceAvatarUrl);
    take(next.voiceId, c.voiceId);
    take(next.referenceImageUrl, c.referenceImageUrl);
    take(next.atmosphere, c.atmosphere);
    take(next.category, c.category);
    take(next.isPending, c.isPending);
    next.location = kEmpty;
    return next;
}

// Gathers the ids and versions of an existing asset, or throws when one of them is missing, zero
// or negative. An id that is not a number counts as missing.
AssetCopyIdentity requireAssetCopyIdentity(qint64 projectId, const WorkbenchV2Asset& asset) {
    const auto assetId = idNumber(asset.id);
    const auto positive = [](const std::optional<qint64>& value) { return value && *value > 0; };
    if (projectId <= 0 || !positive(assetId) || !positive(asset.scriptCopyId) || !positive(asset.scriptVersion) ||
        !positive(asset.assetVersion))
        throw ValidationFailure(QStringLiteral("V2 素材缺少有效的副本或并发版本"));
    // Each optional is known to hold a value after the check. The order must follow the fields of
    // AssetCopyIdentity: all five are qint64, so swapped values would still compile.
    return {*assetId, *asset.assetVersion, *asset.scriptCopyId, *asset.scriptVersion, projectId};
}

// Starts from the generated asset, which keeps its id, kind, images and history, then puts back
// what the listed one holds for texts and voice. Edits held in the listed record thus survive a
// generation result.
WorkbenchV2Asset mergeGeneratedAsset(const WorkbenchV2Asset& listed, const WorkbenchV2Asset& generated) {
    WorkbenchV2Asset merged = generated;
    merged.name = listed.name;
    merged.description = listed.description;
    merged.promptText = listed.promptText;
    merged.voiceName = listed.voiceName;
    merged.voiceAvatarUrl = listed.voiceAvatarUrl;
    merged.voiceId = listed.voiceId;
    merged.referenceImageUrl = listed.referenceImageUrl;
    merged.atmosphere = listed.atmosphere;
    merged.category = listed.category;
    // The listed versions win: with asset version 5 listed and 6 generated, the merged record
    // carries 5, and requireAssetCopyIdentity will return 5 for it.
    merged.scriptVersion = listed.scriptVersion;
    merged.assetVersion = listed.assetVersion;
    merged.location = kEmpty;
    merged.isPending = false;
    // Set whatever status the generated asset came with.
    merged.generationStatus = QStringLiteral("generated");
    return merged;
}

// A list of pairs keeps the order of the appends, whereas a QVariantMap would sort the keys. A
// missing id or version is left out instead of being written as null, so an asset with none of
// them yields just type and slotType. Unlike requireAssetCopyIdentity, this does not check that
// the numbers are positive.
QList<QPair<QString, QVariant>> assetImagePricingScope(const WorkbenchV2Asset& asset, const QString& slotType) {
    QList<QPair<QString, QVariant>> scope;
    scope.append({QStringLiteral("type"), QStringLiteral("asset_image_single")});
    if (asset.scriptCopyId)
        scope.append({QStringLiteral("scriptCopyId"), *asset.scriptCopyId});
    if (asset.scriptVersion)
        scope.append({QStringLiteral("scriptVersion"), *asset.scriptVersion});
    if (const auto id = idNumber(asset.id))
        scope.append({QStringLiteral("assetId"), *id});
    scope.append({QStringLiteral("slotType"), slotType});
    if (asset.assetVersion)
        scope.append({QStringLiteral("assetVersion"), *asset.assetVersion});
    return scope;
}

} // namespace mz
