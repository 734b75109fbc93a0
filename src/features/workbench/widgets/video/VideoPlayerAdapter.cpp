/*
 * Forwards playback calls to one controller and reads its state anew on each query, keeping no
 * state of its own. The controller must not be null, as no method checks it. An exception from the
 * create function passes through create() to the caller.
 */
#include "VideoPlayerAdapter.h"

namespace mz {

VideoPlayerAdapter::VideoPlayerAdapter(VideoControllerPtr controller) : m_controller(std::move(controller)) {}

std::shared_ptr<VideoPlayerAdapter> VideoPlayerAdapter::create(const QString& url,
                                                               const VideoControllerCreate& create) {
    return std::make_shared<VideoPlayerAdapter>(create(url));
}

QCoro::Task<void> VideoPlayerAdapter::initialize() {
    return m_controller->initialize();
}

QCoro::Task<void> VideoPlayerAdapter::play() {
    return m_controller->play();
}

QCoro::Task<void> VideoPlayerAdapter::pause() {
    return m_controller->pause();
}

QCoro::Task<void> VideoPlayerAdapter::dispose() {
    return m_controller->dispose();
}

// The controller is both sender and context, so the connection ends with it at the latest. The
// listener gets no arguments and has to query the state itself.
QMetaObject::Connection VideoPlayerAdapter::addListener(std::function<void()> listener) {
    return QObject::connect(m_controller.get(), &VideoController::stateChanged, m_controller.get(),
                            std::move(listener));
}

void VideoPlayerAdapter::removeListener(const QMetaObject::Connection& connection) {
    QObject::disconnect(connection);
}

bool VideoPlayerAdapter::isInitialized() const {
    return m_controller->state().initialized;
}

bool VideoPlayerAdapter::isAtEnd() const {
    return m_controller->state().isAtEnd();
}

} // namespace mz
