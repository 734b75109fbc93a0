#pragma once

#include "features/workbench/widgets/video/StoryboardVideoSource.h"
#include "features/workbench/widgets/video/VideoPlayback.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <memory>

namespace mz {

class Scope;
class TimerSource;

// The board's hover video. A card with a generated video plays it, muted, while the pointer rests on it: the video
// is resolved through the cache and made by the controller factory (at most 15 s to open), and shown only while
// that card is still hovered, the board is shown and the card's source is the one loaded. Requests for one URL
// while its load runs share that load. The board keeps at most one decoder: entering another card gives up the
// loads of other URLs, and leaving a card stops and releases its video. A hidden board pauses it.
class StoryboardCardVideo : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the storyboard board")
    // The card whose video is installed (empty when none).
    Q_PROPERTY(QString activeId READ activeId NOTIFY changed)
    Q_PROPERTY(QObject* controller READ controllerObject NOTIFY changed)
    Q_PROPERTY(double aspectRatio READ aspectRatio NOTIFY changed)
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)
public:
    struct Settings {
        Settings() {}
        std::chrono::milliseconds initializeTimeout{15'000};
    };

    explicit StoryboardCardVideo(QObject* parent = nullptr);
    ~StoryboardCardVideo() override;

    // Without services nothing is ever loaded (a board without a scope).
    void setServices(VideoPathResolver resolve, VideoControllerCreate create, TimerSource& timers,
                     Settings settings = {});
    // The scope's cache, controller factory and timers; only the first scope counts.
    void useScope(Scope& scope);
    bool hasServices() const { return static_cast<bool>(m_create); }

    // The cards that have a generated video, by id. A card whose source changed or that went away loses its
    // video; a hovered card with a new source loads it.
    void setSources(QHash<QString, StoryboardVideoSource> sources);
    const QHash<QString, StoryboardVideoSource>& sources() const { return m_sources; }

    // The pointer entered or left a card.
    Q_INVOKABLE void enter(const QString& storyboardId);
    Q_INVOKABLE void leave(const QString& storyboardId);
    // Ends every load and releases the video (the board goes away).
    Q_INVOKABLE void releaseAll();

    QString activeId() const { return m_activeId; }
    VideoController* controller() const { return m_controller.get(); }
    QObject* controllerObject() const { return m_controller.get(); }
    double aspectRatio() const { return m_controller ? m_controller->state().aspectRatio() : 1.0; }
    bool shown() const { return m_shown; }
    void setShown(bool shown);
    const QString& hoveredId() const { return m_hoveredId; }

    // Controllers made and not yet disposed (the decoders alive).
    int liveControllers() const { return static_cast<int>(m_alive.size()); }
    // The most that were alive at once.
    int peakControllers() const { return m_peak; }
    // Loads started so far, and those running.
    int loadsStarted() const { return m_loadsStarted; }
    int loadsInFlight() const { return static_cast<int>(m_inFlight.size()); }

signals:
    void changed();
    void shownChanged();

private:
    struct Load;
    static QCoro::Task<void> loadBody(QPointer<StoryboardCardVideo> self, std::shared_ptr<Load> load);
    static QCoro::Task<void> disposeController(QPointer<StoryboardCardVideo> self, VideoControllerPtr controller);
    // The URL the hovered card wants now, when a load of it may install.
    bool wants(const QString& url) const;
    void install(VideoControllerPtr controller);
    void release();
    void abortLoads(const QString& exceptUrl, bool all);
    void track(const VideoControllerPtr& controller);
    void untrack(VideoController* controller);

    VideoPathResolver m_resolve;
    VideoControllerCreate m_create;
    TimerSource* m_timers = nullptr;
    Settings m_settings;
    QHash<QString, StoryboardVideoSource> m_sources;
    QString m_hoveredId;
    bool m_shown = true;
    VideoControllerPtr m_controller;
    QMetaObject::Connection m_listener;
    QString m_activeId;
    StoryboardVideoSource m_loadedSource;
    // By trimmed URL.
    QHash<QString, std::shared_ptr<Load>> m_inFlight;
    QSet<VideoController*> m_alive;
    int m_peak = 0;
    int m_loadsStarted = 0;
};

} // namespace mz
