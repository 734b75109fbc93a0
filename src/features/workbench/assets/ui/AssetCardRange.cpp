/*
 * Passes a window of consecutive top-level source rows, chosen by position and never by content;
 * the filter runs again when the window changes or source rows come, go or move.
 */
#include "AssetCardRange.h"

namespace mz {

AssetCardRange::AssetCardRange(QObject* parent) : QSortFilterProxyModel(parent) {
    setDynamicSortFilter(false);
}

void AssetCardRange::setSource(QAbstractItemModel* source) {
    if (source == sourceModel())
        return;
    if (sourceModel())
        disconnect(sourceModel(), nullptr, this, nullptr);
    // Set before the connections below: slots run in connection order, so the base proxy has taken
    // in a row change before refilter runs.
    setSourceModel(source);
    if (source) {
        // The window is by position: a row that comes, goes or moves shifts which rows it holds.
        connect(source, &QAbstractItemModel::rowsInserted, this, &AssetCardRange::refilter);
        connect(source, &QAbstractItemModel::rowsRemoved, this, &AssetCardRange::refilter);
        connect(source, &QAbstractItemModel::rowsMoved, this, &AssetCardRange::refilter);
    }
    emit sourceChanged();
}

void AssetCardRange::setFirst(int first) {
    if (first == m_first)
        return;
    m_first = first;
    refilter();
    emit windowChanged();
}

void AssetCardRange::setSpan(int span) {
    if (span == m_span)
        return;
    m_span = span;
    refilter();
    emit windowChanged();
}

void AssetCardRange::refilter() {
    invalidateFilter();
}

bool AssetCardRange::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    // First 10 with span 5 passes rows 10 to 14; span 0 passes none.
    return !sourceParent.isValid() && sourceRow >= m_first && sourceRow < m_first + m_span;
}

} // namespace mz
