/*
 * Turns an asset's image slots and main-image history, as the service lists them, into the state
 * an image view works on, and folds such a state back into an asset record. Both the state builder
 * and the shortcut for freshly generated slots sort the slots by grid first, then derive cells,
 * main image and cover from that one sorted list. The functions share no data and change none of
 * their arguments: each copies the asset it is given, overwrites the image fields it knows about
 * and carries the rest over.
 */
#include "AssetImageState.h"

#include "features/workbench/core/model/AssetKinds.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace mz {

namespace {

// The slots by grid, ties in the service's order; the very list when it is in that order already (the usual case).
QList<AssetImageSlot> inGridOrder(WorkbenchAssetKind kind, const QList<AssetImageSlot>& slotList) {
    // Pairs each slot's grid with its original index. Grids 2, 0, 1 give (2,0), (0,1), (1,2),
    // which sort to (0,1), (1,2), (2,0); the leading index 1 is not 0, so the list is rebuilt as
    // slots 1, 2, 0.
    std::vector<std::pair<int, qsizetype>> keyed;
    keyed.reserve(std::size_t(slotList.size()));
    for (qsizetype i = 0; i < slotList.size(); ++i)
        keyed.emplace_back(gridOfSlotType(kind, slotList.at(i).slotType), i);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    bool inOrder = true;
    for (std::size_t i = 0; i < keyed.size() && inOrder; ++i)
        inOrder = keyed[i].second == qsizetype(i);
    if (inOrder)
        return slotList;
    QList<AssetImageSlot> ordered;
    ordered.reserve(slotList.size());
    for (const auto& entry : keyed)
        ordered.append(slotList.at(entry.second));
    return ordered;
}

// Makes one cell per slot in the same order, so a cell's position is not its grid: slots of grids
// 0 and 2 become cells 0 and 1. A slot without a URL still gets a cell, with an empty image URL,
// which keeps lists built from the cells aligned.
QList<AssetSlotCell> cellsOf(WorkbenchAssetKind kind, const QList<AssetImageSlot>& ordered) {
    QList<AssetSlotCell> cells;
    cells.reserve(ordered.size());
    for (const AssetImageSlot& slot : ordered) {
        AssetSlotCell cell;
        cell.grid = gridOfSlotType(kind, slot.slotType);
        cell.imageUrl = slot.url.value_or(QString(QLatin1String("")));
        cell.thumbnailUrl = QString(QLatin1String(""));
        cell.caption = QString(QLatin1String(""));
        cells.append(std::move(cell));
    }
    return cells;
}

QStringList cellUrls(const QList<AssetSlotCell>& cells) {
    QStringList urls;
    urls.reserve(cells.size());
    for (const AssetSlotCell& cell : cells)
        urls.append(cell.imageUrl);
    return urls;
}

// The result points into the given list, so that list must outlive it; null when no slot is of the
// main type.
const AssetImageSlot* mainSlot(const QList<AssetImageSlot>& ordered) {
    for (const AssetImageSlot& slot : ordered)
        if (slot.slotType == QLatin1String("main"))
            return &slot;
    return nullptr;
}

} // namespace

// An absent argument keeps the old value, so neither the reference image nor the version can be
// cleared here. Cells, history and cover grid stay as they were.
AssetImageState AssetImageState::withAsset(WorkbenchV2Asset newAsset, std::optional<QString> newReferenceImageUrl,
                                           std::optional<qint64> newScriptVersion) const {
    AssetImageState copy = *this;
    copy.asset = std::move(newAsset);
    if (newReferenceImageUrl)
        copy.referenceImageUrl = newReferenceImageUrl;
    if (newScriptVersion)
        copy.scriptVersion = *newScriptVersion;
    return copy;
}

