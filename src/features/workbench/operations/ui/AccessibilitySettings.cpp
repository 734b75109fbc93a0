/*
 * Serves one process-wide reduce-motion flag to C++ and QML alike, announcing real changes only.
 */
#include "AccessibilitySettings.h"

#include <QQmlEngine>

namespace mz {

AccessibilitySettings* AccessibilitySettings::instance() {
    static AccessibilitySettings* settings = new AccessibilitySettings;
    return settings;
}

AccessibilitySettings* AccessibilitySettings::create(QQmlEngine*, QJSEngine*) {
    AccessibilitySettings* settings = instance();
    // CppOwnership keeps a QML engine from deleting the object, which C++ code goes on using.
    QQmlEngine::setObjectOwnership(settings, QQmlEngine::CppOwnership);
    return settings;
}

void AccessibilitySettings::setReduceMotion(bool reduceMotion) {
    if (m_reduceMotion == reduceMotion)
        return;
    m_reduceMotion = reduceMotion;
    emit changed();
}

} // namespace mz
