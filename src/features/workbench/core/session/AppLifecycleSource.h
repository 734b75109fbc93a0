#pragma once

#include <QObject>
#include <QString>

namespace mz {

// Where the application is in its life, as the workbench page reacts to it.
enum class AppLifecycleState { resumed, inactive, paused, hidden, detached };
QString toString(AppLifecycleState state);

// Qt's application state: active is resumed, inactive inactive, suspended paused, hidden hidden. Quitting is
// detached (AppLifecycleSource).
AppLifecycleState appLifecycleStateOf(Qt::ApplicationState state);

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
