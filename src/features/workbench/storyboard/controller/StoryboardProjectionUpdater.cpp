/*
 * Commits storyboard lists and storyboard-step choices into the workbench state, and fetches those
 * lists from the gateway. A keyed load runs from the gateway read to an apply callback, where the
 * updater compares project and copy with the state before it commits. A step read instead hands
 * its list back to the caller and leaves the pending read in a slot shared with the board load.
 * While that slot matches the controller's session, project and copy, the board load waits on the
 * same read rather than sending a second request.
 */
#include "features/workbench/storyboard/controller/StoryboardProjectionUpdater.h"

#include "features/workbench/storyboard/data/WorkbenchV2StoryboardGateway.h"

#include "features/workbench/core/controller/WorkbenchController.h"

#include "core/result/Exceptions.h"

namespace mz {

WorkbenchState applyLoadedStoryboards(const WorkbenchState& state, const QList<WorkbenchV2Storyboard>& storyboards,
                                      const std::optional<QList<WorkbenchV2Asset>>& loadedAssets, bool markGenerated) {
    // An empty asset list counts as no list: merging is skipped and the state's assets stay as
    // they are.
    const WorkbenchState merged =
        loadedAssets && !loadedAssets->isEmpty() ? state.mergeArrivingAssets(*loadedAssets) : state;
    // No regeneration of a storyboard is ever pending in this system, so there is no list of them to clear.
    return markGenerated ? merged.withLoadedStoryboards(storyboards) : merged.withCurrentCopyStoryboards(storyboards);
}

StoryboardProjectionUpdater::StoryboardProjectionUpdater(WorkbenchController* controller) : m_controller(controller) {}

bool StoryboardProjectionUpdater::applyLoadedList(const WorkbenchOperation& operation, qint64 projectId,
                                                  qint64 scriptCopyId, const WorkbenchV2StoryboardList& list) const {
    if (!m_controller)
        return false;
    // The ids are compared as optionals, so a state without a project or copy matches no list. A
    // list requested for copy 7 that arrives after the state moved to copy 8 is dropped here,
    // before a commit is tried.
    if (m_controller->stateProjectId() != std::optional<qint64>(projectId) ||
        m_controller->stateScriptCopyId() != std::optional<qint64>(scriptCopyId))
        return false;
    const QList<WorkbenchV2Storyboard> storyboards = list.storyboards;
    // The lambda owns its copy of the list, so it does not depend on the caller's reference. No
    // assets travel on this path, hence nullopt.
    const WorkbenchCommandResult<> result = applyCommandUpdate(operation, [storyboards](const WorkbenchState& state) {
        return applyLoadedStoryboards(state, storyboards, std::nullopt, true);
    });
    return result.isApplied();
}

WorkbenchCommandResult<> StoryboardProjectionUpdater::selectAspectRatio(const WorkbenchOperation& operation,
                                                                        const QString& ratio) const {
    // Trimming comes before the check: " 16:9 " is stored as "16:9", while a ratio of spaces is
    // blocked and the state stays untouched.
    const QString trimmed = ratio.trimmed();
    if (trimmed.isEmpty())
        return WorkbenchCommandResult<>::blocked(WorkbenchCommandReason::validation);
    return applyCommandUpdate(operation, [trimmed](const WorkbenchState& state) {
        WorkbenchState next = state;
        next.aspectRatio = trimmed;
        return next;
    });
}

WorkbenchCommandResult<> StoryboardProjectionUpdater::applySelectedStyle(const WorkbenchOperation& operation,
                                                                         const SelectedStyle& style) const {
    return applyCommandUpdate(operation, [style](const WorkbenchState& state) {
        WorkbenchState next = state;
        next.selectedStyle = style;
        // Style and notice change in the same returned state, so one is not committed without the
        // other.
        next.notice = QStringLiteral("已选择") + style.name;
        return next;
    });
}

QCoro::Task<WorkbenchCommandResult<>>
StoryboardProjectionUpdater::runStoryboardCommand(WorkbenchOperation operation, WorkbenchCommandAction action) const {
    return runCommandAction(std::move(operation), std::move(action), true);
}

namespace {

QCoro::Task<WorkbenchV2StoryboardList> storyboardListLoaderList(StoryboardListLoader::GatewayRead gatewayRead,
                                                                qint64 projectId, qint64 scriptCopyId) {
    // The gateway is looked up when the load runs, not when the loader is built. An empty function
    // gives a null gateway, which fetchStoryboardListForStep turns into a StateError.
    const std::shared_ptr<StoryboardGateway> gateway = gatewayRead ? gatewayRead() : nullptr;
    QCoro::Task<WorkbenchV2StoryboardList> listing = fetchStoryboardListForStep(gateway, projectId, scriptCopyId);
    co_return co_await std::move(listing);
}

// Everything is taken by value or shared pointer because the coroutine can outlive the
// StoryboardListLoader that started it; it must not reach back into that object after a
// suspension.
QCoro::Task<KeyedLoadOutcome> storyboardListLoaderRun(QPointer<WorkbenchController> controller,
                                                      std::shared_ptr<StoryboardProjectionUpdater> updater,
                                                      StoryboardListLoader::GatewayRead gateway,
                                                      std::shared_ptr<KeyedLoadGenerations> generations,
                                                      qint64 projectId, std::optional<qint64> scriptCopyIdArgument,
                                                      std::optional<WorkbenchOperation> operationArgument) {
    if (!controller)
        co_return KeyedLoadOutcome::stale;
    const WorkbenchOperation operation = operationArgument ? *operationArgument : controller->beginOperation();
    const std::optional<qint64> scriptCopyId =
        scriptCopyIdArgument ? scriptCopyIdArgument : controller->stateScriptCopyId();
    // A missing, zero or negative copy id ends the load before the gateway is asked.
    if (!scriptCopyId || *scriptCopyId < 1)
        co_return KeyedLoadOutcome::rejected;
    const qint64 copyId = *scriptCopyId;
    std::function<QCoro::Task<WorkbenchV2StoryboardList>()> loader = [gateway, projectId, copyId]() {
        return storyboardListLoaderList(gateway, projectId, copyId);
    };
    // The callback keeps the ids that were requested, not the state's ids at arrival;
    // applyLoadedList needs that difference to recognise an outdated list.
    std::function<bool(const WorkbenchV2StoryboardList&)> apply = [updater, operation, projectId,
                                                                   copyId](const WorkbenchV2StoryboardList& list) {
        return updater->applyLoadedList(operation, projectId, copyId, list);
    };
    // Nothing suspends between the null check on the controller and this call, so it can still be
    // dereferenced. An await placed in between would need a new check. The key carries the copy
    // id, for example "storyboards:7", so loads of different copies run under different keys.
    QCoro::Task<KeyedLoadOutcome> loading = runKeyedLoad<WorkbenchV2StoryboardList>(
        std::move(generations), std::move(loader), keyedLoadSessionOf(controller), projectId,
        controller->sessionGeneration(), std::move(apply), StoryboardListLoader::loadKey(copyId), nullptr);
    co_return co_await std::move(loading);
}

QCoro::Task<WorkbenchV2StoryboardList> storyboardListLoaderStepRead(SharedFuture<WorkbenchV2StoryboardList> read,
                                                                    std::function<void()> arrived) {
    std::optional<WorkbenchV2StoryboardList> list;
    // The error is held back so that arrived() runs after a failure as well as a success, and
    // before the step gets its list or exception. Otherwise a failed read would stay in the slot.
    std::exception_ptr error;
    try {
        list.emplace(co_await read);
    } catch (...) {
        error = std::current_exception();
    }
    arrived();
    if (error)
        std::rethrow_exception(error);
    co_return std::move(*list);
}

// The step awaited the read before any join did, so the step's commit of the list runs before this resumes. A failed
// read is the step's to show (the open's error, the switch staying where it was), and no board is shown over it;
// failed here would stay on the board value and show on the board of a later open or switch that succeeds.
QCoro::Task<KeyedLoadOutcome> storyboardListLoaderJoin(SharedFuture<WorkbenchV2StoryboardList> read) {
    try {
        co_await read;
    } catch (...) {
        co_return KeyedLoadOutcome::stale;
    }
    // The list is not used here; applied reports the commit made by the step.
    co_return KeyedLoadOutcome::applied;
}

} // namespace

StoryboardListLoader::StoryboardListLoader(WorkbenchController* controller,
                                           std::shared_ptr<StoryboardProjectionUpdater> updater, GatewayRead gateway)
    : m_controller(controller), m_updater(std::move(updater)), m_gateway(std::move(gateway)) {}

QCoro::Task<KeyedLoadOutcome> StoryboardListLoader::loadStoryboards(qint64 projectId,
                                                                    std::optional<qint64> scriptCopyId,
                                                                    std::optional<WorkbenchOperation> operation) const {
    return storyboardListLoaderRun(m_controller, m_updater, m_gateway, m_generations, projectId, scriptCopyId,
                                   std::move(operation));
}

QCoro::Task<WorkbenchV2StoryboardList> StoryboardListLoader::readForStep(qint64 projectId, qint64 scriptCopyId) const {
    auto read =
        SharedFuture<WorkbenchV2StoryboardList>::fromTask(storyboardListLoaderList(m_gateway, projectId, scriptCopyId));
    // A read that is already done is not stored, as there is nothing left to wait for. A newer
    // read replaces an older one in the slot.
    if (m_controller && !read.isDone())
        *m_stepRead = StepRead{projectId, m_controller->sessionGeneration(), scriptCopyId, read};
    // The slot lets the read go once it has arrived: the step holds the list from then on.
    const std::weak_ptr<std::optional<StepRead>> slot = m_stepRead;
    // The comparison protects a newer read: if copy 7 is being read and copy 8 follows, the
    // arrival of 7 finds the read of 8 in the slot and leaves it. The weak pointer makes this a
    // no-op once the loader is gone.
    std::function<void()> arrived = [slot, read]() {
        if (const auto held = slot.lock(); held && *held && (*held)->read == read)
            held->reset();
    };
    // QCoro tasks start running when called, so the step is already waiting on the read before
    // loadForBoard can join it.
    return storyboardListLoaderStepRead(read, std::move(arrived));
}

QCoro::Task<KeyedLoadOutcome> StoryboardListLoader::loadForBoard(qint64 projectId) const {
    const std::optional<StepRead>& held = *m_stepRead;
    // With a pending read of copy 7 and a state now at copy 8, the match fails and loadStoryboards
    // requests copy 8. The join receives its own copy of the shared read, so clearing the slot
    // does not disturb it.
    if (held && !held->read.isDone() && m_controller && held->projectId == projectId &&
        held->sessionGeneration == m_controller->sessionGeneration() &&
        m_controller->stateScriptCopyId() == std::optional<qint64>(held->scriptCopyId))
        return storyboardListLoaderJoin(held->read);
    return loadStoryboards(projectId);
}

// Being a coroutine, it delivers the missing-gateway error when the task is awaited, not at the
// call. The gateway is held by value so that it lives until the listing finishes.
QCoro::Task<WorkbenchV2StoryboardList> fetchStoryboardListForStep(std::shared_ptr<StoryboardGateway> gateway,
                                                                  qint64 projectId, qint64 scriptCopyId) {
    if (!gateway)
        throw StateError(QStringLiteral("Storyboard repository is unavailable for project ") +
                         QString::number(projectId));
    QCoro::Task<WorkbenchV2StoryboardList> listing = gateway->listStoryboards(projectId, scriptCopyId);
    co_return co_await std::move(listing);
}

} // namespace mz
