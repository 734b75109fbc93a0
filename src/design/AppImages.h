#pragma once

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace mz {

// Image URL decisions for QML, as `AppImages`.
class AppImages : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    static AppImages* create(QQmlEngine*, QJSEngine*) { return new AppImages; }

    // useCase: "thumbnail", "preview" or "original"; thumbnailUrl may be empty.
    Q_INVOKABLE QString resolve(const QString& url, const QString& thumbnailUrl, const QString& useCase) const;
    Q_INVOKABLE QUrl loadUrl(const QString& url) const;
};

} // namespace mz
