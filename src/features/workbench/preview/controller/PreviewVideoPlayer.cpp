/*
 * Wraps one video controller. Opening it captures the duration, size and aspect ratio it reports,
 * and play, pause, seek and volume first write lost values back into its record. Disposal starts
 * at most once, either posted to the event loop or immediately, and both routes settle one shared
 * promise, so repeated requests get the same outcome.
 */
#include "PreviewVideoPlayer.h"

#include "core/async/Detached.h"
#include "core/async/UiDispatcher.h"

namespace mz {

namespace {
// Takes both pointers by value, so the controller and promise stay alive until disposal ends, even
// if the player is gone.
QCoro::Task<void> previewVideoPlayerDispose(VideoControllerPtr controller,
                                            std::shared_ptr<SharedPromise<void>> promise) {
    try {
        auto disposing = controller->dispose();
        co_await std::move(disposing);
        promise->complete();
    } catch (...) {
        promise->fail(std::current_exception());
    }
}
} // namespace

PreviewVideoPlayer::PreviewVideoPlayer(VideoControllerPtr controller, UiDispatcher& dispatcher)
    : m_controller(std::move(controller)), m_dispatcher(&dispatcher) {}

QCoro::Task<void> PreviewVideoPlayer::initialize() {
    // The controller is held by the wait: the player may be let go of meanwhile.
    const VideoControllerPtr controller = m_controller;
    auto opening = controller->initialize();
    co_await std::move(opening);
    // Reached only when opening succeeded; after a failed open repairState() keeps returning
    // early.
    m_initialized = true;
    const VideoPlayerState& state = controller->state();
    m_capturedDuration = state.duration;
    m_capturedSize = state.size;
    m_aspectRatio = state.aspectRatio();
    repairState();
}

void PreviewVideoPlayer::repairState() {
    if (!m_initialized || m_repairing || m_controller->state().initialized)
        return;
    // Stops a nested repair if replacing the record leads a listener back into this player.
    m_repairing = true;
    VideoPlayerState repaired = m_controller->state();
    repaired.initialized = true;
    // Only lost values are replaced: a record with duration 0 and size 1920x1080 gets the captured
    // duration but keeps its size.
    if (repaired.duration < std::chrono::microseconds(1))
        repaired.duration = m_capturedDuration;
    if (repaired.size.width() <= 0 || repaired.size.height() <= 0)
        repaired.size = m_capturedSize;
    try {
        m_controller->replaceState(repaired);
    } catch (...) {
        // Without this reset, one failed replacement would make every later repair return early.
        m_repairing = false;
        throw;
    }
    m_repairing = false;
}

// Coroutines, so that a failed repair fails the operation instead of throwing at the call.
QCoro::Task<void> PreviewVideoPlayer::play() {
    const VideoControllerPtr controller = m_controller;
    repairState();
    auto playing = controller->play();
    co_await std::move(playing);
}

QCoro::Task<void> PreviewVideoPlayer::pause() {
    const VideoControllerPtr controller = m_controller;
    repairState();
    auto pausing = controller->pause();
    co_await std::move(pausing);
}

QCoro::Task<void> PreviewVideoPlayer::seekTo(std::chrono::microseconds position) {
    const VideoControllerPtr controller = m_controller;
    repairState();
    auto seeking = controller->seekTo(position);
    co_await std::move(seeking);
}

QCoro::Task<void> PreviewVideoPlayer::setVolume(double volume) {
    const VideoControllerPtr controller = m_controller;
    repairState();
    auto setting = controller->setVolume(volume);
    co_await std::move(setting);
}

SharedFuture<void> PreviewVideoPlayer::dispose() {
    if (m_promise)
        return m_promise->future();
    m_promise = std::make_shared<SharedPromise<void>>(*m_dispatcher);
    m_disposalStarted = std::make_shared<bool>(false);
    // Captures the shared pointers rather than the player, which may be destroyed before the
    // posted call runs.
    m_dispatcher->post([controller = m_controller, promise = m_promise, started = m_disposalStarted]() {
        // The exchange answers the old value: true means disposeNow() already started the
        // disposal, so this turn does nothing.
        if (std::exchange(*started, true))
            return;
        runDetached(QStringLiteral("preview-video-dispose"), previewVideoPlayerDispose(controller, promise));
    });
    return m_promise->future();
}

SharedFuture<void> PreviewVideoPlayer::disposeNow() {
    if (!m_promise) {
        m_promise = std::make_shared<SharedPromise<void>>(*m_dispatcher);
        m_disposalStarted = std::make_shared<bool>(false);
    }
    // After dispose() whose posted call is still pending, the flag is false: disposal starts here
    // and the posted call then finds true.
    if (!std::exchange(*m_disposalStarted, true))
        runDetached(QStringLiteral("preview-video-dispose"), previewVideoPlayerDispose(m_controller, m_promise));
    return m_promise->future();
}

QMetaObject::Connection PreviewVideoPlayer::addListener(QObject* context, std::function<void()> listener) const {
    return QObject::connect(m_controller.get(), &VideoController::stateChanged, context, std::move(listener));
}

void PreviewVideoPlayer::removeListener(QMetaObject::Connection& connection) {
    // Leaves the caller's handle empty, so removing it twice is harmless.
    QObject::disconnect(std::exchange(connection, QMetaObject::Connection()));
}

} // namespace mz
