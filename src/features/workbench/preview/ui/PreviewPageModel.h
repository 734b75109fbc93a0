#pragma once

#include "features/workbench/preview/controller/PreviewPlaybackInitialClip.h"
#include "features/workbench/preview/controller/PreviewPlaybackState.h"
#include "features/workbench/preview/ui/PreviewPageActions.h"

#include "core/scope/Scope.h"
#include "features/workbench/core/api/WorkbenchStepViews.h"
#include "features/workbench/core/model/WorkbenchAiTaskRecord.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace mz {

class KeyedListModel;
class PreviewClipPlayerModel;
class PreviewTimelineModel;
class PreviewPlaybackController;
class PreviewViewSettingsController;

// Below this width of its own the preview page lays out narrow.
inline constexpr qreal previewPageNarrowBelow = 600;

// One entry of the episode selector.
struct PreviewEpisodeEntry {
    qint64 episodeId = 0;
    QString label;

    bool operator==(const PreviewEpisodeEntry&) const = default;
    QString toString() const { return QString::number(episodeId) + QLatin1Char(' ') + label; }
};

// The timeline's clips while the preview has none: the playable storyboards (a video and a duration) of the first
// of their episodes, in shot order.
QList<PreviewClip> fallbackPreviewClips(const QList<WorkbenchV2Storyboard>& storyboards);

// The selector's entries: the preview's episodes, or else one entry "第<n>集" of `fallbackId`.
QList<PreviewEpisodeEntry> previewEpisodeEntries(const WorkbenchPreviewState& state, qint64 fallbackId,
                                                 int fallbackNumber);

// The preview step's page: which layout its own width asks for, whether the load failed outright, whether the
// export can open, the episode selector, what the stage and the timeline are given, and what their callbacks, the
// keyboard and the buttons do to the project's playback state and view settings. QML only lays it out.
class PreviewPageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("design/KeyedListModel.h")
    Q_MOC_INCLUDE("features/workbench/preview/ui/PreviewClipPlayerModel.h")
    Q_MOC_INCLUDE("features/workbench/preview/ui/PreviewTimelineModel.h")
    // The width the page is given (not the window's).
    Q_PROPERTY(qreal width READ width WRITE setWidth NOTIFY layoutChanged)
    Q_PROPERTY(bool narrow READ narrow NOTIFY layoutChanged)
    // The page is on screen; its focus request and first-clip step run only while it is.
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)
    // "workbench-preview-<project id>" (0 without a project).
    Q_PROPERTY(QString pageKey READ pageKey NOTIFY changed)
    // The load failed and left no clips: "时间轴加载失败" with "重试" instead of the body.
    Q_PROPERTY(bool showsFailure READ showsFailure NOTIFY changed)
    Q_PROPERTY(bool canExport READ canExport NOTIFY changed)
    // Keyed by episode id; roles episodeId, label, selected, accessibleName.
    Q_PROPERTY(mz::KeyedListModel* episodes READ episodes CONSTANT)
    // The stage's clip player, made over the scope; it follows the page's clips and playback state.
    Q_PROPERTY(mz::PreviewClipPlayerModel* stage READ stage NOTIFY stageChanged)
    // The timeline card's model; it follows the timeline clips, the playhead and the zoom.
    Q_PROPERTY(mz::PreviewTimelineModel* timeline READ timeline CONSTANT)
    Q_PROPERTY(int currentClipIndex READ currentClipIndex NOTIFY stageInputsChanged)
    Q_PROPERTY(bool playing READ playing NOTIFY stageInputsChanged)
    Q_PROPERTY(double zoomPxPerSecond READ zoomPxPerSecond NOTIFY timelineInputsChanged)
    // Lane-label width and the toolbar flag of the timeline in this layout.
    Q_PROPERTY(qreal timelineLabelWidth READ timelineLabelWidth NOTIFY layoutChanged)
    Q_PROPERTY(bool timelineShowsToolbar READ timelineShowsToolbar NOTIFY layoutChanged)

