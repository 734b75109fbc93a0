#pragma once

#include <QString>

namespace mz {

// The value in fixed point with one decimal, without a trailing ".0".
QString formatOneDecimalTrimmed(double value);
// 999, "1.5K", "1000K", "1M", "2.5M".
QString formatCompactCount(qint64 count);
// The gallery's columns: 2 below 840, 3 from 840, 4 from 1180, 5 from 1500.
int inspirationGridColumns(double width);
// "m:ss" of a duration rounded to whole seconds, "--:--" for none.
QString formatEpisodeDuration(qint64 durationMs);

} // namespace mz
