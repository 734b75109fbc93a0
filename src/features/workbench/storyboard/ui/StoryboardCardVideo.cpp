/*
 * Loads and plays the video of the hovered card. `enter` records the hover and starts a detached
 * `loadBody`, which resolves the path, creates and opens a controller, mutes it and hands it to
 * `install`. The hover can change during each wait, so the load asks `wants` again before it goes
 * on. Running loads sit in `m_inFlight` by trimmed URL, and controllers not yet given up in
 * `m_alive`. Services must be set before a hover can load anything.
 */
#include "StoryboardCardVideo.h"

#include "core/async/Detached.h"
#include "core/async/SharedFuture.h"
#include "core/async/TimerSource.h"
#include "core/result/Exceptions.h"
#include "core/scope/PlatformProviders.h"
#include "core/scope/Scope.h"

namespace mz {

namespace {
// Runs detached beside the timer in `loadBody`; both settle the same gate, so a hanging initialize
// cannot hold the load forever.
QCoro::Task<void> storyboardCardVideoInitialize(VideoControllerPtr controller,
                                                std::shared_ptr<SharedPromise<void>> gate) {
    try {
        auto initializing = controller->initialize();
        co_await std::move(initializing);
        gate->completeLater(UiDispatcher::system());
    } catch (...) {
        gate->failLater(UiDispatcher::system(), std::current_exception());
    }
}

// A card's video failing to play changes nothing: the card keeps its picture.
QCoro::Task<void> storyboardCardVideoPlay(VideoControllerPtr controller) {
    try {
        auto playing = controller->play();
        co_await std::move(playing);
    } catch (...) {
    }
}

QCoro::Task<void> storyboardCardVideoPause(VideoControllerPtr controller) {
    try {
        auto pausing = controller->pause();
        co_await std::move(pausing);
    } catch (...) {
    }
}
} // namespace

// Shared by `m_inFlight` and the running `loadBody`, which lets `abortLoads` reach a load that is
// suspended.
struct StoryboardCardVideo::Load {
    QString url;
    // Made once the path is known; disposed by whoever gives the load up.
    VideoControllerPtr controller;
    // Set by `abortLoads`; `loadBody` reads it after its waits and then drops its result.
    bool aborted = false;
};

StoryboardCardVideo::StoryboardCardVideo(QObject* parent) : QObject(parent) {}

StoryboardCardVideo::~StoryboardCardVideo() {
    releaseAll();
}

// The timer source is kept by pointer and must outlive the loads that use it.
void StoryboardCardVideo::setServices(VideoPathResolver resolve, VideoControllerCreate create, TimerSource& timers,
                                      Settings settings) {
    m_resolve = std::move(resolve);
    m_create = std::move(create);
    m_timers = &timers;
    m_settings = settings;
}

void StoryboardCardVideo::useScope(Scope& scope) {
    if (hasServices())
        return;
    setServices(scope.read(cachedVideoPathProvider), scope.read(videoControllerFactoryProvider),
                *scope.read(timerSourceProvider));
}

// The hovered card's source is copied before the map is replaced, because the iterator does not
// survive that. Only a new or different source enters the card again, so setting the same map
// twice does not restart a load.
void StoryboardCardVideo::setSources(QHash<QString, StoryboardVideoSource> sources) {
    const auto before = m_sources.constFind(m_hoveredId);
    const std::optional<StoryboardVideoSource> hoveredBefore =
        before == m_sources.constEnd() ? std::nullopt : std::optional(*before);
    m_sources = std::move(sources);
    if (m_controller) {
        const auto it = m_sources.constFind(m_activeId);
        if (it == m_sources.constEnd() || *it != m_loadedSource)
            release();
    }
    if (m_hoveredId.isEmpty())
        return;
    const auto now = m_sources.constFind(m_hoveredId);
    if (now != m_sources.constEnd() && (!hoveredBefore || *hoveredBefore != *now))
        enter(m_hoveredId);
}

// Expects a trimmed URL. The test is on the URL and not on the card that began the load: if the
// pointer moves to another card with the same URL, the load may still install there. It is false
// once that video is installed.
bool StoryboardCardVideo::wants(const QString& url) const {
    if (!m_shown || m_hoveredId.isEmpty() || !hasServices())
        return false;
    const auto it = m_sources.constFind(m_hoveredId);
    if (it == m_sources.constEnd() || it->url.trimmed() != url)
        return false;
    return !(m_controller && m_activeId == m_hoveredId && m_loadedSource == *it);
}

// The hover is recorded even when nothing can load now, since `setSources` uses it to start a
// video that arrives later.
void StoryboardCardVideo::enter(const QString& storyboardId) {
    m_hoveredId = storyboardId;
    if (!m_shown || !hasServices())
        return;
    const auto it = m_sources.constFind(storyboardId);
    if (it == m_sources.constEnd() || it->url.trimmed().isEmpty())
        return;
    const StoryboardVideoSource source = *it;
    // Already installed: only play again, for instance after `setShown(false)` paused it.
    if (m_controller && m_activeId == storyboardId && m_loadedSource == source) {
        runDetached(QStringLiteral("card-video-play"), storyboardCardVideoPlay(m_controller));
        return;
    }
    // One decoder for the one hovered card: the video and the loads of any other go.
    if (m_controller)
        release();
    const QString url = source.url.trimmed();
    // A load of this same URL is spared and then reused by the check below, as when the pointer
    // leaves and returns before the video has opened.
    abortLoads(url, false);
    if (m_inFlight.contains(url))
        return;
    auto load = std::make_shared<Load>();
    load->url = url;
    // Registered before the start: the coroutine runs up to its first wait within the call, and it
    // removes its own entry at the end.
    m_inFlight.insert(url, load);
    ++m_loadsStarted;
    runDetached(QStringLiteral("card-video-load"), loadBody(QPointer<StoryboardCardVideo>(this), load));
}

// A late leave of card A after the pointer entered B must not clear B. A running load is not
// aborted here; it finds itself unwanted and ends, unless the card is entered again first.
void StoryboardCardVideo::leave(const QString& storyboardId) {
    if (m_hoveredId != storyboardId)
        return;
    m_hoveredId.clear();
    if (m_activeId == storyboardId)
        release();
}

void StoryboardCardVideo::releaseAll() {
    m_hoveredId.clear();
    abortLoads(QString(), true);
    release();
}

void StoryboardCardVideo::setShown(bool shown) {
    if (shown == m_shown)
        return;
    m_shown = shown;
    // Nothing plays behind another page or step; nothing resumes by itself either.
    if (!shown && m_controller)
        runDetached(QStringLiteral("card-video-hide"), storyboardCardVideoPause(m_controller));
    emit shownChanged();
}

// Takes the card from the current hover, so the caller must have checked `wants` with no wait in
// between.
void StoryboardCardVideo::install(VideoControllerPtr controller) {
    if (m_controller)
        release();
    m_controller = std::move(controller);
    m_activeId = m_hoveredId;
    m_loadedSource = m_sources.value(m_hoveredId);
    m_listener = connect(m_controller.get(), &VideoController::stateChanged, this, &StoryboardCardVideo::changed);
    emit changed();
    runDetached(QStringLiteral("card-video-play"), storyboardCardVideoPlay(m_controller));
}

// The members are emptied before the disposal and the signal, so whoever reacts to `changed` finds
// no controller.
void StoryboardCardVideo::release() {
    disconnect(std::exchange(m_listener, QMetaObject::Connection()));
    auto controller = std::exchange(m_controller, nullptr);
    m_activeId.clear();
    m_loadedSource = {};
    if (!controller)
        return;
    runDetached(QStringLiteral("card-video-release"),
                disposeController(QPointer<StoryboardCardVideo>(this), std::move(controller)));
    emit changed();
}

void StoryboardCardVideo::abortLoads(const QString& exceptUrl, bool all) {
    for (auto it = m_inFlight.begin(); it != m_inFlight.end();) {
        if (!all && it.key() == exceptUrl) {
            ++it;
            continue;
        }
        const std::shared_ptr<Load> load = it.value();
        it = m_inFlight.erase(it);
        // Set before disposing, because that can wake the load, which must then already see that
        // it was given up.
        load->aborted = true;
        // Disposing ends a waiting initialize at once, so the decoder goes now rather than when it opens.
        if (auto controller = std::exchange(load->controller, nullptr))
            runDetached(QStringLiteral("card-video-abort"),
                        disposeController(QPointer<StoryboardCardVideo>(this), std::move(controller)));
    }
}

void StoryboardCardVideo::track(const VideoControllerPtr& controller) {
    m_alive.insert(controller.get());
    m_peak = std::max(m_peak, static_cast<int>(m_alive.size()));
}

void StoryboardCardVideo::untrack(VideoController* controller) {
    m_alive.remove(controller);
}

// An aborted load's controller can arrive here both from `abortLoads` and from `loadBody`. The
// first call takes it out of `m_alive` before waiting, and the second finds it missing and
// returns.
QCoro::Task<void> StoryboardCardVideo::disposeController(QPointer<StoryboardCardVideo> self,
                                                         VideoControllerPtr controller) {
    if (self) {
        // Disposed once, by whoever gives it up first.
        if (!self->m_alive.contains(controller.get()))
            co_return;
        self->untrack(controller.get());
    }
    auto disposing = controller->dispose();
    co_await std::move(disposing);
}

QCoro::Task<void> StoryboardCardVideo::loadBody(QPointer<StoryboardCardVideo> self, std::shared_ptr<Load> load) {
    // Copied into the coroutine, since `self` may be gone after any wait.
    const VideoPathResolver resolve = self->m_resolve;
    const VideoControllerCreate create = self->m_create;
    TimerSource* timers = self->m_timers;
    const auto timeout = self->m_settings.initializeTimeout;
    VideoControllerPtr controller;
    bool failed = false;
    try {
        auto resolving = resolve(load->url);
        const QString path = co_await std::move(resolving);
        // The pointer left (or moved on) while the file came: no decoder is made.
        if (self && !load->aborted && self->wants(load->url)) {
            controller = create(path);
            self->track(controller);
            // From here `abortLoads` can dispose of a decoder that is still opening.
            load->controller = controller;
            auto gate = std::make_shared<SharedPromise<void>>();
            runDetached(QStringLiteral("card-video-initialize"), storyboardCardVideoInitialize(controller, gate));
            ScopedTimer limit(*timers);
            limit.start(timeout, [gate]() {
                gate->failLater(UiDispatcher::system(), std::make_exception_ptr(TimeoutException(
                                                            QStringLiteral("Video initialization timed out"))));
            });
            const auto opened = gate->future();
            co_await opened;
            if (self && !load->aborted && self->wants(load->url)) {
                // Card videos are always muted.
                auto muting = controller->setVolume(0);
                co_await std::move(muting);
            }
        }
    } catch (...) {
        // Only noted here, because C++ allows no `co_await` inside a handler and the controller
        // still has to be disposed below.
        failed = true;
    }
    if (self) {
        // Compares the load and not just the URL: after A, B, A the key may already belong to a
        // newer load.
        const auto it = self->m_inFlight.constFind(load->url);
        if (it != self->m_inFlight.constEnd() && it.value() == load)
            self->m_inFlight.erase(it);
    }
    load->controller.reset();
    // Checked once more because muting waited too; `install` then starts playback already muted.
    if (!failed && controller && self && !load->aborted && self->wants(load->url)) {
        self->install(std::move(controller));
        co_return;
    }
    if (controller) {
        auto disposing = disposeController(self, std::move(controller));
        co_await std::move(disposing);
    }
}

} // namespace mz
