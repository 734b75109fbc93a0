#pragma once

#include <QMutex>
#include <QMutexLocker>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>
#include <QTest>
#include <QtGlobal>

#include <initializer_list>
#include <utility>

namespace mz::test {

// Collects every warning the process prints while it lives (QML ones among them: a missing module or type, a
// TypeError, "Cannot read property … of null"), still passing each on to the test log.
class WarningCatcher {
public:
    WarningCatcher() {
        current() = this;
        m_previous = qInstallMessageHandler(&WarningCatcher::handle);
    }
    ~WarningCatcher() {
        qInstallMessageHandler(m_previous);
        current() = nullptr;
    }
    WarningCatcher(const WarningCatcher&) = delete;
    WarningCatcher& operator=(const WarningCatcher&) = delete;

    QStringList take() {
        QMutexLocker lock(&m_mutex);
        return std::exchange(m_warnings, {});
    }

private:
    static WarningCatcher*& current() {
        static WarningCatcher* catcher = nullptr;
        return catcher;
    }
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (WarningCatcher* catcher = current()) {
            if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg) {
                QMutexLocker lock(&catcher->m_mutex);
                catcher->m_warnings << message;
            }
            if (catcher->m_previous)
                catcher->m_previous(type, context, message);
        }
    }

    QtMessageHandler m_previous = nullptr;
    QMutex m_mutex;
    QStringList m_warnings;
};

// True when no popup under `owners` (QObject children, at any depth) is in its enter or exit transition: each is
// shut or fully open. What view tests wait for instead of pausing for a transition's length, which falls short on a
// loaded machine.
inline bool popupsSettled(std::initializer_list<QObject*> owners) {
    for (QObject* owner : owners) {
        if (!owner)
            continue;
        for (QObject* child : owner->findChildren<QObject*>()) {
            if (child->inherits("QQuickPopup") &&
                child->property("visible").toBool() != child->property("opened").toBool())
                return false;
        }
    }
    return true;
}

// The element key of what has keyboard focus: the focused item's objectName, or for the editor inside a text
// input, the key of the input.
inline QString focusedKey(QQuickWindow& window) {
    for (QQuickItem* item = window.activeFocusItem(); item; item = item->parentItem()) {
        const QString name = item->objectName();
        if (!name.isEmpty() && !name.startsWith(QLatin1String("app-text-input")))
            return name;
    }
    return {};
}

// Whether the control shows its keyboard focus ring.
inline bool showsFocusRing(QQuickItem* control) {
    if (!control)
        return false;
    const QList<QQuickItem*> children = control->childItems();
    for (QQuickItem* child : children) {
        if (child->objectName() == QLatin1String("app-focus-ring"))
            return child->isVisible();
        if (showsFocusRing(child))
            return true;
    }
    return false;
}

// The keys reached by pressing Tab `count` times.
inline QStringList tabOrder(QQuickWindow& window, int count, Qt::Key key = Qt::Key_Tab) {
    QStringList keys;
    for (int i = 0; i < count; ++i) {
        QTest::keyClick(&window, key);
        keys << focusedKey(window);
    }
    return keys;
}

} // namespace mz::test
