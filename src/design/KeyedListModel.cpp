#include "design/KeyedListModel.h"

#include "core/logging/LogEvent.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <utility>

namespace mz {

namespace {
// Indexes (into `sequence`) of one longest strictly increasing subsequence.
QList<int> longestIncreasingRun(const QList<int>& sequence) {
    QList<int> tails; // index into sequence of the smallest tail of each length
    QList<int> previous(sequence.size(), -1);
    for (int i = 0; i < sequence.size(); ++i) {
        const auto at = std::lower_bound(tails.begin(), tails.end(), sequence[i],
                                         [&sequence](int index, int value) { return sequence[index] < value; });
        const int length = int(at - tails.begin());
        if (length > 0)
            previous[i] = tails[length - 1];
        if (at == tails.end()) {
            tails.append(i);
        } else {
            *at = i;
        }
    }
    QList<int> run;
    for (int i = tails.isEmpty() ? -1 : tails.last(); i >= 0; i = previous[i])
        run.prepend(i);
    return run;
}

bool keyedListSameKeys(const QList<KeyedListModel::Row>& shown, const QList<KeyedListModel::Row>& rows) {
    if (rows.size() != shown.size())
        return false;
    for (qsizetype i = 0; i < rows.size(); ++i)
        if (rows[i].key != shown[i].key)
            return false;
    return true;
}
} // namespace

KeyedListModel::KeyedListModel(QList<QByteArray> roles, QObject* parent)
    : QAbstractListModel(parent), m_roles(std::move(roles)) {}

void KeyedListModel::apply(QList<Row> rows) {
    // The usual update keeps every key in place: only the changed values are sent, without the sets and moves a
    // reordering needs (the shown keys are unique, so the same keys in the same order are too).
    const auto wellFormed = [this](const QList<Row>& list) {
        for (const Row& row : list)
            if (row.values.size() != m_roles.size())
                return false;
        return true;
    };
    if (keyedListSameKeys(m_rows, rows) && wellFormed(rows)) {
        updateChanged(rows);
        return;
    }
    // A view update never throws: of rows that share a key the first is shown, and a row without one value per
    // role is left out; each dropped row is logged.
    QSet<QString> keys;
    keys.reserve(rows.size());
    QList<Row> kept;
    kept.reserve(rows.size());
    for (Row& row : rows) {
        if (row.values.size() != m_roles.size()) {
            logEvent(QStringLiteral("keyed_list.row_dropped"),
                     {{QStringLiteral("key"), row.key}, {QStringLiteral("reason"), QStringLiteral("values")}});
            continue;
        }
        if (keys.contains(row.key)) {
            logEvent(QStringLiteral("keyed_list.row_dropped"),
                     {{QStringLiteral("key"), row.key}, {QStringLiteral("reason"), QStringLiteral("duplicate")}});
            continue;
        }
        keys.insert(row.key);
        kept.append(std::move(row));
    }
    rows = std::move(kept);
    if (keyedListSameKeys(m_rows, rows)) {
        updateChanged(rows);
        return;
    }
    const int before = count();
    removeMissing(rows);
    moveKept(rows);
    insertNew(rows);
    updateChanged(rows);
    if (count() != before)
        emit countChanged();
}

void KeyedListModel::removeMissing(const QList<Row>& rows) {
    QSet<QString> wanted;
    for (const Row& row : rows)
        wanted.insert(row.key);
    // From the end, one signal per run of neighbouring rows.
    for (int last = count() - 1; last >= 0;) {
        if (wanted.contains(m_rows[last].key)) {
            --last;
            continue;
        }
        int first = last;
        while (first > 0 && !wanted.contains(m_rows[first - 1].key))
            --first;
        beginRemoveRows(QModelIndex(), first, last);
        m_rows.remove(first, last - first + 1);
        endRemoveRows();
        last = first - 1;
    }
}

void KeyedListModel::moveKept(const QList<Row>& rows) {
    // Every shown row is kept now; their places in the new list, in shown order.
    QHash<QString, int> target;
    for (int i = 0; i < rows.size(); ++i)
        target.insert(rows[i].key, i);
    QList<int> places;
    places.reserve(m_rows.size());
    for (const Row& row : m_rows)
        places.append(target.value(row.key));
    QSet<QString> settled;
    for (int i : longestIncreasingRun(places))
        settled.insert(m_rows[i].key);
    if (settled.size() == m_rows.size())
        return;

    // The other rows, in new-list order, each move once: right behind the nearest settled row before it.
    QString previousSettled;
    bool hasPrevious = false;
    for (const Row& row : rows) {
        const int from = indexOfKey(row.key);
        if (from < 0)
            continue; // a new row
        if (!settled.contains(row.key)) {
            int to = 0;
            if (hasPrevious) {
                const int anchor = indexOfKey(previousSettled);
                to = anchor < from ? anchor + 1 : anchor;
            }
            if (to != from) {
                beginMoveRows(QModelIndex(), from, from, QModelIndex(), to > from ? to + 1 : to);
                m_rows.move(from, to);
                endMoveRows();
            }
            settled.insert(row.key);
        }
        previousSettled = row.key;
        hasPrevious = true;
    }
}

void KeyedListModel::insertNew(const QList<Row>& rows) {
    // The kept rows are in new-list order; what is missing at a place is new. One signal per run of new rows.
    for (int first = 0; first < rows.size();) {
        if (first < count() && m_rows[first].key == rows[first].key) {
            ++first;
            continue;
        }
        int last = first;
        const auto shownKey = first < count() ? m_rows[first].key : QString();
        const bool atEnd = first >= count();
        while (last + 1 < rows.size() && (atEnd || rows[last + 1].key != shownKey))
            ++last;
        beginInsertRows(QModelIndex(), first, last);
        for (int i = first; i <= last; ++i)
            m_rows.insert(i, rows[i]);
        endInsertRows();
        first = last + 1;
    }
}

void KeyedListModel::updateChanged(const QList<Row>& rows) {
    for (int i = 0; i < rows.size(); ++i) {
        Row& shown = m_rows[i];
        if (shown.values == rows[i].values)
            continue;
        QList<int> changed;
        for (int r = 0; r < m_roles.size(); ++r) {
            if (shown.values[r] != rows[i].values[r])
                changed.append(keyRole + 1 + r);
        }
        shown.values = rows[i].values;
        const QModelIndex at = index(i);
        emit dataChanged(at, at, changed);
    }
}

int KeyedListModel::indexOfKey(const QString& key) const {
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].key == key)
            return i;
    }
    return -1;
}

int KeyedListModel::role(const QByteArray& name) const {
    if (name == "key")
        return keyRole;
    const auto at = m_roles.indexOf(name);
    return at < 0 ? -1 : keyRole + 1 + int(at);
}

int KeyedListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant KeyedListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row& row = m_rows[index.row()];
    if (role == keyRole)
        return row.key;
    const int value = role - keyRole - 1;
    if (value < 0 || value >= row.values.size())
        return {};
    return row.values[value];
}

QHash<int, QByteArray> KeyedListModel::roleNames() const {
    QHash<int, QByteArray> names{{keyRole, QByteArrayLiteral("key")}};
    for (int r = 0; r < m_roles.size(); ++r)
        names.insert(keyRole + 1 + r, m_roles[r]);
    return names;
}

} // namespace mz
