/*
 * Remembers which item holds the keyboard as a popup is about to show, and hands focus back once
 * the popup has closed. The popup's aboutToShow and closed signals drive the two halves, which
 * share the remembered item, its object name, its focus reason and the window's root item. Each
 * closing uses up what the last opening stored.
 */
#include "AppFocusReturn.h"

#include <QQuickItem>
#include <QQuickWindow>

namespace mz {

Qt::FocusReason focusReturnReason(const QQuickItem* opener) {
    return opener && opener->property("visualFocus").toBool() ? Qt::TabFocusReason : Qt::PopupFocusReason;
}

AppFocusReturn::AppFocusReturn(QObject* parent) : QObject(parent) {}

QObject* AppFocusReturn::popup() const {
    return m_popup;
}

QQuickItem* AppFocusReturn::opener() const {
    return m_opener;
}

void AppFocusReturn::setPopup(QObject* popup) {
    if (popup == m_popup)
        return;
    // Without this the previous popup would go on triggering remember and giveBack.
    if (m_popup)
        disconnect(m_popup, nullptr, this, nullptr);
    m_popup = popup;
    // Popups are not items: their signals are found by name.
    if (popup) {
        connect(popup, SIGNAL(aboutToShow()), this, SLOT(remember()));
        connect(popup, SIGNAL(closed()), this, SLOT(giveBack()));
    }
    emit popupChanged();
}

void AppFocusReturn::remember() {
    m_opener = nullptr;
    m_openerName.clear();
    m_openerReason = Qt::PopupFocusReason;
    auto* parent = m_popup ? m_popup->property("parent").value<QQuickItem*>() : nullptr;
    QQuickWindow* window = parent ? parent->window() : nullptr;
    QQuickItem* focused = window ? window->activeFocusItem() : nullptr;
    // Focus on the content item means that no control holds it; the cleared fields then make
    // giveBack do nothing.
    if (!focused || focused == window->contentItem())
        return;
    m_opener = focused;
    m_openerName = focused->objectName();
    m_openerReason = focusReturnReason(focused);
    m_root = window->contentItem();
}

namespace {

QQuickItem* shownNamed(QQuickItem* item, const QString& name) {
    // A hidden or disabled item ends the search for its whole subtree, so its children are not
    // tried.
    if (!item || !item->isVisible() || !item->isEnabled())
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = shownNamed(child, name))
            return found;
    return nullptr;
}

} // namespace

void AppFocusReturn::giveBack() {
    QPointer<QQuickItem> opener = m_opener;
    m_opener = nullptr;
    // The guarded pointer turns null when the item is destroyed; only then does the name decide.
    if (!opener && !m_openerName.isEmpty())
        opener = shownNamed(m_root, m_openerName);
    m_openerName.clear();
    if (opener && opener->isVisible() && opener->isEnabled() && opener->window())
        opener->forceActiveFocus(m_openerReason);
}

} // namespace mz
