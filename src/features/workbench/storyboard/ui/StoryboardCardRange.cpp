/*
 * Filters a card list down to consecutive top-level rows by position, re-filtering whenever the
 * window or the source's row order changes.
 */
#include "features/workbench/storyboard/ui/StoryboardCardRange.h"

namespace mz {

StoryboardCardRange::StoryboardCardRange(QObject* parent) : QSortFilterProxyModel(parent) {
    // Acceptance depends on position alone, so changed card data needs no new filtering.
    setDynamicSortFilter(false);
}

void StoryboardCardRange::setSource(QAbstractItemModel* source) {
    if (source == sourceModel())
        return;
    // Otherwise a replaced model would go on re-filtering this proxy.
    if (sourceModel())
        disconnect(sourceModel(), nullptr, this, nullptr);
    setSourceModel(source);
    if (source) {
        // The window is by position: a card that comes, goes or moves shifts which cards it holds.
        connect(source, &QAbstractItemModel::rowsInserted, this, &StoryboardCardRange::invalidateFilter);
        connect(source, &QAbstractItemModel::rowsRemoved, this, &StoryboardCardRange::invalidateFilter);
        connect(source, &QAbstractItemModel::rowsMoved, this, &StoryboardCardRange::invalidateFilter);
    }
    emit sourceChanged();
}

void StoryboardCardRange::setFirst(int first) {
    if (first == m_first)
        return;
    m_first = first;
    invalidateFilter();
    emit windowChanged();
}

void StoryboardCardRange::setSpan(int span) {
    if (span == m_span)
        return;
    m_span = span;
    invalidateFilter();
    emit windowChanged();
}

bool StoryboardCardRange::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    // With first 4 and span 4, rows 4 to 7 pass; the initial span of 0 lets none through.
    return !sourceParent.isValid() && sourceRow >= m_first && sourceRow < m_first + m_span;
}

} // namespace mz
