/*
 * Turns counts and durations into short display text and picks a column count from a width.
 */
#include "features/home/ui/InspirationFormats.h"
#include "core/text/DisplayFormat.h"

#include <cmath>

namespace mz {

// 2.04 becomes "2.0" and then "2"; 1.5 stays "1.5".
QString formatOneDecimalTrimmed(double value) {
    QString text = QString::number(value, 'f', 1);
    if (text.endsWith(QLatin1String(".0")))
        text.chop(2);
    return text;
}

QString formatCompactCount(qint64 count) {
    return formatCount(count);
}

// Tested from the widest down, so the first match wins: 1200 gives 4.
int inspirationGridColumns(double width) {
    if (width < 600)
        return 2;
    if (width >= 1500)
        return 5;
    if (width >= 1180)
        return 4;
    if (width >= 840)
        return 3;
    return 2;
}

QString formatEpisodeDuration(qint64 durationMs) {
    // Halves away from zero: 0.5 s shows 0:01.
    const qint64 seconds = static_cast<qint64>(std::round(static_cast<double>(durationMs) / 1000.0));
    // Tested after rounding: 499 ms gives 0 and shows "--:--", while 65,400 ms shows "1:05".
    if (seconds <= 0)
        return QStringLiteral("--:--");
    return QString::number(seconds / 60) + QLatin1Char(':') +
           QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace mz
