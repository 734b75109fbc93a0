/*
 * Runs asset command bodies under a workbench operation and turns the way they end into a command
 * result. A runner refuses an operation that is already lost, hands the body a shared context to
 * publish through, awaits it, and then weighs errors, the last commit status, the operation's own
 * status and the outcome, in an order that decides which result wins. The asset runners put a
 * value check and a result mapping on top. The busy resets at the end bypass operations and work
 * on whatever state is current when they are called.
 */
#include "AssetWorkspaceCommands.h"

#include "features/workbench/core/project/WorkbenchCommandQueueErrors.h"

namespace mz {

// Counts each call, a refused commit too. runBody therefore looks at the last status before the
// count, so a body whose last commit was refused ends as stale or cancelled and not as applied.
WorkbenchCommitStatus AssetCommandContext::publish(const WorkbenchMutation& change) {
    m_status = m_operation.commit(change);
    ++m_publishCount;
    return m_status;
}

// Both values are compared exactly: an absent project id matches only an operation without a
// project. A body passes the values it noted before an await to learn whether they still hold
// after it.
bool AssetCommandContext::isCurrentFor(std::optional<qint64> projectId, int contentVersion) const {
    return m_operation.status() == WorkbenchCommitStatus::applied && m_operation.context().projectId == projectId &&
           m_operation.context().projectEpoch == contentVersion;
}

bool AssetCommandContext::isStillCurrent(std::optional<qint64> projectId, std::optional<int> contentVersion) const {
    if (m_operation.status() != WorkbenchCommitStatus::applied)
        return false;
    // With either value absent neither is compared: a project id given without a content version
    // is ignored.
    if (!projectId || !contentVersion)
        return true;
    return m_operation.context().projectId == projectId && m_operation.context().projectEpoch == *contentVersion;
}

// How a body ended by error (outside the anonymous namespace: coroutine frames hold it).
enum class AssetWorkspaceErrorKind { none, superseded, other };

namespace {

// A lost operation's result: stale, cancelled/cancelled for a disposed one; none while applied.
template <class T> std::optional<WorkbenchCommandResult<T>> assetWorkspaceLost(WorkbenchCommitStatus status) {
    if (status == WorkbenchCommitStatus::stale)
        return WorkbenchCommandResult<T>::stale();
    if (status == WorkbenchCommitStatus::disposed)
        return WorkbenchCommandResult<T>::cancelled();
    return std::nullopt;
}

// A superseded command is cancelled whatever the operation's status is. For another error the
// operation is asked at this moment, so an error that follows from losing it reads as stale or
// cancelled, and `reason` is used only while the operation still applies.
template <class T>
WorkbenchCommandResult<T> assetWorkspaceErrorResult(AssetWorkspaceErrorKind kind, const WorkbenchOperation& operation,
                                                    WorkbenchCommandReason reason) {
    if (kind == AssetWorkspaceErrorKind::superseded)
        return WorkbenchCommandResult<T>::cancelled();
    if (const auto lost = assetWorkspaceLost<T>(operation.status()))
        return *lost;
    return WorkbenchCommandResult<T>::failed(reason);
}

} // namespace

namespace AssetWorkspaceCommands {

QCoro::Task<WorkbenchCommandResult<>> runBody(WorkbenchOperation operation, AssetCommandBody body) {
    using Result = WorkbenchCommandResult<>;
    // A lost operation ends here, before the body has run or published anything.
    if (const auto lost = assetWorkspaceLost<std::monostate>(operation.status()))
        co_return *lost;
    // Shared between runner and body, so the commit status and count the body leaves behind can be
    // read here after it ends, by error or not.
    auto context = std::make_shared<AssetCommandContext>(operation);
    AssetWorkspaceErrorKind error = AssetWorkspaceErrorKind::none;
    try {
        QCoro::Task<> running = body(context);
        co_await std::move(running);
    } catch (const WorkbenchCommandSuperseded&) {
        error = AssetWorkspaceErrorKind::superseded;
    } catch (const AppFailure&) {
        // An AppFailure is passed on only while the last commit was applied; after a refused one
        // the command is already stale or cancelled, and that result replaces the exception.
        if (const auto lost = assetWorkspaceLost<std::monostate>(context->status()))
            co_return *lost;
        throw;
    } catch (...) {
        error = AssetWorkspaceErrorKind::other;
    }
    // Comes before the error check, so a refused commit outranks even a superseded command here:
    // stale stays stale and does not become cancelled.
    if (const auto lost = assetWorkspaceLost<std::monostate>(context->status()))
        co_return *lost;
    if (error != AssetWorkspaceErrorKind::none)
        co_return assetWorkspaceErrorResult<std::monostate>(error, operation, WorkbenchCommandReason::unknown);
    // The context's status starts as applied and changes only when the body publishes. A body that
    // published nothing, or whose operation was lost after its last commit, is caught by asking
    // the operation itself.
    if (const auto lost = assetWorkspaceLost<std::monostate>(operation.status()))
        co_return *lost;
    co_return context->publishCount() > 0 ? Result::applied() : Result::blocked(WorkbenchCommandReason::unknown);
}

// Unlike runBody it does not count publishes: the value decides. It also rethrows an AppFailure
// without looking at the status, and judges an error before the last commit status, so a
// superseded command is cancelled even after a stale commit.
QCoro::Task<AssetCommandResult> runValueBody(WorkbenchCommandReason reason, WorkbenchOperation operation,
                                             AssetValueBody body,
                                             std::function<bool(const std::optional<WorkbenchV2Asset>&)> accept) {
    if (const auto lost = assetWorkspaceLost<WorkbenchV2Asset>(operation.status()))
        co_return *lost;
    auto context = std::make_shared<AssetCommandContext>(operation);
    std::optional<WorkbenchV2Asset> value;
    AssetWorkspaceErrorKind error = AssetWorkspaceErrorKind::none;
    try {
        QCoro::Task<std::optional<WorkbenchV2Asset>> running = body(context);
        value = co_await std::move(running);
    } catch (const WorkbenchCommandSuperseded&) {
        error = AssetWorkspaceErrorKind::superseded;
    } catch (const AppFailure&) {
        throw;
    } catch (...) {
        error = AssetWorkspaceErrorKind::other;
    }
    if (error != AssetWorkspaceErrorKind::none)
        co_return assetWorkspaceErrorResult<WorkbenchV2Asset>(error, operation, reason);
    if (const auto lost = assetWorkspaceLost<WorkbenchV2Asset>(context->status()))
        co_return *lost;
    if (const auto lost = assetWorkspaceLost<WorkbenchV2Asset>(operation.status()))
        co_return *lost;
    // An empty `accept` takes any outcome, so a body that returned no asset still ends as applied,
    // without a value.
    if (accept && !accept(value))
        co_return AssetCommandResult::failed(reason);
    co_return AssetCommandResult::applied(std::move(value));
}

// A body reports "nothing done" by returning no asset, which fails the accept check and becomes
// failed/unknown, unless the operation was lost, which is tested earlier.
QCoro::Task<AssetCommandResult> runAssetCommand(AssetValueBody body, WorkbenchOperation operation) {
    auto running = runValueBody(WorkbenchCommandReason::unknown, std::move(operation), std::move(body),
                                [](const std::optional<WorkbenchV2Asset>& value) { return value.has_value(); });
    const AssetCommandResult result = co_await std::move(running);
    co_return mapAssetCommandResult(result, WorkbenchCommandReason::unknown);
}

QCoro::Task<AssetCommandResult> runAssetCreation(AssetValueBody body, WorkbenchOperation operation) {
    auto running = runValueBody(WorkbenchCommandReason::validation, std::move(operation), std::move(body),
                                [](const std::optional<WorkbenchV2Asset>& value) { return value.has_value(); });
    const AssetCommandResult result = co_await std::move(running);
    co_return mapAssetCommandResult(result, WorkbenchCommandReason::validation);
}

// Hands back the runner's task without mapAssetCommandResult, which would turn an applied read
// that found nothing into a failure.
QCoro::Task<AssetCommandResult> runAssetRead(AssetValueBody body, WorkbenchOperation operation) {
    return runValueBody(WorkbenchCommandReason::unknown, std::move(operation), std::move(body), nullptr);
}

} // namespace AssetWorkspaceCommands

// `reason` only fills a gap: a failed result without a reason, mapped with validation, becomes
// failed/validation, while one that carries its own reason keeps it.
AssetCommandResult mapAssetCommandResult(const AssetCommandResult& result, WorkbenchCommandReason reason) {
    switch (result.status) {
    case WorkbenchCommandStatus::applied:
        return result.value ? result : AssetCommandResult::failed(reason);
    case WorkbenchCommandStatus::stale:
        return AssetCommandResult::stale();
    case WorkbenchCommandStatus::cancelled:
        return AssetCommandResult::cancelled(result.message);
    case WorkbenchCommandStatus::blocked:
        return AssetCommandResult::blocked(result.reason.value_or(reason), result.message);
    case WorkbenchCommandStatus::failed:
        // Leaves the switch for the shared return below, which also takes a status outside the
        // listed cases.
        break;
    }
    return AssetCommandResult::failed(result.reason.value_or(reason), result.message);
}

WorkbenchCommandResult<> applyAssetCommandResult(const AssetCommandResult& result) {
    return commandResultToVoid(result);
}

namespace {

void assetWorkspaceResetBusy(WorkbenchBusy busy, const std::function<WorkbenchState()>& readState,
                             const std::function<void(const WorkbenchState&)>& publishState,
                             std::optional<qint64> projectId) {
    if (!readState || !publishState)
        return;
    WorkbenchState state = readState();
    // Another project, or a busy value set by some other command since, is left alone, so a late
    // reset cannot clear a marker that is not its own.
    if (state.projectId != projectId || state.busy != busy)
        return;
    state.busy = WorkbenchBusy::none;
    publishState(state);
}

} // namespace

void resetImageBusy(const std::function<WorkbenchState()>& readState,
                    const std::function<void(const WorkbenchState&)>& publishState, std::optional<qint64> projectId) {
    assetWorkspaceResetBusy(WorkbenchBusy::image, readState, publishState, projectId);
}

void resetAssetsBusy(const std::function<WorkbenchState()>& readState,
                     const std::function<void(const WorkbenchState&)>& publishState, std::optional<qint64> projectId) {
    assetWorkspaceResetBusy(WorkbenchBusy::assets, readState, publishState, projectId);
}

} // namespace mz
