/*
 * Base behaviour shared by players: it stores the last reported state before signalling, so
 * listeners read the new record, and by default supplies no picture and ignores size hints.
 */
#include "VideoController.h"

#include <QImage>

namespace mz {

double VideoPlayerState::aspectRatio() const {
    // Also keeps a zero height out of the division; 1920 x 1080 gives about 1.78.
    if (!initialized || size.width() <= 0 || size.height() <= 0)
        return 1.0;
    return static_cast<double>(size.width()) / size.height();
}

QString VideoPlayerState::toString() const {
    return QStringLiteral("VideoPlayerState(initialized: %1, playing: %2, completed: %3, position: %4, duration: %5, "
                          "size: %6x%7)")
        .arg(initialized)
        .arg(playing)
        .arg(completed)
        .arg(position.count())
        .arg(duration.count())
        .arg(size.width())
        .arg(size.height());
}

VideoController::VideoController(QObject* parent) : QObject(parent) {}

VideoController::~VideoController() = default;

QImage VideoController::frame() const {
    return {};
}

void VideoController::setFrameSizeHint(QSize) {}

// Signals even when the record is equal to the old one, unlike setState.
void VideoController::replaceState(const VideoPlayerState& state) {
    m_state = state;
    emit stateChanged();
}

void VideoController::setState(const VideoPlayerState& state) {
    if (state == m_state)
        return;
    m_state = state;
    emit stateChanged();
}

} // namespace mz
