#pragma once

#include "core/async/Clock.h"

#include <QObject>
#include <QWindow>

#include <optional>

namespace mz {

// Tells when the desktop app counts as resumed. A desktop app turns active at every focus change between windows,
// so a resume is narrower: the window coming back from minimised or hidden, or the app turning active after it
// was inactive for at least `kAwayThreshold`.
class AppResumeDetector : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kAwayThreshold{60};

    explicit AppResumeDetector(const Clock& clock, QObject* parent = nullptr);

    // Follows the application and the given window (either may be left out in tests).
    void attach(QWindow* window);

    void applicationStateChanged(Qt::ApplicationState state);
    void windowVisibilityChanged(QWindow::Visibility visibility);

signals:
    void resumed();
    // The window left the foreground (minimised or hidden: false) or came back to it (true). Focus moving to
    // another window is no change.
    void foregroundChanged(bool foreground);

private:
    const Clock& m_clock;
    std::optional<TimePoint> m_inactiveSince;
    bool m_windowAway = false;
};

} // namespace mz