public:
    explicit PreviewPageModel(QObject* parent = nullptr);
    ~PreviewPageModel() override;

    // Where the playback state, the view settings and the after-frame steps come from.
    void setScope(Scope* scope);
    void setInputs(const PreviewStepViewData& data, const QList<WorkbenchAiTaskRecord>& tasks,
                   PreviewPageActions actions);

    qreal width() const { return m_width; }
    void setWidth(qreal width);
    bool narrow() const { return m_width < previewPageNarrowBelow; }
    bool shown() const { return m_shown; }
    void setShown(bool shown);
    QString pageKey() const;
    bool showsFailure() const;
    bool canExport() const;
    KeyedListModel* episodes() const { return m_episodes; }
    int currentClipIndex() const { return playbackState().currentIndex.value_or(-1); }
    bool playing() const { return playbackState().isPlaying; }
    qreal timelineLabelWidth() const { return narrow() ? 38 : 56; }
    bool timelineShowsToolbar() const { return !narrow(); }

    qint64 projectId() const { return m_data.projectId.value_or(0); }
    const PreviewStepViewData& data() const { return m_data; }
    const QList<PreviewEpisodeEntry>& episodeEntries() const { return m_entries; }
    std::optional<qint64> selectedEpisodeId() const;
    // What the export dialog is opened with.
    const QList<ExportEpisodeOption>& exportOptions() const { return m_data.episodes; }

    // The stage's inputs.
    const QList<PreviewClip>& clips() const { return m_data.previewState.clips; }
    std::optional<qint64> contentVersion() const { return m_data.previewState.contentVersion; }
    PreviewPlaybackState playbackState() const;
    // The timeline's inputs.
    QList<PreviewClip> timelineClips() const;
    const QList<WorkbenchV2Storyboard>& storyboards() const { return m_data.storyboards; }
    const QSet<QString>& regeneratingStoryboardIds() const { return m_regenerating; }
    double zoomPxPerSecond() const;
    // The storyboard of the current clip (the first when none is current), none without clips.
    std::optional<WorkbenchV2Storyboard> currentStoryboard() const;

    // "重试": the preview again for the storyboards.
    Q_INVOKABLE void retry();
    // The selector's entry: back to the first clip, then the episode's load (nothing without a project).
    Q_INVOKABLE void chooseEpisode(qint64 episodeId);
    // A key event that reached the page: Space pressed (not a repeat) toggles playback and is taken.
    Q_INVOKABLE bool handleKey(int key, bool pressed, bool autoRepeat);
    Q_INVOKABLE void openExport();
    // The inner key of a compact action button: "preview-mobile-primary-" and "export", "download" or the label.
    Q_INVOKABLE QString compactButtonKey(const QString& label) const;
    Q_INVOKABLE void openDownloads();

public slots:
    void togglePlayback();
    void completeCurrentClip();
    void reportPosition(int clipIndex, qint64 positionMs);
    void clearPendingSeek();
    void seekToTimelineMs(qint64 timeMs);
    void zoomIn();
    void zoomOut();
    void openStoryboardDetail(const QString& storyboardId);
    void openVoiceSubtitleEditor(const QString& storyboardId);

    PreviewClipPlayerModel* stage() const { return m_stage; }
    PreviewTimelineModel* timeline() const { return m_timeline; }

signals:
    void stageChanged();
    void changed();
    void layoutChanged();
    void shownChanged();
    void stageInputsChanged();
    void timelineInputsChanged();
    void exportRequested();
    void downloadsRequested();

private:
    void followPlayback();
    void makeStage();
    void pushStageInputs();
    void pushTimelineInputs();
    void ensureInitialClip();
    void publishEpisodes();
    PreviewPlaybackController* playback() const { return m_playback.get(); }

    Scope* m_scope = nullptr;
    PreviewClipPlayerModel* m_stage = nullptr;
    PreviewTimelineModel* m_timeline = nullptr;
    PreviewStepViewData m_data;
    PreviewPageActions m_actions;
    QList<PreviewEpisodeEntry> m_entries;
    QSet<QString> m_regenerating;
    qreal m_width = 0;
    bool m_shown = false;
    std::shared_ptr<PreviewPlaybackController> m_playback;
    qint64 m_playbackProject = -1;
    std::shared_ptr<PreviewViewSettingsController> m_settings;
    PreviewPlaybackInitialClip m_initial;
    KeyedListModel* m_episodes;
};

} // namespace mz
