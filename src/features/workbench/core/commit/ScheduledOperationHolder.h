#pragma once

#include "features/workbench/core/commit/WorkbenchOperation.h"

namespace mz {

// Holds the operation a scheduled command runs under; the scheduled-command bridge replaces it once the task is
// accepted, and chained operations continue the run under another committer.
class ScheduledOperationHolder {
public:
    explicit ScheduledOperationHolder(WorkbenchOperation operation) : m_operation(std::move(operation)) {}

    const WorkbenchOperation& operation() const { return m_operation; }
    void replace(WorkbenchOperation operation) { m_operation = std::move(operation); }

private:
    WorkbenchOperation m_operation;
};

} // namespace mz
