#include "AssetCollectionRows.h"

#include "AssetsStepTexts.h"

#include "features/workbench/core/model/AssetKinds.h"
#include "features/workbench/widgets/images/WorkbenchImageRules.h"

namespace mz {

QList<QByteArray> assetCollectionRoles() {
    return {"assetId",    "kind",     "number",       "name",     "description", "subtitle",
            "imageUrl",   "thumbUrl", "useCase",      "fit",      "statusLabel", "statusColor",
            "statusIcon", "busy",     "isGenerating", "isQueued", "hasPreview"};
}

namespace {

KeyedListModel::Row assetCollectionRow(const WorkbenchV2Asset& asset, int number, bool generating, bool queued) {
    const AssetCardStatus status = assetCardStatus(asset, generating, queued);
    return {asset.id,
            {asset.id, assetKindValueName(asset.kind), assetRowNumber(number), asset.name, asset.description.trimmed(),
             assetRowSubtitle(asset), asset.mainImageUrl, asset.thumbnailUrl, assetImageUseCase(asset.kind),
             assetImageFit(asset.kind), status.label, status.color, assetStatusIcon(status.label),
             assetCardBusy(asset, generating), generating, queued, assetHasPreview(asset)}};
}

} // namespace

QList<KeyedListModel::Row> assetCollectionRows(const QList<WorkbenchV2Asset>& assets,
                                               const QSet<QString>& generatingIds, const QSet<QString>& queuedIds,
                                               AssetCollectionRowCache* cache) {
    QList<KeyedListModel::Row> rows;
    rows.reserve(assets.size());
    QHash<QString, AssetCollectionRowCache::Entry> kept;
    if (cache)
        kept.reserve(assets.size());
    QSet<QString> seen;
    seen.reserve(assets.size());
    int number = 0;
    for (const WorkbenchV2Asset& asset : assets) {
        // A list that names one id twice keeps its first entry (the keyed model needs distinct keys).
        if (seen.contains(asset.id))
            continue;
        seen.insert(asset.id);
        ++number;
        const bool generating = generatingIds.contains(asset.id);
        const bool queued = queuedIds.contains(asset.id);
        if (!cache) {
            rows.append(assetCollectionRow(asset, number, generating, queued));
            continue;
        }
        const auto found = cache->entries.constFind(asset.id);
        if (found != cache->entries.cend() && found->number == number && found->generating == generating &&
            found->queued == queued && found->asset == asset) {
            rows.append(found->row);
            kept.insert(asset.id, *found);
            continue;
        }
        KeyedListModel::Row row = assetCollectionRow(asset, number, generating, queued);
        kept.insert(asset.id, AssetCollectionRowCache::Entry{asset, number, generating, queued, row});
        rows.append(std::move(row));
    }
    if (cache)
        cache->entries = std::move(kept);
    return rows;
}

} // namespace mz
