/*
 * Finds whether an item or popup lies below a WorkbenchDesktopScope and keeps that answer current.
 * walkUp() does the climbing for both users: findWorkbenchDesktopScope() asks once, while an
 * attached object walks again in recompute() whenever something it watches gets a new parent.
 */
#include "WorkbenchDesktopScope.h"

#include <functional>

namespace mz {

namespace {

// Popups are recognised by class name here, not by a C++ type, so the holding item is read through
// the QML property.
QQuickItem* popupParentItem(const QObject* popup) {
    return popup->property("parent").value<QQuickItem*>();
}

// Walks from `start` to the root, jumping from a popup's own items to the item that holds the popup.
// `visit` sees every object whose re-parenting changes the answer; it stops the walk by returning true.
void walkUp(const QObject* start, const std::function<bool(const QObject*)>& visit) {
    const QObject* current = start;
    int guard = 0;
    // The step limit ends the walk even if the parents form a loop.
    while (current && guard++ < 10000) {
        if (visit(current))
            return;
        if (current->inherits("QQuickPopup")) {
            current = popupParentItem(current);
            continue;
        }
        auto* item = qobject_cast<const QQuickItem*>(current);
        if (!item)
            return;
        // Checked before parentItem(), because an open popup's item sits visually in the window's
        // overlay, which would bypass the item holding the popup.
        const QObject* owner = item->parent();
        if (owner && owner->inherits("QQuickPopup")) {
            current = owner;
            continue;
        }
        current = item->parentItem();
    }
}

} // namespace

WorkbenchDesktopScope::WorkbenchDesktopScope(QQuickItem* parent) : QQuickItem(parent) {}

WorkbenchDesktopScopeAttached* WorkbenchDesktopScope::qmlAttachedProperties(QObject* object) {
    return new WorkbenchDesktopScopeAttached(object);
}

WorkbenchDesktopScope* findWorkbenchDesktopScope(const QObject* itemOrPopup) {
    WorkbenchDesktopScope* found = nullptr;
    walkUp(itemOrPopup, [&](const QObject* o) {
        // The start is excluded, so a scope does not count as being inside itself.
        if (o != itemOrPopup)
            found = qobject_cast<WorkbenchDesktopScope*>(const_cast<QObject*>(o));
        return found != nullptr;
    });
    return found;
}

bool isInWorkbenchDesktopScope(const QObject* itemOrPopup) {
    return findWorkbenchDesktopScope(itemOrPopup);
}

WorkbenchDesktopScopeAttached::WorkbenchDesktopScopeAttached(QObject* attachee)
    : QObject(attachee), m_attachee(attachee) {
    recompute();
}

void WorkbenchDesktopScopeAttached::recompute() {
    // The old chain may no longer apply; keeping its connections would cause stale and duplicate
    // calls.
    for (const auto& connection : std::as_const(m_watched))
        disconnect(connection);
    m_watched.clear();
    bool found = false;
    walkUp(m_attachee, [&](const QObject* o) {
        auto* object = const_cast<QObject*>(o);
        if (auto* item = qobject_cast<QQuickItem*>(object)) {
            // Watching ends at the first scope found, since moves above it cannot change the
            // answer.
            m_watched << connect(item, &QQuickItem::parentChanged, this, &WorkbenchDesktopScopeAttached::recompute);
        } else if (object->inherits("QQuickPopup")) {
            // A string-based connection, as the popup's type is not available; recompute() must
            // therefore stay a declared slot.
            m_watched << connect(object, SIGNAL(parentChanged()), this, SLOT(recompute()));
        }
        found = o != m_attachee && qobject_cast<const WorkbenchDesktopScope*>(o);
        return found;
    });
    if (found != m_inScope) {
        m_inScope = found;
        emit inScopeChanged();
    }
}

} // namespace mz
