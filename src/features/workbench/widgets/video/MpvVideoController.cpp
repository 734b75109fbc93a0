/*
 * Plays one video through a libmpv handle and draws its frames into images in software.
 * Initialising makes the handle on a worker; back on the UI thread it is attached, observed and
 * told to load the source. From then on mpv's threads only post calls: one drains events into the
 * fields and the published state, the other renders a frame. A shared promise settles once the
 * duration and, for a clip with video, the size are known, or when opening fails. Disposal and
 * destruction go through the same teardown, which detaches the callbacks before the handle is
 * given away.
 */
#include "MpvVideoController.h"

#include "MpvApi.h"
#include "MpvMediaBackend.h"

#include "core/result/Diagnostics.h"
#include "core/result/Exceptions.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>

#include <cmath>
#include <utility>

namespace mz {

namespace {
// Reply ids of observed properties.
enum MpvControllerProperty : uint64_t { mpvTimePos = 1, mpvDuration, mpvPause, mpvEof, mpvWidth, mpvHeight };

// Turns mpv's seconds into whole microseconds: 1.5 gives 1500000, while a negative value, such as
// the -1 of an unknown duration, or a NaN gives 0.
std::chrono::microseconds mpvControllerMicros(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0)
        return std::chrono::microseconds(0);
    return std::chrono::microseconds(static_cast<qint64>(std::llround(seconds * 1e6)));
}

// The target is looked up by its name at run time, so renaming drainEvents or renderFrame means
// changing the string too; the compiler will not notice. mpv also forbids calling its API from
// inside these callbacks.
void mpvControllerWakeup(void* context) {
    // From one of mpv's threads: only a post. The callbacks are cleared before the controller goes.
    QMetaObject::invokeMethod(static_cast<QObject*>(context), "drainEvents", Qt::QueuedConnection);
}

void mpvControllerRenderUpdate(void* context) {
    QMetaObject::invokeMethod(static_cast<QObject*>(context), "renderFrame", Qt::QueuedConnection);
}
} // namespace

MpvVideoController::MpvVideoController(std::shared_ptr<MpvMediaBackend> backend, VideoSource source, QObject* parent)
    : VideoController(parent), m_backend(std::move(backend)), m_source(std::move(source)) {}

MpvVideoController::~MpvVideoController() {
    teardown();
}

void MpvVideoController::requireUsable() const {
    if (isDisposed())
        throw StateError(QStringLiteral("The video player was disposed"));
}

// The coroutine gets a guarded pointer because the controller may be deleted while it is
// suspended.
QCoro::Task<void> MpvVideoController::initialize() {
    return initializeBody(QPointer<MpvVideoController>(this));
}

QCoro::Task<void> MpvVideoController::initializeBody(QPointer<MpvVideoController> self) {
    self->requireUsable();
    // Further calls do not make a second handle; they wait on the promise of the first start.
    if (!self->m_started)
        self->start();
    // Held in the coroutine, since the controller and its promise member may be gone by the time
    // it resumes.
    const auto ready = self->m_ready->future();
    co_await ready;
    if (!self || self->isDisposed())
        throw StateError(QStringLiteral("The video player was disposed"));
}

void MpvVideoController::start() {
    m_started = true;
    m_ready = std::make_unique<SharedPromise<void>>();
    // The library itself is loaded here, on the calling thread; only the making of the handle is
    // left to the worker. The clip opens paused, and keep-open holds it on its last frame at the
    // end instead of unloading it, which play and seekTo rely on to go back.
    auto makeHandle = m_backend->handleFactory({
        {"pause", "yes"},
        {"keep-open", "yes"},
        {"hwdec", "no"},
        // The decoder's threads each hold frames of their own; one per core (the default) costs tens of megabytes a
        // player for the short clips shown here, which two threads decode in real time.
        {"vd-lavc-threads", "2"},
        {"idle", "yes"},
        // Frames are drawn on the UI thread: mpv would otherwise hand each one over up to 50 ms early and hold the
        // drawing call (and the UI thread) until its display time.
        {"video-timing-offset", "0"},
    });
    // mpv_initialize starts the core's threads and takes a while: off the UI thread. The handle comes back on it.
    QPointer<MpvVideoController> self(this);
    QThreadPool::globalInstance()->start([makeHandle = std::move(makeHandle), self]() mutable {
        std::shared_ptr<MpvHandle> handle;
        std::exception_ptr error;
        try {
            handle = makeHandle();
        } catch (...) {
            error = std::current_exception();
        }
        // Posted to the application and not to the controller: a call posted to a deleted object
        // is dropped, and the handle could then be destroyed on whatever thread let go of it last.
        // Here an unwanted handle is always shut down on a worker.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self = std::move(self), handle, error]() mutable {
                if (!self || self->isDisposed()) {
                    if (handle)
                        handle->destroyInBackground();
                    return;
                }
                self->attach(std::move(handle), error);
            },
            Qt::QueuedConnection);
    });
}

