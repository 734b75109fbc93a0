/*
 * Runs a synchronous state change as a command by opening a fresh operation and committing through
 * it at once, or answers cancelled without a live controller.
 */
#include "WorkbenchCommandExecutor.h"

#include "WorkbenchController.h"

namespace mz {

WorkbenchCommandExecutor::WorkbenchCommandExecutor(WorkbenchController* controller) : m_controller(controller) {}

WorkbenchCommandResult<> WorkbenchCommandExecutor::run(const WorkbenchMutation& change) const {
    if (!m_controller || m_controller->isDisposed())
        return WorkbenchCommandResult<>::cancelled();
    return m_controller->beginOperation().commitResult(change);
}

} // namespace mz
