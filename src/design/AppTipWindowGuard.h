#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QQuickWindow;

namespace mz {

// Closes `popup` when the item it belongs to leaves its window. A control that a Loader lets go loses its QML context
// at once but lives until its deferred deletion, and the tip's hover delay would then end in an open with no window
// to open in. The guard's connections are made in C++, so they still run when no handler of that context does.
class AppTipWindowGuard : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* popup READ popup WRITE setPopup NOTIFY popupChanged)

public:
    explicit AppTipWindowGuard(QObject* parent = nullptr);

    QObject* popup() const { return m_popup; }
    void setPopup(QObject* popup);

signals:
    void popupChanged();

private slots:
    // The popup's owner is its parent item; a popup moved to another item is followed there.
    void watchOwner();

private:
    void ownerWindowChanged(QQuickWindow* window);

    QPointer<QObject> m_popup;
    QMetaObject::Connection m_ownerConnection;
    QMetaObject::Connection m_parentConnection;
};

} // namespace mz
