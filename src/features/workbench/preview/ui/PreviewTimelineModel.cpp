/*
 * Turns the page's inputs into the rows of three lanes and a ruler, and the user's actions into
 * signals. setInputs() rebuilds the layout first, then the full row lists that depend on it, and
 * last applyWindow() passes the part near the viewport to the keyed lists. Scrolling repeats just
 * that last step. Steps, jumps, taps and zoom calls change no state here: they emit a request, and
 * the playhead, selection or zoom moves once new inputs arrive through setInputs().
 */
#include "features/workbench/preview/ui/PreviewTimelineModel.h"

#include "core/text/FormatDurationMmSs.h"
#include "design/KeyedListModel.h"
#include "features/workbench/preview/ui/PreviewTimelineGestures.h"

#include <QHash>

#include <utility>

#include <algorithm>
#include <cmath>

namespace mz {

namespace {

// Text made of spaces alone counts as missing. Real text wins over the error flag and is returned
// untrimmed.
QString timelineItemText(const QString& text, bool dialogueError, const QString& failed, const QString& missing) {
    if (!text.trimmed().isEmpty())
        return text;
    return dialogueError ? failed : missing;
}

} // namespace

// The flag keeps a clip without a storyboard distinct from one whose storyboard has two empty
// URLs.
PreviewTimelineModel::RowPicture PreviewTimelineModel::RowPicture::of(const WorkbenchV2Storyboard* storyboard) {
    if (!storyboard)
        return {};
    return {storyboard->coverUrl, storyboard->thumbnailUrl, true};
}

PreviewTimelineModel::PreviewTimelineModel(QObject* parent)
    : QObject(parent), m_videoLane(new KeyedListModel(laneRoles(), this)),
      m_voiceLane(new KeyedListModel(laneRoles(), this)), m_subtitleLane(new KeyedListModel(laneRoles(), this)),
      m_ruler(new KeyedListModel({QByteArrayLiteral("name"), QByteArrayLiteral("itemX"), QByteArrayLiteral("label")},
                                 this)) {
    PreviewTimelineGestures::Readers readers;
    // The gestures read the layout through this callback when they need it, so they see the one
    // set by the latest setInputs().
    readers.layout = [this] { return m_layout; };
    readers.seek = [this](qint64 episodeMs) { emit seekRequested(episodeMs); };
    readers.zoomIn = [this] { emit zoomInRequested(); };
    readers.zoomOut = [this] { emit zoomOutRequested(); };
    m_gestures = new PreviewTimelineGestures(std::move(readers), this);
    // setInputs() returns early for inputs equal to the defaults, so the layout's zoom, the ruler
    // and the window must be set up here as well.
    m_layout.pxPerSecond = m_inputs.zoomPxPerSecond;
    applyRuler();
    applyWindow();
}

PreviewTimelineModel::~PreviewTimelineModel() = default;

// The rows built in applyLanes() list their values by position in this order, so a role added or
// moved here has to be added or moved in all three rows there.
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
    // The old inputs are kept for applyLanes(), which compares them clip by clip with the new
    // ones.
    const PreviewTimelineInputs before = std::exchange(m_inputs, inputs);
    const PreviewTimelineLayout layoutBefore =
        std::exchange(m_layout, PreviewTimelineLayout::of(m_inputs.clips, m_inputs.zoomPxPerSecond));
    // Compares durations and zoom but not clip ids; applyLanes() checks the ids itself.
    const bool sameLayout = m_layout == layoutBefore;
    applyLanes(before, sameLayout);
    if (!sameLayout)
        applyRuler();
    // Needed even when the layout is the same, because a changed text, selection or picture has so
    // far reached m_rows and not the lanes.
    applyWindow();
    if (!sameLayout)
        emit layoutChanged();
    const int current = m_inputs.currentIndex.value_or(-1);
    // Without a valid current clip the playhead rests at 0. Position 500 ms in the second of two
    // clips of 2 s and 3 s at 50 px/s gives 101 + 25 = 126.
    const double playhead =
        current >= 0 && current < m_layout.clipCount() ? m_layout.xForClipPosition(current, m_inputs.positionMs) : 0.0;
    if (playhead != m_playheadX) {
        m_playheadX = playhead;
        emit playheadChanged();
    }
}

