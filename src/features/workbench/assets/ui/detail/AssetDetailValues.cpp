/*
 * Computes the detail dialog's values from a working asset, its inputs and the task list, without
 * keeping state between calls. URLs are compared after trimming, so stray spaces do not separate
 * an image from its slot. The slot functions share one fallback: an asset without slot URLs is
 * treated as having its main image as the only slot. For requests, the inputs are written into a
 * copy of the asset, and a returned result is merged back under the working asset's identity.
 */
#include "AssetDetailValues.h"

#include "AssetDescriptionBlock.h"

namespace mz {

namespace {

// Expects url to be trimmed and not empty, as assetDetailReferenceUrl() ensures: the stored URLs
// are trimmed here but url is not, and an empty one would match any blank image.
bool assetDetailValuesIsOwnImage(const WorkbenchV2Asset& asset, const QString& url) {
    if (asset.mainImageUrl.trimmed() == url)
        return true;
    const auto contains = [&url](const QStringList& urls) {
        for (const QString& each : urls)
            if (each.trimmed() == url)
                return true;
        return false;
    };
    if (contains(asset.slotImageUrls) || contains(asset.historyImageUrls))
        return true;
    for (const AssetHistoryEntry& entry : asset.historyEntries)
        if (contains(entry.imageUrls))
            return true;
    return false;
}

bool assetDetailValuesCounts(const WorkbenchAiTaskRecord& task, const WorkbenchV2Asset& asset,
                             std::optional<qint64> currentScriptCopyId) {
    // A task without a script copy id counts for whichever copy is current; one with an id must
    // match it. The grid is required because the callers dereference it without a further test.
    return task.taskType == WorkbenchAiTaskType::assetGridRegeneration && task.targetId == asset.id &&
           (!task.scriptCopyId || task.scriptCopyId == currentScriptCopyId) && task.grid.has_value();
}

} // namespace

QStringList assetDetailSlotUrls(const WorkbenchV2Asset& asset) {
    if (!asset.slotImageUrls.isEmpty())
        return asset.slotImageUrls;
    if (!asset.mainImageUrl.trimmed().isEmpty())
        return {asset.mainImageUrl};
    QStringList blanks;
    // The nine blanks are only places to show. assetDetailSlotType() counts no slots for such an
    // asset and gives no type for any of them.
    for (int i = 0; i < 9; ++i)
        blanks << QString();
    return blanks;
}

QStringList assetDetailHistoryUrls(const WorkbenchV2Asset& asset) {
    QStringList urls;
    for (const QString& url : asset.historyImageUrls)
        if (!url.trimmed().isEmpty())
            urls << url;
    return urls;
}

int assetDetailSelectedPosition(const WorkbenchV2Asset& asset) {
    const QString main = asset.mainImageUrl.trimmed();
    if (main.isEmpty())
        return -1;
    // Matches assetDetailSlotUrls(), which then lists the main image alone at position 0.
    if (asset.slotImageUrls.isEmpty())
        return 0;
    // If several slots hold the main image, the first one is taken.
    for (int i = 0; i < asset.slotImageUrls.size(); ++i)
        if (asset.slotImageUrls.at(i).trimmed() == main)
            return i;
    return -1;
}

QString assetDetailReferenceUrl(const WorkbenchV2Asset& asset) {
    const QString url = asset.referenceImageUrl.trimmed();
    // An image the asset already shows, in a slot or in its history, does not count as a separate
    // reference.
    if (url.isEmpty() || assetDetailValuesIsOwnImage(asset, url))
        return QString();
    return url;
}

std::optional<QString> assetDetailSlotType(const WorkbenchV2Asset& asset, int position) {
    // Counted from the asset and not from assetDetailSlotUrls(), whose nine blanks would pass for
    // real slots.
    const qsizetype count =
        asset.slotImageUrls.isEmpty() ? (asset.mainImageUrl.trimmed().isEmpty() ? 0 : 1) : asset.slotImageUrls.size();
    if (position < 0 || position >= count)
        return std::nullopt;
    if (position == 0)
        return QStringLiteral("main");
    // Position 3 and any later one inside the list share the last type: with nine scene slots,
    // positions 3 to 8 all give "close_shot".
    if (asset.kind == WorkbenchAssetKind::scene)
        return position == 1 ? QStringLiteral("long_shot")
                             : (position == 2 ? QStringLiteral("medium_shot") : QStringLiteral("close_shot"));
    return position == 1 ? QStringLiteral("three_view")
                         : (position == 2 ? QStringLiteral("six_view") : QStringLiteral("nine_view"));
}

std::optional<int> assetDetailValidSelection(int selectedPosition, const QStringList& slotUrls) {
    if (selectedPosition >= 0 && selectedPosition < slotUrls.size())
        return selectedPosition;
    return std::nullopt;
}

QSet<int> assetDetailQueuedGrids(const QList<WorkbenchAiTaskRecord>& tasks, const WorkbenchV2Asset& asset,
                                 std::optional<qint64> currentScriptCopyId) {
    QSet<int> grids;
    for (const WorkbenchAiTaskRecord& task : tasks)
        if (task.status == WorkbenchAiTaskStatus::queued && assetDetailValuesCounts(task, asset, currentScriptCopyId))
            grids.insert(*task.grid);
    return grids;
}

QSet<int> assetDetailRegeneratingGrids(const QSet<int>& started, const QList<WorkbenchAiTaskRecord>& tasks,
                                       const WorkbenchV2Asset& asset, std::optional<qint64> currentScriptCopyId) {
    // Starts from the grids already marked as started, so these stay busy even while no task for
    // them is in the list. Active tasks only add to the set.
    QSet<int> grids = started;
    for (const WorkbenchAiTaskRecord& task : tasks)
        if (task.isActive() && assetDetailValuesCounts(task, asset, currentScriptCopyId))
            grids.insert(*task.grid);
    return grids;
}

QList<WorkbenchV2Asset> assetDetailSameKindAssets(const QList<WorkbenchV2Asset>& kindList,
                                                  const WorkbenchV2Asset& working) {
    QList<WorkbenchV2Asset> assets = kindList;
    // Replaces the first entry with the same id in the copied list and keeps the order. For ids 3
    // and 5, working asset 5 stays second, while working asset 8 gives 8, 3, 5.
    for (WorkbenchV2Asset& each : assets)
        if (each.id == working.id) {
            each = working;
            return assets;
        }
    assets.prepend(working);
    return assets;
}

WorkbenchV2Asset assetDetailEditedAsset(const WorkbenchV2Asset& working, const AssetDetailInputs& inputs,
                                        const QString& mainImageUrl) {
    using namespace assetDescriptionLabels;
    // Starting from a copy keeps every field the dialog does not edit.
    WorkbenchV2Asset edited = working;
    const QString name = inputs.name.trimmed();
    // A name cleared in the dialog is not sent; the working asset's name stays.
    if (!name.isEmpty())
        edited.name = name;
    const QString& text = inputs.description;
    const bool scene = working.kind == WorkbenchAssetKind::scene;
    // The description text is one block with labelled lines. If the line for this kind is not
    // found, the stored description is kept and not emptied.
    edited.description =
        readAssetDescriptionLine(text, assetDescriptionLabel(working.kind)).value_or(working.description);
    // Without a prompt line the whole text becomes the prompt. Here, unlike for the other lines,
    // the working asset's old prompt is not the fallback.
    if (const std::optional<QString> promptLine = readAssetDescriptionLine(text, prompt))
        edited.promptText = *promptLine;
    else
        edited.promptText = scene ? stripNestedPromptLabels(text) : text.trimmed();
    if (scene)
        edited.atmosphere = readAssetDescriptionLine(text, sceneAtmosphere).value_or(working.atmosphere);
    if (working.kind == WorkbenchAssetKind::prop)
        edited.category = readAssetDescriptionLine(text, propCategory).value_or(working.category);
    edited.mainImageUrl = mainImageUrl;
    const QString wanted = mainImageUrl.trimmed();
    // The thumbnail follows the main image: the first slot with that URL supplies it. With slots
    // "a", "b", one thumbnail "ta" and main image "b", index 1 has no thumbnail, so the working
    // asset's own is kept.
    edited.thumbnailUrl = working.thumbnailUrl;
    for (int i = 0; i < working.slotImageUrls.size(); ++i)
        if (working.slotImageUrls.at(i).trimmed() == wanted) {
            if (i < working.slotThumbnailUrls.size())
                edited.thumbnailUrl = working.slotThumbnailUrls.at(i);
            break;
        }
    edited.voiceName = inputs.voiceName;
    edited.voiceAvatarUrl = inputs.voiceAvatarUrl;
    edited.voiceId = inputs.voiceId;
    edited.referenceImageUrl = inputs.referenceImageUrl;
    return edited;
}

WorkbenchV2Asset mergeAssetRegeneration(const WorkbenchV2Asset& working, const WorkbenchV2Asset& result) {
    // Begins with the result and restores the working asset's fields one by one, so a field added
    // to WorkbenchV2Asset comes from the result unless it is listed here.
    WorkbenchV2Asset merged = result;
    merged.id = working.id;
    merged.kind = working.kind;
    merged.scriptCopyId = working.scriptCopyId;
    merged.scriptVersion = working.scriptVersion;
    merged.assetVersion = working.assetVersion;
    merged.mainImageId = working.mainImageId;
    merged.selectedVideoReferenceImageId = working.selectedVideoReferenceImageId;
    merged.generationStatus = working.generationStatus;
    merged.isPending = working.isPending;
    // Taken from neither side: the merged asset has an empty location.
    merged.location = QString();
    return merged;
}

std::optional<AssetImageQuoteKey> assetDetailQuoteKey(const WorkbenchV2Asset& asset, std::optional<qint64> projectId,
                                                      const std::optional<QString>& slotType) {
    if (!projectId || *projectId <= 0 || !slotType)
        return std::nullopt;
    AssetImageQuoteKey key;
    key.kind = asset.kind;
    key.projectId = *projectId;
    key.scriptCopyId = asset.scriptCopyId;
    key.scriptVersion = asset.scriptVersion;
    // The asset id is text and goes into the key only if it reads as a whole number: "42" sets 42,
    // while "new-1" leaves assetId at its default.
    bool ok = false;
    const qint64 id = asset.id.toLongLong(&ok);
    if (ok)
        key.assetId = id;
    key.assetVersion = asset.assetVersion;
    key.slotType = slotType;
    key.batch = false;
    return key;
}

QString assetDetailRegenerateLabel(bool priced, const QuoteProviderState& quote) {
    const QString label = QStringLiteral("重新生成");
    if (!priced)
        return label;
    // A known price comes before the loading note, so points "12" give "重新生成 消耗12积分" even while
    // the quote is loading. With neither, the plain label remains.
    const QuoteBadgeState badge = quoteBadgeState(quote);
    if (badge.pointsText && !badge.pointsText->trimmed().isEmpty())
        return label + QStringLiteral(" 消耗") + *badge.pointsText + QStringLiteral("积分");
    if (quote.loading)
        return label + QStringLiteral(" 价格加载中");
    return label;
}

// The existing image can be downloaded even while its slot is busy, but not selected during
// regeneration. With an image, selected, regenerating and queued all true, select, highlight,
// regenerate and upload are off, while download and cancel are on.
AssetSlotTileActionStates assetSlotTileActionStates(bool hasImage, bool selected, bool regenerating, bool queued,
                                                    bool regenerationAllowed) {
    AssetSlotTileActionStates states;
    states.selectEnabled = hasImage && !regenerating;
    states.selectHighlighted = states.selectEnabled && selected;
    states.regenerateEnabled = regenerationAllowed && !regenerating && !queued;
    states.uploadEnabled = !regenerating && !queued;
    states.downloadEnabled = hasImage;
    states.cancelShown = queued;
    return states;
}

QString assetDetailSlotLabel(WorkbenchAssetKind kind, int grid) {
    // Both lists are built once, on the first call, and shared by later ones. Their order is the
    // grid order, so grid 3 reads index 2: "中景" for a scene, "六视图" otherwise.
    static const QStringList scene = {QStringLiteral("主视图"), QStringLiteral("远景"), QStringLiteral("中景"),
                                      QStringLiteral("近景")};
    static const QStringList other = {QStringLiteral("主视图"), QStringLiteral("三视图"), QStringLiteral("六视图"),
                                      QStringLiteral("九视图")};
    const QStringList& names = kind == WorkbenchAssetKind::scene ? scene : other;
    // Grids outside 1 to 4 give an empty label instead of reading past the list.
    if (grid < 1 || grid > names.size())
        return QString();
    return names.at(grid - 1);
}

QString assetDetailTitle(WorkbenchAssetKind kind) {
    switch (kind) {
    case WorkbenchAssetKind::prop:
        return QStringLiteral("道具详情");
    case WorkbenchAssetKind::character:
        return QStringLiteral("角色详情");
    case WorkbenchAssetKind::scene:
        break;
    }
    return QStringLiteral("场景详情");
}

} // namespace mz
