#pragma once

#include "features/workbench/preview/controller/PreviewVideoPlayer.h"
#include "features/workbench/widgets/video/VideoPlayback.h"

#include "core/async/CancelToken.h"
#include "core/async/SharedFuture.h"
#include "core/scope/Scope.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>

namespace mz {

class TimerSource;
class UiDispatcher;

// The identity of a playable clip: the same clip under another content version is another source.
struct PreviewClipSource {
    QString storyboardId;
    // As the clip gives it, not trimmed.
    QString videoUrl;
    std::optional<qint64> contentVersion;

    bool operator==(const PreviewClipSource&) const = default;
    QString toString() const;
};

// What the engine shows: the installed source, the one loading and the one whose last load failed.
struct PreviewPlayerState {
    std::optional<PreviewClipSource> currentSource;
    std::optional<PreviewClipSource> loadingSource;
    std::optional<PreviewClipSource> failedSource;
    bool loading = false;
    // The installed player is open and usable.
    bool ready = false;
    // The installed player was last told to play.
    bool playing = false;

    bool operator==(const PreviewPlayerState&) const = default;
    QString toString() const;
};

// The clip player's limits: how long a player may take to open, and the tick of the clock of a clip without video.
struct PreviewPlayerTimings {
    PreviewPlayerTimings() {}
    std::chrono::milliseconds loadTimeout{15'000};
    std::chrono::milliseconds clockTick{50};
};
// The root scope's timings (tests override them).
extern const Provider<PreviewPlayerTimings> previewPlayerTimingsProvider;

// The one video player of the preview's clip player. It loads one clip at a time; the previous clip stays
// installed (on screen, playing if it was) until the next one is open, sought, set to the volume and, with autoplay,
// playing. Every load, stop and disposal raises the generation: only the newest load may install its player, and an
// older one that completes late disposes what it made. `changed` tells of every new state and of every change of the
// installed player (its position). UI thread only.
class PreviewPlayerEngine : public QObject {
    Q_OBJECT
public:
    // Wraps a controller for a resolved path (throws when the path cannot be played).
    using PlayerFactory = std::function<PreviewVideoPlayerPtr(const QString& path)>;

    PreviewPlayerEngine(PlayerFactory playerFactory, VideoPathResolver pathResolver, TimerSource& timers,
                        UiDispatcher& dispatcher, PreviewPlayerTimings timings = {}, QObject* parent = nullptr);
    ~PreviewPlayerEngine() override;

    // True when the new player is installed and still current when the load ends.
    QCoro::Task<bool> load(PreviewClipSource source, std::chrono::microseconds seek, bool autoplay);
    // Releases the installed player; the state is empty.
    QCoro::Task<void> stop();
    // True when the seek was done on a player that is still installed.
    QCoro::Task<bool> seek(std::chrono::microseconds position);
    QCoro::Task<void> setPlaying(bool playing);
    // Clamped to 0..1; kept for every later load.
    QCoro::Task<void> setVolume(double volume);
    // Final: every load in flight ends at its next step, nothing is published afterwards.
    QCoro::Task<void> dispose();
    // Opens the player of `source` ahead of its load (paused at its start), so that the load installs it without
    // opening one then. One at a time: another source's, a load of another source, a stop and the disposal release
    // it.
    void prefetch(PreviewClipSource source);
    // The source opened ahead, none when none is.
    std::optional<PreviewClipSource> prefetchedSource() const;

    const PreviewPlayerState& state() const { return m_state; }
    const PreviewVideoPlayerPtr& player() const { return m_player; }
    quint64 generation() const { return m_generation; }
    double volume() const { return m_volume; }
    bool isDisposed() const { return m_disposed; }
    bool isCurrentLoad(const PreviewVideoPlayerPtr& player, quint64 generation) const;

signals:
    void changed();

private:
    // A player opened ahead: made once its path is known, `opened` true once it is open, paused at its start.
    struct Prefetch {
        PreviewClipSource source;
        PreviewVideoPlayerPtr player;
        SharedPromise<bool> opened;
        CancelToken abort = CancelToken::create();
        bool dropped = false;
    };
    static QCoro::Task<> runPrefetch(QPointer<PreviewPlayerEngine> self, std::shared_ptr<Prefetch> ahead);
    // The player opened ahead for `source`, taken out (none when none is); any other is released.
    std::shared_ptr<Prefetch> takePrefetch(const PreviewClipSource& source);
    void dropPrefetch(bool now);
    static QCoro::Task<bool> runLoad(QPointer<PreviewPlayerEngine> self, PreviewClipSource source,
                                     std::chrono::microseconds seek, bool autoplay, quint64 generation,
                                     CancelToken abort);
    // Pauses (failures ignored) and disposes `player`; `now` when the engine itself goes.
    static QCoro::Task<void> release(PreviewVideoPlayerPtr player, bool now);
    static QCoro::Task<bool> runSeek(QPointer<PreviewPlayerEngine> self, PreviewVideoPlayerPtr player,
                                     std::chrono::microseconds position);
    static QCoro::Task<void> runSetPlaying(QPointer<PreviewPlayerEngine> self, PreviewVideoPlayerPtr player,
                                           bool playing);
    static QCoro::Task<void> runSetVolume(PreviewVideoPlayerPtr player, double volume);
    bool isStale(quint64 generation) const { return m_disposed || m_generation != generation; }
    void publish(PreviewPlayerState state);
    void install(PreviewVideoPlayerPtr player, quint64 generation);
    // Takes the installed player out (its listener removed).
    PreviewVideoPlayerPtr takePlayer();

    PlayerFactory m_playerFactory;
    VideoPathResolver m_pathResolver;
    TimerSource* m_timers;
    UiDispatcher* m_dispatcher;
    PreviewPlayerTimings m_timings;
    PreviewPlayerState m_state;
    PreviewVideoPlayerPtr m_player;
    QMetaObject::Connection m_playerListener;
    quint64 m_generation = 0;
    bool m_disposed = false;
    double m_volume = 1.0;
    // The waits of the loads in flight, ended by the disposal.
    std::map<quint64, CancelToken> m_loadAborts;
    std::shared_ptr<Prefetch> m_prefetch;
};

} // namespace mz
