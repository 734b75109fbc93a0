/*
 * Converts between time and x for clips laid end to end, and picks the marks of the seconds ruler.
 * Durations and zoom are stored as given, and the methods count a negative one as zero when they
 * read it. Both directions walk the clips from the left, adding up widths and gaps. A gap takes up
 * width but no time, so x and time are not simply proportional. The ruler functions need just a
 * duration and a zoom, not the clips.
 */
#include "features/workbench/preview/ui/PreviewTimelineLayout.h"

#include "features/workbench/core/model/PreviewStepRecords.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace mz {

QString previewTrackWord(PreviewTrackType type) {
    switch (type) {
    case PreviewTrackType::video:
        return QStringLiteral("video");
    case PreviewTrackType::voice:
        return QStringLiteral("voice");
    case PreviewTrackType::subtitle:
        return QStringLiteral("subtitle");
    }
    return QStringLiteral("video");
}

PreviewTimelineLayout PreviewTimelineLayout::of(const QList<PreviewClip>& clips, double pxPerSecond) {
    PreviewTimelineLayout layout;
    layout.durations.reserve(clips.size());
    for (const PreviewClip& clip : clips)
        layout.durations.append(clip.durationMs);
    layout.pxPerSecond = pxPerSecond;
    return layout;
}

// An index outside the list gives 0 instead of reading past it. 1500 ms at 50 px/s is 75 px.
double PreviewTimelineLayout::clipWidth(int index) const {
    if (index < 0 || index >= clipCount())
        return 0;
    return double(std::max<qint64>(durations[index], 0)) / 1000.0 * std::max(pxPerSecond, 0.0);
}

// The gap after each counted clip is included, so an index at or past the count gives one gap more
// than totalWidth(): clips of 2 s and 3 s at 50 px/s give 252 against 251.
double PreviewTimelineLayout::clipStartX(int index) const {
    double x = 0;
    for (int i = 0; i < std::min(index, clipCount()); ++i)
        x += clipWidth(i) + gap;
    return x;
}

qint64 PreviewTimelineLayout::clipStartMs(int index) const {
    qint64 ms = 0;
    for (int i = 0; i < std::min(index, clipCount()); ++i)
        ms += std::max<qint64>(durations[i], 0);
    return ms;
}

double PreviewTimelineLayout::totalWidth() const {
    double width = 0;
    for (int i = 0; i < clipCount(); ++i)
        width += clipWidth(i);
    if (clipCount() >= 2)
        width += gap * (clipCount() - 1);
    return width;
}

qint64 PreviewTimelineLayout::totalDurationMs() const {
    qint64 total = 0;
    for (qint64 duration : durations)
        total += std::max<qint64>(duration, 0);
    return total;
}

double PreviewTimelineLayout::xForClipPosition(int index, qint64 positionMs) const {
    if (durations.isEmpty())
        return 0;
    const int i = std::clamp(index, 0, clipCount() - 1);
    // A position past the clip's end stays at its end, so the result cannot run into the gap or
    // the next clip.
    const qint64 inside = std::min(std::max<qint64>(positionMs, 0), std::max<qint64>(durations[i], 0));
    return clipStartX(i) + double(inside) / 1000.0 * std::max(pxPerSecond, 0.0);
}

double PreviewTimelineLayout::xForTimeMs(qint64 timeMs) const {
    if (durations.isEmpty())
        return 0;
    qint64 remaining = std::clamp<qint64>(timeMs, 0, totalDurationMs());
    double x = 0;
    for (int i = 0; i < clipCount(); ++i) {
        const qint64 duration = std::max<qint64>(durations[i], 0);
        // With >=, a boundary stays in the earlier clip: for clips of 2 s and 3 s at 50 px/s, 2000
        // ms gives x 100, while the second clip starts at 101.
        if (duration >= remaining)
            return x + double(remaining) / 1000.0 * std::max(pxPerSecond, 0.0);
        remaining -= duration;
        x += clipWidth(i) + (i + 1 < clipCount() ? gap : 0);
    }
    return totalWidth();
}

qint64 PreviewTimelineLayout::timeMsAtX(double x) const {
    const double total = totalWidth();
    if (durations.isEmpty() || total <= 0)
        return 0;
    const double at = std::clamp(x, 0.0, total);
    double start = 0;
    qint64 sum = 0;
    for (int i = 0; i < clipCount(); ++i) {
        const double width = clipWidth(i);
        double end = start + width;
        const bool last = i + 1 == clipCount();
        const qint64 duration = std::max<qint64>(durations[i], 0);
        // The last clip also takes an x that rounding has put just past its summed end; the clamp
        // below then limits it to the clip's duration.
        if (at <= end || last) {
            // Avoids a division by zero for an empty clip or a zero zoom.
            if (width <= 0)
                return sum;
            // std::round rounds half away from zero.
            return sum + qint64(std::round(double(duration) * std::clamp((at - start) / width, 0.0, 1.0)));
        }
        sum += duration;
        if (!last) {
            end += gap;
            if (at <= end)
                return sum;
        }
        start = end;
    }
    return sum;
}

int timelineTickStep(qint64 totalSeconds, double pxPerSecond) {
    const qint64 seconds = std::max<qint64>(1, totalSeconds);
    // Counts the marks at 0 and at the multiples of the step, plus a closing one when the step
    // does not divide the seconds: 62 s by 5 gives 14.
    const auto tickCount = [seconds](qint64 step) { return (seconds + step - 1) / step + 1; };
    static constexpr std::array<int, 8> steps{1, 2, 5, 10, 30, 60, 120, 300};
    for (int step : steps) {
        if (step * pxPerSecond >= 32 && tickCount(step) < 200)
            return step;
    }
    // Also reached when the zoom is too small for 300 s to fill 32 px; then only the tick count
    // matters. 200000 s ends at a step of 1200, with 168 ticks.
    qint64 step = 300;
    while (tickCount(step) >= 200)
        step *= 2;
    return int(step);
}

QList<qint64> timelineTicks(qint64 totalDurationMs, double pxPerSecond) {
    // A started second counts as whole: 61500 ms gives 62, so at 10 px/s the ticks run 0, 5, ...
    // 60, 62.
    const qint64 seconds = std::max<qint64>(1, (std::max<qint64>(totalDurationMs, 0) + 999) / 1000);
    const int step = timelineTickStep(seconds, pxPerSecond);
    QList<qint64> ticks;
    ticks.reserve(seconds / step + 2);
    for (qint64 tick = 0; tick <= seconds; tick += step)
        ticks.append(tick);
    if (ticks.last() != seconds)
        ticks.append(seconds);
    return ticks;
}

} // namespace mz
