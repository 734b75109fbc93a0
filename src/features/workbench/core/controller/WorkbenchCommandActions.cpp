/*
 * Runs command actions under an operation and turns what happened into one result. The runner
 * checks the operation first, hands the action a shared emitter, then weighs the emitter's last
 * status, the operation's status and the emission count, in that order.
 */
#include "WorkbenchCommandActions.h"

namespace mz {

WorkbenchCommitStatus OperationStateEmitter::emitState(const WorkbenchState& state) {
    // The given state replaces the current one whole, so changes committed since it was built are
    // lost; emitUpdate works from the current state instead.
    return emitUpdate([state](const WorkbenchState&) { return state; });
}

WorkbenchCommitStatus OperationStateEmitter::emitUpdate(const WorkbenchMutation& update) {
    // Only the latest status is kept, and refused commits count as emissions too.
    m_lastStatus = m_operation.commit(update);
    ++m_emissions;
    return m_lastStatus;
}

std::optional<WorkbenchCommandResult<>> lostOperationResult(const WorkbenchOperation& operation) {
    return commitStatusToResult(operation.status());
}

WorkbenchCommandResult<> applyCommandUpdate(const WorkbenchOperation& operation, const WorkbenchMutation& update) {
    if (const auto lost = lostOperationResult(operation))
        return *lost;
    const auto committed = commitStatusToResult(operation.commit(update));
    return committed ? *committed : WorkbenchCommandResult<>::applied();
}

QCoro::Task<WorkbenchCommandResult<>> runCommandAction(WorkbenchOperation operation, WorkbenchCommandAction action,
                                                       bool requiresChange) {
    using Result = WorkbenchCommandResult<>;
    if (const auto lost = lostOperationResult(operation))
        co_return *lost;
    auto emitter = std::make_shared<OperationStateEmitter>(operation);
    bool threw = false;
    try {
        QCoro::Task<> running = action(emitter);
        co_await std::move(running);
    } catch (const AppFailure&) {
        throw;
    } catch (...) {
        threw = true;
    }
    if (threw) {
        if (const auto lost = lostOperationResult(operation))
            co_return *lost;
        co_return Result::failed(WorkbenchCommandReason::unknown);
    }
    if (const auto result = commitStatusToResult(emitter->lastStatus()))
        co_return *result;
    // The operation can lose its currency after its last successful emission, or without emitting
    // at all, which the emitter's status would not show.
    if (const auto lost = lostOperationResult(operation))
        co_return *lost;
    if (requiresChange && emitter->emissions() == 0)
        co_return Result::blocked(WorkbenchCommandReason::unknown);
    co_return Result::applied();
}

} // namespace mz
