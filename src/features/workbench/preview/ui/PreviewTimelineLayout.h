#pragma once

#include <QList>
#include <QString>

namespace mz {

struct PreviewClip;

// The three lanes of the timeline, in the order they are shown.
enum class PreviewTrackType { video, voice, subtitle };
// The lane word of element keys: "video", "voice" or "subtitle".
QString previewTrackWord(PreviewTrackType type);

// The clips of an episode laid end to end at a zoom, 1 logical pixel between neighbours. x is in content
// coordinates, 0 at the start of the first clip.
struct PreviewTimelineLayout {
    static constexpr double gap = 1.0;

    QList<qint64> durations;
    double pxPerSecond = 50.0;

    static PreviewTimelineLayout of(const QList<PreviewClip>& clips, double pxPerSecond);

    int clipCount() const { return int(durations.size()); }
    double clipWidth(int index) const;
    // Where clip `index` starts (the widths and gaps before it).
    double clipStartX(int index) const;
    // Where clip `index` starts on the episode's time (the non-negative durations before it).
    qint64 clipStartMs(int index) const;
    double totalWidth() const;
    qint64 totalDurationMs() const;

    double xForClipPosition(int index, qint64 positionMs) const;
    // A time on a boundary maps to the end of the earlier clip, before the gap.
    double xForTimeMs(qint64 timeMs) const;
    // An x in a gap gives the start of the next clip.
    qint64 timeMsAtX(double x) const;

    bool operator==(const PreviewTimelineLayout&) const = default;
};

// The ruler's step in whole seconds: the first of 1, 2, 5, 10, 30, 60, 120, 300 that is at least 32 px wide and
// gives fewer than 200 ticks; past those, 300 doubled until the ticks are fewer than 200.
int timelineTickStep(qint64 totalSeconds, double pxPerSecond);
// The ruler's ticks in seconds: 0, step, 2 step, ... up to the episode's whole seconds (at least 1), which always
// ends the list.
QList<qint64> timelineTicks(qint64 totalDurationMs, double pxPerSecond);

} // namespace mz
