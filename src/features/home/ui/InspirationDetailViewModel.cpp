/*
 * Presents one work in a detail dialog and plays its episodes. Starting, choosing an episode, the
 * replay timer and the reload after an error all end in startPlay(), which raises the play counter
 * and launches play(). play() asks for a source, prepares a new controller beside the old one,
 * swaps it in once it is ready and then schedules the next renewal. dispose() raises the same
 * counter, so plays still waiting give up when they wake.
 */
#include "features/home/ui/InspirationDetailViewModel.h"

#include "features/home/ui/InspirationFormats.h"

#include "core/async/Clock.h"
#include "core/async/Detached.h"
#include "core/network/NetworkProviders.h"
#include "core/network/ServiceTime.h"
#include "features/workbench/widgets/video/VideoController.h"

#include <QPointer>

#include <limits>
#include <utility>

namespace mz {

namespace {

TimerSource& timersOrDie(TimerSource* timers) {
    Q_ASSERT(timers);
    return *timers;
}

// Holds its own share of the controller, so the object lives until its disposal has finished. Null
// is allowed because a first play has no predecessor. Exceptions end here; otherwise a failed
// clean-up inside play() would show up as a playback error.
QCoro::Task<> disposeDetailVideo(std::shared_ptr<VideoController> controller) {
    if (!controller)
        co_return;
    try {
        auto disposing = controller->dispose();
        co_await std::move(disposing);
    } catch (...) {
    }
}

} // namespace

// m_replay is built from m_services.timers, so m_services must stay declared before it, and a
// timer source is a precondition. The fork state is recorded here so that the first
// refreshForking() signals a real change only.
InspirationDetailViewModel::InspirationDetailViewModel(InspirationWork work, Services services, QObject* parent)
    : QObject(parent), m_work(std::move(work)), m_services(std::move(services)),
      m_replay(timersOrDie(m_services.timers)) {
    m_lastForking = forking();
}

InspirationDetailViewModel::~InspirationDetailViewModel() {
    dispose();
}

QString InspirationDetailViewModel::heading() const {
    return m_work.storyName.isEmpty() ? m_work.title : m_work.storyName;
}

QString InspirationDetailViewModel::creatorText() const {
    return m_work.creatorName.isEmpty() ? QStringLiteral("未知作者") : m_work.creatorName;
}

// Without a creator name this is the first character of the fallback text, "未".
QString InspirationDetailViewModel::creatorInitial() const {
    return creatorText().left(1);
}

QString InspirationDetailViewModel::dateText() const {
    return m_work.date.isEmpty() ? QStringLiteral("--") : m_work.date;
}

QString InspirationDetailViewModel::typeText() const {
    return m_work.dramaType.isEmpty() ? QStringLiteral("未知类型") : m_work.dramaType;
}

QString InspirationDetailViewModel::synopsis() const {
    return m_work.description.isEmpty() ? QStringLiteral("暂无简介") : m_work.description;
}

// Tries the episode's own title, then the title list at the same index, then the work's title. The
// two lists are bounds-checked separately, as nothing here ties their lengths together.
QString InspirationDetailViewModel::episodeLabel() const {
    if (m_selected >= 0 && m_selected < m_work.episodes.size() && !m_work.episodes[m_selected].title.isEmpty())
        return m_work.episodes[m_selected].title;
    if (m_selected >= 0 && m_selected < m_work.episodeTitles.size())
        return m_work.episodeTitles[m_selected];
    return m_work.title;
}

QString InspirationDetailViewModel::durationText() const {
    if (m_selected < 0 || m_selected >= m_work.episodes.size())
        return QStringLiteral("--:--");
    return formatEpisodeDuration(m_work.episodes[m_selected].durationMs);
}

QString InspirationDetailViewModel::posterUrl() const {
    if (m_selected >= 0 && m_selected < m_work.episodes.size() && !m_work.episodes[m_selected].coverUrl.isEmpty())
        return m_work.episodes[m_selected].coverUrl;
    return m_work.coverUrl;
}

QObject* InspirationDetailViewModel::video() const {
    return m_video.get();
}

bool InspirationDetailViewModel::videoReady() const {
    return m_video && m_video->state().initialized;
}

// Without a fork action this is false, whatever isForking would answer.
bool InspirationDetailViewModel::forking() const {
    return m_services.fork && m_services.isForking && m_services.isForking();
}

void InspirationDetailViewModel::refreshForking() {
    const bool now = forking();
    if (now == m_lastForking)
        return;
    m_lastForking = now;
    emit forkingChanged();
}

void InspirationDetailViewModel::start() {
    playEpisode();
}

// Choosing the episode already selected does nothing, so it does not restart playback. The signal
// goes out before the play begins, so label, length and poster change without waiting for the
// player.
void InspirationDetailViewModel::selectEpisode(int index) {
    if (m_disposed || index == m_selected || index < 0 || index >= m_work.episodeTitles.size())
        return;
    m_selected = index;
    emit selectionChanged();
    playEpisode();
}

// An unchanged error returns early and leaves the reload as it was. startPlay() clears the error
// first, so a second failure in a row is again a change from none to some and arms the reload
// anew.
void InspirationDetailViewModel::setPlaybackError(std::optional<QString> error) {
    if (m_playbackError == error)
        return;
    m_playbackError = std::move(error);
    if (m_services.scope && !m_disposed) {
        const QPointer<InspirationDetailViewModel> self = this;
        reloadWhenServiceReturns(m_reloadOnReturn, *m_services.scope, m_playbackError.has_value(), [self] {
            if (self)
                self->renewEpisode();
        });
    }
    emit playbackChanged();
}

void InspirationDetailViewModel::playEpisode() {
    if (m_disposed || m_selected < 0 || m_selected >= m_work.episodes.size())
        return;
    startPlay(false);
}

void InspirationDetailViewModel::renewEpisode() {
    if (m_disposed || m_selected < 0 || m_selected >= m_work.episodes.size())
        return;
    startPlay(true);
}

// The episode id must match, or a renewal could take over a position that belongs to another
// episode.
std::optional<InspirationDetailViewModel::Resume> InspirationDetailViewModel::resumeOf(qint64 episodeId) const {
    if (!m_video || m_videoEpisodeId != episodeId || !m_video->state().initialized)
        return std::nullopt;
    return Resume{m_video->state().position, m_video->state().playing};
}

// Callers must have checked m_selected against the episodes, since it is used as an index here. A
// play that is not a renewal also resets m_renewedAtOnce, which allows it one immediate renewal of
// its own.
void InspirationDetailViewModel::startPlay(bool resume) {
    const int counter = ++m_playCounter;
    if (!resume)
        m_renewedAtOnce = false;
    setPlaybackError(std::nullopt);
    runDetached(QStringLiteral("inspiration_detail.play"),
                play(QPointer<InspirationDetailViewModel>(this), counter, m_work.episodes[m_selected].id, resume));
}

QCoro::Task<> InspirationDetailViewModel::play(QPointer<InspirationDetailViewModel> self, int counter, qint64 episodeId,
                                               bool resumeOld) {
    // Tested after the waits, because the view model may have been destroyed, disposed or given a
    // newer play meanwhile. self comes first, as the other two tests read through it.
    auto current = [&self, counter]() { return self && !self->m_disposed && self->m_playCounter == counter; };
    try {
        // Copied into the coroutine, so the function object lives on even if the view model is
        // destroyed while the source is being fetched.
        auto sourceFn = self->m_services.playbackSource;
        auto asking = sourceFn(episodeId);
        const InspirationPlaybackSource source = co_await std::move(asking);
        if (!current())
            co_return;
        std::shared_ptr<VideoController> controller = self->m_services.createVideo(source.url);
        auto initializing = controller->initialize();
        // C++ allows no co_await inside a catch handler, so the exception is kept here and
        // rethrown once the controller has been disposed.
        std::exception_ptr initError;
        try {
            co_await std::move(initializing);
        } catch (...) {
            initError = std::current_exception();
        }
        if (!current() || initError) {
            auto disposing = disposeDetailVideo(controller);
            co_await std::move(disposing);
            if (initError)
                std::rethrow_exception(initError);
            co_return;
        }
        // Taken now, not when the renewal started: the old player went on meanwhile.
        const std::optional<Resume> resume = resumeOld ? self->resumeOf(episodeId) : std::nullopt;
        // Seeking happens before the swap, so the new player appears at the old position. At
        // position 0 there is nothing to seek.
        if (resume && resume->position.count() > 0) {
            auto seeking = controller->seekTo(resume->position);
            co_await std::move(seeking);
            if (!current()) {
                auto disposing = disposeDetailVideo(controller);
                co_await std::move(disposing);
                co_return;
            }
        }
        // The old controller is kept in a local until the new one is in place, then disposed
        // below.
        std::shared_ptr<VideoController> previous = std::exchange(self->m_video, controller);
        self->m_videoEpisodeId = episodeId;
        // The old player's signal is cut first, so timeChanged follows the shown player alone.
        disconnect(self->m_videoState);
        self->m_videoState = connect(controller.get(), &VideoController::stateChanged, self.data(),
                                     &InspirationDetailViewModel::timeChanged);
        emit self->playbackChanged();
        emit self->timeChanged();
        // An episode paused before a renewal stays paused after it; a fresh play starts.
        if (!resume || resume->playing)
            runDetached(QStringLiteral("inspiration_detail.start"), controller->play());
        auto disposing = disposeDetailVideo(previous);
        co_await std::move(disposing);
        if (!current())
            co_return;
        self->m_replay.stop();
        const qint64 now = self->m_services.clock->nowMsSinceEpoch() / 1000;
        // An expiry beyond the calendar schedules no replay.
        if (!boundedSecondsAsMs(source.expiresAt) || !boundedSecondsAsMs(now))
            co_return;
        // In seconds: a token with 3600 s left gives 3570, a timer of 3,570,000 ms. One with 20 s
        // left gives -10, which the maximum below turns into 0 ms.
        const qint64 delay = source.expiresAt - now - replayLeadSeconds;
        // A token living the lead or less is renewed on the next turn, once.
        const bool atOnce = delay <= 0;
        // exchange() runs for a short token only and returns the earlier flag: the first finds
        // false and starts the timer, a second in a row finds true and starts none. A token with a
        // normal lifetime clears the flag. The upper limit keeps the delay within int, about 24.8
        // days.
        if (!atOnce || !std::exchange(self->m_renewedAtOnce, true)) {
            if (!atOnce)
                self->m_renewedAtOnce = false;
            const qint64 ms = std::min<qint64>(std::max<qint64>(delay, 0) * 1000, std::numeric_limits<int>::max());
            QPointer<InspirationDetailViewModel> owner = self;
            self->m_replay.start(std::chrono::milliseconds(ms), [owner]() {
                if (owner)
                    owner->renewEpisode();
            });
        }
    } catch (...) {
        // Failures of the source, the initialization or the seek end here. Those of a superseded
        // play are dropped, so they cannot overwrite the newer play's state.
        if (current())
            self->setPlaybackError(playbackErrorText);
    }
}

namespace {
// Rounds to the nearest second: 2,500,000 µs gives "0:03", 65 s gives "1:05". Negative times show
// as "0:00".
QString clockText(std::chrono::microseconds time) {
    const qint64 seconds = std::max<qint64>(0, (time.count() + 500000) / 1000000);
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}
} // namespace

bool InspirationDetailViewModel::playing() const {
    return m_video && m_video->state().initialized && m_video->state().playing;
}

// The position is capped at the duration, so a 5 s episode cannot read "0:06 / 0:05". Until the
// player knows a length, the episode's listed duration stands in.
QString InspirationDetailViewModel::timeText() const {
    if (!m_video || !m_video->state().initialized || m_video->state().duration.count() <= 0)
        return durationText();
    const VideoPlayerState& state = m_video->state();
    return clockText(std::min(state.position, state.duration)) + QStringLiteral(" / ") + clockText(state.duration);
}

void InspirationDetailViewModel::togglePlay() {
    if (m_disposed || !m_video || !m_video->state().initialized)
        return;
    // A player at its end plays from the start again.
    if (m_video->state().playing)
        runDetached(QStringLiteral("inspiration_detail.pause"), m_video->pause());
    else
        runDetached(QStringLiteral("inspiration_detail.play_again"), m_video->play());
}

void InspirationDetailViewModel::fork() {
    if (m_disposed || !m_services.fork || forking())
        return;
    m_services.fork();
}

// Runs once; the destructor calls it too. The video's disposal goes on detached with its own share
// of the controller, so the destructor need not wait for it.
void InspirationDetailViewModel::dispose() {
    if (m_disposed)
        return;
    m_disposed = true;
    ++m_playCounter;
    m_replay.stop();
    m_reloadOnReturn.disarm();
    disconnect(m_videoState);
    if (auto video = std::exchange(m_video, nullptr))
        runDetached(QStringLiteral("inspiration_detail.dispose_video"), disposeDetailVideo(video));
}

} // namespace mz
