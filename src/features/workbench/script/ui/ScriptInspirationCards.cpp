/*
 * Turns a section width into a column count and a card width, a work into its badge text, and a
 * scroll position into a load-more decision; none of the functions keeps state.
 */
#include "features/workbench/script/ui/ScriptInspirationCards.h"
#include "core/text/DisplayFormat.h"

#include <cmath>

namespace mz {

int inspirationWrapColumns(qreal width) {
    if (width >= 1100)
        return 4;
    if (width >= 820)
        return 3;
    return 2;
}

qreal inspirationCardWidth(qreal width) {
    const int columns = inspirationWrapColumns(width);
    // At width 1100 the four columns share 1100 - 42, so each card is 264.5 wide.
    return (width - (columns - 1) * inspirationCards::spacing) / columns;
}

QString inspirationCardBadgeText(const ScriptInspirationWork& work) {
    if (!work.episodes.isEmpty() && work.episodes.first().durationMs >= 1) {
        // Rounded to the nearest second, with no hours part: 59,600 ms gives "01:00" and 3,600,000
        // ms gives "60:00".
        const qint64 seconds = std::llround(double(work.episodes.first().durationMs) / 1000.0);
        return QStringLiteral("%1:%2")
            .arg(seconds / 60, 2, 10, QLatin1Char('0'))
            .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    }
    if (!work.episodeTexts.isEmpty())
        return QString::number(work.episodeTexts.size()) + QStringLiteral("集");
    return QStringLiteral("详情");
}

QString inspirationCompactCount(qint64 count) {
    return formatCount(count);
}

bool inspirationNearEnd(qreal maxScrollExtent, qreal pixels) {
    const qreal distance = std::max<qreal>(0, maxScrollExtent - pixels);
    return distance <= inspirationCards::loadMoreWithin;
}

} // namespace mz
