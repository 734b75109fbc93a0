#pragma once

#include "features/workbench/widgets/video/StoryboardVideoSource.h"
#include "features/workbench/widgets/video/VideoPlayback.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

namespace mz {

class Scope;
class TimerSource;
class ScopedTimer;

// The shot player of the storyboard detail: loads the storyboard's video through the cache and the controller
// factory (at most 15 s to open), installs it only while its load is the newest and the storyboard's source is
// still the one loaded, and gives the view its loading, error and ready states and the control bar's values.
// A hidden player pauses. The view is StoryboardShotPlayer.qml.
class StoryboardShotPlayerModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the storyboard screens over their scope")
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(QString errorMessage READ errorMessage CONSTANT)
    Q_PROPERTY(QObject* controller READ controllerObject NOTIFY changed)
    Q_PROPERTY(double aspectRatio READ aspectRatio NOTIFY changed)
    Q_PROPERTY(bool playing READ playing NOTIFY changed)
    Q_PROPERTY(double positionMs READ positionMs NOTIFY changed)
    Q_PROPERTY(double sliderMaximum READ sliderMaximum NOTIFY changed)
    Q_PROPERTY(QString timeText READ timeText NOTIFY changed)
    Q_PROPERTY(QString playTooltip READ playTooltip NOTIFY changed)
    Q_PROPERTY(QString playIcon READ playIcon NOTIFY changed)
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)
public:
    struct Settings {
        Settings() {}
        std::chrono::milliseconds initializeTimeout{15'000};
    };

    StoryboardShotPlayerModel(VideoPathResolver resolve, VideoControllerCreate create, TimerSource& timers,
                              Settings settings = {}, QObject* parent = nullptr);
    // Over the scope's cache, controller factory and timers.
    static StoryboardShotPlayerModel* overScope(Scope& scope, QObject* parent = nullptr);
    ~StoryboardShotPlayerModel() override;

    // The storyboard's video; a different source reloads, the same one keeps the loaded controller. None (no
    // video) leaves the player empty.
    void setSource(std::optional<StoryboardVideoSource> source);
    void reloadSource();
    // Ends every load (a load in flight disposes its own controller) and releases the controller.
    void dispose();

    Q_INVOKABLE void togglePlayback();
    Q_INVOKABLE void seek(double positionMs);

    // "loading", "error" or "ready".
    QString status() const;
    QString errorMessage() const { return QStringLiteral("视频加载失败"); }
    QObject* controllerObject() const;
    VideoController* controller() const { return m_controller.get(); }
    double aspectRatio() const { return m_aspectRatio; }
    bool playing() const;
    double positionMs() const;
    double durationMs() const;
    double sliderMaximum() const;
    QString timeText() const;
    QString playTooltip() const { return playing() ? QStringLiteral("暂停") : QStringLiteral("播放"); }
    QString playIcon() const { return playing() ? QStringLiteral("pause") : QStringLiteral("play_arrow"); }
    bool shown() const { return m_shown; }
    void setShown(bool shown);

    quint64 generation() const { return m_generation; }
    const std::optional<StoryboardVideoSource>& loadedSource() const { return m_loadedSource; }
    std::exception_ptr loadError() const { return m_loadError; }
    bool ready() const { return m_ready; }

signals:
    void changed();
    void shownChanged();

private:
    static QCoro::Task<void> loadSource(QPointer<StoryboardShotPlayerModel> self, StoryboardVideoSource source,
                                        quint64 generation);
    static QCoro::Task<void> setPlaying(QPointer<StoryboardShotPlayerModel> self, VideoControllerPtr controller,
                                        bool shouldPlay);
    bool isCurrent(quint64 generation, const StoryboardVideoSource& source) const;
    void ensureReadyValue(VideoController* controller);
    void releaseController();

    VideoPathResolver m_resolve;
    VideoControllerCreate m_create;
    TimerSource* m_timers;
    std::weak_ptr<ScopedTimer> m_loadLimit;
    Settings m_settings;
    std::optional<StoryboardVideoSource> m_source;
    VideoControllerPtr m_controller;
    QMetaObject::Connection m_listener;
    std::optional<StoryboardVideoSource> m_loadedSource;
    std::exception_ptr m_loadError;
    bool m_ready = false;
    double m_aspectRatio = 1.0;
    std::chrono::microseconds m_readyDuration{0};
    QSize m_videoSize;
    bool m_repairing = false;
    quint64 m_generation = 0;
    bool m_shown = true;
    bool m_disposed = false;
};

} // namespace mz
