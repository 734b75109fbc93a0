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

QList<KeyedListModel::Row> assetCollectionRows(const QList<WorkbenchV2Asset>& assets,
                                               const QSet<QString>& generatingIds, const QSet<QString>& queuedIds) {
    QList<KeyedListModel::Row> rows;
    rows.reserve(assets.size());
    QSet<QString> seen;
    int number = 0;
    for (const WorkbenchV2Asset& asset : assets) {
        // A list that names one id twice keeps its first entry (the keyed model needs distinct keys).
        if (seen.contains(asset.id))
            continue;
        seen.insert(asset.id);
        ++number;
        const bool generating = generatingIds.contains(asset.id);
        const bool queued = queuedIds.contains(asset.id);
        const AssetCardStatus status = assetCardStatus(asset, generating, queued);
        rows.append(
            {asset.id,
             {asset.id, assetKindValueName(asset.kind), assetRowNumber(number), asset.name, asset.description.trimmed(),
              assetRowSubtitle(asset), asset.mainImageUrl, asset.thumbnailUrl, assetImageUseCase(asset.kind),
              assetImageFit(asset.kind), status.label, status.color, assetStatusIcon(status.label),
              assetCardBusy(asset, generating), generating, queued, assetHasPreview(asset)}});
    }
    return rows;
}

} // namespace mz
