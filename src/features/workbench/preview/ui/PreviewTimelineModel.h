#pragma once

#include "features/workbench/preview/ui/PreviewTimelineInputs.h"
#include "features/workbench/preview/ui/PreviewTimelineLayout.h"

#include "design/KeyedListModel.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace mz {

class PreviewTimelineGestures;

// The timeline card of the preview page: the clips end to end at the zoom in three lanes (video, dubbing,
// subtitles) under a seconds ruler, with the playhead at the playback position. It only reads where playback stands
// and reports seeks, zoom steps and taps on items; the page acts on them.
//
// Each lane and the ruler are keyed lists: new inputs change only the rows whose shown values differ, so one clip's
// change (its storyboard starts regenerating) changes one row per lane and no item is made again.
class PreviewTimelineModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("design/KeyedListModel.h")
    Q_MOC_INCLUDE("features/workbench/preview/ui/PreviewTimelineGestures.h")
    // Rows keyed by the clip's storyboard id, for the clips in or near the viewport (within its width on either
    // side), so that a long episode keeps few items to lay out; roles in laneRoles().
    Q_PROPERTY(mz::KeyedListModel* videoLane READ videoLane CONSTANT)
    Q_PROPERTY(mz::KeyedListModel* voiceLane READ voiceLane CONSTANT)
    Q_PROPERTY(mz::KeyedListModel* subtitleLane READ subtitleLane CONSTANT)
    // Rows keyed by the tick's seconds, for the ticks in or near the viewport; roles name, itemX, label.
    Q_PROPERTY(mz::KeyedListModel* ruler READ ruler CONSTANT)
    Q_PROPERTY(mz::PreviewTimelineGestures* gestures READ gestures CONSTANT)
    // The clips' width with their gaps (the content box is at least as wide as its viewport).
    Q_PROPERTY(double contentWidth READ contentWidth NOTIFY layoutChanged)
    Q_PROPERTY(double playheadX READ playheadX NOTIFY playheadChanged)
    // The zoom as a whole number followed by " px/s".
    Q_PROPERTY(QString zoomLabel READ zoomLabel NOTIFY layoutChanged)

public:
    // A time on a clip boundary belongs to the earlier clip, so a jump to a clip's start lands this far inside it.
    static constexpr qint64 clipLandingMs = 1;
    static constexpr qint64 keyboardStepMs = 1000;
    // The part of the content box with rows before its view says how wide it is.
    static constexpr double initialWindowWidth = 2560;
    static constexpr double rulerLabelWidth = 40;

    explicit PreviewTimelineModel(QObject* parent = nullptr);
    ~PreviewTimelineModel() override;

    void setInputs(const PreviewTimelineInputs& inputs);
    const PreviewTimelineInputs& inputs() const { return m_inputs; }
    const PreviewTimelineLayout& layout() const { return m_layout; }

    // name, storyboardId, label, itemX, itemWidth, selected, regenerating, caption, coverUrl, thumbnailUrl,
    // hasPicture.
    static QList<QByteArray> laneRoles();

    KeyedListModel* videoLane() const { return m_videoLane; }
    KeyedListModel* voiceLane() const { return m_voiceLane; }
    KeyedListModel* subtitleLane() const { return m_subtitleLane; }
    KeyedListModel* lane(PreviewTrackType type) const;
    KeyedListModel* ruler() const { return m_ruler; }
    PreviewTimelineGestures* gestures() const { return m_gestures; }
    double contentWidth() const { return m_layout.totalWidth(); }
    double playheadX() const { return m_playheadX; }
    QString zoomLabel() const;

    // Taps on items; an item whose storyboard is regenerating takes none.
    Q_INVOKABLE void selectVideoItem(const QString& storyboardId);
    Q_INVOKABLE void selectDialogueItem(const QString& storyboardId);
    // The keyboard: the playhead 1 s back (-1) or on (+1).
    Q_INVOKABLE void stepPlayhead(int direction);
    // The keyboard with Shift: to the start of the current clip (or, at it, of the previous one), or of the next.
    Q_INVOKABLE void jumpToClipStart(int direction);
    Q_INVOKABLE void zoomIn();
    Q_INVOKABLE void zoomOut();
    // Where the lanes are scrolled to and how wide their viewport is (the rows near it are the lanes' rows).
    Q_INVOKABLE void setViewport(double offset, double width);

    // Where the playhead stands on the episode's time.
    qint64 playheadMs() const;

signals:
    void seekRequested(qint64 episodeMs);
    void zoomInRequested();
    void zoomOutRequested();
    void videoItemSelected(QString storyboardId);
    void dialogueItemSelected(QString storyboardId);
    void layoutChanged();
    void playheadChanged();

private:
    bool regenerating(const QString& storyboardId) const;
    // The lanes' rows for the current inputs; `sameLayout` when the clips keep their widths and places.
    void applyLanes(const PreviewTimelineInputs& before, bool sameLayout);
    // Every tick of the ruler.
    void applyRuler();
    // The lanes' and the ruler's rows that lie in the window.
    void applyWindow();

    PreviewTimelineInputs m_inputs;
    PreviewTimelineLayout m_layout;
    KeyedListModel* m_videoLane;
    KeyedListModel* m_voiceLane;
    KeyedListModel* m_subtitleLane;
    KeyedListModel* m_ruler;
    PreviewTimelineGestures* m_gestures;
    double m_playheadX = 0;
    double m_viewportOffset = 0;
    double m_viewportWidth = 0;
    // The run of clips that the lanes hold (-1 for none).
    int m_shownFirst = -1;
    int m_shownLast = -1;
    QList<KeyedListModel::Row> m_rulerRows;
    QList<double> m_rulerTickX;
    // Every clip's row of the video, voice and subtitle lanes; the lanes hold those in the window.
    QList<KeyedListModel::Row> m_rows[3];
    // What each row shows of its storyboard's picture, to tell a changed one without reading the rows back.
    struct RowPicture {
        QString coverUrl;
        QString thumbnailUrl;
        bool shown = false;
        static RowPicture of(const WorkbenchV2Storyboard* storyboard);
        bool operator==(const RowPicture&) const = default;
    };
    QList<RowPicture> m_rowPictures;
    // Storyboard id to the index of its first storyboard.
    QHash<QString, int> m_pictures;
};

} // namespace mz
