#pragma once

// Records that the asset image requests return, with their strict readers.
#include "core/result/JsonFwd.h"
#include "core/result/JsonTape.h"

#include <QList>
#include <QString>

#include <optional>

namespace mz {

// One image slot as the service reports it.
struct AssetImageSlot {
    QString slotType;
    std::optional<qint64> imageId;
    std::optional<QString> url;
    std::optional<QString> sourceType;
    qint64 generatedCount = 0;

    bool operator==(const AssetImageSlot&) const = default;
};

// The slot listing of one asset.
struct AssetImageSlots {
    qint64 assetId = 0;
    std::optional<qint64> selectedVideoReferenceImageId;
    qint64 generatedImageCount = 0;
    qint64 totalImageSlots = 0;
    // "slots" on the wire (the word is taken by Qt).
    QList<AssetImageSlot> imageSlots;

    bool operator==(const AssetImageSlots&) const = default;
};

struct MainImageHistoryItem {
    qint64 imageId = 0;
    QString url;
    QString sourceType;
    qint64 createdAt = 0;

    bool operator==(const MainImageHistoryItem&) const = default;
};

// The main-image history of one asset.
struct MainImageHistory {
    qint64 assetId = 0;
    std::optional<qint64> currentImageId;
    QList<MainImageHistoryItem> items;

    bool operator==(const MainImageHistory&) const = default;
};

// The reply of an image upload, a history restore and a cover selection.
struct AssetVideoReferenceSelection {
    qint64 assetId = 0;
    std::optional<qint64> selectedVideoReferenceImageId;

    bool operator==(const AssetVideoReferenceSelection&) const = default;
};

// The reply of an asset creation or deletion.
struct AssetMutationResult {
    qint64 scriptVersion = 0;
    qint64 affectedShotCount = 0;
    bool imageCleared = false;
    std::optional<qint64> assetId;
    std::optional<qint64> assetVersion;
    std::optional<qint64> voiceId;
    bool hasVoiceId = false;

    bool operator==(const AssetMutationResult&) const = default;
};

AssetImageSlot readAssetImageSlot(const Json& object);
AssetImageSlots readAssetImageSlots(const Json& data);
AssetImageSlots readAssetImageSlots(json::TapeValue data);
MainImageHistoryItem readMainImageHistoryItem(const Json& object);
MainImageHistory readMainImageHistory(const Json& data);
MainImageHistory readMainImageHistory(json::TapeValue data);
AssetVideoReferenceSelection readAssetVideoReferenceSelection(const Json& data, const QString& context);
// `context`: "script copy asset creation" or "script copy asset deletion".
AssetMutationResult readAssetMutationResult(const Json& data, const QString& context);

} // namespace mz
