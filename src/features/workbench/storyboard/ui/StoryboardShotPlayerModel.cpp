/*
 * Opens one video per source and keeps the values a player view binds to. A new source goes
 * through reloadSource(), which releases the old controller, raises m_generation and starts
 * loadSource(); that number and the source together decide, after the waits, whether the result
 * may be installed. Once installed, the controller's stateChanged signal drives changed(), and the
 * getters read the controller's live state. If that state loses its initialized flag,
 * ensureReadyValue() writes it back, filling gaps from the duration and size remembered at
 * opening. dispose() is final: setSource() and reloadSource() do nothing after it.
 */
#include "StoryboardShotPlayerModel.h"

#include "core/async/Detached.h"
#include "core/async/SharedFuture.h"
#include "core/async/TimerSource.h"
#include "core/logging/LogEvent.h"
#include "core/result/Exceptions.h"
#include "core/scope/PlatformProviders.h"
#include "core/scope/Scope.h"
#include "core/text/FormatDurationMmSs.h"

#include <cmath>

namespace mz {

namespace {
// Passes the outcome of initialize() on to the gate. The load waits on the gate and not on
// initialize() itself, so the time limit can end the wait while initialize() is still running. The
// controller is held by value, which keeps it alive until then.
QCoro::Task<void> shotPlayerInitialize(VideoControllerPtr controller, std::shared_ptr<SharedPromise<void>> gate) {
    try {
        co_await controller->initialize();
        gate->completeLater(UiDispatcher::system());
    } catch (...) {
        gate->failLater(UiDispatcher::system(), std::current_exception());
    }
}
} // namespace

StoryboardShotPlayerModel::StoryboardShotPlayerModel(VideoPathResolver resolve, VideoControllerCreate create,
                                                     TimerSource& timers, Settings settings, QObject* parent)
    : QObject(parent), m_resolve(std::move(resolve)), m_create(std::move(create)), m_timers(&timers),
      m_settings(settings) {}

// The caller owns the result when no parent is given. The scope's timer source is kept as a plain
// pointer, so it has to outlive the loads started here.
StoryboardShotPlayerModel* StoryboardShotPlayerModel::overScope(Scope& scope, QObject* parent) {
    return new StoryboardShotPlayerModel(scope.read(cachedVideoPathProvider),
                                         scope.read(videoControllerFactoryProvider), *scope.read(timerSourceProvider),
                                         Settings(), parent);
}

StoryboardShotPlayerModel::~StoryboardShotPlayerModel() {
    dispose();
}

void StoryboardShotPlayerModel::setSource(std::optional<StoryboardVideoSource> source) {
    if (m_disposed || source == m_source)
        return;
    m_source = std::move(source);
    reloadSource();
}

// The listener goes first, so state changes during the controller's disposal no longer reach this
// player. The members are emptied before dispose() starts, so code run from it finds no controller
// and no ready state.
void StoryboardShotPlayerModel::releaseController() {
    disconnect(std::exchange(m_listener, QMetaObject::Connection()));
    if (auto controller = std::exchange(m_controller, nullptr))
        runDetached(QStringLiteral("shot-video-dispose"), controller->dispose());
    m_loadedSource.reset();
    m_ready = false;
    m_videoSize = QSize();
}

void StoryboardShotPlayerModel::reloadSource() {
    if (m_disposed)
        return;
    // Makes loads already in flight stale. With load 4 waiting for its path, a reload sets 5; when
    // load 4 resumes, isCurrent(4, ...) is false and it installs nothing.
    const quint64 generation = ++m_generation;
    releaseController();
    m_loadError = nullptr;
    m_aspectRatio = 1.0;
    m_readyDuration = std::chrono::microseconds(0);
    emit changed();
    if (m_source)
        runDetached(QStringLiteral("shot-video-load"),
                    loadSource(QPointer<StoryboardShotPlayerModel>(this), *m_source, generation));
}

void StoryboardShotPlayerModel::dispose() {
    if (m_disposed)
        return;
    m_disposed = true;
    // Raised here too, so a waiting load finds itself outdated and disposes the controller it may
    // have created.
    ++m_generation;
    if (const auto limit = m_loadLimit.lock())
        limit->stop();
    releaseController();
}

bool StoryboardShotPlayerModel::isCurrent(quint64 generation, const StoryboardVideoSource& source) const {
    return !m_disposed && m_generation == generation && m_source == source;
}

QCoro::Task<void> StoryboardShotPlayerModel::loadSource(QPointer<StoryboardShotPlayerModel> self,
                                                        StoryboardVideoSource source, quint64 generation) {
    // Copied before the first wait, because the player may be destroyed during it and self must
    // then not be read.
    const VideoPathResolver resolve = self->m_resolve;
    const VideoControllerCreate create = self->m_create;
    TimerSource* timers = self->m_timers;
    const auto timeout = self->m_settings.initializeTimeout;
    VideoControllerPtr controller;
    std::exception_ptr failure;
    try {
        auto resolving = resolve(source.url);
        const QString path = co_await std::move(resolving);
        // Checked before a controller exists, so an outdated load ends here with nothing to clean
        // up.
        if (!self || !self->isCurrent(generation, source))
            co_return;
        controller = create(path);
        auto gate = std::make_shared<SharedPromise<void>>();
        runDetached(QStringLiteral("shot-video-initialize"), shotPlayerInitialize(controller, gate));
        // Held by the player too: the player stops it when it goes, so a wait that ends later (the timers may be
        // gone by then) touches no timer.
        const auto limit = std::make_shared<ScopedTimer>(*timers);
        if (self)
            self->m_loadLimit = limit;
        limit->start(timeout, [gate]() {
            gate->failLater(UiDispatcher::system(), std::make_exception_ptr(TimeoutException(
                                                        QStringLiteral("Video initialization timed out"))));
        });
        const auto opened = gate->future();
        co_await opened;
    } catch (...) {
        // C++ allows no co_await inside a catch block, so the exception is kept and the controller
        // is disposed of further down.
        failure = std::current_exception();
    }
    if (!failure) {
        if (self && self->isCurrent(generation, source)) {
            StoryboardShotPlayerModel* player = self.data();
            player->m_controller = controller;
            // A ready controller that reports itself uninitialized is repaired before the view is
            // told. m_repairing keeps a state change caused by the repair itself from starting
            // another one.
            player->m_listener = connect(controller.get(), &VideoController::stateChanged, player, [player]() {
                if (player->m_controller && player->m_ready && !player->m_controller->state().initialized &&
                    !player->m_repairing)
                    player->ensureReadyValue(player->m_controller.get());
                emit player->changed();
            });
            // These values are remembered from the moment of opening; the duration and size are
            // what ensureReadyValue() falls back on later.
            const VideoPlayerState state = controller->state();
            player->m_loadedSource = source;
            player->m_ready = true;
            player->m_aspectRatio = state.aspectRatio();
            player->m_readyDuration = state.duration;
            player->m_videoSize = state.size;
            emit player->changed();
            co_return;
        }
        // The video opened, but for a source or generation that no longer counts: this load is the
        // controller's sole user and has to dispose of it.
        auto disposing = controller->dispose();
        co_await std::move(disposing);
        co_return;
    }
    logEvent(QStringLiteral("detail_video.load.failed"), {{QStringLiteral("storyboardId"), source.storyboardId},
                                                          {QStringLiteral("generation"), generation},
                                                          {QStringLiteral("url"), shortenUrlForLog(source.url)}});
    if (controller) {
        auto disposing = controller->dispose();
        co_await std::move(disposing);
    }
    if (self && self->isCurrent(generation, source)) {
        self->m_loadError = failure;
        emit self->changed();
    }
}

// Restores the initialized flag of a controller that was ready before. Values still present are
// kept: a state with duration 0 and a remembered 12 s gets 12 s, while one with 10 s keeps 10 s.
void StoryboardShotPlayerModel::ensureReadyValue(VideoController* controller) {
    if (!m_ready || !controller || controller->state().initialized || m_repairing)
        return;
    m_repairing = true;
    VideoPlayerState repaired = controller->state();
    repaired.initialized = true;
    if (repaired.duration < std::chrono::microseconds(1))
        repaired.duration = m_readyDuration;
    if (repaired.size.isEmpty())
        repaired.size = m_videoSize;
    try {
        controller->replaceState(repaired);
    } catch (...) {
        m_repairing = false;
        throw;
    }
    m_repairing = false;
}

QCoro::Task<void> StoryboardShotPlayerModel::setPlaying(QPointer<StoryboardShotPlayerModel> self,
                                                        VideoControllerPtr controller, bool shouldPlay) {
    // Read before the first wait, so a failure can be logged with its storyboard even when the
    // player is gone by then. The player must be alive when this starts.
    const QString storyboardId = self->m_source ? self->m_source->storyboardId : QString();
    self->ensureReadyValue(controller.get());
    try {
        if (shouldPlay) {
            auto playing = controller->play();
            co_await std::move(playing);
        } else {
            auto pausing = controller->pause();
            co_await std::move(pausing);
        }
        // Playing or pausing may have changed the state, so it is checked again once the call has
        // finished.
        if (self)
            self->ensureReadyValue(controller.get());
    } catch (...) {
        logEvent(QStringLiteral("detail_video.playback.failed"),
                 {{QStringLiteral("storyboardId"), storyboardId}, {QStringLiteral("shouldPlay"), shouldPlay}});
    }
}

void StoryboardShotPlayerModel::togglePlayback() {
    if (!m_controller || !m_ready)
        return;
    runDetached(QStringLiteral("shot-video-toggle"),
                setPlaying(QPointer<StoryboardShotPlayerModel>(this), m_controller, !playing()));
}

void StoryboardShotPlayerModel::seek(double positionMs) {
    if (!m_controller || !m_ready || !std::isfinite(positionMs))
        return;
    ensureReadyValue(m_controller.get());
    // Rounded to whole milliseconds first, then scaled: 1500.4 ms becomes 1500 and then 1,500,000
    // µs.
    const auto position = std::chrono::microseconds(std::llround(positionMs) * 1000);
    runDetached(QStringLiteral("shot-video-seek"), m_controller->seekTo(position));
}

void StoryboardShotPlayerModel::setShown(bool shown) {
    if (shown == m_shown)
        return;
    // Becoming visible again does not resume playback; the user presses play.
    m_shown = shown;
    // A hidden player does not play on behind another page.
    if (!shown && m_controller && m_controller->state().playing)
        runDetached(QStringLiteral("shot-video-hide"),
                    setPlaying(QPointer<StoryboardShotPlayerModel>(this), m_controller, false));
    emit shownChanged();
}

QString StoryboardShotPlayerModel::status() const {
    // Tested first, since a failed load also has no controller and would otherwise read as
    // "loading".
    if (m_loadError)
        return QStringLiteral("error");
    if (!m_controller || !m_ready)
        return QStringLiteral("loading");
    return QStringLiteral("ready");
}

QObject* StoryboardShotPlayerModel::controllerObject() const {
    return m_ready ? m_controller.get() : nullptr;
}

bool StoryboardShotPlayerModel::playing() const {
    return m_controller && m_controller->state().playing;
}

double StoryboardShotPlayerModel::durationMs() const {
    if (!m_controller)
        return 0;
    const auto duration = m_controller->state().duration;
    // Whole milliseconds, cut off: 12,345,678 µs gives 12,345. A duration below 1 µs counts as
    // unknown and is replaced by the one remembered at opening.
    return static_cast<double>((duration < std::chrono::microseconds(1) ? m_readyDuration : duration).count() / 1000);
}

double StoryboardShotPlayerModel::positionMs() const {
    if (!m_controller)
        return 0;
    const double position = static_cast<double>(m_controller->state().position.count() / 1000);
    // A position past the end is held at the duration, and with an unknown duration the result is
    // 0.
    return std::clamp(position, 0.0, durationMs());
}

double StoryboardShotPlayerModel::sliderMaximum() const {
    const double duration = durationMs();
    // Never 0, so the slider keeps a usable range before the duration is known.
    return duration > 0 ? duration : 1;
}

QString StoryboardShotPlayerModel::timeText() const {
    // Both parts are cut to whole seconds before formatting: 65,400 ms is passed on as 65.
    return formatDurationMmSs(static_cast<qint64>(positionMs()) / 1000) + QStringLiteral(" / ") +
           formatDurationMmSs(static_cast<qint64>(durationMs()) / 1000);
}

} // namespace mz
