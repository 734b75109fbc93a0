#include "features/workbench/preview/ui/PreviewTimelineModel.h"

#include "core/text/FormatDurationMmSs.h"
#include "design/KeyedListModel.h"
#include "features/workbench/preview/ui/PreviewTimelineGestures.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace mz {

namespace {

QString timelineItemText(const QString& text, bool dialogueError, const QString& failed, const QString& missing) {
    if (!text.trimmed().isEmpty())
        return text;
    return dialogueError ? failed : missing;
}

} // namespace

PreviewTimelineModel::PreviewTimelineModel(QObject* parent)
    : QObject(parent), m_videoLane(new KeyedListModel(laneRoles(), this)),
      m_voiceLane(new KeyedListModel(laneRoles(), this)), m_subtitleLane(new KeyedListModel(laneRoles(), this)),
      m_ruler(new KeyedListModel({QByteArrayLiteral("name"), QByteArrayLiteral("itemX"), QByteArrayLiteral("label")},
                                 this)) {
    PreviewTimelineGestures::Readers readers;
    readers.layout = [this] { return m_layout; };
    readers.seek = [this](qint64 episodeMs) { emit seekRequested(episodeMs); };
    readers.zoomIn = [this] { emit zoomInRequested(); };
    readers.zoomOut = [this] { emit zoomOutRequested(); };
    m_gestures = new PreviewTimelineGestures(std::move(readers), this);
    m_layout.pxPerSecond = m_inputs.zoomPxPerSecond;
    applyRuler();
}

PreviewTimelineModel::~PreviewTimelineModel() = default;

QList<QByteArray> PreviewTimelineModel::laneRoles() {
    return {QByteArrayLiteral("name"),         QByteArrayLiteral("storyboardId"), QByteArrayLiteral("label"),
            QByteArrayLiteral("itemX"),        QByteArrayLiteral("itemWidth"),    QByteArrayLiteral("selected"),
            QByteArrayLiteral("regenerating"), QByteArrayLiteral("caption"),      QByteArrayLiteral("coverUrl"),
            QByteArrayLiteral("thumbnailUrl"), QByteArrayLiteral("hasPicture")};
}

KeyedListModel* PreviewTimelineModel::lane(PreviewTrackType type) const {
    switch (type) {
    case PreviewTrackType::video:
        return m_videoLane;
    case PreviewTrackType::voice:
        return m_voiceLane;
    case PreviewTrackType::subtitle:
        return m_subtitleLane;
    }
    return m_videoLane;
}

void PreviewTimelineModel::setInputs(const PreviewTimelineInputs& inputs) {
    if (inputs == m_inputs)
        return;
    const PreviewTimelineLayout before = m_layout;
    m_inputs = inputs;
    m_layout = PreviewTimelineLayout::of(m_inputs.clips, m_inputs.zoomPxPerSecond);
    applyLanes();
    if (!(m_layout == before)) {
        applyRuler();
        emit layoutChanged();
    }
    const int current = m_inputs.currentIndex.value_or(-1);
    const double playhead =
        current >= 0 && current < m_layout.clipCount() ? m_layout.xForClipPosition(current, m_inputs.positionMs) : 0.0;
    if (playhead != m_playheadX) {
        m_playheadX = playhead;
        emit playheadChanged();
    }
}

void PreviewTimelineModel::applyLanes() {
    QHash<QString, const WorkbenchV2Storyboard*> pictures;
    pictures.reserve(m_inputs.storyboards.size());
    for (const WorkbenchV2Storyboard& storyboard : m_inputs.storyboards) {
        if (!pictures.contains(storyboard.id))
            pictures.insert(storyboard.id, &storyboard);
    }
    QList<KeyedListModel::Row> video;
    QList<KeyedListModel::Row> voice;
    QList<KeyedListModel::Row> subtitle;
    video.reserve(m_inputs.clips.size());
    voice.reserve(m_inputs.clips.size());
    subtitle.reserve(m_inputs.clips.size());
    QSet<QString> keys;
    keys.reserve(m_inputs.clips.size());
    const int current = m_inputs.currentIndex.value_or(-1);
    double left = 0;
    for (int i = 0; i < m_inputs.clips.size(); ++i) {
        const PreviewClip& clip = m_inputs.clips[i];
        // A storyboard the episode shows twice keeps one row per showing.
        QString key = clip.id;
        if (keys.contains(key))
            key += QLatin1Char('#') + QString::number(i);
        keys.insert(key);
        const double width = m_layout.clipWidth(i);
        const bool selected = i == current;
        const bool dimmed = regenerating(clip.id);
        const QString number = QString::number(i + 1);
        const WorkbenchV2Storyboard* picture = pictures.value(clip.id);
        video.append(
            {key,
             {QStringLiteral("preview-timeline-video-") + clip.id, clip.id, QStringLiteral("选择视频片段 ") + number,
              left, width, selected, dimmed, QString(), picture ? picture->coverUrl : QString(),
              picture ? picture->thumbnailUrl : QString(), picture != nullptr}});
        voice.append({key,
                      {QStringLiteral("preview-timeline-voice-") + clip.id, clip.id,
                       QStringLiteral("选择配音片段 ") + number, left, width, selected, dimmed,
                       timelineItemText(clip.dubbingText, clip.dialogueError, QStringLiteral("配音数据加载失败"),
                                        QStringLiteral("无配音文本")),
                       QString(), QString(), false}});
        subtitle.append({key,
                         {QStringLiteral("preview-timeline-subtitle-") + clip.id, clip.id,
                          QStringLiteral("选择字幕片段 ") + number, left, width, selected, dimmed,
                          timelineItemText(clip.subtitleText, clip.dialogueError, QStringLiteral("字幕数据加载失败"),
                                           QStringLiteral("无字幕文本")),
                          QString(), QString(), false}});
        left += width + PreviewTimelineLayout::gap;
    }
    m_videoLane->apply(std::move(video));
    m_voiceLane->apply(std::move(voice));
    m_subtitleLane->apply(std::move(subtitle));
}

