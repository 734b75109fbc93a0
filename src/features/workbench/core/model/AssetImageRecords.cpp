/*
 * Turns the service's replies about asset images into plain records and throws on the first field
 * that breaks the expected shape, so a caller never gets a half-read record. The reading logic
 * sits in templates over the JSON value type, which lets the slot listing and the image history be
 * read from either a Json tree or a tape value under the same rules. List readers check the
 * container, then read each item through a per-item reader. The context string passed along names
 * the record in the failure text.
 */
#include "AssetImageRecords.h"

#include "core/network/FieldReaders.h"
#include "core/result/AppFailure.h"

#include <nlohmann/json.hpp>

namespace mz {

namespace {

// Null is kept as none; anything but text fails as an invalid string field.
template <class Value>
std::optional<QString> assetImageRecordsTextOrNull(const Value& object, const char* field, const QString& context) {
    if (jsonField(object, field).is_null())
        return std::nullopt;
    return requireStringField(object, field, context);
}

// The list field `key`, borrowed from the reply (the reply outlives the read).
template <class Value>
decltype(auto) assetImageRecordsList(const Value& data, const char* key, const QString& context) {
    decltype(auto) list = jsonField(data, key);
    if (!list.is_array())
        throw InvalidResponseFailure(context + QStringLiteral(" returned invalid list field ") + QLatin1String(key));
    // Returned without parentheses on purpose: decltype(auto) then repeats the type jsonField
    // gave, reference or value. Writing `(list)` would yield a reference to the local variable
    // whenever jsonField returns by value.
    return list;
}

// Each item read where it stands; the failure's text is made only for a failure.
template <class Value, class Read>
auto assetImageRecordsElements(const Value& list, const QString& context, const char* name, Read read) {
    // The element type follows from what `read` returns, so one loop serves both slots and history
    // items.
    QList<std::invoke_result_t<Read&, const Value&>> items;
    items.reserve(qsizetype(list.size()));
    size_t i = 0;
    for (auto&& item : list) {
        // One bad item fails the whole list, and the index says which: a third slot that is not an
        // object gives "asset image slots[2] returned invalid object field slot".
        if (!item.is_object())
            throw InvalidResponseFailure(context + QLatin1Char('[') + QString::number(i) +
                                         QStringLiteral("] returned invalid object field ") + QLatin1String(name));
        items.append(read(item));
        ++i;
    }
    return items;
}

// The image id, address and source may each be missing from a slot, whereas its type and count are
// required. The type is kept as text and not checked against a set of known values.
template <class Value> AssetImageSlot assetImageRecordsSlot(const Value& object) {
    const QString context = QStringLiteral("asset image slot");
    AssetImageSlot slot;
    slot.slotType = requireStringField(object, "slotType", context);
    slot.imageId = optionalPositiveIntField(object, "imageId", context);
    slot.url = assetImageRecordsTextOrNull(object, "url", context);
    slot.sourceType = assetImageRecordsTextOrNull(object, "sourceType", context);
    slot.generatedCount = requireNonNegativeIntField(object, "generatedCount", context);
    return slot;
}

template <class Value> AssetImageSlots assetImageRecordsSlots(const Value& data) {
    const QString context = QStringLiteral("asset image slots");
    // Fetched before the other fields, so a malformed list is reported ahead of a bad asset id.
    decltype(auto) list = assetImageRecordsList(data, "slots", context);
    AssetImageSlots result;
    result.assetId = requirePositiveIntField(data, "assetId", context);
    result.selectedVideoReferenceImageId = optionalPositiveIntField(data, "selectedVideoReferenceImageId", context);
    result.generatedImageCount = requireNonNegativeIntField(data, "generatedImageCount", context);
    // Must be at least 1, unlike the generated count, which may be 0. It is not compared with the
    // number of slots in the list.
    result.totalImageSlots = requirePositiveIntField(data, "totalImageSlots", context);
    result.imageSlots =
        assetImageRecordsElements(list, context, "slot", [](const Value& item) { return assetImageRecordsSlot(item); });
    return result;
}

// Stricter than a slot: a history entry stands for an existing image, so its id, address and
// source are all required.
template <class Value> MainImageHistoryItem assetImageRecordsHistoryItem(const Value& object) {
    const QString context = QStringLiteral("main image history item");
    MainImageHistoryItem item;
    item.imageId = requirePositiveIntField(object, "imageId", context);
    item.url = requireStringField(object, "url", context);
    item.sourceType = requireStringField(object, "sourceType", context);
    item.createdAt = requireNonNegativeIntField(object, "createdAt", context);
    return item;
}

template <class Value> MainImageHistory assetImageRecordsHistory(const Value& data) {
    const QString context = QStringLiteral("main image history");
    decltype(auto) list = assetImageRecordsList(data, "list", context);
    MainImageHistory history;
    history.assetId = requirePositiveIntField(data, "assetId", context);
    // May be none, and is not checked against the ids in the list, so callers cannot rely on
    // finding it there.
    history.currentImageId = optionalPositiveIntField(data, "currentImageId", context);
    history.items = assetImageRecordsElements(list, context, "item",
                                              [](const Value& item) { return assetImageRecordsHistoryItem(item); });
    return history;
}

} // namespace

AssetImageSlot readAssetImageSlot(const Json& object) {
    return assetImageRecordsSlot(object);
}

AssetImageSlots readAssetImageSlots(const Json& data) {
    return assetImageRecordsSlots(data);
}

AssetImageSlots readAssetImageSlots(json::TapeValue data) {
    return assetImageRecordsSlots(data);
}

MainImageHistoryItem readMainImageHistoryItem(const Json& object) {
    return assetImageRecordsHistoryItem(object);
}

MainImageHistory readMainImageHistory(const Json& data) {
    return assetImageRecordsHistory(data);
}

MainImageHistory readMainImageHistory(json::TapeValue data) {
    return assetImageRecordsHistory(data);
}

// The caller supplies the context because several requests share this reply shape, and the failure
// should name the one that was made.
AssetVideoReferenceSelection readAssetVideoReferenceSelection(const Json& data, const QString& context) {
    AssetVideoReferenceSelection selection;
    selection.assetId = requirePositiveIntField(data, "assetId", context);
    selection.selectedVideoReferenceImageId = optionalPositiveIntField(data, "selectedVideoReferenceImageId", context);
    return selection;
}

// Only the script version is required in each reply. The other parts are read when their key is
// present and otherwise keep the record's defaults; a key that is present still goes through the
// strict reader, so a malformed value fails and does not fall back to the default.
AssetMutationResult readAssetMutationResult(const Json& data, const QString& context) {
    AssetMutationResult result;
    result.scriptVersion = requirePositiveIntField(data, "scriptVersion", context);
    if (data.is_object() && data.contains("affectedShotCount"))
        result.affectedShotCount = requireNonNegativeIntField(data, "affectedShotCount", context);
    if (data.is_object() && data.contains("imageCleared"))
        result.imageCleared = requireBoolField(data, "imageCleared", context);
    if (data.is_object() && data.contains("asset")) {
        const Json asset = requireObjectField(data, "asset", context);
        // Once an asset object is present, its id and version are both mandatory, so assetId and
        // assetVersion are set together or not at all.
        result.assetId = requirePositiveIntField(asset, "assetId", context);
        result.assetVersion = requirePositiveIntField(asset, "assetVersion", context);
        result.voiceId = optionalPositiveIntField(asset, "voiceId", context);
        // An empty voiceId alone does not show whether the reply mentioned the field; this flag
        // records that the key was there.
        result.hasVoiceId = asset.contains("voiceId");
    }
    return result;
}

} // namespace mz
