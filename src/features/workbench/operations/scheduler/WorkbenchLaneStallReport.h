#pragma once

#include "core/async/Clock.h"
#include "features/workbench/core/model/WorkbenchAiTaskRecord.h"

#include <QList>
#include <QString>

#include <optional>

namespace mz {

// A lane that made no progress for the stall time-out: its running task and its queue at detection.
struct WorkbenchLaneStallReport {
    QString owner;
    QString laneKey;
    TimePoint lastProgressAt{};
    TimePoint detectedAt{};
    std::optional<WorkbenchAiTaskRecord> active;
    QList<WorkbenchAiTaskRecord> queued;

    bool operator==(const WorkbenchLaneStallReport&) const = default;
    // "Workbench lane stalled: owner=…, lane=…, active=<id or null>, queued=<n>, lastProgressAt=…, detectedAt=…".
    QString toString() const;
};

} // namespace mz
