/*
 * Presents one row of a KeyedListModel as a model holding zero or one rows. The source's
 * structural signals all lead to follow(), which looks the key up again, while value changes go
 * through onDataChanged(). Values and role names are read from the source on demand, so only the
 * row's position is cached, in m_row.
 */
#include "design/KeyedListRow.h"

namespace mz {

KeyedListRow::KeyedListRow(QObject* parent) : QAbstractListModel(parent) {}

void KeyedListRow::setSource(KeyedListModel* source) {
    if (source == m_source)
        return;
    // A reset, since another source can bring other role names, which views read again after a
    // reset.
    beginResetModel();
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    if (source) {
        connect(source, &QAbstractItemModel::rowsInserted, this, &KeyedListRow::follow);
        connect(source, &QAbstractItemModel::rowsRemoved, this, &KeyedListRow::follow);
        connect(source, &QAbstractItemModel::rowsMoved, this, &KeyedListRow::follow);
        connect(source, &QAbstractItemModel::modelReset, this, &KeyedListRow::follow);
        connect(source, &QAbstractItemModel::layoutChanged, this, &KeyedListRow::follow);
        connect(source, &QAbstractItemModel::dataChanged, this, &KeyedListRow::onDataChanged);
    }
    m_row = findRow();
    endResetModel();
    emit sourceChanged();
}

void KeyedListRow::setKey(const QString& key) {
    if (key == m_key)
        return;
    beginResetModel();
    m_key = key;
    m_row = findRow();
    endResetModel();
    emit keyChanged();
}

// An empty key means no row, even if the source holds a row whose key is empty.
int KeyedListRow::findRow() const {
    return m_source && !m_key.isEmpty() ? m_source->indexOfKey(m_key) : -1;
}

void KeyedListRow::follow() {
    const int row = findRow();
    // Present before and after, or absent both times: only the position is refreshed. A row moved
    // from 4 to 1 sets m_row to 1 and stays row 0 here, so views hear nothing.
    if ((row < 0) == (m_row < 0)) {
        m_row = row;
        return;
    }
    if (row < 0) {
        beginRemoveRows(QModelIndex(), 0, 0);
        // Changed between begin and end, because rowCount() derives from m_row and must match the
        // signals.
        m_row = -1;
        endRemoveRows();
    } else {
        beginInsertRows(QModelIndex(), 0, 0);
        m_row = row;
        endInsertRows();
    }
}

void KeyedListRow::onDataChanged(const QModelIndex& top, const QModelIndex& bottom, const QList<int>& roles) {
    if (m_row < 0 || m_row < top.row() || m_row > bottom.row())
        return;
    const QModelIndex at = index(0);
    emit dataChanged(at, at, roles);
}

int KeyedListRow::rowCount(const QModelIndex& parent) const {
    return parent.isValid() || m_row < 0 ? 0 : 1;
}

QVariant KeyedListRow::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid) || !m_source ||
        m_row < 0 || m_row >= m_source->count())
        return {};
    return m_source->data(m_source->index(m_row), role);
}

QHash<int, QByteArray> KeyedListRow::roleNames() const {
    return m_source ? m_source->roleNames() : QHash<int, QByteArray>();
}

} // namespace mz
