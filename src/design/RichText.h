#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace mz {

// Rich content helpers for QML, as `RichText`.
class RichText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    static RichText* create(QQmlEngine*, QJSEngine*) { return new RichText; }

    Q_INVOKABLE QString sanitize(const QString& html) const;
    Q_INVOKABLE bool isHttpsUrl(const QString& text) const;
};

} // namespace mz
