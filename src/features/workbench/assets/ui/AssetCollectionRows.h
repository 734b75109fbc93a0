#pragma once

// The rows of an asset collection as the narrow rows and the wide cards show them.
#include "design/KeyedListModel.h"
#include "features/workbench/core/model/AssetStepRecords.h"

#include <QList>
#include <QSet>
#include <QString>

namespace mz {

// Role names of an asset collection, after "key" (the asset id).
QList<QByteArray> assetCollectionRoles();

// One row per asset, numbered from 1, with its status, image choice and busy/queued flags.
QList<KeyedListModel::Row> assetCollectionRows(const QList<WorkbenchV2Asset>& assets,
                                               const QSet<QString>& generatingIds, const QSet<QString>& queuedIds);

} // namespace mz
