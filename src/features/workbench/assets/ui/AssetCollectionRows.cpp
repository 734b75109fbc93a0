#include "AssetCollectionRows.h"

#include "AssetsStepTexts.h"

#include "features/workbench/core/model/AssetKinds.h"
#include "features/workbench/widgets/images/WorkbenchImageRules.h"

#include <algorithm>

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

// Whether the cached asset reads as `asset` apart from the versions, which its row does not show (a new script
// version stamps every asset of the copy, and a re-read makes every record anew). The cached asset takes the new
// versions either way: it is the asset's entry, kept or made again.
bool assetCollectionRowKept(WorkbenchV2Asset& cached, const WorkbenchV2Asset& asset) {
    cached.scriptVersion = asset.scriptVersion;
    cached.assetVersion = asset.assetVersion;
    return sameAssetApartFromVersions(cached, asset);
}

// The rows of the cached list under new markers: only the assets that gained or lost one are made again.
QList<KeyedListModel::Row> assetCollectionMarkedRows(AssetCollectionRowCache& cache, const QSet<QString>& generatingIds,
                                                     const QSet<QString>& queuedIds) {
    const auto remake = [&](const QString& id) {
        const auto found = cache.entries.find(id);
        if (found == cache.entries.end())
            return;
        const bool generating = generatingIds.contains(id);
        const bool queued = queuedIds.contains(id);
        if (found->generating == generating && found->queued == queued)
            return;
        found->generating = generating;
        found->queued = queued;
        found->row = assetCollectionRow(found->asset, found->number, generating, queued);
        cache.rows[found->number - 1] = found->row;
        cache.remade.append(found->number - 1);
    };
    cache.keysKept = true;
    cache.remade.clear();
    const auto remakeChanged = [&](const QSet<QString>& now, const QSet<QString>& before) {
        if (now == before)
            return;
        for (const QString& id : now)
            if (!before.contains(id))
                remake(id);
        for (const QString& id : before)
            if (!now.contains(id))
                remake(id);
    };
    remakeChanged(generatingIds, cache.generatingIds);
    remakeChanged(queuedIds, cache.queuedIds);
    cache.generatingIds = generatingIds;
    cache.queuedIds = queuedIds;
    return cache.rows;
}

} // namespace

QList<KeyedListModel::Row> assetCollectionRows(const QList<WorkbenchV2Asset>& assets,
                                               const QSet<QString>& generatingIds, const QSet<QString>& queuedIds,
                                               AssetCollectionRowCache* cache) {
    QList<KeyedListModel::Row> rows;
    rows.reserve(assets.size());
    int number = 0;
    if (!cache) {
        QSet<QString> seen;
        seen.reserve(assets.size());
        for (const WorkbenchV2Asset& asset : assets) {
            // A list that names one id twice keeps its first entry (the keyed model needs distinct keys).
            if (seen.contains(asset.id))
                continue;
            seen.insert(asset.id);
            rows.append(
                assetCollectionRow(asset, ++number, generatingIds.contains(asset.id), queuedIds.contains(asset.id)));
        }
        return rows;
    }
    if (cache->filled && (assets.isSharedWith(cache->assets) || (assets.isEmpty() && cache->assets.isEmpty())))
        return assetCollectionMarkedRows(*cache, generatingIds, queuedIds);
    // A list restamped with a new script version, each asset as the one at its place before apart from the versions
    // its row does not show, under the same markers: the rows before are the rows, and no entry is looked up. (The
    // entries keep their older versions; a later pass stamps an entry's before comparing it.)
    if (cache->filled && assets.size() == cache->assets.size() && cache->rows.size() == cache->assets.size() &&
        generatingIds == cache->generatingIds && queuedIds == cache->queuedIds &&
        std::equal(assets.cbegin(), assets.cend(), cache->assets.cbegin(), sameAssetApartFromVersions)) {
        cache->assets = assets;
        cache->keysKept = true;
        cache->remade.clear();
        return cache->rows;
    }
    // The cache is updated where it stands: one publish of a thousand assets changes one entry, not a copy of all.
    // An entry this pass already listed is a repeated id, which keeps its first entry.
    const quint64 pass = ++cache->pass;
    // The rows' keys in the order they were: then the page over them updates the rows made again only.
    const QList<KeyedListModel::Row> previous = cache->filled ? cache->rows : QList<KeyedListModel::Row>{};
    bool keysKept = cache->filled;
    QList<int> remade;
    for (const WorkbenchV2Asset& asset : assets) {
        auto found = cache->entries.find(asset.id);
        if (found != cache->entries.end() && found->pass == pass)
            continue;
        ++number;
        keysKept = keysKept && number <= previous.size() && previous.at(number - 1).key == asset.id;
        const bool generating = generatingIds.contains(asset.id);
        const bool queued = queuedIds.contains(asset.id);
        if (found != cache->entries.end() && found->number == number && found->generating == generating &&
            found->queued == queued && assetCollectionRowKept(found->asset, asset)) {
            found->pass = pass;
            rows.append(found->row);
            continue;
        }
        remade.append(number - 1);
        KeyedListModel::Row row = assetCollectionRow(asset, number, generating, queued);
        AssetCollectionRowCache::Entry entry{asset, number, generating, queued, row, pass};
        if (found != cache->entries.end())
            *found = std::move(entry);
        else
            cache->entries.emplace(asset.id, std::move(entry));
        rows.append(std::move(row));
    }
    if (cache->entries.size() != number)
        cache->entries.removeIf([pass](const auto& entry) { return entry.value().pass != pass; });
    cache->keysKept = keysKept && number == previous.size();
    cache->remade = cache->keysKept ? remade : QList<int>{};
    cache->filled = true;
    cache->assets = assets;
    cache->generatingIds = generatingIds;
    cache->queuedIds = queuedIds;
    cache->rows = rows;
    return rows;
}

} // namespace mz