// Runs on the UI thread once the handle exists. The render context has to come before loadfile,
// because the libmpv video output needs one when the file's video starts.
void MpvVideoController::attach(std::shared_ptr<MpvHandle> handle, std::exception_ptr error) {
    if (error) {
        if (m_ready && !m_ready->isDone())
            m_ready->failLater(UiDispatcher::system(), error);
        return;
    }
    m_handle = std::move(handle);
    auto* raw = static_cast<mpv_handle*>(m_handle->raw());
    const MpvApi& api = m_handle->api();
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_SW)},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    mpv_render_context* render = nullptr;
    if (api.renderContextCreate(&render, raw, params) < 0) {
        failReady(QStringLiteral("no render context"));
        return;
    }
    m_render = render;
    api.renderContextSetUpdateCallback(render, &mpvControllerRenderUpdate, this);
    // Set before the properties are observed: each observation makes mpv send a first value, and
    // that event needs a wakeup to be read.
    api.setWakeupCallback(raw, &mpvControllerWakeup, this);
    // The ids come back in reply_userdata and the formats decide the type of the data, so both
    // must agree with the casts in onPropertyChange.
    api.observeProperty(raw, mpvTimePos, "time-pos", MPV_FORMAT_DOUBLE);
    api.observeProperty(raw, mpvDuration, "duration", MPV_FORMAT_DOUBLE);
    api.observeProperty(raw, mpvPause, "pause", MPV_FORMAT_FLAG);
    api.observeProperty(raw, mpvEof, "eof-reached", MPV_FORMAT_FLAG);
    api.observeProperty(raw, mpvWidth, "dwidth", MPV_FORMAT_INT64);
    api.observeProperty(raw, mpvHeight, "dheight", MPV_FORMAT_INT64);
    // A local path is passed as it is, a URL in its percent-encoded form.
    const QByteArray target =
        m_source.kind == VideoSource::Kind::file ? m_source.path.toUtf8() : m_source.url.toEncoded();
    diagnostics::debugLine(QStringLiteral("video: open %1").arg(shortenUrlForLog(QString::fromUtf8(target))));
    const char* command[] = {"loadfile", target.constData(), nullptr};
    api.commandAsync(raw, 0, command);
}

// One wakeup can stand for several events, so the queue is read until it is empty; the zero
// timeout keeps the UI thread from waiting. Handling an event publishes state, and a listener may
// dispose of or delete the controller, hence the checks before each round. An event is valid only
// until the next waitEvent.
void MpvVideoController::drainEvents() {
    if (!m_handle || !m_handle->raw())
        return;
    auto* handle = static_cast<mpv_handle*>(m_handle->raw());
    const MpvApi& api = m_handle->api();
    QPointer<MpvVideoController> alive(this);
    while (alive && m_handle && m_handle->raw()) {
        const mpv_event* event = api.waitEvent(handle, 0);
        if (!event || event->event_id == MPV_EVENT_NONE)
            break;
        switch (event->event_id) {
        case MPV_EVENT_PROPERTY_CHANGE:
            onPropertyChange(event);
            break;
        case MPV_EVENT_FILE_LOADED: {
            m_fileLoaded = true;
            // mpv reports "no" when no video track is selected, as for a sound-only file;
            // settleReady then does not wait for a frame size that will not come.
            const auto vid = m_handle->property("vid");
            m_hasVideo = vid && *vid != QLatin1String("no");
            settleReady();
            break;
        }
        case MPV_EVENT_END_FILE: {
            const auto* end = static_cast<const mpv_event_end_file*>(event->data);
            // Files also end by being stopped or replaced; only an error counts as a failure.
            if (end && end->reason == MPV_END_FILE_REASON_ERROR) {
                const QString reason = QString::fromUtf8(api.errorString(end->error));
                diagnostics::debugLine(
                    QStringLiteral("video: %1 failed: %2")
                        .arg(shortenUrlForLog(m_source.path.isEmpty() ? m_source.url.toString() : m_source.path),
                             reason));
                // Has an effect only while opening; after that, a playback error shows just as
                // playing turning false.
                failReady(reason);
                auto state = this->state();
                state.playing = false;
                setState(state);
            }
            break;
        }
        default:
            break;
        }
    }
}

