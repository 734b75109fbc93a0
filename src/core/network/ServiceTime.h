#pragma once

#include "core/async/Clock.h"

#include <QtGlobal>

#include <optional>

namespace mz {

// Times and durations read from service data are bounded before any arithmetic on them. A calendar date-time spans
// 100 000 000 days either side of the epoch (8 640 000 000 000 000 ms); a value beyond that names no time. Within
// it, turning seconds into milliseconds or microseconds and adding two values never leave 64 bits.
inline constexpr qint64 serviceTimeLimitMs = 8'640'000'000'000'000LL;
inline constexpr qint64 serviceTimeLimitSeconds = serviceTimeLimitMs / 1000;

// Seconds (an instant since the epoch or a duration) as milliseconds; none beyond the bound.
std::optional<qint64> boundedSecondsAsMs(qint64 seconds);
// Milliseconds as they are; none beyond the bound.
std::optional<qint64> boundedMs(qint64 ms);
// The sum of two milliseconds values; none when either or the sum lies beyond the bound.
std::optional<qint64> boundedSumMs(qint64 a, qint64 b);
// Unix seconds or milliseconds as an instant; none beyond the bound.
std::optional<TimePoint> boundedSecondsAsTime(qint64 seconds);
std::optional<TimePoint> boundedMsAsTime(qint64 ms);

} // namespace mz
