/*
 * Loads, prefetches, drives and releases the preview's video player through coroutines that may
 * outlive the engine. The public methods check and change the engine's state at once, then hand
 * the waiting to static coroutines that hold the player themselves and reach the engine through a
 * QPointer. After a wait, a load compares its generation with `m_generation` to learn whether it
 * may still touch the engine. Waits of loads and prefetches go through `previewEngineGuarded`,
 * which lets a cancelled token or a time limit end them early.
 */
#include "PreviewPlayerEngine.h"

#include "core/async/Detached.h"
#include "core/async/SharedFuture.h"
#include "core/async/TimerSource.h"
#include "core/async/UiDispatcher.h"
#include "core/logging/LogEvent.h"
#include "core/result/Exceptions.h"

#include <cmath>
#include <type_traits>

namespace mz {

namespace {

QString previewEngineOptionalText(const std::optional<PreviewClipSource>& source) {
    return source ? source->toString() : QStringLiteral("null");
}

// The public methods are plain functions that pick a coroutine to return, so a refused call needs
// a finished task to hand back.
QCoro::Task<bool> previewEngineAnswer(bool value) {
    co_return value;
}

QCoro::Task<void> previewEngineDone() {
    co_return;
}

// Passes the end of `task`, be it a value or an exception, on to `gate`. The parameters are taken
// by value so that the coroutine's frame owns them after the waiting side has gone.
template <class T>
QCoro::Task<> previewEngineFeed(QCoro::Task<T> task, std::shared_ptr<SharedPromise<T>> gate, UiDispatcher* dispatcher) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            gate->completeLater(*dispatcher);
        } else {
            T value = co_await std::move(task);
            gate->completeLater(*dispatcher, std::move(value));
        }
    } catch (...) {
        gate->failLater(*dispatcher, std::current_exception());
    }
}

// Waits for `task` until it ends, `abort` is cancelled (the engine went) or `limit` has passed. The task runs on to
// its own end; what it answers after that is dropped.
template <class T>
QCoro::Task<T> previewEngineGuarded(QCoro::Task<T> task, CancelToken abort, TimerSource* timers,
                                    UiDispatcher* dispatcher, std::optional<std::chrono::milliseconds> limit) {
    // Shared, because the feeding coroutine, the timer callback and the cancel callback each hold
    // the gate, and the feeding one can still reach it after this wait has ended.
    auto gate = std::make_shared<SharedPromise<T>>(*dispatcher);
    auto feeding = previewEngineFeed<T>(std::move(task), gate, dispatcher);
    runDetached(QStringLiteral("preview-player-step"), std::move(feeding));
    ScopedTimer timer(*timers);
    // Without a limit the timer is not started, and only the task or `abort` ends the wait.
    if (limit) {
        timer.start(*limit, [gate, dispatcher]() {
            gate->failLater(*dispatcher, std::make_exception_ptr(
                                             TimeoutException(QStringLiteral("Video initialization timed out"))));
        });
    }
    // At once: the engine goes, and no later turn of the event loop may come to end this wait.
    const CancelRegistration aborting(
        abort, [gate]() { gate->fail(std::make_exception_ptr(StateError(QStringLiteral("The player is gone")))); });
    const SharedFuture<T> outcome = gate->future();
    if constexpr (std::is_void_v<T>) {
        co_await outcome;
    } else {
        T value = co_await outcome;
        co_return value;
    }
}

// Turns the shared future into a task, the form `previewEngineGuarded` takes. Ending that guarded
// wait does not end the opening itself, which has its own token in the prefetch.
QCoro::Task<bool> previewEngineOpenedAhead(SharedFuture<bool> opened) {
    const bool value = co_await opened;
    co_return value;
}

// A player of an engine that is itself gone is disposed at once.
QCoro::Task<void> previewEngineDisposeOf(PreviewVideoPlayerPtr player, bool now) {
    if (!player)
        co_return;
    // A failed disposal is dropped here: the callers are letting the player go and have no other
    // step to take.
    try {
        const SharedFuture<void> disposal = now ? player->disposeNow() : player->dispose();
        co_await disposal;
    } catch (...) {
    }
}

} // namespace

QString PreviewClipSource::toString() const {
    return QStringLiteral("PreviewClipSource(storyboardId: %1, videoUrl: %2, contentVersion: %3)")
        .arg(storyboardId, videoUrl, contentVersion ? QString::number(*contentVersion) : QStringLiteral("null"));
}

