/*
 * Turns application state changes and window visibility changes into a single resumed signal per
 * return. A window coming back reports the resume itself and clears m_inactiveSince, so the app
 * turning active just after adds none.
 */
#include "AppResumeDetector.h"

#include <QGuiApplication>

namespace mz {

AppResumeDetector::AppResumeDetector(const Clock& clock, QObject* parent) : QObject(parent), m_clock(clock) {}

void AppResumeDetector::attach(QWindow* window) {
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &AppResumeDetector::applicationStateChanged);
    if (window)
        connect(window, &QWindow::visibilityChanged, this, &AppResumeDetector::windowVisibilityChanged);
}

void AppResumeDetector::applicationStateChanged(Qt::ApplicationState state) {
    if (state != Qt::ApplicationActive) {
        // Only the first inactive state sets the time, so a further one does not shorten the
        // absence.
        if (!m_inactiveSince)
            m_inactiveSince = m_clock.now();
        return;
    }
    // Away for 59 s gives no resume, 60 s does. While the window is still away,
    // windowVisibilityChanged reports the return instead.
    const bool awayLongEnough = m_inactiveSince && m_clock.now() - *m_inactiveSince >= kAwayThreshold;
    m_inactiveSince.reset();
    if (awayLongEnough && !m_windowAway)
        emit resumed();
}

void AppResumeDetector::windowVisibilityChanged(QWindow::Visibility visibility) {
    const bool away = visibility == QWindow::Minimized || visibility == QWindow::Hidden;
    if (away) {
        if (!m_windowAway) {
            m_windowAway = true;
            emit foregroundChanged(false);
        }
        return;
    }
    if (!m_windowAway)
        return;
    m_windowAway = false;
    emit foregroundChanged(true);
    // One resume for the whole return, not a second one when the app turns active with it.
    m_inactiveSince.reset();
    emit resumed();
}

} // namespace mz
