#pragma once

#include "features/workbench/core/model/StoryboardStepRecords.h"
#include "features/workbench/widgets/video/VideoPlayback.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <exception>

namespace mz {

// The preview of the voice and subtitle editor: the shot's cover, its inline video when it has one (created for
// the playable URL through the controller factory, which opens only what the URL rules allow; installed only while
// its load is the newest and the URL still the storyboard's), and the subtitle over the picture on wide layouts.
class VoiceSubtitlePreviewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the voice and subtitle editor")
    Q_PROPERTY(QString coverUrl READ coverUrl NOTIFY changed)
    Q_PROPERTY(bool hasVideo READ hasVideo NOTIFY changed)
    // "none", "loading", "error" or "ready".
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(QObject* controller READ controllerObject NOTIFY changed)
    Q_PROPERTY(double aspectRatio READ aspectRatio NOTIFY changed)
    Q_PROPERTY(bool playing READ playing NOTIFY changed)
    Q_PROPERTY(QString playTooltip READ playTooltip NOTIFY changed)
    Q_PROPERTY(QString playIcon READ playIcon NOTIFY changed)

public:
    VoiceSubtitlePreviewModel(VideoControllerCreate create, QObject* parent = nullptr);
    ~VoiceSubtitlePreviewModel() override;

    // The shot shown; a new playable URL releases the current video and loads the new one, anything else only
    // changes the layout.
    void setStoryboard(const WorkbenchV2Storyboard& storyboard);
    // Ends every load (one in flight disposes its own controller) and releases the video.
    void dispose();

    // The subtitle is drawn over the picture only on wide layouts, and never when blank or exactly "无".
    static bool showsSubtitle(const QString& subtitle, bool compact);

    QString coverUrl() const;
    bool hasVideo() const { return !m_storyboard.playableVideoUrl().isEmpty(); }
    QString status() const;
    QObject* controllerObject() const;
    VideoController* controller() const { return m_controller.get(); }
    double aspectRatio() const;
    bool playing() const;
    QString playTooltip() const { return playing() ? QStringLiteral("暂停") : QStringLiteral("播放"); }
    QString playIcon() const { return playing() ? QStringLiteral("pause") : QStringLiteral("play_arrow"); }
    quint64 loadGeneration() const { return m_generation; }
    const QString& loadedUrl() const { return m_loadedUrl; }
    bool hasLoadError() const { return bool(m_loadError); }

    // Plays (from the start at the end) or pauses.
    Q_INVOKABLE void togglePlayback();

signals:
    void changed();

private:
    static QCoro::Task<void> loadInlineVideo(QPointer<VoiceSubtitlePreviewModel> self, QString url, quint64 generation);
    void load();
    void release();

    VideoControllerCreate m_create;
    WorkbenchV2Storyboard m_storyboard;
    VideoControllerPtr m_controller;
    // The player of the load in flight, until it has opened.
    VideoControllerPtr m_opening;
    QMetaObject::Connection m_listener;
    QString m_loadedUrl;
    std::exception_ptr m_loadError;
    quint64 m_generation = 0;
    bool m_started = false;
    bool m_disposed = false;
};

} // namespace mz