QString PreviewPlayerState::toString() const {
    return QStringLiteral("PreviewPlayerState(currentSource: %1, loadingSource: %2, failedSource: %3, loading: %4, "
                          "ready: %5, playing: %6)")
        .arg(previewEngineOptionalText(currentSource), previewEngineOptionalText(loadingSource),
             previewEngineOptionalText(failedSource))
        .arg(loading)
        .arg(ready)
        .arg(playing);
}

const Provider<PreviewPlayerTimings> previewPlayerTimingsProvider{"previewPlayerTimingsProvider",
                                                                  [](Ref&) { return PreviewPlayerTimings(); }};

PreviewPlayerEngine::PreviewPlayerEngine(PlayerFactory playerFactory, VideoPathResolver pathResolver,
                                         TimerSource& timers, UiDispatcher& dispatcher, PreviewPlayerTimings timings,
                                         QObject* parent)
    : QObject(parent), m_playerFactory(std::move(playerFactory)), m_pathResolver(std::move(pathResolver)),
      m_timers(&timers), m_dispatcher(&dispatcher), m_timings(timings) {}

PreviewPlayerEngine::~PreviewPlayerEngine() {
    // The disposal may go on after the engine's memory is gone. That works because `release` is
    // static and owns its player pointer.
    if (!m_disposed)
        runDetached(QStringLiteral("preview-player-dispose"), dispose());
}

// The test for a set `m_player` keeps a null `player` from counting as current while nothing is
// installed.
bool PreviewPlayerEngine::isCurrentLoad(const PreviewVideoPlayerPtr& player, quint64 generation) const {
    return !m_disposed && m_generation == generation && m_player && m_player == player;
}

void PreviewPlayerEngine::publish(PreviewPlayerState state) {
    if (m_disposed)
        return;
    m_state = std::move(state);
    emit changed();
}

PreviewVideoPlayerPtr PreviewPlayerEngine::takePlayer() {
    // The listener goes first, so that the pause and the disposal that follow are not reported as
    // changes of an installed player.
    PreviewVideoPlayer::removeListener(m_playerListener);
    return std::exchange(m_player, nullptr);
}

QCoro::Task<void> PreviewPlayerEngine::release(PreviewVideoPlayerPtr player, bool now) {
    if (!player)
        co_return;
    // A pause that fails must not keep the player from being disposed, hence its own try block.
    try {
        auto pausing = player->pause();
        co_await std::move(pausing);
    } catch (...) {
    }
    auto disposing = previewEngineDisposeOf(player, now);
    co_await std::move(disposing);
}

QCoro::Task<bool> PreviewPlayerEngine::load(PreviewClipSource source, std::chrono::microseconds seek, bool autoplay) {
    if (m_disposed || source.videoUrl.trimmed().isEmpty())
        return previewEngineAnswer(false);
    // Applies only while nothing loads. With A installed and B loading, a call for A goes past
    // both checks and starts a new load, which makes the one for B stale.
    if (!m_state.loading && m_state.ready && m_state.currentSource == source)
        return previewEngineAnswer(false);
    // A repeated call for the source being loaded leaves the running load as it is; its own `seek`
    // and `autoplay` are not used.
    if (m_state.loadingSource == source)
        return previewEngineAnswer(false);
    // From here on the load in flight, if there is one, is stale and can no longer install its
    // player.
    const quint64 generation = ++m_generation;
    // Starts from the present state, so `currentSource`, `ready` and `playing` go on describing
    // the clip that stays installed meanwhile.
    PreviewPlayerState next = m_state;
    next.loadingSource = source;
    next.loading = true;
    next.failedSource.reset();
    publish(next);
    const CancelToken abort = CancelToken::create();
    // Stored before `runLoad` is called: a QCoro task starts running at once, and `runLoad` erases
    // this entry when it ends.
    m_loadAborts[generation] = abort;
    return runLoad(QPointer<PreviewPlayerEngine>(this), std::move(source), seek, autoplay, generation, abort);
}

void PreviewPlayerEngine::install(PreviewVideoPlayerPtr player, quint64 generation) {
    PreviewVideoPlayer::removeListener(m_playerListener);
    m_player = player;
    // A raw pointer, used only to compare identity; capturing the shared one would let the
    // listener keep its own player alive.
    const PreviewVideoPlayer* installed = player.get();
    m_playerListener = player->addListener(this, [this, installed, generation]() {
        // The generation is compared too, so once a newer load has begun, notices of the player
        // installed here are no longer passed on.
        if (!m_disposed && m_generation == generation && m_player.get() == installed)
            emit changed();
    });
}

