/*
 * Follows two links, popup to parent item and parent item to window, and hooks the second anew
 * whenever the first changes.
 */
#include "AppTipWindowGuard.h"

#include <QQuickItem>
#include <QQuickWindow>

namespace mz {

AppTipWindowGuard::AppTipWindowGuard(QObject* parent) : QObject(parent) {}

void AppTipWindowGuard::setPopup(QObject* popup) {
    if (m_popup == popup)
        return;
    disconnect(m_parentConnection);
    m_popup = popup;
    // m_popup is typed as a plain QObject, so its signal is connected by name.
    if (m_popup)
        m_parentConnection = connect(m_popup, SIGNAL(parentChanged()), this, SLOT(watchOwner()));
    watchOwner();
    emit popupChanged();
}

void AppTipWindowGuard::watchOwner() {
    disconnect(m_ownerConnection);
    auto* owner = m_popup ? m_popup->property("parent").value<QQuickItem*>() : nullptr;
    if (owner)
        m_ownerConnection = connect(owner, &QQuickItem::windowChanged, this, &AppTipWindowGuard::ownerWindowChanged);
}

void AppTipWindowGuard::ownerWindowChanged(QQuickWindow* window) {
    // A move to another window arrives non-null and leaves the popup open.
    if (!window && m_popup)
        QMetaObject::invokeMethod(m_popup, "close");
}

} // namespace mz
