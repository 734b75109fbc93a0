/*
 * Filters a source model down to the rows numbered m_first up to, but not including, m_first +
 * m_span. Changing either bound, or the source's row structure, runs the filter again.
 */
#include "design/ListWindow.h"

namespace mz {

ListWindow::ListWindow(QObject* parent) : QSortFilterProxyModel(parent) {
    setDynamicSortFilter(false);
}

void ListWindow::setSource(QAbstractItemModel* source) {
    if (source == sourceModel())
        return;
    // Must come before setSourceModel(): this also cuts the base class's own connections, and
    // afterwards sourceModel() would already be the new source.
    if (sourceModel())
        disconnect(sourceModel(), nullptr, this, nullptr);
    setSourceModel(source);
    if (source) {
        // The window is by position: a row that comes, goes or moves shifts which rows it holds.
        connect(source, &QAbstractItemModel::rowsInserted, this, &ListWindow::invalidateFilter);
        connect(source, &QAbstractItemModel::rowsRemoved, this, &ListWindow::invalidateFilter);
        connect(source, &QAbstractItemModel::rowsMoved, this, &ListWindow::invalidateFilter);
    }
    emit sourceChanged();
}

void ListWindow::setFirst(int first) {
    if (first == m_first)
        return;
    m_first = first;
    invalidateFilter();
    emit windowChanged();
}

void ListWindow::setSpan(int span) {
    if (span == m_span)
        return;
    m_span = span;
    invalidateFilter();
    emit windowChanged();
}

bool ListWindow::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    // First 6 with span 3 accepts rows 6, 7 and 8; a span of 0 accepts none.
    return !sourceParent.isValid() && sourceRow >= m_first && sourceRow < m_first + m_span;
}

} // namespace mz