QCoro::Task<bool> PreviewPlayerEngine::runLoad(QPointer<PreviewPlayerEngine> self, PreviewClipSource source,
                                               std::chrono::microseconds seek, bool autoplay, quint64 generation,
                                               CancelToken abort) {
    // Copied before the first wait, while the engine is sure to exist; after a wait `self` may be
    // null.
    const PlayerFactory factory = self->m_playerFactory;
    const VideoPathResolver resolver = self->m_pathResolver;
    TimerSource* timers = self->m_timers;
    UiDispatcher* dispatcher = self->m_dispatcher;
    const std::optional<std::chrono::milliseconds> limit = self->m_timings.loadTimeout;
    const std::optional<std::chrono::milliseconds> noLimit;
    // Takes `self` by reference, so each call sees the QPointer as it is then, including one
    // cleared by the engine's destruction.
    const auto stale = [&self, generation]() { return !self || self->isStale(generation); };
    PreviewVideoPlayerPtr player;
    bool failed = false;
    bool installed = false;
    bool wasStale = false;
    // The source's player opened ahead is taken as it stands (still opening or open); one that failed to open is
    // let go and a new one opened.
    std::shared_ptr<Prefetch> ahead = self->takePrefetch(source);
    try {
        if (ahead) {
            // Only an answer of false leads to a new player below. Running past the limit throws
            // instead and fails the whole load.
            auto waiting = previewEngineGuarded<bool>(previewEngineOpenedAhead(ahead->opened.future()), abort, timers,
                                                      dispatcher, limit);
            const bool opened = co_await std::move(waiting);
            // Checked after each wait, since a newer load, a stop or the disposal may have come in
            // the meantime; the steps below use `self` only while this is false.
            wasStale = stale();
            if (opened && ahead->player)
                player = ahead->player;
        }
        if (!player && !wasStale) {
            auto resolving =
                previewEngineGuarded<QString>(resolver(source.videoUrl), abort, timers, dispatcher, noLimit);
            // Finding the path has no time limit; the limit covers only the opening of a player.
            const QString path = co_await std::move(resolving);
            wasStale = stale();
            if (!wasStale) {
                player = factory(path);
                if (!player)
                    throw StateError(QStringLiteral("No player for this video"));
                auto opening = previewEngineGuarded<void>(player->initialize(), abort, timers, dispatcher, limit);
                co_await std::move(opening);
                wasStale = stale();
            }
        }
        // Position, volume and playback are set before the player is installed, so the previous
        // clip is replaced by one that is already where it should be.
        if (!wasStale) {
            auto seeking = previewEngineGuarded<void>(player->seekTo(seek), abort, timers, dispatcher, noLimit);
            co_await std::move(seeking);
            wasStale = stale();
        }
        if (!wasStale) {
            // The volume is read at this step, not when the load began, so a `setVolume` made
            // while the player opened is taken up.
            auto setting =
                previewEngineGuarded<void>(player->setVolume(self->m_volume), abort, timers, dispatcher, noLimit);
            co_await std::move(setting);
            wasStale = stale();
        }
        if (!wasStale && autoplay) {
            auto playing = previewEngineGuarded<void>(player->play(), abort, timers, dispatcher, noLimit);
            co_await std::move(playing);
            wasStale = stale();
        }
        // There is no wait between the last staleness check and the installation, so no other load
        // can slip in between the two.
        if (!wasStale) {
            PreviewVideoPlayerPtr old = std::exchange(self->m_player, nullptr);
            self->install(player, generation);
            // A fresh state rather than a copy: this clears `loading`, `loadingSource` and
            // `failedSource` in one go.
            PreviewPlayerState next;
            next.currentSource = source;
            next.ready = true;
            next.playing = autoplay;
            self->publish(next);
            // Set before the old player is released, because that wait can let other calls run
            // while the new player is already the engine's own.
            installed = true;
            auto releasing = release(std::move(old), false);
            co_await std::move(releasing);
        }
    } catch (...) {
        failed = true;
    }
    // A finished load has no wait left to cancel, so its token must not stay in the map until the
    // disposal.
    if (self)
        self->m_loadAborts.erase(generation);
    // A player opened ahead that this load did not take over goes.
    if (ahead && ahead->player && ahead->player != player) {
        auto disposing = release(ahead->player, !self || self->m_disposed);
        runDetached(QStringLiteral("preview-player-release-ahead"), std::move(disposing));
    }
    // Asked again after the release of the old player: if load 3 installed its player and load 4
    // began during that wait, `m_generation` is 4 and load 3 answers false.
    if (!failed && installed)
        co_return self && self->isCurrentLoad(player, generation);
    // A stale or failed load disposes what it made; only the newest failure reaches the state.
    if (player && !(installed && self && self->m_player == player)) {
        auto disposing = previewEngineDisposeOf(player, !self || self->m_disposed);
        co_await std::move(disposing);
    }
    // A failure of the newest load also takes down the clip that was installed before: its player
    // is released, and the new state holds nothing but `failedSource`.
    if (failed && self && !self->isStale(generation)) {
        logEvent(QStringLiteral("preview_video.load.failed"),
                 {{QStringLiteral("storyboardId"), source.storyboardId},
                  {QStringLiteral("generation"), generation},
                  {QStringLiteral("url"), shortenUrlForLog(source.videoUrl)}});
        // Taken out and the state published before the wait, so listeners do not find a player
        // that is being released.
        PreviewVideoPlayerPtr taken = self->takePlayer();
        PreviewPlayerState next;
        next.failedSource = source;
        self->publish(next);
        auto releasing = release(std::move(taken), false);
        co_await std::move(releasing);
    }
    co_return false;
}

