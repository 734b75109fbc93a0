/*
 * Derives the header's title and step items from a projection and the chosen form, keeping no
 * state, so equal input gives equal items.
 */
#include "WorkbenchStepItems.h"

namespace mz {

QString defaultProjectTitle(const WorkbenchHeaderProjection& header) {
    const QString trimmed = header.title.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("未命名短剧") : trimmed;
}

QList<WorkbenchStepItem> workbenchStepItems(const WorkbenchHeaderProjection& header, bool desktop) {
    QList<WorkbenchStepItem> items;
    // This order is relied on by WorkbenchHeaderModel::selectStep, which looks an item up by its
    // number minus one.
    for (WorkbenchStep step : allWorkbenchSteps) {
        WorkbenchStepItem item;
        item.step = step;
        item.label = desktop ? workbenchStepDesktopLabel(step) : workbenchStepMobileLabel(step);
        item.current = step == header.currentStep;
        item.completed = header.completedSteps.count(step) > 0;
        item.closed = header.scriptStepClosed && step == WorkbenchStep::script;
        if (desktop) {
            item.accessibleName =
                QStringLiteral("第") + QString::number(workbenchStepNumber(step)) + QStringLiteral("步 ") + item.label;
        } else {
            // Both suffixes can apply, completed first: a finished, closed script step reads as
            // its label, then "，已完成", then "，不可返回".
            item.accessibleName = item.label;
            if (item.completed)
                item.accessibleName += QStringLiteral("，已完成");
            if (item.closed)
                item.accessibleName += QStringLiteral("，不可返回");
        }
        items.append(item);
    }
    return items;
}

bool workbenchStepItemSelects(const WorkbenchStepItem& item, bool desktop) {
    if (item.closed)
        return false;
    // For an open current item this gives false on the desktop and true in the narrow form.
    return !(desktop && item.current);
}

} // namespace mz