// A width of zero or less is ignored and the last window stays, so a view that briefly has no size
// does not empty the lanes.
void PreviewTimelineModel::setViewport(double offset, double width) {
    if (width <= 0 || (offset == m_viewportOffset && width == m_viewportWidth))
        return;
    m_viewportOffset = offset;
    m_viewportWidth = width;
    applyWindow();
}

void PreviewTimelineModel::applyWindow() {
    // The clips within a viewport's width of the viewport must have rows; those that already have one keep it
    // up to twice that far, so that a zoom step or a short scroll back and forth makes no item again.
    const double width = m_viewportWidth > 0 ? m_viewportWidth : initialWindowWidth / 3;
    // Before the first viewport, an offset of one width makes the needed range start at 0 and end
    // at initialWindowWidth.
    const double offset = m_viewportWidth > 0 ? m_viewportOffset : width;
    // With an offset of 5000 and a width of 1000, clips touching 4000 to 7000 need rows, and rows
    // already shown are kept from 3000 to 8000.
    const double fillStart = offset - width;
    const double fillEnd = offset + 2 * width;
    const double keepStart = offset - 2 * width;
    const double keepEnd = offset + 3 * width;
    int first = -1;
    int last = -1;
    int keptFirst = -1;
    int keptLast = -1;
    double left = 0;
    for (int i = 0; i < m_layout.clipCount(); ++i) {
        const double clipWidth = m_layout.clipWidth(i);
        const double right = left + clipWidth;
        if (right >= fillStart && left <= fillEnd) {
            if (first < 0)
                first = i;
            last = i;
        }
        // The earlier run is remembered by index. When it is -1 to -1 no clip matches, so nothing
        // is kept.
        if (i >= m_shownFirst && i <= m_shownLast && right >= keepStart && left <= keepEnd) {
            if (keptFirst < 0)
                keptFirst = i;
            keptLast = i;
        }
        // Clips further right start later still, so none of them can touch either range.
        if (left > keepEnd)
            break;
        left += clipWidth + PreviewTimelineLayout::gap;
    }
    // The kept rows join the needed ones when the two runs meet.
    if (first >= 0 && keptFirst >= 0 && keptFirst <= last + 1 && keptLast >= first - 1) {
        // The lanes take one unbroken run. If clips 10 to 14 are needed, a kept run 15 to 20
        // extends it to 10 to 20, but 16 to 20 is dropped because clip 15 would be missing between
        // them.
        first = std::min(first, keptFirst);
        last = std::max(last, keptLast);
    }
    m_shownFirst = first;
    m_shownLast = last;
    const qsizetype count = first < 0 ? 0 : last - first + 1;
    // m_rows holds one row per clip in clip order, so clip indexes serve as row positions. With no
    // clip in range this is an empty slice, which clears the lane.
    m_videoLane->apply(std::as_const(m_rows[0]).mid(std::max(first, 0), count));
    m_voiceLane->apply(std::as_const(m_rows[1]).mid(std::max(first, 0), count));
    m_subtitleLane->apply(std::as_const(m_rows[2]).mid(std::max(first, 0), count));
    // A label reaches about 30 px to the right of its mark.
    QList<KeyedListModel::Row> ticks;
    for (qsizetype i = 0; i < m_rulerRows.size(); ++i) {
        const double x = m_rulerTickX[i];
        // A mark up to 40 px left of the range stays because its label may reach into it. Ticks
        // have no wider range for keeping rows, unlike clips.
        if (x >= fillStart - rulerLabelWidth && x <= fillEnd)
            ticks.append(m_rulerRows[i]);
    }
    m_ruler->apply(std::move(ticks));
}

