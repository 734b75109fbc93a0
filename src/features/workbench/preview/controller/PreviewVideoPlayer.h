#pragma once

#include "features/workbench/widgets/video/VideoPlayback.h"

#include "core/async/SharedFuture.h"

#include <QSize>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace mz {

class UiDispatcher;

// One video controller of the preview's clip player, with what it reported when it opened: its duration, size and
// aspect ratio. Before each operation it repairs a controller that reports itself uninitialized after it had opened
// (the back end may drop the record while it reopens), so the player stays usable.
class PreviewVideoPlayer {
public:
    PreviewVideoPlayer(VideoControllerPtr controller, UiDispatcher& dispatcher);
    PreviewVideoPlayer(const PreviewVideoPlayer&) = delete;
    PreviewVideoPlayer& operator=(const PreviewVideoPlayer&) = delete;

    QCoro::Task<void> initialize();
    QCoro::Task<void> play();
    QCoro::Task<void> pause();
    QCoro::Task<void> seekTo(std::chrono::microseconds position);
    QCoro::Task<void> setVolume(double volume);
    // Disposes the controller from the event loop, never inside the caller (a view may still take its last picture
    // in this turn); every request shares the first one's result.
    SharedFuture<void> dispose();
    // At once, for an owner that goes itself (no later turn of the event loop may come); a disposal already asked
    // for runs now, and its result is this one.
    SharedFuture<void> disposeNow();

    // Runs `listener` on every change of the controller's record, in `context`; disconnect the answer to remove it.
    QMetaObject::Connection addListener(QObject* context, std::function<void()> listener) const;
    static void removeListener(QMetaObject::Connection& connection);

    VideoController* controller() const { return m_controller.get(); }
    const VideoControllerPtr& sharedController() const { return m_controller; }
    bool initialized() const { return m_initialized; }
    std::chrono::microseconds capturedDuration() const { return m_capturedDuration; }
    QSize capturedSize() const { return m_capturedSize; }
    double aspectRatio() const { return m_aspectRatio; }
    bool disposeRequested() const { return m_promise != nullptr; }

    // Puts initialized, the duration and the size back into a record that lost them.
    void repairState();

private:
    VideoControllerPtr m_controller;
    UiDispatcher* m_dispatcher;
    bool m_initialized = false;
    std::chrono::microseconds m_capturedDuration{0};
    QSize m_capturedSize{0, 0};
    double m_aspectRatio = 1.0;
    bool m_repairing = false;
    // Shared with the posted disposal, which runs only when nothing ran it before.
    std::shared_ptr<SharedPromise<void>> m_promise;
    std::shared_ptr<bool> m_disposalStarted;
};

using PreviewVideoPlayerPtr = std::shared_ptr<PreviewVideoPlayer>;

} // namespace mz
