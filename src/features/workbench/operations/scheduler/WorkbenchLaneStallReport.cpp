/*
 * Turns a stall report into one line of text, giving the active task by its id and the queue only
 * by its length.
 */
#include "WorkbenchLaneStallReport.h"

#include "core/async/UtcTime.h"

namespace mz {

QString WorkbenchLaneStallReport::toString() const {
    return QStringLiteral("Workbench lane stalled: owner=%1, lane=%2, active=%3, queued=%4, lastProgressAt=%5, "
                          "detectedAt=%6")
        .arg(owner, laneKey, active ? active->id : QStringLiteral("null"), QString::number(queued.size()),
             formatUtcIso8601(lastProgressAt), formatUtcIso8601(detectedAt));
}

} // namespace mz