void MpvVideoController::onPropertyChange(const void* raw) {
    const auto* event = static_cast<const mpv_event*>(raw);
    const auto* property = static_cast<const mpv_event_property*>(event->data);
    // mpv reports a property without a value as format NONE, so the data may be read only when
    // this holds.
    const bool has = property->format != MPV_FORMAT_NONE && property->data;
    switch (event->reply_userdata) {
    case mpvTimePos:
        m_position = has ? *static_cast<double*>(property->data) : 0;
        break;
    case mpvDuration:
        m_duration = has ? *static_cast<double*>(property->data) : -1;
        break;
    case mpvPause:
        m_paused = has && *static_cast<int*>(property->data) != 0;
        break;
    case mpvEof:
        m_eof = has && *static_cast<int*>(property->data) != 0;
        break;
    case mpvWidth:
        m_width = has ? *static_cast<int64_t*>(property->data) : 0;
        break;
    case mpvHeight:
        m_height = has ? *static_cast<int64_t*>(property->data) : 0;
        break;
    default:
        return;
    }
    // Fields a caller replaced stay as they are until mpv reports them anew.
    auto state = this->state();
    // An unknown duration becomes 0, and the minimum below then holds the position at 0 as well.
    // With 10 s known, a reported time of 10.02 s is shown as 10 s.
    state.duration = mpvControllerMicros(m_duration);
    // At the end mpv stops at the last frame's time, short of the duration: a finished clip is at its end.
    state.position = m_eof ? state.duration : std::min(mpvControllerMicros(m_position), state.duration);
    state.completed = m_eof;
    state.playing = m_fileLoaded && !m_paused && !m_eof;
    if (m_width > 0 && m_height > 0)
        state.size = QSize(static_cast<int>(m_width), static_cast<int>(m_height));
    setState(state);
    // The size and duration can arrive before or after the file-loaded event, so readiness is
    // tested again on each change.
    settleReady();
}

// Completes the promise at most once, when the file is loaded, the duration is not negative and a
// clip with video has both dimensions. The state is marked initialized first, so that those who
// waited find it so.
void MpvVideoController::settleReady() {
    if (!m_ready || m_ready->isDone() || !m_fileLoaded || m_duration < 0)
        return;
    if (m_hasVideo && (m_width <= 0 || m_height <= 0))
        return;
    auto state = this->state();
    state.initialized = true;
    setState(state);
    m_ready->completeLater(UiDispatcher::system());
}

// Does nothing once the promise is settled, which lets teardown call it unconditionally.
void MpvVideoController::failReady(const QString& reason) {
    if (m_ready && !m_ready->isDone())
        m_ready->failLater(
            UiDispatcher::system(),
            std::make_exception_ptr(StateError(QStringLiteral("The video could not be opened: %1").arg(reason))));
}

void MpvVideoController::renderFrame() {
    if (!m_render)
        return;
    const MpvApi& api = m_handle->api();
    auto* render = static_cast<mpv_render_context*>(m_render);
    // mpv expects this update call after each callback; its flags tell whether there is a new
    // frame to draw or only other work.
    if (!(api.renderContextUpdate(render) & MPV_RENDER_UPDATE_FRAME))
        return;
    QSize size(static_cast<int>(m_width), static_cast<int>(m_height));
    // Until mpv has reported the size there is nothing to go by, but rendering still needs a
    // buffer.
    if (size.isEmpty())
        size = QSize(16, 16);
    // The hint only shrinks: 1920x1080 with a hint of 640x640 becomes 640x360, while 320x240 stays
    // as it is. A very flat clip such as 4000x2 in 100x100 would scale to 100x0, so each side is
    // kept at 1 or more.
    if (m_hint.isValid() && !m_hint.isEmpty() && (size.width() > m_hint.width() || size.height() > m_hint.height()))
        size = size.scaled(m_hint, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    // Frames are drawn into two images in turn. The one not on show is drawn into again once the view and the scene
    // graph have let go of it; while they still share it a new one is made. A playing clip then allocates nothing per
    // frame: a block this large is mapped afresh on each allocation, with a page fault for every page drawn.
    QImage image = std::exchange(m_spare, QImage());
    // Writing into an image that is still shared would first copy all its pixels, only for them to
    // be overdrawn. The empty image of the first round fails the size test and is replaced here
    // too.
    if (image.size() != size || !image.isDetached())
        image = QImage(size, QImage::Format_RGB32);
    int renderSize[2] = {size.width(), size.height()};
    size_t stride = static_cast<size_t>(image.bytesPerLine());
    // On a little-endian machine Format_RGB32 lies in memory as blue, green, red and an unused
    // byte, so mpv can draw straight into the image.
    char format[] = "bgr0";
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_SW_SIZE, renderSize}, {MPV_RENDER_PARAM_SW_FORMAT, format},
        {MPV_RENDER_PARAM_SW_STRIDE, &stride},  {MPV_RENDER_PARAM_SW_POINTER, image.bits()},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    if (api.renderContextRender(render, params) < 0) {
        // The frame on show stays, and the buffer is kept for the next attempt.
        m_spare = std::move(image);
        return;
    }
    // The new image goes on show and the one it replaces becomes the spare: with A shown and B
    // just drawn, B is shown and A is drawn into next.
    m_spare = std::exchange(m_frame, std::move(image));
    ++m_renderedFrames;
    emit frameChanged();
}