void PreviewTimelineModel::applyLanes(const PreviewTimelineInputs& before, bool sameLayout) {
    // Read only: the inputs share their lists with the page's, and a write access would copy them.
    const PreviewTimelineInputs& now = m_inputs;
    // The same list as before (shared, not merely equal) keeps its index.
    if (now.storyboards.size() != before.storyboards.size() ||
        now.storyboards.constData() != before.storyboards.constData() || m_pictures.isEmpty()) {
        m_pictures.clear();
        m_pictures.reserve(now.storyboards.size());
        for (int i = 0; i < now.storyboards.size(); ++i) {
            // When an id occurs twice, the first storyboard wins.
            if (!m_pictures.contains(now.storyboards[i].id))
                m_pictures.insert(now.storyboards[i].id, i);
        }
    }
    const qsizetype count = now.clips.size();
    // With the same clips in the same places only the rows of clips whose own inputs changed are made again; the
    // others keep their values (shared, so the lanes' comparison of them costs nothing).
    bool incremental = sameLayout && before.clips.size() == count && m_rows[0].size() == count;
    // Swapping two clips of equal length leaves the layout the same, so the ids have to match
    // place by place before old rows and keys may be reused.
    for (qsizetype i = 0; incremental && i < count; ++i)
        incremental = before.clips[i].id == now.clips[i].id;
    if (!incremental) {
        for (auto& rows : m_rows) {
            rows.clear();
            rows.reserve(count);
        }
        // Cleared together with the rows, since both are read with the same clip index.
        m_rowPictures.clear();
        m_rowPictures.reserve(count);
    }
    QSet<QString> keys;
    // -1 equals no clip index, so without a current clip no row is selected.
    const int current = now.currentIndex.value_or(-1);
    const int currentBefore = before.currentIndex.value_or(-1);
    double left = 0;
    for (int i = 0; i < count; ++i) {
        const PreviewClip& clip = now.clips[i];
        const double width = m_layout.clipWidth(i);
        const bool selected = i == current;
        const bool dimmed = regenerating(clip.id);
        const int pictureAt = m_pictures.value(clip.id, -1);
        const WorkbenchV2Storyboard* picture = pictureAt >= 0 ? &now.storyboards[pictureAt] : nullptr;
        if (incremental) {
            const PreviewClip& old = before.clips[i];
            // Position, width and number need no check, because the layout and the order of ids
            // are already known to be the same. Moving the selection from one clip to another
            // therefore remakes two rows per lane.
            const bool same = old.id == clip.id && old.dubbingText == clip.dubbingText &&
                              old.subtitleText == clip.subtitleText && old.dialogueError == clip.dialogueError &&
                              selected == (i == currentBefore) &&
                              dimmed == before.regeneratingStoryboardIds.contains(clip.id) &&
                              m_rowPictures[i] == RowPicture::of(picture);
            if (same) {
                // A skipped clip still takes up its space; without this the remade rows after it
                // would get too small an x.
                left += width + PreviewTimelineLayout::gap;
                continue;
            }
        }
        // A storyboard the episode shows twice keeps one row per showing.
        QString key = incremental ? std::as_const(m_rows[0])[i].key : clip.id;
        if (!incremental) {
            // Keys must differ within a lane. If a storyboard appears at indexes 1 and 4, its rows
            // get the keys "id" and "id#4", while the storyboardId role stays the plain id in
            // both.
            if (keys.contains(key))
                key += QLatin1Char('#') + QString::number(i);
            keys.insert(key);
        }
        const QString number = QString::number(i + 1);
        // The three rows share key, x, width and state, which keeps the lanes aligned. The spoken
        // number counts from 1, unlike the index in a repeated key.
        KeyedListModel::Row video{key,
                                  {QStringLiteral("preview-timeline-video-") + clip.id, clip.id,
                                   QStringLiteral("选择视频片段 ") + number, left, width, selected, dimmed, QString(),
                                   picture ? picture->coverUrl : QString(), picture ? picture->thumbnailUrl : QString(),
                                   picture != nullptr}};
        KeyedListModel::Row voice{key,
                                  {QStringLiteral("preview-timeline-voice-") + clip.id, clip.id,
                                   QStringLiteral("选择配音片段 ") + number, left, width, selected, dimmed,
                                   timelineItemText(clip.dubbingText, clip.dialogueError,
                                                    QStringLiteral("配音数据加载失败"), QStringLiteral("无配音文本")),
                                   QString(), QString(), false}};
        KeyedListModel::Row subtitle{
            key,
            {QStringLiteral("preview-timeline-subtitle-") + clip.id, clip.id, QStringLiteral("选择字幕片段 ") + number,
             left, width, selected, dimmed,
             timelineItemText(clip.subtitleText, clip.dialogueError, QStringLiteral("字幕数据加载失败"),
                              QStringLiteral("无字幕文本")),
             QString(), QString(), false}};
        if (incremental) {
            m_rows[0][i] = std::move(video);
            m_rows[1][i] = std::move(voice);
            m_rows[2][i] = std::move(subtitle);
            // Stored along with the rows, or the next call would compare against a picture that is
            // no longer shown.
            m_rowPictures[i] = RowPicture::of(picture);
        } else {
            m_rows[0].append(std::move(video));
            m_rows[1].append(std::move(voice));
            m_rows[2].append(std::move(subtitle));
            m_rowPictures.append(RowPicture::of(picture));
        }
        left += width + PreviewTimelineLayout::gap;
    }
}