void PreviewTimelineModel::applyRuler() {
    QList<KeyedListModel::Row> rows;
    const QList<qint64> ticks = timelineTicks(m_layout.totalDurationMs(), m_layout.pxPerSecond);
    rows.reserve(ticks.size());
    for (qint64 tick : ticks) {
        const QString seconds = QString::number(tick);
        rows.append({seconds,
                     {QStringLiteral("preview-timeline-ruler-label-") + seconds, m_layout.xForTimeMs(tick * 1000),
                      formatDurationMmSs(tick)}});
    }
    m_ruler->apply(std::move(rows));
}

QString PreviewTimelineModel::zoomLabel() const {
    // The fraction is cut off, not rounded.
    return QString::number(qint64(std::trunc(m_inputs.zoomPxPerSecond))) + QStringLiteral(" px/s");
}

bool PreviewTimelineModel::regenerating(const QString& storyboardId) const {
    return m_inputs.regeneratingStoryboardIds.contains(storyboardId);
}

void PreviewTimelineModel::selectVideoItem(const QString& storyboardId) {
    if (!regenerating(storyboardId))
        emit videoItemSelected(storyboardId);
}

void PreviewTimelineModel::selectDialogueItem(const QString& storyboardId) {
    if (!regenerating(storyboardId))
        emit dialogueItemSelected(storyboardId);
}

qint64 PreviewTimelineModel::playheadMs() const {
    const int current = m_inputs.currentIndex.value_or(-1);
    if (current < 0 || current >= m_layout.clipCount())
        return 0;
    const qint64 duration = std::max<qint64>(m_layout.durations[current], 0);
    return m_layout.clipStartMs(current) + std::clamp<qint64>(m_inputs.positionMs, 0, duration);
}

void PreviewTimelineModel::stepPlayhead(int direction) {
    if (m_layout.clipCount() == 0 || direction == 0)
        return;
    const qint64 now = playheadMs();
    const qint64 target =
        std::clamp<qint64>(now + (direction < 0 ? -keyboardStepMs : keyboardStepMs), 0, m_layout.totalDurationMs());
    if (target != now)
        emit seekRequested(target);
}

void PreviewTimelineModel::jumpToClipStart(int direction) {
    const int count = m_layout.clipCount();
    if (count == 0 || direction == 0)
        return;
    const int index = m_inputs.currentIndex.value_or(-1);
    const int current = index >= 0 && index < count ? index : 0;
    const qint64 inside = playheadMs() - m_layout.clipStartMs(current);
    int target = 0;
    if (direction < 0) {
        target = inside > clipLandingMs ? current : std::max(0, current - 1);
    } else {
        target = current + 1;
        if (target >= count) {
            // Past the last clip's start: its end.
            if (playheadMs() != m_layout.totalDurationMs())
                emit seekRequested(m_layout.totalDurationMs());
            return;
        }
    }
    const qint64 start = m_layout.clipStartMs(target);
    const qint64 landing = target == 0 ? 0 : std::min(clipLandingMs, std::max<qint64>(m_layout.durations[target], 0));
    const qint64 ms = start + landing;
    if (ms != playheadMs() || target != current)
        emit seekRequested(ms);
}

void PreviewTimelineModel::zoomIn() {
    emit zoomInRequested();
}

void PreviewTimelineModel::zoomOut() {
    emit zoomOutRequested();
}

} // namespace mz