AssetImageState fromSlotsAndHistory(const WorkbenchV2Asset& asset, const AssetImageSlots& slotList,
                                    const MainImageHistory& history) {
    const QList<AssetImageSlot> ordered = inGridOrder(asset.kind, slotList.imageSlots);
    AssetImageState state;
    state.cells = cellsOf(asset.kind, ordered);
    // Without this check, an absent selection would equal the absent image id of an empty slot and
    // mark it as the cover. When no slot carries the selected id, the grid stays unset.
    if (slotList.selectedVideoReferenceImageId) {
        for (const AssetImageSlot& slot : ordered) {
            if (slot.imageId == slotList.selectedVideoReferenceImageId) {
                state.videoReferenceGrid = gridOfSlotType(asset.kind, slot.slotType);
                break;
            }
        }
    }
    const AssetImageSlot* main = mainSlot(ordered);
    if (main && main->url)
        state.referenceImageUrl = main->url;

    // Order of choice: the cover cell's URL, even an empty one, then the main slot's URL, then
    // what the asset already had.
    QString mainImageUrl = asset.mainImageUrl;
    const auto coverCell = std::find_if(state.cells.cbegin(), state.cells.cend(), [&state](const AssetSlotCell& c) {
        return state.videoReferenceGrid && c.grid == *state.videoReferenceGrid;
    });
    if (state.videoReferenceGrid && coverCell != state.cells.cend())
        mainImageUrl = coverCell->imageUrl;
    else if (main && main->url)
        mainImageUrl = *main->url;

    const int count = static_cast<int>(history.items.size());
    state.history.reserve(count);
    for (int i = 0; i < count; ++i) {
        const MainImageHistoryItem& item = history.items.at(i);
        AssetHistoryEntry entry;
        entry.imageId = item.imageId;
        // Numbers count down to 1: with three items, the first gets 3 and the last gets 1.
        entry.ordinal = count - i;
        entry.imageUrls = {item.url};
        entry.createdAt = item.createdAt;
        state.history.append(std::move(entry));
    }

    WorkbenchV2Asset next = asset;
    next.mainImageUrl = mainImageUrl;
    next.slotImageUrls = cellUrls(state.cells);
    next.historyImageUrls.clear();
    next.historyImageUrls.reserve(count);
    for (const MainImageHistoryItem& item : history.items)
        next.historyImageUrls.append(item.url);
    next.historyEntries = state.history;
    // When the history names no current image, the asset keeps the ids it came with.
    if (history.currentImageId) {
        next.currentImageId = history.currentImageId;
        next.mainImageId = history.currentImageId;
    }
    if (slotList.selectedVideoReferenceImageId)
        next.selectedVideoReferenceImageId = slotList.selectedVideoReferenceImageId;
    next.location = QString(QLatin1String(""));
    state.asset = std::move(next);
    // The version comes from the given asset, not from the slots or history; 0 stands for an asset
    // without one.
    state.scriptVersion = asset.scriptVersion.value_or(0);
    return state;
}

// Writes the state back over its own asset. The main image changes only if a cell has the cover's
// grid; its thumbnail is then emptied, since the old one belongs to the previous picture.
WorkbenchV2Asset applyTo(const AssetImageState& state) {
    WorkbenchV2Asset asset = state.asset;
    if (state.videoReferenceGrid) {
        for (const AssetSlotCell& cell : state.cells) {
            if (cell.grid == *state.videoReferenceGrid) {
                asset.mainImageUrl = cell.imageUrl;
                asset.thumbnailUrl = QString(QLatin1String(""));
                break;
            }
        }
    }
    asset.slotImageUrls = cellUrls(state.cells);
    asset.slotThumbnailUrls.clear();
    // One empty entry per cell keeps this list as long as the slot image list.
    for (qsizetype i = 0; i < state.cells.size(); ++i)
        asset.slotThumbnailUrls.append(QString(QLatin1String("")));
    asset.historyImageUrls.clear();
    // An entry without images yields an empty URL rather than being skipped, so the URLs stay
    // index-aligned with the history entries.
    for (const AssetHistoryEntry& entry : state.history)
        asset.historyImageUrls.append(entry.imageUrls.value(0));
    asset.historyThumbnailUrls.clear();
    asset.historyEntries = state.history;
    if (state.referenceImageUrl)
        asset.referenceImageUrl = *state.referenceImageUrl;
    asset.location = QString(QLatin1String(""));
    return asset;
}

// Needs no history and leaves the asset's history fields untouched. Unlike the state builder, it
// lets the cover replace the main slot's URL only when the cover slot has one.
WorkbenchV2Asset applyGeneratedSlots(const WorkbenchV2Asset& asset, const AssetImageSlots& slotList) {
    const QList<AssetImageSlot> ordered = inGridOrder(asset.kind, slotList.imageSlots);
    const QList<AssetSlotCell> cells = cellsOf(asset.kind, ordered);
    const AssetImageSlot* main = mainSlot(ordered);
    std::optional<QString> url = main ? main->url : std::nullopt;
    const std::optional<qint64> mainId = main ? main->imageId : std::nullopt;
    if (slotList.selectedVideoReferenceImageId) {
        for (const AssetImageSlot& slot : ordered) {
            if (slot.imageId == slotList.selectedVideoReferenceImageId) {
                if (slot.url)
                    url = slot.url;
                break;
            }
        }
    }
    WorkbenchV2Asset next = asset;
    if (url)
        next.mainImageUrl = *url;
    next.slotImageUrls = cellUrls(cells);
    // The ids follow the main slot even when the URL came from the cover: with main image 7 and
    // selected image 9, the URL is that of 9 while both ids become 7.
    if (mainId) {
        next.mainImageId = mainId;
        next.currentImageId = mainId;
    }
    if (slotList.selectedVideoReferenceImageId)
        next.selectedVideoReferenceImageId = slotList.selectedVideoReferenceImageId;
    // Set whatever the slots hold, even for an empty list, so the caller must already know that
    // the generation has finished.
    next.generationStatus = QStringLiteral("generated");
    next.isPending = false;
    next.location = QString(QLatin1String(""));
    return next;
}

} // namespace mz
