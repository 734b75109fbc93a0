#pragma once

#include "design/KeyedListModel.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace mz {

// The row of a keyed list that has `key`, as a list of one row (or none while the list has no such row): a row of a
// virtualised list shows one row of another list through it. Its changed roles pass through as changed roles, and
// when it moves in its list nothing is sent, so the item that shows it (and the keyboard focus in it) stays.
class KeyedListRow : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(mz::KeyedListModel* source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(QString key READ key WRITE setKey NOTIFY keyChanged)

public:
    explicit KeyedListRow(QObject* parent = nullptr);

    KeyedListModel* source() const { return m_source; }
    void setSource(KeyedListModel* source);
    QString key() const { return m_key; }
    void setKey(const QString& key);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void sourceChanged();
    void keyChanged();

private:
    // Finds the row again after the source's rows came, went or moved: only its coming or going is sent.
    void follow();
    void onDataChanged(const QModelIndex& top, const QModelIndex& bottom, const QList<int>& roles);
    int findRow() const;

    QPointer<KeyedListModel> m_source;
    QString m_key;
    // The row's place in the source, -1 while it has none.
    int m_row = -1;
};

} // namespace mz
