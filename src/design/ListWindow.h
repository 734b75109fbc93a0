#pragma once

#include <QPointer>
#include <QSortFilterProxyModel>
#include <QtQml/qqmlregistration.h>

namespace mz {

// A window of `span` rows from `first` over a list model: one line of a board's card grid, made only while the line
// is near the view. Changed roles of the source pass through as changed roles (a card updates in place); inserts,
// removes and moves shift the window.
class ListWindow : public QSortFilterProxyModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QAbstractItemModel* source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(int first READ first WRITE setFirst NOTIFY windowChanged)
    Q_PROPERTY(int span READ span WRITE setSpan NOTIFY windowChanged)

public:
    explicit ListWindow(QObject* parent = nullptr);

    QAbstractItemModel* source() const { return sourceModel(); }
    void setSource(QAbstractItemModel* source);
    int first() const { return m_first; }
    void setFirst(int first);
    int span() const { return m_span; }
    void setSpan(int span);

signals:
    void sourceChanged();
    void windowChanged();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    int m_first = 0;
    int m_span = 0;
};

} // namespace mz
