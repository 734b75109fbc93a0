/*
 * Formats an optional balance by walking its decimal digits from the left.
 */
#include "features/home/ui/HomeSidebarPoints.h"

namespace mz {

QString homeSidebarPointsText(const std::optional<qint64>& points) {
    if (!points)
        return QStringLiteral("--");
    const bool negative = *points < 0;
    // Through the unsigned magnitude: the lowest value has no positive counterpart.
    const quint64 magnitude = negative ? 0 - static_cast<quint64>(*points) : static_cast<quint64>(*points);
    const QString digits = QString::number(magnitude);
    QString grouped;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        // The digits still to come decide the comma: 1234567 gets one at i = 1 (6 left) and i = 4
        // (3 left), giving 1,234,567.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped += QLatin1Char(',');
        grouped += digits[i];
    }
    return negative ? QLatin1Char('-') + grouped : grouped;
}

} // namespace mz
