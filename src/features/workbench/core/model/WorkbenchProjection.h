#pragma once

#include "features/workbench/core/model/PreviewStepRecords.h"
#include "features/workbench/core/model/WorkbenchState.h"

#include <memory>
#include <optional>

namespace mz {

// The controller's published value. Each publish makes a new one; holders compare them by identity (the pointer).
struct WorkbenchProjection {
    qint64 projectId = 0;
    // The state with the running tasks laid over it.
    WorkbenchState state;
    int sessionGeneration = 0;
    int revision = 0;
    std::optional<qint64> projectVersion;
    WorkbenchPreviewState previewState;

    // A new projection with either or both replaced.
    std::shared_ptr<const WorkbenchProjection> copyWith(std::optional<WorkbenchState> state,
                                                        std::optional<WorkbenchPreviewState> previewState) const;
    QString toString() const;
};

using WorkbenchProjectionPtr = std::shared_ptr<const WorkbenchProjection>;

} // namespace mz
