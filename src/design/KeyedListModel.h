#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace mz {

// A list for views whose rows carry a unique key. A new list is applied as the removes, moves, inserts and
// changed roles that turn the shown list into it, never as a reset, so delegates keep their state (focus, scroll,
// running animations) and a view animates only what changed. Moves are as few as the list allows: the rows on the
// longest run that kept its order stay, the others move once.
//
// Role "key" (Qt::UserRole) gives the row's key; the roles named at construction follow it in order (from
// Qt::UserRole + 1), each row holding one value per role.
class KeyedListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the controllers that own the lists")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    struct Row {
        QString key;
        QVariantList values;
        bool operator==(const Row&) const = default;
    };

    static constexpr int keyRole = Qt::UserRole;

    explicit KeyedListModel(QList<QByteArray> roles, QObject* parent = nullptr);

    // Applies `rows` as the new content. Never throws: of rows that share a key only the first is shown, and a row
    // that does not hold one value per role is left out (each dropped row is logged).
    void apply(QList<Row> rows);

    const QList<Row>& rows() const { return m_rows; }
    int count() const { return int(m_rows.size()); }
    // The row of `key`, or -1.
    Q_INVOKABLE int indexOfKey(const QString& key) const;
    // The role id of a role name, or -1.
    int role(const QByteArray& name) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    void removeMissing(const QList<Row>& rows);
    void moveKept(const QList<Row>& rows);
    void insertNew(const QList<Row>& rows);
    void updateChanged(const QList<Row>& rows);

    QList<QByteArray> m_roles;
    QList<Row> m_rows;
};

} // namespace mz
