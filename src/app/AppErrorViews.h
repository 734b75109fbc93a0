#pragma once

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace mz {

// The view shown in place of any screen whose build fails. Start-up installs it once; until then a failed screen
// shows nothing in its place. QML reads it as a singleton.
class AppErrorViews : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QUrl source READ source CONSTANT)

public:
    explicit AppErrorViews(QObject* parent = nullptr) : QObject(parent) {}

    QUrl source() const { return installed(); }

    static void install(const QUrl& view);
    static QUrl installed();
    // The app's own: AppErrorView.qml of this module.
    static QUrl appErrorView();
};

} // namespace mz
