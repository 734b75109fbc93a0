#pragma once

#include "features/workbench/widgets/video/VideoController.h"
#include "features/workbench/widgets/video/VideoSources.h"

#include "core/async/SharedFuture.h"

#include <QImage>

#include <exception>
#include <memory>

namespace mz {

class MpvHandle;
class MpvMediaBackend;

// A player over its own libmpv handle. mpv's threads only post to it (wake-ups and new frames); events are drained
// and frames rendered on the UI thread through the software render API into an image the video view shows, so it
// works on every scene graph back end. The render context is freed before the core, and the core shuts down on a
// worker thread.
class MpvVideoController : public VideoController {
    Q_OBJECT
public:
    MpvVideoController(std::shared_ptr<MpvMediaBackend> backend, VideoSource source, QObject* parent = nullptr);
    ~MpvVideoController() override;

    QCoro::Task<void> initialize() override;
    QCoro::Task<void> play() override;
    QCoro::Task<void> pause() override;
    QCoro::Task<void> seekTo(std::chrono::microseconds position) override;
    QCoro::Task<void> setVolume(double volume) override;
    QCoro::Task<void> dispose() override;

    QImage frame() const override { return m_frame; }
    void setFrameSizeHint(QSize hint) override;
    // Frames rendered so far.
    int renderedFrames() const { return m_renderedFrames; }

private:
    Q_INVOKABLE void drainEvents();
    Q_INVOKABLE void renderFrame();
    static QCoro::Task<void> initializeBody(QPointer<MpvVideoController> self);
    void start();
    void attach(std::shared_ptr<MpvHandle> handle, std::exception_ptr error);
    void onPropertyChange(const void* event);
    void settleReady();
    void failReady(const QString& reason);
    void requireUsable() const;
    void setPaused(bool paused);
    void teardown();

    std::shared_ptr<MpvMediaBackend> m_backend;
    VideoSource m_source;
    std::shared_ptr<MpvHandle> m_handle;
    void* m_render = nullptr;
    QImage m_frame;
    // The frame before, drawn into next when nothing else holds it.
    QImage m_spare;
    QSize m_hint;
    int m_renderedFrames = 0;
    bool m_started = false;
    bool m_fileLoaded = false;
    bool m_hasVideo = false;
    bool m_paused = true;
    bool m_eof = false;
    double m_position = 0;
    double m_duration = -1;
    qint64 m_width = 0;
    qint64 m_height = 0;
    std::unique_ptr<SharedPromise<void>> m_ready;
};

} // namespace mz