void PreviewPlayerEngine::prefetch(PreviewClipSource source) {
    if (m_disposed || source.videoUrl.trimmed().isEmpty())
        return;
    // Nothing to open for a source that is installed, loading or already opened ahead.
    if (m_state.currentSource == source || m_state.loadingSource == source ||
        (m_prefetch && m_prefetch->source == source))
        return;
    dropPrefetch(false);
    auto ahead = std::make_shared<Prefetch>();
    ahead->source = std::move(source);
    // Stored before the coroutine starts. The engine, the coroutine and a load that takes it over
    // share this one object.
    m_prefetch = ahead;
    runDetached(QStringLiteral("preview-player-prefetch"), runPrefetch(QPointer<PreviewPlayerEngine>(this), ahead));
}

std::optional<PreviewClipSource> PreviewPlayerEngine::prefetchedSource() const {
    if (!m_prefetch)
        return std::nullopt;
    return m_prefetch->source;
}

std::shared_ptr<PreviewPlayerEngine::Prefetch> PreviewPlayerEngine::takePrefetch(const PreviewClipSource& source) {
    // Taken out without setting `dropped` or cancelling, so an opening still under way goes on for
    // the load that now owns it.
    if (m_prefetch && m_prefetch->source == source)
        return std::exchange(m_prefetch, nullptr);
    dropPrefetch(false);
    return nullptr;
}

void PreviewPlayerEngine::dropPrefetch(bool now) {
    const std::shared_ptr<Prefetch> ahead = std::exchange(m_prefetch, nullptr);
    if (!ahead)
        return;
    // The flag stops `runPrefetch` from making a player once its path is known, and the token ends
    // the wait it is in. A player already made is released here, since `runPrefetch` does not
    // release it.
    ahead->dropped = true;
    ahead->abort.cancel();
    if (ahead->player)
        runDetached(QStringLiteral("preview-player-release-ahead"), release(ahead->player, now));
}

QCoro::Task<> PreviewPlayerEngine::runPrefetch(QPointer<PreviewPlayerEngine> self, std::shared_ptr<Prefetch> ahead) {
    const PlayerFactory factory = self->m_playerFactory;
    TimerSource* timers = self->m_timers;
    UiDispatcher* dispatcher = self->m_dispatcher;
    const std::optional<std::chrono::milliseconds> limit = self->m_timings.loadTimeout;
    const std::optional<std::chrono::milliseconds> noLimit;
    const CancelToken abort = ahead->abort;
    bool opened = false;
    try {
        auto resolving = previewEngineGuarded<QString>(self->m_pathResolver(ahead->source.videoUrl), abort, timers,
                                                       dispatcher, noLimit);
        const QString path = co_await std::move(resolving);
        // Released while its path was found: nothing is made.
        if (self && !ahead->dropped) {
            PreviewVideoPlayerPtr player = factory(path);
            if (!player)
                throw StateError(QStringLiteral("No player for this video"));
            // Stored before the opening begins, so that a drop or a load that took the prefetch
            // over can reach the player while it opens.
            ahead->player = player;
            auto opening = previewEngineGuarded<void>(player->initialize(), abort, timers, dispatcher, limit);
            co_await std::move(opening);
            opened = !ahead->dropped;
        }
    } catch (...) {
        opened = false;
    }
    // Reached on success, failure and drop alike, because a load may be waiting for this answer.
    // After a failed opening the player stays in `ahead`, to be released by that load or by
    // `dropPrefetch`.
    ahead->opened.complete(opened);
}

