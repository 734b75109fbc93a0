/*
 * Runs one playback at a time: play() retires the old adapter, builds a new one through the
 * factory, listens for its end and starts it. play(), stop(), dispose() and an effective
 * releasePlayback() raise m_generation, and code resuming after a wait compares its own number
 * before it touches the holder. The coroutine bodies are static and take a QPointer, because the
 * holder can be destroyed while they are suspended.
 */
#include "VideoPlaybackHolder.h"

#include "core/async/Detached.h"

namespace mz {

namespace {
// An already finished task, so that the plain functions below can return one when there is nothing
// to release.
QCoro::Task<void> videoPlaybackHolderNothing() {
    co_return;
}
} // namespace

VideoPlaybackHolder::VideoPlaybackHolder(AdapterFactory factory, QObject* parent)
    : QObject(parent), m_factory(std::move(factory)) {}

VideoPlaybackHolder::AdapterFactory VideoPlaybackHolder::adapterFactoryOver(VideoControllerCreate create) {
    return [create = std::move(create)](const QString& url) { return VideoPlayerAdapter::create(url, create); };
}

VideoPlaybackHolder::~VideoPlaybackHolder() {
    dispose();
}

bool VideoPlaybackHolder::isCurrentPlayback(const VideoPlayerAdapter* adapter, quint64 generation) const {
    return !m_disposed && m_generation == generation && adapter && m_adapter.get() == adapter;
}

void VideoPlaybackHolder::setPlayingKey(std::optional<QString> key) {
    if (key == m_playingKey)
        return;
    m_playingKey = std::move(key);
    if (!m_disposed)
        emit playingKeyChanged();
}

QCoro::Task<void> VideoPlaybackHolder::play(QString key, QString url) {
    return playBody(QPointer<VideoPlaybackHolder>(this), std::move(key), std::move(url));
}

QCoro::Task<void> VideoPlaybackHolder::playBody(QPointer<VideoPlaybackHolder> self, QString key, QString url) {
    const QString trimmed = url.trimmed();
    if (!self || self->m_disposed || trimmed.isEmpty())
        co_return;
    if (self->m_playingKey == key) {
        auto stopping = self->stop();
        co_await std::move(stopping);
        co_return;
    }
    // The number is taken before the wait: if play(a) gets 1 and play(b) gets 2 meanwhile, a
    // resumes, sees 2 and leaves without making an adapter.
    const quint64 generation = ++self->m_generation;
    auto releasing = self->releaseCurrent();
    co_await std::move(releasing);
    if (!self || self->m_disposed || self->m_generation != generation)
        co_return;
    std::shared_ptr<VideoPlayerAdapter> adapter;
    try {
        adapter = self->m_factory(trimmed);
    } catch (...) {
        co_return;
    }
    if (!adapter)
        co_return;
    self->m_adapter = adapter;
    // Weak, because the connection lives on the controller the adapter owns; a strong capture
    // would make the adapter keep itself alive.
    std::weak_ptr<VideoPlayerAdapter> weakAdapter = adapter;
    VideoPlaybackHolder* holder = self.data();
    // The end of the media hands the adapter back.
    self->m_adapterListener = adapter->addListener([holder, weakAdapter, generation]() {
        const auto current = weakAdapter.lock();
        // An uninitialized controller may stand at 0 of 0, which counts as the end and would stop
        // the playback before it began.
        if (!current || !holder->isCurrentPlayback(current.get(), generation) || !current->isInitialized() ||
            !current->isAtEnd())
            return;
        runDetached(QStringLiteral("video-playback-end"), holder->releasePlayback(current, generation, true));
    });
    self->setPlayingKey(key);
    bool failed = false;
    try {
        auto initializing = adapter->initialize();
        co_await std::move(initializing);
        // Whoever made this request stale has already taken the adapter out and released it, so
        // nothing is left to do here.
        if (!self || !self->isCurrentPlayback(adapter.get(), generation))
            co_return;
        auto playing = adapter->play();
        co_await std::move(playing);
    } catch (...) {
        // C++ forbids co_await inside a handler, so the failure is noted here and the release
        // waits until after it.
        failed = true;
    }
    if (failed && self) {
        auto releasing = self->releasePlayback(adapter, generation, false);
        co_await std::move(releasing);
    }
}

QCoro::Task<void> VideoPlaybackHolder::stop() {
    return stopBody(QPointer<VideoPlaybackHolder>(this));
}

QCoro::Task<void> VideoPlaybackHolder::stopBody(QPointer<VideoPlaybackHolder> self) {
    if (!self || self->m_disposed)
        co_return;
    ++self->m_generation;
    self->setPlayingKey(std::nullopt);
    auto releasing = self->releaseCurrent();
    co_await std::move(releasing);
}

QCoro::Task<void> VideoPlaybackHolder::releaseCurrent() {
    // Both members are emptied before any waiting starts, so an overlapping call finds no adapter
    // and cannot release it twice.
    auto adapter = std::exchange(m_adapter, nullptr);
    const auto listener = std::exchange(m_adapterListener, QMetaObject::Connection());
    if (!adapter)
        return videoPlaybackHolderNothing();
    adapter->removeListener(listener);
    return releaseAdapter(std::move(adapter), true);
}

QCoro::Task<void> VideoPlaybackHolder::releasePlayback(std::shared_ptr<VideoPlayerAdapter> adapter, quint64 generation,
                                                       bool pause) {
    if (!isCurrentPlayback(adapter.get(), generation))
        return videoPlaybackHolderNothing();
    // Raising the number makes a play() still waiting on this adapter stale when it resumes.
    ++m_generation;
    m_adapter.reset();
    adapter->removeListener(std::exchange(m_adapterListener, QMetaObject::Connection()));
    setPlayingKey(std::nullopt);
    return releaseAdapter(std::move(adapter), pause);
}

// Static, with the adapter held in the coroutine's frame, so that the release can go on after the
// holder is gone.
QCoro::Task<void> VideoPlaybackHolder::releaseAdapter(std::shared_ptr<VideoPlayerAdapter> adapter, bool pause) {
    if (pause) {
        auto pausing = adapter->pause();
        co_await std::move(pausing);
    }
    auto disposing = adapter->dispose();
    co_await std::move(disposing);
}

void VideoPlaybackHolder::dispose() {
    if (m_disposed)
        return;
    m_disposed = true;
    ++m_generation;
    m_playingKey.reset();
    // releaseCurrent() is no coroutine: it detaches the listener during this call, before a
    // destructor calling dispose() goes on, and the listener's raw holder pointer depends on that.
    runDetached(QStringLiteral("video-playback-dispose"), releaseCurrent());
    disconnect(this, &VideoPlaybackHolder::playingKeyChanged, nullptr, nullptr);
}

} // namespace mz
