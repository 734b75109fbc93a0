#pragma once

#include <QMetaObject>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace mz {

class WorkbenchDesktopScopeAttached;

// The marker around the workbench's desktop layout: components below it take their desktop look. Components
// read `WorkbenchDesktopScope.inScope`, which follows re-parenting; popups count as below the item that
// holds them.
class WorkbenchDesktopScope : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    QML_ATTACHED(WorkbenchDesktopScopeAttached)

public:
    explicit WorkbenchDesktopScope(QQuickItem* parent = nullptr);
    static WorkbenchDesktopScopeAttached* qmlAttachedProperties(QObject* object);
};

class WorkbenchDesktopScopeAttached : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(bool inScope READ inScope NOTIFY inScopeChanged)

public:
    explicit WorkbenchDesktopScopeAttached(QObject* attachee);
    bool inScope() const { return m_inScope; }

signals:
    void inScopeChanged();

private slots:
    void recompute();

private:
    QObject* m_attachee;
    bool m_inScope = false;
    QList<QMetaObject::Connection> m_watched;
};

// The marker above `item` (or above the popup that holds it), or nullptr.
WorkbenchDesktopScope* findWorkbenchDesktopScope(const QObject* itemOrPopup);
bool isInWorkbenchDesktopScope(const QObject* itemOrPopup);

} // namespace mz
