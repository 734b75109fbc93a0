/*
 * Compares the assets step's records and renders them as text. Asset comparison is built for
 * speed, because whole lists are compared often: cheap checks run first, and shared text is
 * recognised by its pointer. Full equality is the two version checks plus the comparison that
 * ignores versions, so a new field belongs in the latter unless it is a version itself. The text
 * forms are not a substitute for equality, since some of them leave fields out.
 */
#include "AssetStepRecords.h"

#include "RecordText.h"

namespace mz {

using namespace recordtext;

QString toString(WorkbenchAssetKind kind) {
    // Indexed by the enum's numeric value, so the order must match the declaration: prop is 2 and
    // reads the third name. A new kind needs its name here, or the index runs past the array.
    static const char* const names[] = {"scene", "character", "prop"};
    return QStringLiteral("WorkbenchAssetKind.") + QLatin1String(names[static_cast<int>(kind)]);
}

QString SelectedStyle::toString() const {
    return record("SelectedStyle", {field("styleId", styleId), field("name", name), field("categoryName", categoryName),
                                    field("imageUrl", imageUrl)});
}

// Leaves out thumbnailUrls, which equality does compare, so two unequal entries can print the same
// text.
QString AssetHistoryEntry::toString() const {
    return record("AssetHistoryEntry",
                  {field("imageId", value(imageId)), field("ordinal", value(ordinal)),
                   field("imageUrls", imageUrls.join(QStringLiteral(", "))), field("imageCount", value(imageCount)),
                   field("selectedIndex", value(selectedIndex)), field("createdAt", value(createdAt))});
}

namespace {

// Lists of a thousand assets are compared on every publish, mostly against copies of themselves: a text shared
// with the one it is compared with is equal at its pointer, without the call into the string comparison.
[[gnu::always_inline]] inline bool sameText(const QString& a, const QString& b) {
    // The size test settles most unequal pairs without reading characters, and it is needed for
    // the pointer test too, as texts of different length can begin at the same address. Different
    // pointers prove nothing, so the full comparison then decides: two separately built copies of
    // "main" are still equal.
    return a.size() == b.size() && (a.constData() == b.constData() || a == b);
}

// The same shortcut for lists: one shared block of elements is equal without a visit to its texts.
// Otherwise the lists are compared element by element.
[[gnu::always_inline]] inline bool sameTexts(const QStringList& a, const QStringList& b) {
    return a.size() == b.size() && (a.constData() == b.constData() || a == b);
}

} // namespace

bool sameAssetApartFromVersions(const WorkbenchV2Asset& a, const WorkbenchV2Asset& o) {
    // Stops the build when the struct changes size, as a reminder to extend the comparison below.
    // The number depends on how large the Qt and standard library types are on the target
    // platform.
    static_assert(sizeof(WorkbenchV2Asset) == 560, "a new asset field is compared here");
    // The chain stops at the first difference, and the id leads, so two different assets part
    // early. scriptVersion and assetVersion are left out on purpose; adding them would make this
    // the same as operator==.
    return sameText(a.id, o.id) && a.kind == o.kind && sameText(a.name, o.name) &&
           sameText(a.description, o.description) && sameText(a.mainImageUrl, o.mainImageUrl) &&
           sameText(a.thumbnailUrl, o.thumbnailUrl) && sameText(a.promptText, o.promptText) &&
           sameTexts(a.slotImageUrls, o.slotImageUrls) && sameTexts(a.slotThumbnailUrls, o.slotThumbnailUrls) &&
           sameTexts(a.historyImageUrls, o.historyImageUrls) &&
           sameTexts(a.historyThumbnailUrls, o.historyThumbnailUrls) && a.historyEntries == o.historyEntries &&
           a.currentImageId == o.currentImageId && a.scriptCopyId == o.scriptCopyId &&
           a.mainImageId == o.mainImageId && a.selectedVideoReferenceImageId == o.selectedVideoReferenceImageId &&
           sameText(a.generationStatus, o.generationStatus) && sameText(a.voiceName, o.voiceName) &&
           sameText(a.voiceAvatarUrl, o.voiceAvatarUrl) && a.voiceId == o.voiceId &&
           sameText(a.referenceImageUrl, o.referenceImageUrl) && sameText(a.location, o.location) &&
           sameText(a.atmosphere, o.atmosphere) && sameText(a.category, o.category) && a.isPending == o.isPending;
}

// The versions go first because they are two cheap integer comparisons. Script versions 7 and 8
// end it before a single text is read, although the assets may otherwise be the same. An unset
// version equals only another unset one.
bool WorkbenchV2Asset::operator==(const WorkbenchV2Asset& o) const {
    return scriptVersion == o.scriptVersion && assetVersion == o.assetVersion && sameAssetApartFromVersions(*this, o);
}

// Leaves out the slot and history thumbnails, the history entries, the voice avatar and the
// location, so a change in one of these does not show in the text.
QString WorkbenchV2Asset::toString() const {
    // The qualifier is needed: inside this member a plain toString would find the member itself,
    // which takes no argument.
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
