#pragma once

// The rows of an asset collection as the narrow rows and the wide cards show them.
#include "design/KeyedListModel.h"
#include "features/workbench/core/model/AssetStepRecords.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

namespace mz {

// Role names of an asset collection, after "key" (the asset id).
QList<QByteArray> assetCollectionRoles();

// The rows last built for a collection, by asset id: an asset whose record, number and flags are unchanged keeps
// its row (its values shared), so a change of one asset rebuilds and compares one row.
struct AssetCollectionRowCache {
    struct Entry {
        WorkbenchV2Asset asset;
        int number = 0;
        bool generating = false;
        bool queued = false;
        KeyedListModel::Row row;
        // The pass that last listed the asset.
        quint64 pass = 0;
    };
    QHash<QString, Entry> entries;
    quint64 pass = 0;
    // The list, markers and rows of the last pass: the same list again (shared, as the state hands on what it did
    // not change) rebuilds only the rows of the assets whose markers changed.
    bool filled = false;
    QList<WorkbenchV2Asset> assets;
    QSet<QString> generatingIds;
    QSet<QString> queuedIds;
    QList<KeyedListModel::Row> rows;
    // What the last pass changed: whether it kept the rows' keys in order, and if so the indexes of the rows it made
    // again (the other rows are as they were).
    bool keysKept = false;
    QList<int> remade;
};

// One row per asset, numbered from 1, with its status, image choice and busy/queued flags; with a cache, unchanged
// assets reuse their rows and the cache keeps only the assets listed now.
QList<KeyedListModel::Row> assetCollectionRows(const QList<WorkbenchV2Asset>& assets,
                                               const QSet<QString>& generatingIds, const QSet<QString>& queuedIds,
                                               AssetCollectionRowCache* cache = nullptr);

} // namespace mz
