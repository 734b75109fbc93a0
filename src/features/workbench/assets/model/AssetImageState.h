#pragma once

// The image state that the image commands and the asset detail work on, and its passage to and from the asset.
#include "features/workbench/core/model/AssetImageRecords.h"
#include "features/workbench/core/model/AssetStepRecords.h"

#include <optional>

namespace mz {

// One image slot of an asset, by grid (1-based).
struct AssetSlotCell {
    int grid = 1;
    QString imageUrl;
    QString thumbnailUrl;
    int imageCount = 1;
    QString caption;

    bool operator==(const AssetSlotCell&) const = default;
};

struct AssetImageState {
    WorkbenchV2Asset asset;
    qint64 scriptVersion = 0;
    // Starts as the main slot's image; commands may put the asset's own reference image here.
    std::optional<QString> referenceImageUrl;
    // The grid of the slot holding the cover image.
    std::optional<int> videoReferenceGrid;
    QList<AssetSlotCell> cells;
    QList<AssetHistoryEntry> history;

    bool operator==(const AssetImageState&) const = default;

    // The same state over another asset, optionally with a new reference image or script version.
    AssetImageState withAsset(WorkbenchV2Asset newAsset, std::optional<QString> newReferenceImageUrl = std::nullopt,
                              std::optional<qint64> newScriptVersion = std::nullopt) const;
};

// The state after a request that changed the asset's images. Fails like gridOfSlotType on an unknown slot type.
AssetImageState fromSlotsAndHistory(const WorkbenchV2Asset& asset, const AssetImageSlots& slotList,
                                    const MainImageHistory& history);
// The asset with the state's cells, history, cover and reference image applied.
WorkbenchV2Asset applyTo(const AssetImageState& state);
// The asset after its main image was generated.
WorkbenchV2Asset applyGeneratedSlots(const WorkbenchV2Asset& asset, const AssetImageSlots& slotList);

} // namespace mz
