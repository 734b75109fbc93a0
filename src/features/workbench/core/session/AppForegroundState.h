#pragma once

#include "core/scope/Scope.h"

#include <QObject>

#include <memory>

namespace mz {

// Where the application is in its life, as the workbench page reacts to it.
enum class AppLifecycleState { resumed, inactive, paused, hidden, detached };
QString toString(AppLifecycleState state);

// Qt's application state: active is resumed, inactive inactive, suspended paused, hidden hidden. Quitting is
// detached (AppLifecycleSource).
AppLifecycleState appLifecycleStateOf(Qt::ApplicationState state);

// Whether the app is in the foreground (initially) and how often it came back from the background. The AI task
// scheduler reads it.
class AppForegroundState {
public:
    bool isForeground() const { return m_foreground; }
    int resumeCount() const { return m_resumeCount; }

    // resumed brings a backgrounded app to the foreground and counts the resume; every other state sends it to the
    // background. True for the states that flush the page at once: inactive, paused and detached.
    bool apply(AppLifecycleState state);

private:
    bool m_foreground = true;
    int m_resumeCount = 0;
};

extern const Provider<std::shared_ptr<AppForegroundState>> appForegroundStateProvider;

// The application's lifecycle as signals: Qt's application state changes, and detached when the application is
// about to quit.
class AppLifecycleSource : public QObject {
    Q_OBJECT
public:
    // Follows the running application (a QGuiApplication for its states; quitting with any application).
    explicit AppLifecycleSource(QObject* parent = nullptr);
signals:
    void changed(mz::AppLifecycleState state);
};

} // namespace mz
