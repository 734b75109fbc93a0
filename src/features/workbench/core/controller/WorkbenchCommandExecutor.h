#pragma once

#include "features/workbench/core/commit/WorkbenchCommandResult.h"
#include "features/workbench/core/commit/WorkbenchCommitter.h"

#include <QPointer>

namespace mz {

class WorkbenchController;

// Runs one state change of a controller as a command: begins an operation and commits the change under it, so a
// change asked for a controller that moved on or went away is dropped.
class WorkbenchCommandExecutor {
public:
    explicit WorkbenchCommandExecutor(WorkbenchController* controller);

    // Applied, stale, or cancelled with reason cancelled once the controller is disposed or gone.
    WorkbenchCommandResult<> run(const WorkbenchMutation& change) const;

private:
    QPointer<WorkbenchController> m_controller;
};

} // namespace mz
