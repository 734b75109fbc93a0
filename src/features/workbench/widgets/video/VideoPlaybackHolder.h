#pragma once

#include "VideoPlayerAdapter.h"

#include <QObject>
#include <QPointer>

#include <optional>

namespace mz {

// Plays at most one sample at a time, keyed by the item played (a voice id). Every request takes a generation;
// after each wait it changes the holder only while that generation is still current, so a late result of an older
// request is harmless and its adapter is disposed by whoever finds it stale. UI thread only.
class VideoPlaybackHolder : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString playingKey READ playingKeyText NOTIFY playingKeyChanged)
public:
    using AdapterFactory = std::function<std::shared_ptr<VideoPlayerAdapter>(const QString& url)>;

    explicit VideoPlaybackHolder(AdapterFactory factory, QObject* parent = nullptr);
    // Adapters of the controllers `create` makes.
    static AdapterFactory adapterFactoryOver(VideoControllerCreate create);
    ~VideoPlaybackHolder() override;

    // Starts `url` for `key`; a second press on the playing key stops it. Completes when the playback started,
    // failed or became stale.
    QCoro::Task<void> play(QString key, QString url);
    QCoro::Task<void> stop();
    // Takes the adapter out (the generation stays), pauses and disposes it.
    QCoro::Task<void> releaseCurrent();
    bool isCurrentPlayback(const VideoPlayerAdapter* adapter, quint64 generation) const;
    QCoro::Task<void> releasePlayback(std::shared_ptr<VideoPlayerAdapter> adapter, quint64 generation,
                                      bool pause = true);
    void dispose();

    const std::optional<QString>& playingKey() const { return m_playingKey; }
    QString playingKeyText() const { return m_playingKey.value_or(QString()); }
    quint64 generation() const { return m_generation; }
    bool isDisposed() const { return m_disposed; }
    const std::shared_ptr<VideoPlayerAdapter>& adapter() const { return m_adapter; }

signals:
    void playingKeyChanged();

private:
    static QCoro::Task<void> playBody(QPointer<VideoPlaybackHolder> self, QString key, QString url);
    static QCoro::Task<void> stopBody(QPointer<VideoPlaybackHolder> self);
    static QCoro::Task<void> releaseAdapter(std::shared_ptr<VideoPlayerAdapter> adapter, bool pause);
    void setPlayingKey(std::optional<QString> key);

    AdapterFactory m_factory;
    std::shared_ptr<VideoPlayerAdapter> m_adapter;
    QMetaObject::Connection m_adapterListener;
    std::optional<QString> m_playingKey;
    quint64 m_generation = 0;
    bool m_disposed = false;
};

} // namespace mz
