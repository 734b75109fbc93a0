#pragma once

#include "DesignEnums.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace mz {

// The frame an AppDialog takes for the width it is given: compact below 600.
AppDialogForm appDialogForm(double availableWidth, bool fullScreenWhenCompact, bool inDesktopScope,
                            bool useTactileSurface);

class DialogLogic : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    static DialogLogic* create(QQmlEngine*, QJSEngine*) { return new DialogLogic; }

    // "fullScreen", "desktop", "alert" or "tactile".
    Q_INVOKABLE QString form(double availableWidth, bool fullScreenWhenCompact, bool inDesktopScope,
                             bool useTactileSurface) const {
        return memberName(appDialogForm(availableWidth, fullScreenWhenCompact, inDesktopScope, useTactileSurface));
    }
};

} // namespace mz
