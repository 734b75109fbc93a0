/*
 * Filters key presses of the window that holds the scope and offers Tab and Shift+Tab to the
 * scope's walk function. Setting the scope installs the filter on its window, and a change of
 * window moves it along. A key that is not taken continues on its normal way.
 */
#include "AppTabWalker.h"

#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>

namespace mz {

AppTabWalker::AppTabWalker(QObject* parent) : QObject(parent) {}

QQuickItem* AppTabWalker::scope() const {
    return m_scope;
}

void AppTabWalker::setScope(QQuickItem* scope) {
    if (scope == m_scope)
        return;
    if (m_scope)
        disconnect(m_scope, nullptr, this, nullptr);
    m_scope = scope;
    // The scope may enter a window only later, or change windows; the filter has to follow.
    if (scope)
        connect(scope, &QQuickItem::windowChanged, this, &AppTabWalker::watch);
    watch(scope ? scope->window() : nullptr);
    emit scopeChanged();
}

void AppTabWalker::watch(QQuickWindow* window) {
    if (window == m_window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (window)
        window->installEventFilter(this);
}

bool AppTabWalker::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || watched != m_window || !m_scope || !m_scope->isVisible())
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    // Shift+Tab can arrive as Backtab or as Tab with the Shift modifier, so both count as
    // backwards.
    const bool back =
        key->key() == Qt::Key_Backtab || (key->key() == Qt::Key_Tab && key->modifiers() & Qt::ShiftModifier);
    if (key->key() != Qt::Key_Tab && !back)
        return false;
    QQuickItem* focused = m_window->activeFocusItem();
    if (!focused || !m_scope->isAncestorOf(focused))
        return false;
    QVariant handled;
    // The argument is true for forwards. The call fails when the scope has no matching walk, and
    // the key then passes on.
    const bool called =
        QMetaObject::invokeMethod(m_scope, "walk", Q_RETURN_ARG(QVariant, handled), Q_ARG(QVariant, !back));
    return called && handled.toBool();
}

} // namespace mz
