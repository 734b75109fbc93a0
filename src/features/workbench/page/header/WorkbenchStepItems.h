#pragma once

#include "features/workbench/core/model/WorkbenchStepProjections.h"

#include <QList>
#include <QString>

namespace mz {

// The shown title: the projection's title trimmed, or "未命名短剧" when nothing is left; never empty.
QString defaultProjectTitle(const WorkbenchHeaderProjection& header);

// One item of the step strip (narrow form) or of the step indicator (desktop form).
struct WorkbenchStepItem {
    WorkbenchStep step = WorkbenchStep::script;
    QString label;
    bool current = false;
    bool completed = false;
    // The script step once the project has a copy or has gone beyond it: it cannot be entered again.
    bool closed = false;
    QString accessibleName;

    bool operator==(const WorkbenchStepItem&) const = default;
};

// The four items in step order, labelled for the form.
QList<WorkbenchStepItem> workbenchStepItems(const WorkbenchHeaderProjection& header, bool desktop);

// Whether pressing the item sends the step: never for a closed one; on the desktop never for the current one
// either (the narrow strip sends it, the page treats a repeated selection itself).
bool workbenchStepItemSelects(const WorkbenchStepItem& item, bool desktop);

} // namespace mz
