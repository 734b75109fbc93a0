#pragma once

#include "features/workbench/script/api/InspirationsPageController.h"

#include <QString>

namespace mz {

namespace inspirationCards {
inline constexpr qreal spacing = 14;
// The wide layout asks for the next page when its scroll view is this close to the end.
inline constexpr qreal loadMoreWithin = 520;
} // namespace inspirationCards

// 4 columns from 1100 logical pixels, 3 from 820, else 2.
int inspirationWrapColumns(qreal width);
// (width - (columns - 1) * 14) / columns.
qreal inspirationCardWidth(qreal width);
// The first episode's duration as "mm:ss", else the episode count followed by "集", else "详情".
QString inspirationCardBadgeText(const ScriptInspirationWork& work);
// Below 1000 as it is; then thousands or millions with one decimal (".0" dropped) and "K" or "M".
QString inspirationCompactCount(qint64 count);
// Whether a scroll position this far from its maximum extent asks for the next page.
bool inspirationNearEnd(qreal maxScrollExtent, qreal pixels);

} // namespace mz
