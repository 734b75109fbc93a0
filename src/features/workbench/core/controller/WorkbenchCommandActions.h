#pragma once

#include "features/workbench/core/commit/WorkbenchCommandResult.h"
#include "features/workbench/core/commit/WorkbenchOperation.h"

#include "core/result/AppFailure.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace mz {

// The commit handle an action runs with: each emission commits through the operation and remembers the commit's
// status; the runner reads the last status and how many emissions there were.
class OperationStateEmitter {
public:
    explicit OperationStateEmitter(WorkbenchOperation operation) : m_operation(std::move(operation)) {}

    const WorkbenchOperation& operation() const { return m_operation; }
    WorkbenchCommitStatus lastStatus() const { return m_lastStatus; }
    int emissions() const { return m_emissions; }

    WorkbenchCommitStatus emitState(const WorkbenchState& state);
    WorkbenchCommitStatus emitUpdate(const WorkbenchMutation& update);

private:
    WorkbenchOperation m_operation;
    WorkbenchCommitStatus m_lastStatus = WorkbenchCommitStatus::applied;
    int m_emissions = 0;
};

using WorkbenchCommandAction = std::function<QCoro::Task<>(std::shared_ptr<OperationStateEmitter>)>;

// A state update as a command: stale when the operation is stale, cancelled (reason cancelled) when it is disposed,
// otherwise the commit's own status decides the same way.
WorkbenchCommandResult<> applyCommandUpdate(const WorkbenchOperation& operation, const WorkbenchMutation& update);

// The result an operation that is no longer current gives (stale, or cancelled for a disposed one); none while it
// is current.
std::optional<WorkbenchCommandResult<>> lostOperationResult(const WorkbenchOperation& operation);

// Runs the action under the operation. AppFailures pass through; any other error gives stale/cancelled when the
// operation lost meanwhile, else failed/unknown. A stale or disposed last emission, or an operation that lost by the
// end, wins over success; with `requiresChange` an action that emitted nothing is blocked/unknown.
QCoro::Task<WorkbenchCommandResult<>> runCommandAction(WorkbenchOperation operation, WorkbenchCommandAction action,
                                                       bool requiresChange);

// The same for an action with a value, handed back with an applied result; a value that `validate` (when given)
// refuses gives failed/unknown.
template <class T>
QCoro::Task<WorkbenchCommandResult<T>>
runCommandActionWithValue(WorkbenchOperation operation,
                          std::function<QCoro::Task<T>(std::shared_ptr<OperationStateEmitter>)> action,
                          std::function<bool(const T&)> validate) {
    using Result = WorkbenchCommandResult<T>;
    if (const auto lost = lostOperationResult(operation))
        co_return Result::withoutValue(*lost);
    auto emitter = std::make_shared<OperationStateEmitter>(operation);
    std::optional<T> value;
    bool threw = false;
    try {
        QCoro::Task<T> running = action(emitter);
        value.emplace(co_await std::move(running));
    } catch (const AppFailure&) {
        throw;
    } catch (...) {
        threw = true;
    }
    if (threw) {
        if (const auto lost = lostOperationResult(operation))
            co_return Result::withoutValue(*lost);
        co_return Result::failed(WorkbenchCommandReason::unknown);
    }
    if (const auto result = commitStatusToResult(emitter->lastStatus()))
        co_return Result::withoutValue(*result);
    if (const auto lost = lostOperationResult(operation))
        co_return Result::withoutValue(*lost);
    if (validate && !validate(*value))
        co_return Result::failed(WorkbenchCommandReason::unknown);
    co_return Result::applied(std::move(value));
}

} // namespace mz
