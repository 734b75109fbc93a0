#pragma once

#include "core/async/TimerSource.h"
#include "core/network/ReachabilityReload.h"
#include "features/home/data/InspirationWork.h"

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace mz {

class Clock;
class Scope;
class VideoController;

using InspirationPlaybackSourceFn = std::function<QCoro::Task<InspirationPlaybackSource>(qint64 episodeId)>;
using InspirationVideoCreate = std::function<std::shared_ptr<VideoController>(const QString& url)>;

// What the detail dialog shows of one work and its player: the selected episode, its video controller (one at a
// time), the playback error and the fork button. Every play takes a number from the play counter and may change
// the state only while the counter still shows it; a superseded play disposes the controller it made. The episode
// plays again 30 s before its play token expires, while the dialog is open.
class InspirationDetailViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the detail opener")
    Q_PROPERTY(QString heading READ heading CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString creatorText READ creatorText CONSTANT)
    Q_PROPERTY(QString creatorInitial READ creatorInitial CONSTANT)
    Q_PROPERTY(QString creatorAvatarUrl READ creatorAvatarUrl CONSTANT)
    Q_PROPERTY(QString dateText READ dateText CONSTANT)
    Q_PROPERTY(QString typeText READ typeText CONSTANT)
    Q_PROPERTY(QString synopsis READ synopsis CONSTANT)
    Q_PROPERTY(QStringList episodeTitles READ episodeTitles CONSTANT)
    Q_PROPERTY(QStringList characterImageUrls READ characterImageUrls CONSTANT)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY selectionChanged)
    Q_PROPERTY(QString episodeLabel READ episodeLabel NOTIFY selectionChanged)
    Q_PROPERTY(QString durationText READ durationText NOTIFY selectionChanged)
    Q_PROPERTY(QString posterUrl READ posterUrl NOTIFY selectionChanged)
    Q_PROPERTY(QObject* video READ video NOTIFY playbackChanged)
    Q_PROPERTY(bool videoReady READ videoReady NOTIFY playbackChanged)
    Q_PROPERTY(QString playbackError READ playbackError NOTIFY playbackChanged)
    // The episode on screen plays; its time as the player reports it ("0:03 / 0:05"), or the episode's length
    // before a player is ready.
    Q_PROPERTY(bool playing READ playing NOTIFY timeChanged)
    Q_PROPERTY(QString timeText READ timeText NOTIFY timeChanged)
    Q_PROPERTY(bool forkShown READ forkShown NOTIFY forkingChanged)
    Q_PROPERTY(bool forking READ forking NOTIFY forkingChanged)
    Q_PROPERTY(QString forkLabel READ forkLabel NOTIFY forkingChanged)

public:
    static inline const QString playbackErrorText = QStringLiteral("视频暂时无法播放，请稍后重试");
    static constexpr qint64 replayLeadSeconds = 30;

    struct Services {
        InspirationPlaybackSourceFn playbackSource;
        InspirationVideoCreate createVideo;
        const Clock* clock = nullptr;
        TimerSource* timers = nullptr;
        // A playback error plays the episode again once the service answers again (none: only its button does).
        Scope* scope = nullptr;
        // None: the work shows no fork button.
        std::function<void()> fork;
        // Whether a fork of this work runs now.
        std::function<bool()> isForking;
    };

    InspirationDetailViewModel(InspirationWork work, Services services, QObject* parent = nullptr);
    ~InspirationDetailViewModel() override;

    const InspirationWork& work() const { return m_work; }
    QString heading() const;
    QString title() const { return m_work.title; }
    QString creatorText() const;
    QString creatorInitial() const;
    QString creatorAvatarUrl() const { return m_work.creatorAvatarUrl; }
    QString dateText() const;
    QString typeText() const;
    QString synopsis() const;
    QStringList episodeTitles() const { return m_work.episodeTitles; }
    QStringList characterImageUrls() const { return m_work.characterImageUrls; }
    int selectedIndex() const { return m_selected; }
    QString episodeLabel() const;
    QString durationText() const;
    QString posterUrl() const;
    QObject* video() const;
    bool videoReady() const;
    QString playbackError() const { return m_playbackError.value_or(QString()); }
    bool forkShown() const { return static_cast<bool>(m_services.fork); }
    bool forking() const;
    QString forkLabel() const { return forking() ? QStringLiteral("正在复刻…") : QStringLiteral("复刻工程"); }
    bool replayScheduled() const { return m_replay.isActive(); }
    int playCounter() const { return m_playCounter; }

    // Plays the first episode (the host calls it when the dialog opens).
    void start();
    Q_INVOKABLE void selectEpisode(int index);
    // Plays the selected episode: at the start, on a choice, from the error button and from the replay timer.
    Q_INVOKABLE void playEpisode();
    Q_INVOKABLE void fork();
    // The play control: pauses a playing episode, plays a paused one, and plays an ended one again from its start.
    Q_INVOKABLE void togglePlay();
    bool playing() const;
    QString timeText() const;
    // Drops every running play, stops the replay timer and disposes the controller.
    void dispose();
    bool isDisposed() const { return m_disposed; }

    // The fork state moved on (the coordinator's pending keys).
    void refreshForking();
    void setForkAction(std::function<void()> fork) { m_services.fork = std::move(fork); }

signals:
    void selectionChanged();
    void playbackChanged();
    void forkingChanged();
    void timeChanged();

private:
    // Where a renewed play token takes up the episode: the old player's position and whether it played.
    struct Resume {
        std::chrono::microseconds position{0};
        bool playing = true;
    };
    // With `resume`, the new player takes up the episode where the current player of that episode is when it
    // takes over.
    static QCoro::Task<> play(QPointer<InspirationDetailViewModel> self, int counter, qint64 episodeId, bool resume);
    void startPlay(bool resume);
    // Where the shown player of `episodeId` is (none when no player of that episode plays).
    std::optional<Resume> resumeOf(qint64 episodeId) const;
    // The replay timer and the reload after a failed play: the same episode again with a fresh token, where the
    // old player was.
    void renewEpisode();
    void setPlaybackError(std::optional<QString> error);

    InspirationWork m_work;
    Services m_services;
    int m_selected = 0;
    int m_playCounter = 0;
    std::shared_ptr<VideoController> m_video;
    // The episode `m_video` plays.
    qint64 m_videoEpisodeId = 0;
    QMetaObject::Connection m_videoState;
    std::optional<QString> m_playbackError;
    ScopedTimer m_replay;
    // A token too short-lived for the usual lead was renewed at once: a renewal answering another such token waits
    // for no further one, so a service handing out short tokens is not asked in a loop.
    bool m_renewedAtOnce = false;
    ReachabilityReload m_reloadOnReturn;
    bool m_lastForking = false;
    bool m_disposed = false;
};

} // namespace mz