QCoro::Task<void> PreviewPlayerEngine::stop() {
    if (m_disposed)
        return previewEngineDone();
    dropPrefetch(false);
    // Loads in flight are not cancelled here. They find themselves stale after their present wait
    // and dispose what they made.
    ++m_generation;
    PreviewVideoPlayerPtr taken = takePlayer();
    // The state is already empty when `stop` returns; the task covers only the pause and the
    // disposal of the player.
    publish(PreviewPlayerState());
    return release(std::move(taken), false);
}

QCoro::Task<bool> PreviewPlayerEngine::seek(std::chrono::microseconds position) {
    if (m_disposed || !m_player || !m_state.ready)
        return previewEngineAnswer(false);
    return runSeek(QPointer<PreviewPlayerEngine>(this), m_player, position);
}

QCoro::Task<bool> PreviewPlayerEngine::runSeek(QPointer<PreviewPlayerEngine> self, PreviewVideoPlayerPtr player,
                                               std::chrono::microseconds position) {
    try {
        auto seeking = player->seekTo(position);
        co_await std::move(seeking);
    } catch (...) {
        co_return false;
    }
    // The player may have been replaced during the wait, in which case the seek was done on one
    // that no longer counts.
    co_return self && !self->m_disposed && self->m_player == player;
}

QCoro::Task<void> PreviewPlayerEngine::setPlaying(bool playing) {
    if (m_disposed || !m_player || !m_state.ready)
        return previewEngineDone();
    return runSetPlaying(QPointer<PreviewPlayerEngine>(this), m_player, playing);
}

QCoro::Task<void> PreviewPlayerEngine::runSetPlaying(QPointer<PreviewPlayerEngine> self, PreviewVideoPlayerPtr player,
                                                     bool playing) {
    try {
        if (playing) {
            auto starting = player->play();
            co_await std::move(starting);
        } else {
            auto pausing = player->pause();
            co_await std::move(pausing);
        }
    } catch (...) {
        // The state keeps its former `playing` when the player refused the change.
        co_return;
    }
    if (self && !self->m_disposed && self->m_player == player) {
        // Copied after the wait, so that changes published in the meantime, such as a load that
        // began, are not undone.
        PreviewPlayerState next = self->m_state;
        next.playing = playing;
        self->publish(next);
    }
}

QCoro::Task<void> PreviewPlayerEngine::setVolume(double volume) {
    // 1.7 becomes 1.0 and -0.2 becomes 0.0, while NaN and infinities leave the former volume. It
    // is stored even with no player installed, since `runLoad` reads it for the next one.
    if (std::isfinite(volume))
        m_volume = std::clamp(volume, 0.0, 1.0);
    if (m_disposed || !m_player || !m_state.ready)
        return previewEngineDone();
    return runSetVolume(m_player, m_volume);
}

QCoro::Task<void> PreviewPlayerEngine::runSetVolume(PreviewVideoPlayerPtr player, double volume) {
    try {
        auto setting = player->setVolume(volume);
        co_await std::move(setting);
    } catch (...) {
    }
}

QCoro::Task<void> PreviewPlayerEngine::dispose() {
    if (m_disposed)
        return previewEngineDone();
    // Set first: from here `publish` does nothing and each load counts as stale, whatever the
    // cancelling below sets off.
    m_disposed = true;
    ++m_generation;
    // The map is emptied before the tokens are cancelled. Cancelling can resume a load at once,
    // and that load erases its entry from `m_loadAborts`, which must not be the container being
    // walked.
    for (auto& [generation, abort] : std::exchange(m_loadAborts, {}))
        abort.cancel();
    dropPrefetch(true);
    PreviewVideoPlayerPtr taken = takePlayer();
    // Drops the receivers of `changed` while the release is still to come.
    disconnect(this, &PreviewPlayerEngine::changed, nullptr, nullptr);
    return release(std::move(taken), true);
}

} // namespace mz
