#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace mz {

// The image rules of the shared asset controls, for QML, as `WorkbenchImages`.
class WorkbenchImages : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    static WorkbenchImages* create(QQmlEngine*, QJSEngine*) { return new WorkbenchImages; }

    // useCase: "thumbnail", "preview" or "original"; 0 for no limit.
    Q_INVOKABLE int decodeExtent(const QString& useCase, double extent, double devicePixelRatio) const;
};

} // namespace mz