// Takes effect with the next frame mpv delivers; the current one is not drawn again.
void MpvVideoController::setFrameSizeHint(QSize hint) {
    m_hint = hint;
}

// Needs a handle, which the callers check. mpv copies the flag during the call, and the published
// state changes only when the observed pause property comes back.
void MpvVideoController::setPaused(bool paused) {
    int flag = paused ? 1 : 0;
    m_handle->api().setPropertyAsync(static_cast<mpv_handle*>(m_handle->raw()), 0, "pause", MPV_FORMAT_FLAG, &flag);
}

QCoro::Task<void> MpvVideoController::play() {
    requireUsable();
    if (!m_handle)
        throw StateError(QStringLiteral("The video player is not initialized"));
    // A finished clip rests on its last frame, where unpausing alone would show nothing more. The
    // seek to the start is queued before the unpause.
    if (m_eof || (m_duration >= 0 && m_position >= m_duration)) {
        const char* command[] = {"seek", "0", "absolute+exact", nullptr};
        m_handle->api().commandAsync(static_cast<mpv_handle*>(m_handle->raw()), 0, command);
    }
    setPaused(false);
    co_return;
}

QCoro::Task<void> MpvVideoController::pause() {
    requireUsable();
    // Without a handle there is nothing to pause, and a new one starts paused anyway, so this does
    // not throw as play does.
    if (m_handle)
        setPaused(true);
    co_return;
}

QCoro::Task<void> MpvVideoController::seekTo(std::chrono::microseconds position) {
    requireUsable();
    if (!m_handle)
        throw StateError(QStringLiteral("The video player is not initialized"));
    const qint64 limit = state().duration.count();
    // In a 10 s clip, -5 s becomes 0 and 12 s becomes 10 s; while the duration is unknown every
    // target becomes 0. Negative values must not get through, since mpv counts those from the end.
    const qint64 target = std::clamp<qint64>(position.count(), 0, std::max<qint64>(limit, 0));
    // Already there (a clip just opened, asked for its start): a seek would only decode the same frame again.
    if (m_fileLoaded && m_paused && !m_eof && std::llround(m_position * 1e6) == target)
        co_return;
    // Six fixed decimals keep every microsecond and avoid exponents: 1500000 becomes "1.500000".
    const QByteArray seconds = QByteArray::number(static_cast<double>(target) / 1e6, 'f', 6);
    const char* command[] = {"seek", seconds.constData(), "absolute+exact", nullptr};
    m_handle->api().commandAsync(static_cast<mpv_handle*>(m_handle->raw()), 0, command);
    co_return;
}

QCoro::Task<void> MpvVideoController::setVolume(double volume) {
    requireUsable();
    if (!m_handle)
        throw StateError(QStringLiteral("The video player is not initialized"));
    // Maps 0 to 1 onto mpv's percent: 0.25 gives 25 and 1.7 gives 100. NaN has to be replaced
    // first, because clamp would let it through.
    double percent = std::clamp(std::isfinite(volume) ? volume : 0.0, 0.0, 1.0) * 100.0;
    m_handle->api().setPropertyAsync(static_cast<mpv_handle*>(m_handle->raw()), 0, "volume", MPV_FORMAT_DOUBLE,
                                     &percent);
    co_return;
}

QCoro::Task<void> MpvVideoController::dispose() {
    if (!isDisposed()) {
        // Marked before the teardown, so that a handle still being made on the worker is turned
        // away when it arrives.
        markDisposed();
        teardown();
        auto state = this->state();
        state.playing = false;
        setState(state);
    }
    co_return;
}

// Waiters are released first, even when no handle was ever attached. The render context must be
// freed before the core ends, and each callback is cleared before what it belongs to goes away. A
// second call, as from the destructor after dispose, stops at the missing handle.
void MpvVideoController::teardown() {
    failReady(QStringLiteral("disposed"));
    if (!m_handle)
        return;
    const MpvApi& api = m_handle->api();
    if (m_render) {
        auto* render = static_cast<mpv_render_context*>(std::exchange(m_render, nullptr));
        api.renderContextSetUpdateCallback(render, nullptr, nullptr);
        api.renderContextFree(render);
    }
    if (m_handle->raw())
        api.setWakeupCallback(static_cast<mpv_handle*>(m_handle->raw()), nullptr, nullptr);
    m_handle->destroyInBackground();
    m_handle.reset();
    m_frame = QImage();
    m_spare = QImage();
}

} // namespace mz
