#pragma once

#include <QSortFilterProxyModel>
#include <QtQml/qqmlregistration.h>

namespace mz {

// A window of `span` cards from `first` over an episode's card list: one line of the board's grid. Changed roles of
// the source pass through as changed roles (a card updates in place); inserts, removes and moves shift the window.
class StoryboardCardRange : public QSortFilterProxyModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QAbstractItemModel* source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(int first READ first WRITE setFirst NOTIFY windowChanged)
    Q_PROPERTY(int span READ span WRITE setSpan NOTIFY windowChanged)

public:
    explicit StoryboardCardRange(QObject* parent = nullptr);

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
