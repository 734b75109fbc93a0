#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QQuickItem;
class QQuickWindow;

namespace mz {

// Hands Tab and Shift+Tab, pressed while the keyboard is inside `scope`, to the scope's walk(forward) function before
// the focused control moves the focus by the toolkit's chain; the key is used up when walk answers true. The
// focused control would otherwise move the focus itself, before any handler of the scope sees the key.
class AppTabWalker : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* scope READ scope WRITE setScope NOTIFY scopeChanged)

public:
    explicit AppTabWalker(QObject* parent = nullptr);

    QQuickItem* scope() const;
    void setScope(QQuickItem* scope);

    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void scopeChanged();

private:
    void watch(QQuickWindow* window);

    QPointer<QQuickItem> m_scope;
    QPointer<QQuickWindow> m_window;
};

} // namespace mz
