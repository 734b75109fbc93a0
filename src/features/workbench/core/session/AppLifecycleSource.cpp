/*
 * Translates Qt's application states, and the quit of the application, into lifecycle states and
 * emits them through one signal. The source connects in its constructor with itself as context, so
 * both connections end with it.
 */
#include "features/workbench/core/session/AppLifecycleSource.h"

#include <QCoreApplication>
#include <QGuiApplication>

namespace mz {

QString toString(AppLifecycleState state) {
    switch (state) {
    case AppLifecycleState::resumed:
        return QStringLiteral("AppLifecycleState.resumed");
    case AppLifecycleState::inactive:
        return QStringLiteral("AppLifecycleState.inactive");
    case AppLifecycleState::paused:
        return QStringLiteral("AppLifecycleState.paused");
    case AppLifecycleState::hidden:
        return QStringLiteral("AppLifecycleState.hidden");
    case AppLifecycleState::detached:
        return QStringLiteral("AppLifecycleState.detached");
    }
    return {};
}

AppLifecycleState appLifecycleStateOf(Qt::ApplicationState state) {
    switch (state) {
    case Qt::ApplicationActive:
        return AppLifecycleState::resumed;
    case Qt::ApplicationInactive:
        return AppLifecycleState::inactive;
    case Qt::ApplicationSuspended:
        return AppLifecycleState::paused;
    case Qt::ApplicationHidden:
        return AppLifecycleState::hidden;
    }
    // A value outside Qt's enum counts as inactive, which AppForegroundState takes as background.
    return AppLifecycleState::inactive;
}

AppLifecycleSource::AppLifecycleSource(QObject* parent) : QObject(parent) {
    // The cast gives null for an application without a GUI and when none exists yet; nothing is
    // connected then, so the application has to be created first.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) { emit changed(appLifecycleStateOf(state)); });
    if (auto* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this]() { emit changed(AppLifecycleState::detached); });
}

} // namespace mz
