#pragma once

#include "features/workbench/preview/controller/PreviewPlayerEngine.h"
#include "features/workbench/preview/ui/PreviewStageInputs.h"

#include "core/async/TimerSource.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace mz {

class Scope;
class UiDispatcher;

// The clip player of the preview's stage: turns the page's wishes (selected clip, play or pause, a pending seek)
// into the engine's loads, plays and seeks, and reports back where playback is: positions and the end of a clip
// (after the frame, only while that clip's source is still installed) and that a seek was carried out. A clip without
// video is not skipped: a clock runs through its duration in ticks. It keeps the volume and gives the stage its
// values. The views are PreviewStageCard.qml and the stage under it.
class PreviewClipPlayerModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the preview page over its scope")
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY changed)
    // "video", "noVideo", "failed" or "loading": the picture the surface shows.
    Q_PROPERTY(QString surfaceCase READ surfaceCase NOTIFY changed)
    Q_PROPERTY(QObject* controller READ controllerObject NOTIFY changed)
    Q_PROPERTY(bool ready READ ready NOTIFY changed)
    Q_PROPERTY(double aspectRatio READ aspectRatio NOTIFY changed)
    Q_PROPERTY(bool loadFailed READ loadFailed NOTIFY changed)
    Q_PROPERTY(bool noVideo READ noVideo NOTIFY changed)
    Q_PROPERTY(bool playing READ playing NOTIFY changed)
    Q_PROPERTY(QString caption READ caption NOTIFY changed)
    // The caption and the play indicator show over the video and over the no-video placeholder.
    Q_PROPERTY(bool overlayShown READ overlayShown NOTIFY changed)
    Q_PROPERTY(int index READ index NOTIFY changed)
    Q_PROPERTY(int count READ count NOTIFY changed)
    // "片段 <index + 1> / <count>".
    Q_PROPERTY(QString counterText READ counterText NOTIFY changed)
    Q_PROPERTY(double volume READ volume NOTIFY changed)
    Q_PROPERTY(bool volumeSliderShown READ volumeSliderShown NOTIFY changed)
    // "volume_off" at 0, "volume_down" below 0.5, else "volume_up".
    Q_PROPERTY(QString volumeIcon READ volumeIcon NOTIFY changed)
    // "音量 <volume x 100, rounded>%".
    Q_PROPERTY(QString volumeLabel READ volumeLabel NOTIFY changed)
    // Whether the stage's place is on screen (a page over it, or another step, hides it). A hidden stage lets its
    // players go (the one opened ahead too) and asks the page to pause; shown again, it opens the clip it showed at the
    // place it was left, paused.
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)

public:
    PreviewClipPlayerModel(VideoControllerCreate create, VideoPathResolver resolve, TimerSource& timers,
                           UiDispatcher& dispatcher, PreviewPlayerTimings timings = {}, QObject* parent = nullptr);
    // Over the scope's controller factory, video cache, timers, dispatcher and timings.
    static PreviewClipPlayerModel* overScope(Scope& scope, QObject* parent = nullptr);
    ~PreviewClipPlayerModel() override;

    // The page's inputs of this rebuild; only what changed acts.
    void setInputs(const PreviewStageInputs& inputs);
    const PreviewStageInputs& inputs() const { return m_inputs; }
    // Stops the clock and disposes the engine (final).
    void dispose();

    // The selected clip's source when it has a video.
    std::optional<PreviewClipSource> selectedSource() const;
    bool selectedClipHasNoVideo() const;
    bool hasSelection() const;
    QString surfaceCase() const;
    QObject* controllerObject() const;
    VideoController* controller() const;
    bool ready() const;
    double aspectRatio() const;
    bool loadFailed() const;
    bool noVideo() const { return selectedClipHasNoVideo(); }
    bool playing() const { return m_inputs.isPlaying; }
    QString caption() const;
    bool overlayShown() const;
    int index() const { return m_inputs.currentIndex.value_or(-1); }
    int count() const { return int(m_inputs.clips.size()); }
    QString counterText() const;
    double volume() const { return m_volume; }
    bool volumeSliderShown() const { return m_volumeSliderShown; }
    QString volumeIcon() const;
    QString volumeLabel() const;
    bool shown() const { return m_shown; }
    void setShown(bool shown);

    PreviewPlayerEngine* engine() const { return m_engine; }
    bool clockRunning() const { return m_clockRunning; }
    qint64 clockPositionMs() const { return m_clockPositionMs; }

    // The stage's tap and Space: the page toggles playback.
    Q_INVOKABLE void toggle();
    Q_INVOKABLE void toggleVolumeSlider();
    Q_INVOKABLE void closeVolumeSlider();
    // From the slider: clamped to 0..1, applied only when it differs.
    Q_INVOKABLE void changeVolume(double volume);

signals:
    void changed();
    void shownChanged();
    // The four callbacks of the stage card.
    void toggleRequested();
    // The stage was hidden while the page played.
    void pauseRequested();
    void clipEnded();
    void positionReported(int clipIndex, qint64 positionMs);
    void seekDone();

private:
    static QCoro::Task<void> loadAndReport(QPointer<PreviewClipPlayerModel> self, QCoro::Task<bool> loading,
                                           PreviewClipSource source, bool seekWasSet);
    static QCoro::Task<void> seekAndReport(QPointer<PreviewClipPlayerModel> self, QCoro::Task<bool> seeking,
                                           PreviewClipSource source);
    // True when it asked the engine for a load.
    bool loadSelected();
    // Seeks the installed player of `source` to the pending seek and reports it done.
    void seekInstalled(const PreviewClipSource& source);
    void releasePlayers();
    void prefetchNext();
    void syncClock(const std::optional<PreviewStageInputs>& previous);
    void startClock();
    void stopClock();
    void tick(int clipIndex);
    void reportClockEnd(int clipIndex);
    void onEngineChanged();
    void afterFrame(std::function<void()> callback);
    const PreviewClip* selectedClip() const;

    PreviewPlayerEngine* m_engine;
    UiDispatcher* m_dispatcher;
    PreviewPlayerTimings m_timings;
    PreviewStageInputs m_inputs;
    bool m_hasInputs = false;
    bool m_disposed = false;
    bool m_shown = true;
    std::optional<PreviewClipSource> m_lastSource;
    // The player installed at the last notification: the same source opened again (after a stop, or going back to
    // it while another loaded) is a new installation whose end is reported again.
    std::weak_ptr<PreviewVideoPlayer> m_lastPlayer;
    std::optional<PreviewClipSource> m_endedSource;
    // The selected source whose pending seek changed while its player was still opening: that load does not carry
    // it, so the seek goes to the player once it is installed.
    std::optional<PreviewClipSource> m_seekOnceOpen;
    // Where the installed clip was when the stage was hidden; it opens there again when shown.
    struct Resume {
        PreviewClipSource source;
        std::chrono::microseconds position{0};
    };
    std::optional<Resume> m_resume;
    ScopedTimer m_clockTimer;
    bool m_clockRunning = false;
    std::optional<int> m_clockIndex;
    qint64 m_clockPositionMs = 0;
    qint64 m_clockStartMs = 0;
    int m_clockTicks = 0;
    bool m_clockEnded = false;
    double m_volume = 1.0;
    bool m_volumeSliderShown = false;
};

} // namespace mz
