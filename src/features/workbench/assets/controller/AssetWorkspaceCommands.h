#pragma once

// The command context and runners every asset command body runs under: a body publishes through its context,
// and the runner maps how it ended (published or not, a value or none, an error, a lost operation) to a command
// result.
#include "features/workbench/core/commit/WorkbenchCommandResult.h"
#include "features/workbench/core/commit/WorkbenchOperation.h"
#include "features/workbench/core/model/WorkbenchState.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace mz {

// One run of a command body: commits through the operation, remembering the last commit status and how many
// states were published.
class AssetCommandContext {
public:
    explicit AssetCommandContext(WorkbenchOperation operation) : m_operation(std::move(operation)) {}

    const WorkbenchOperation& operation() const { return m_operation; }
    WorkbenchCommitStatus status() const { return m_status; }
    int publishCount() const { return m_publishCount; }

    // Commits the change; a stale or disposed commit leaves the visible state alone.
    WorkbenchCommitStatus publish(const WorkbenchMutation& change);
    std::optional<qint64> projectId() const { return m_operation.context().projectId; }
    int contentVersion() const { return m_operation.context().projectEpoch; }
    // The operation's commit status is applied and its context still carries both values.
    bool isCurrentFor(std::optional<qint64> projectId, int contentVersion) const;
    // The same, where an absent value leaves the decision to the commit status alone.
    bool isStillCurrent(std::optional<qint64> projectId = std::nullopt,
                        std::optional<int> contentVersion = std::nullopt) const;
    QCoro::Task<> runHook() const { return m_operation.runFollowUp(); }

private:
    WorkbenchOperation m_operation;
    WorkbenchCommitStatus m_status = WorkbenchCommitStatus::applied;
    int m_publishCount = 0;
};

using AssetCommandContextPtr = std::shared_ptr<AssetCommandContext>;
using AssetCommandBody = std::function<QCoro::Task<>(AssetCommandContextPtr)>;
using AssetValueBody = std::function<QCoro::Task<std::optional<WorkbenchV2Asset>>(AssetCommandContextPtr)>;
using AssetCommandResult = WorkbenchCommandResult<WorkbenchV2Asset>;

namespace AssetWorkspaceCommands {

// Applied when the body published at least once, else blocked/unknown; a lost operation gives stale or
// cancelled/cancelled. A lane command replaced by a newer one gives cancelled/cancelled, an AppFailure is thrown
// on unchanged, any other error gives stale/cancelled for a lost operation, else failed/unknown.
QCoro::Task<WorkbenchCommandResult<>> runBody(WorkbenchOperation operation, AssetCommandBody body);
// Applied with the body's value when `accept` takes it, else failed with `reason`; errors as runBody, failing
// with `reason`.
QCoro::Task<AssetCommandResult> runValueBody(WorkbenchCommandReason reason, WorkbenchOperation operation,
                                             AssetValueBody body,
                                             std::function<bool(const std::optional<WorkbenchV2Asset>&)> accept);
// runValueBody accepting any present asset (reason unknown), then mapAssetCommandResult.
QCoro::Task<AssetCommandResult> runAssetCommand(AssetValueBody body, WorkbenchOperation operation);
// The same with reason validation.
QCoro::Task<AssetCommandResult> runAssetCreation(AssetValueBody body, WorkbenchOperation operation);
// runValueBody accepting every value, none too (reason unknown).
QCoro::Task<AssetCommandResult> runAssetRead(AssetValueBody body, WorkbenchOperation operation);

} // namespace AssetWorkspaceCommands

// Applied without a value becomes failed with `reason`; blocked and failed keep their message and reason (`reason`
// when none); cancelled is cancelled/cancelled; applied with a value and stale stay.
AssetCommandResult mapAssetCommandResult(const AssetCommandResult& result, WorkbenchCommandReason reason);
// The outcome without the value (blocked/failed reason unknown when none, cancelled reason cancelled when none).
WorkbenchCommandResult<> applyAssetCommandResult(const AssetCommandResult& result);

// Busy back to none, only while the state shows the project and `busy` is image (respectively assets). Published
// directly: it runs when the command's own operation is no longer current, and its commits would be refused.
void resetImageBusy(const std::function<WorkbenchState()>& readState,
                    const std::function<void(const WorkbenchState&)>& publishState, std::optional<qint64> projectId);
void resetAssetsBusy(const std::function<WorkbenchState()>& readState,
                     const std::function<void(const WorkbenchState&)>& publishState, std::optional<qint64> projectId);

} // namespace mz
