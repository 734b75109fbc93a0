/*
 * Works out the column widths of the detail dialog from its body width, and filters its history
 * URLs; the results depend on the arguments alone.
 */
#include "features/workbench/storyboard/ui/detail/StoryboardDetailGeometry.h"

#include <algorithm>

namespace mz {

StoryboardDetailColumns storyboardDetailColumns(qreal w) {
    StoryboardDetailColumns columns;
    const qreal historyWidth = w >= 920 ? 190 : std::clamp(0.18 * w, 128.0, 190.0);
    const qreal stageWidth = w >= 1020 ? 440 : std::clamp(0.4 * w, 300.0, 440.0);
    if (w >= 1100) {
        columns.threeColumns = true;
        columns.historyWidth = historyWidth;
        columns.stageWidth = stageWidth;
        // At 1100 the stage takes 440 and the history 190, which leaves 470 for the script; from
        // 1260 on the script stays at 630.
        columns.scriptWidth = std::clamp(w - stageWidth - historyWidth, 300.0, 630.0);
        return columns;
    }
    // The stage of the two-column form follows its own formula, whatever the width.
    columns.stageWidth = std::clamp(0.4 * w, 300.0, 440.0);
    // At 1000 the stage gets 400 and the script the remaining 600.
    columns.scriptWidth = w - columns.stageWidth;
    return columns;
}

bool isStoryboardDetailDesktop(qreal width) {
    return width >= 600;
}

QStringList storyboardDetailHistoryCovers(const QStringList& urls) {
    QStringList shown;
    for (const QString& url : urls) {
        if (!url.trimmed().isEmpty())
            shown.append(url);
    }
    return shown;
}

} // namespace mz
