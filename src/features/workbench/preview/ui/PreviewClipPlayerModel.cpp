/*
 * Compares each new set of page inputs with the previous one and starts detached engine work for
 * the differences. Results come back through onEngineChanged and two coroutines, which check that
 * the model still exists and the source still counts before they emit. Clips without a video URL
 * take another path: syncClock, tick and reportClockEnd drive a timer that emits the same
 * position, seek and end signals. Both paths read m_inputs, so setInputs stores the new inputs
 * before anything acts, and handlers of the signals may call setInputs again.
 */
#include "PreviewClipPlayerModel.h"

#include "core/async/Detached.h"
#include "core/async/UiDispatcher.h"
#include "core/scope/PlatformProviders.h"
#include "core/scope/Scope.h"

#include <cmath>

namespace mz {

PreviewClipPlayerModel::PreviewClipPlayerModel(VideoControllerCreate create, VideoPathResolver resolve,
                                               TimerSource& timers, UiDispatcher& dispatcher,
                                               PreviewPlayerTimings timings, QObject* parent)
    : QObject(parent), m_dispatcher(&dispatcher), m_timings(timings), m_clockTimer(timers) {
    // Held by address in the player factory, as in m_dispatcher, so the dispatcher must outlive
    // the model and its engine.
    UiDispatcher* players = &dispatcher;
    m_engine = new PreviewPlayerEngine(
        [create = std::move(create), players](const QString& path) {
            return std::make_shared<PreviewVideoPlayer>(create(path), *players);
        },
        std::move(resolve), timers, dispatcher, timings, this);
    connect(m_engine, &PreviewPlayerEngine::changed, this, &PreviewClipPlayerModel::onEngineChanged);
}

PreviewClipPlayerModel* PreviewClipPlayerModel::overScope(Scope& scope, QObject* parent) {
    return new PreviewClipPlayerModel(scope.read(videoControllerFactoryProvider), scope.read(cachedVideoPathProvider),
                                      *scope.read(timerSourceProvider), *scope.read(uiDispatcherProvider),
                                      scope.read(previewPlayerTimingsProvider), parent);
}

PreviewClipPlayerModel::~PreviewClipPlayerModel() {
    dispose();
}

void PreviewClipPlayerModel::dispose() {
    if (m_disposed)
        return;
    // Set first, so that callbacks already posted and coroutines still waiting find it and emit
    // nothing. The engine is disconnected before its own disposal, whose changes then no longer
    // reach this model.
    m_disposed = true;
    stopClock();
    disconnect(m_engine, nullptr, this, nullptr);
    runDetached(QStringLiteral("preview-clip-player-dispose"), m_engine->dispose());
}

// Null without an index or with one outside the list. The pointer goes into m_inputs.clips, so
// don't keep it across setInputs.
const PreviewClip* PreviewClipPlayerModel::selectedClip() const {
    if (!m_inputs.currentIndex || *m_inputs.currentIndex < 0 || *m_inputs.currentIndex >= m_inputs.clips.size())
        return nullptr;
    return &m_inputs.clips.at(*m_inputs.currentIndex);
}

std::optional<PreviewClipSource> PreviewClipPlayerModel::selectedSource() const {
    const PreviewClip* clip = selectedClip();
    // A URL of blanks alone counts as no video; any other is handed on untrimmed.
    if (!clip || clip->videoUrl.trimmed().isEmpty())
        return std::nullopt;
    return PreviewClipSource{clip->id, clip->videoUrl, m_inputs.contentVersion};
}

// False when nothing is selected: an empty selection is not a clip without video, and the clock
// must not run for it.
bool PreviewClipPlayerModel::selectedClipHasNoVideo() const {
    const PreviewClip* clip = selectedClip();
    return clip && clip->videoUrl.trimmed().isEmpty();
}

bool PreviewClipPlayerModel::hasSelection() const {
    return selectedClip() != nullptr;
}

VideoController* PreviewClipPlayerModel::controller() const {
    // The player of the previous clip can still be installed while a clip without video is
    // selected; it is hidden from the view here.
    if (selectedClipHasNoVideo() || !m_engine->player())
        return nullptr;
    return m_engine->player()->controller();
}

QObject* PreviewClipPlayerModel::controllerObject() const {
    return controller();
}

bool PreviewClipPlayerModel::ready() const {
    return !selectedClipHasNoVideo() && m_engine->state().ready;
}

double PreviewClipPlayerModel::aspectRatio() const {
    return m_engine->player() ? m_engine->player()->aspectRatio() : 1.0;
}

bool PreviewClipPlayerModel::loadFailed() const {
    const auto source = selectedSource();
    // The first test matters: without a selected source and without a failure both optionals are
    // empty, and they would compare equal.
    return source && source == m_engine->state().failedSource;
}

QString PreviewClipPlayerModel::surfaceCase() const {
    if (ready() && controller())
        return QStringLiteral("video");
    if (noVideo())
        return QStringLiteral("noVideo");
    if (loadFailed())
        return QStringLiteral("failed");
    return QStringLiteral("loading");
}

bool PreviewClipPlayerModel::overlayShown() const {
    const QString shown = surfaceCase();
    return shown == QLatin1String("video") || shown == QLatin1String("noVideo");
}

QString PreviewClipPlayerModel::caption() const {
    const PreviewClip* clip = selectedClip();
    return clip ? clip->subtitleText : QString();
}

QString PreviewClipPlayerModel::counterText() const {
    // Without a selection the index is -1, so five clips give "片段 0 / 5".
    return QStringLiteral("片段 %1 / %2").arg(index() + 1).arg(count());
}

QString PreviewClipPlayerModel::volumeIcon() const {
    if (m_volume <= 0)
        return QStringLiteral("volume_off");
    return m_volume < 0.5 ? QStringLiteral("volume_down") : QStringLiteral("volume_up");
}

QString PreviewClipPlayerModel::volumeLabel() const {
    return QStringLiteral("音量 %1%").arg(std::lround(m_volume * 100));
}

// The callback runs later, when the model may be gone, so callers capture a QPointer and check it.
void PreviewClipPlayerModel::afterFrame(std::function<void()> callback) {
    m_dispatcher->post(std::move(callback));
}

// Applies play or pause first, then a load, then a seek, and the clock last. The first call has
// nothing to compare with: its load already carries the play wish and the pending seek.
void PreviewClipPlayerModel::setInputs(const PreviewStageInputs& inputs) {
    if (m_disposed)
        return;
    std::optional<PreviewStageInputs> previous;
    if (m_hasInputs)
        previous = m_inputs;
    m_inputs = inputs;
    m_hasInputs = true;
    if (!previous) {
        loadSelected();
        syncClock(std::nullopt);
        emit changed();
        return;
    }
    if (previous->isPlaying != m_inputs.isPlaying && !selectedClipHasNoVideo()) {
        runDetached(QStringLiteral("preview-clip-play"), m_engine->setPlaying(m_inputs.isPlaying));
        // A load that ended while paused opened nothing ahead, so the start of playback makes up
        // for it, provided the selected clip is the installed one.
        if (m_inputs.isPlaying && m_engine->state().currentSource &&
            m_engine->state().currentSource == selectedSource())
            prefetchNext();
    }
    if (const auto source = selectedSource()) {
        const bool loadStarted = loadSelected();
        const PreviewPlayerState& state = m_engine->state();
        // Back on a clip whose player is still installed, no load starts that could carry the play
        // wish, so it is sent here.
        if (previous->currentIndex != m_inputs.currentIndex && state.currentSource == source)
            runDetached(QStringLiteral("preview-clip-play"), m_engine->setPlaying(m_inputs.isPlaying));
        // Only a changed seek acts: 5000 followed by 5000 does nothing, but 5000, none, 5000 seeks
        // twice. If a load has just started, it carries the seek itself and neither branch is
        // needed.
        if (m_inputs.pendingSeekMs && m_inputs.pendingSeekMs != previous->pendingSeekMs) {
            if (state.currentSource == source)
                seekInstalled(*source);
            else if (!loadStarted && state.loadingSource == source)
                // The load in flight seeks where the wishes stood when it started: this one waits for its player.
                m_seekOnceOpen = source;
        }
    }
    syncClock(previous);
    emit changed();
}

// Needs a pending seek, which is read unchecked. Forgetting the ended source lets a clip sought
// back from its end report that end again. 1500 ms become 1500000 microseconds.
void PreviewClipPlayerModel::seekInstalled(const PreviewClipSource& source) {
    m_endedSource.reset();
    const auto position = std::chrono::microseconds(*m_inputs.pendingSeekMs * 1000);
    runDetached(QStringLiteral("preview-clip-seek"),
                seekAndReport(QPointer<PreviewClipPlayerModel>(this), m_engine->seek(position), source));
}

bool PreviewClipPlayerModel::loadSelected() {
    // A hidden stage holds no player: it opens when shown.
    const auto source = selectedSource();
    if (!source || !m_shown)
        return false;
    const PreviewPlayerState& state = m_engine->state();
    // Inputs arrive often, so a source already installed, loading or failed is not asked for
    // again; a failed one stays failed as long as the engine names it so.
    if (state.currentSource == source || state.loadingSource == source || state.failedSource == source)
        return false;
    // This load takes the seek pending now.
    m_seekOnceOpen.reset();
    // Remembered for the report, as the inputs may change before the load ends. A pending seek to
    // 0 counts as set and is reported done; no seek also starts at 0, but without a report.
    const bool seekWasSet = m_inputs.pendingSeekMs.has_value();
    auto seek = std::chrono::microseconds(m_inputs.pendingSeekMs.value_or(0) * 1000);
    bool autoplay = m_inputs.isPlaying;
    // The clip it showed before it was hidden, at its place and paused; a seek asked for since goes first.
    if (m_resume && m_resume->source == *source) {
        // Left at 12 s, the clip reopens there; with a seek to 3000 ms pending it opens at 3 s.
        // Both ways it stays paused, even if the inputs still say playing.
        autoplay = false;
        if (!seekWasSet)
            seek = m_resume->position;
    }
    runDetached(QStringLiteral("preview-clip-load"),
                loadAndReport(QPointer<PreviewClipPlayerModel>(this), m_engine->load(*source, seek, autoplay), *source,
                              seekWasSet));
    return true;
}

// Reads the position before the stop takes the player away. If the stage is hidden again while the
// clip is still reopening, no player has a position yet, and the place kept earlier stays; a place
// kept for another clip is dropped.
void PreviewClipPlayerModel::releasePlayers() {
    const PreviewPlayerState& state = m_engine->state();
    const PreviewVideoPlayerPtr& player = m_engine->player();
    if (state.currentSource && player && state.currentSource == selectedSource())
        m_resume = Resume{*state.currentSource, player->controller()->state().position};
    else if (!(m_resume && m_resume->source == selectedSource()))
        m_resume.reset();
    // The installed player, one loading and the one opened ahead all go, with their decoders.
    runDetached(QStringLiteral("preview-clip-hidden"), m_engine->stop());
}

// Static, with a guarded pointer, because the model can be destroyed while the load is awaited.
QCoro::Task<void> PreviewClipPlayerModel::loadAndReport(QPointer<PreviewClipPlayerModel> self,
                                                        QCoro::Task<bool> loading, PreviewClipSource source,
                                                        bool seekWasSet) {
    const bool installed = co_await std::move(loading);
    // The kept place goes only once its clip is installed, so a load that failed or was overtaken
    // can still resume there later.
    if (installed && self && self->m_resume && self->m_resume->source == source)
        self->m_resume.reset();
    if (installed && seekWasSet && self && !self->m_disposed && self->selectedSource() == source)
        emit self->seekDone();
    // Checked anew: a handler of seekDone may have changed the selection or destroyed the model.
    if (installed && self && !self->m_disposed && self->selectedSource() == source)
        self->prefetchNext();
}

void PreviewClipPlayerModel::prefetchNext() {
    // While playing, the clip after the selected one opens ahead, so that it follows without a player to open.
    if (!m_inputs.isPlaying || !m_inputs.currentIndex || !m_shown)
        return;
    // With the fourth of four clips selected, next is 4 and nothing opens. A following clip
    // without video ends the matter too; the one after it is not tried.
    const int next = *m_inputs.currentIndex + 1;
    if (next < 0 || next >= m_inputs.clips.size())
        return;
    const PreviewClip& clip = m_inputs.clips.at(next);
    if (clip.videoUrl.trimmed().isEmpty())
        return;
    m_engine->prefetch(PreviewClipSource{clip.id, clip.videoUrl, m_inputs.contentVersion});
}

QCoro::Task<void> PreviewClipPlayerModel::seekAndReport(QPointer<PreviewClipPlayerModel> self,
                                                        QCoro::Task<bool> seeking, PreviewClipSource source) {
    const bool done = co_await std::move(seeking);
    // Tests the installed source, not the selected one: the seek was carried out on that player.
    if (done && self && !self->m_disposed && self->m_engine->state().currentSource == source)
        emit self->seekDone();
}

void PreviewClipPlayerModel::onEngineChanged() {
    if (m_disposed)
        return;
    const PreviewPlayerState& state = m_engine->state();
    const PreviewVideoPlayerPtr& player = m_engine->player();
    if (state.currentSource && player) {
        // A copy, since state refers to the engine's live state, which the seek below can change,
        // and the callbacks need the source later.
        const PreviewClipSource source = *state.currentSource;
        if (source != m_lastSource || m_lastPlayer.lock() != player) {
            m_lastSource = source;
            m_lastPlayer = player;
            m_endedSource.reset();
        }
        // Installed: a seek asked for while it opened goes to it now, before its first position is reported.
        if (m_seekOnceOpen == source) {
            // Cleared before the seek, so that an engine change raised by it doesn't send the seek
            // a second time.
            m_seekOnceOpen.reset();
            if (m_inputs.pendingSeekMs && selectedSource() == source)
                seekInstalled(source);
        }
        // Finds the clip by its source instead of taking currentIndex, because the old player can
        // still be installed while the newly selected clip loads. Its positions must carry its own
        // index; a source no longer in the list reports none.
        int found = -1;
        for (int i = 0; i < m_inputs.clips.size(); ++i) {
            const PreviewClip& clip = m_inputs.clips.at(i);
            if (clip.id == source.storyboardId && clip.videoUrl == source.videoUrl &&
                m_inputs.contentVersion == source.contentVersion) {
                found = i;
                break;
            }
        }
        if (found >= 0) {
            const VideoPlayerState& played = player->controller()->state();
            const qint64 positionMs = played.position.count() / 1000;
            const QPointer<PreviewClipPlayerModel> self(this);
            // Evaluated when the posted callback runs, so a position or end of a player replaced
            // in between is dropped.
            const auto stillInstalled = [self, source]() {
                return self && !self->m_disposed && self->m_engine->state().currentSource == source;
            };
            afterFrame([self, stillInstalled, found, positionMs]() {
                if (stillInstalled())
                    emit self->positionReported(found, positionMs);
            });
            // The completed state can last over several engine changes. Marking the source now,
            // not in the callback, keeps a second change from posting another end before the first
            // is delivered.
            if (played.completed && m_endedSource != source) {
                m_endedSource = source;
                afterFrame([self, stillInstalled]() {
                    if (stillInstalled())
                        emit self->clipEnded();
                });
            }
        }
    }
    emit changed();
}

// Runs on each setInputs. For a clip with video, or no clip, it resets the clock, so that
// returning to a clip without video starts it afresh.
void PreviewClipPlayerModel::syncClock(const std::optional<PreviewStageInputs>& previous) {
    if (!selectedClipHasNoVideo()) {
        stopClock();
        m_clockIndex.reset();
        m_clockPositionMs = 0;
        m_clockEnded = false;
        return;
    }
    // The check above passed, so the index is set and lies within the list.
    const int i = *m_inputs.currentIndex;
    // A negative duration counts as 0, which also keeps the clamps below valid; such a clip ends
    // as soon as it should play.
    const qint64 duration = std::max<qint64>(0, m_inputs.clips.at(i).durationMs);
    // The same index is not enough: after an edit of the list another clip may stand there, so the
    // ids are compared too.
    const bool clipChanged = !(previous && m_clockIndex == i && i < previous->clips.size() &&
                               previous->clips.at(i).id == m_inputs.clips.at(i).id);
    const std::optional<qint64> previousSeek = previous ? previous->pendingSeekMs : std::nullopt;
    const bool newSeek = m_inputs.pendingSeekMs && (clipChanged || m_inputs.pendingSeekMs != previousSeek);
    const QPointer<PreviewClipPlayerModel> self(this);
    if (clipChanged) {
        // The video of the previous clip goes; the engine's failed source with it.
        runDetached(QStringLiteral("preview-clip-stop"), m_engine->stop());
        stopClock();
        m_clockIndex = i;
        m_clockEnded = false;
        // A seek to 7000 in a clip of 5000 ms starts at 5000, and if the page is playing the end
        // is reported at once below.
        m_clockPositionMs = std::clamp<qint64>(m_inputs.pendingSeekMs.value_or(0), 0, duration);
        const bool seekWasSet = m_inputs.pendingSeekMs.has_value();
        afterFrame([self, i, seekWasSet]() {
            // Another clip may be selected before this runs; its own callback reports for it then.
            if (!self || self->m_disposed || self->m_clockIndex != i)
                return;
            emit self->positionReported(i, self->m_clockPositionMs);
            if (seekWasSet)
                emit self->seekDone();
        });
    } else if (newSeek) {
        // Stopped so that startClock takes the new position as its start; it returns early for a
        // running clock. Clearing the ended mark lets a finished clip play again.
        stopClock();
        m_clockEnded = false;
        m_clockPositionMs = std::clamp<qint64>(*m_inputs.pendingSeekMs, 0, duration);
        afterFrame([self, i]() {
            if (!self || self->m_disposed || self->m_clockIndex != i)
                return;
            emit self->positionReported(i, self->m_clockPositionMs);
            emit self->seekDone();
        });
    } else if (duration < m_clockPositionMs) {
        m_clockPositionMs = duration;
    }
    // A pause keeps the position, and the next playing inputs go on from it. An ended clip stays
    // stopped until a seek or a change of clip.
    if (!m_inputs.isPlaying || m_clockEnded || !m_shown)
        stopClock();
    else if (m_clockPositionMs < duration)
        startClock();
    else
        reportClockEnd(i);
}

void PreviewClipPlayerModel::startClock() {
    // Inputs that change nothing for a running clock must not restart its count.
    if (m_clockRunning || !m_clockIndex)
        return;
    m_clockRunning = true;
    m_clockStartMs = m_clockPositionMs;
    m_clockTicks = 0;
    const int i = *m_clockIndex;
    m_clockTimer.start(m_timings.clockTick, [this, i]() { tick(i); });
}

void PreviewClipPlayerModel::stopClock() {
    m_clockTimer.stop();
    m_clockRunning = false;
}

void PreviewClipPlayerModel::tick(int clipIndex) {
    // The inputs may have changed since the timer was armed. The last test also makes sure that
    // the index lies within the list before it is read below.
    if (m_disposed || !m_shown || !m_inputs.isPlaying || m_inputs.currentIndex != clipIndex ||
        !selectedClipHasNoVideo()) {
        stopClock();
        return;
    }
    ++m_clockTicks;
    const qint64 duration = std::max<qint64>(0, m_inputs.clips.at(clipIndex).durationMs);
    // Counted from the start, not from the clock on the wall: start 300 and a tick of 100 give 600
    // on the third tick, or 550 in a clip of 550 ms. Late ticks therefore make the clip last
    // longer.
    m_clockPositionMs = std::clamp<qint64>(m_clockStartMs + m_timings.clockTick.count() * m_clockTicks, 0, duration);
    // The next tick first: a report may change the inputs, which stops the clock.
    m_clockTimer.start(m_timings.clockTick, [this, clipIndex]() { tick(clipIndex); });
    emit positionReported(clipIndex, m_clockPositionMs);
    if (m_clockPositionMs >= duration)
        reportClockEnd(clipIndex);
}

void PreviewClipPlayerModel::reportClockEnd(int clipIndex) {
    if (m_clockEnded || m_clockIndex != clipIndex)
        return;
    // Marked and stopped before the signal, whose handler may call setInputs; syncClock then sees
    // the end and doesn't report it again.
    m_clockEnded = true;
    stopClock();
    emit clipEnded();
}

void PreviewClipPlayerModel::setShown(bool shown) {
    if (shown == m_shown)
        return;
    m_shown = shown;
    if (!shown) {
        stopClock();
        if (!m_disposed)
            releasePlayers();
    } else if (!m_disposed && m_hasInputs) {
        // Reopens a video only. The clock of a clip without video waits for the next setInputs
        // with playing set.
        loadSelected();
    }
    emit shownChanged();
    if (!shown && !m_disposed && m_inputs.isPlaying)
        emit pauseRequested();
}

void PreviewClipPlayerModel::toggle() {
    // Playback itself doesn't change here; the page's answer comes through setInputs.
    emit toggleRequested();
}

void PreviewClipPlayerModel::toggleVolumeSlider() {
    m_volumeSliderShown = !m_volumeSliderShown;
    emit changed();
}

void PreviewClipPlayerModel::closeVolumeSlider() {
    if (!m_volumeSliderShown)
        return;
    m_volumeSliderShown = false;
    emit changed();
}

void PreviewClipPlayerModel::changeVolume(double volume) {
    // Clamping lets NaN through, and NaN never equals the stored volume, so it would be kept.
    // Infinities are ignored as well, not clamped.
    if (!std::isfinite(volume))
        return;
    const double clamped = std::clamp(volume, 0.0, 1.0);
    if (clamped == m_volume)
        return;
    m_volume = clamped;
    emit changed();
    // After disposal the value still changes for the view, but the engine is no longer asked.
    if (!m_disposed)
        runDetached(QStringLiteral("preview-clip-volume"), m_engine->setVolume(clamped));
}

} // namespace mz