// Makes the full list of ticks from m_layout, so the layout has to be set before. The two lists
// run in parallel, the second letting applyWindow() test a tick's x without reading its row. A
// closing tick past the end sits at the end: for an episode of 4.2 s, tick 5 is placed at 4.2 s.
void PreviewTimelineModel::applyRuler() {
    m_rulerRows.clear();
    m_rulerTickX.clear();
    const QList<qint64> ticks = timelineTicks(m_layout.totalDurationMs(), m_layout.pxPerSecond);
    m_rulerRows.reserve(ticks.size());
    m_rulerTickX.reserve(ticks.size());
    for (qint64 tick : ticks) {
        const QString seconds = QString::number(tick);
        const double x = m_layout.xForTimeMs(tick * 1000);
        m_rulerRows.append(
            {seconds, {QStringLiteral("preview-timeline-ruler-label-") + seconds, x, formatDurationMmSs(tick)}});
        m_rulerTickX.append(x);
    }
}

// 62.9 shows as "62 px/s". The zoom is also part of the layout, which is why layoutChanged can
// announce this text.
QString PreviewTimelineModel::zoomLabel() const {
    // The fraction is cut off, not rounded.
    return QString::number(qint64(std::trunc(m_inputs.zoomPxPerSecond))) + QStringLiteral(" px/s");
}

bool PreviewTimelineModel::regenerating(const QString& storyboardId) const {
    return m_inputs.regeneratingStoryboardIds.contains(storyboardId);
}

// The check uses the latest inputs, so a tap is dropped as soon as the storyboard is listed as
// regenerating.
void PreviewTimelineModel::selectVideoItem(const QString& storyboardId) {
    if (!regenerating(storyboardId))
        emit videoItemSelected(storyboardId);
}

void PreviewTimelineModel::selectDialogueItem(const QString& storyboardId) {
    if (!regenerating(storyboardId))
        emit dialogueItemSelected(storyboardId);
}

// Adds up durations without gaps: 500 ms into the second clip, after a first of 2 s, gives 2500.
// Without a valid current clip it is 0.
qint64 PreviewTimelineModel::playheadMs() const {
    const int current = m_inputs.currentIndex.value_or(-1);
    if (current < 0 || current >= m_layout.clipCount())
        return 0;
    const qint64 duration = std::max<qint64>(m_layout.durations[current], 0);
    return m_layout.clipStartMs(current) + std::clamp<qint64>(m_inputs.positionMs, 0, duration);
}

// Only the sign of the direction counts. From 400 ms a step back requests 0; at either end a step
// outwards requests nothing.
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
    // Without a valid current clip the jump starts from the first clip, which agrees with
    // playheadMs() giving 0 then.
    const int current = index >= 0 && index < count ? index : 0;
    const qint64 inside = playheadMs() - m_layout.clipStartMs(current);
    int target = 0;
    if (direction < 0) {
        // Up to 1 ms inside still counts as the clip's start, because that is where a jump lands.
        // With clips of 2 s and 3 s, going back from 2500 requests 2001, and going back again
        // requests 0 instead of staying in the second clip.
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
    // The first clip has no earlier neighbour to share its start with, so it needs no offset. The
    // limit by duration keeps the landing from passing the end of an empty clip.
    const qint64 landing = target == 0 ? 0 : std::min(clipLandingMs, std::max<qint64>(m_layout.durations[target], 0));
    const qint64 ms = start + landing;
    // An empty clip can give the same time as the playhead although the target is another clip;
    // the seek is still requested then.
    if (ms != playheadMs() || target != current)
        emit seekRequested(ms);
}

// The same signal that the gestures' zoomIn callback emits, so the page handles both in one place.
void PreviewTimelineModel::zoomIn() {
    emit zoomInRequested();
}

void PreviewTimelineModel::zoomOut() {
    emit zoomOutRequested();
}

} // namespace mz
