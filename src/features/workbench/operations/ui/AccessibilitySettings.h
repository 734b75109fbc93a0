#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace mz {

// The platform's request that apps disable animations. Qt 6.4 does not report it, so it is a setting of our own:
// off until something (a test, a future platform reader) turns it on. One per process.
class AccessibilitySettings : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY changed)

public:
    static AccessibilitySettings* instance();
    static AccessibilitySettings* create(QQmlEngine*, QJSEngine*);

    bool reduceMotion() const { return m_reduceMotion; }
    void setReduceMotion(bool reduceMotion);

signals:
    void changed();

private:
    using QObject::QObject;
    bool m_reduceMotion = false;
};

} // namespace mz
