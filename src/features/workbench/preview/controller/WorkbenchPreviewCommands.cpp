/*
 * Turns an episode selection or a storyboard reload into one guarded preview load. A command takes
 * a lease on the preview-load key, checks its ids, publishes a loading state, runs the preview
 * controller's load and puts the outcome into the workbench state. The operation's status is asked
 * again after the load, because disposal or a newer claim can happen while the coroutine is
 * suspended. The coroutines share Inner by shared_ptr and reach the workbench controller through a
 * QPointer, so a running load can outlive the command object and notice that the controller is
 * gone.
 */
#include "features/workbench/preview/controller/WorkbenchPreviewCommands.h"

#include "core/result/AppFailure.h"
#include "features/workbench/core/controller/WorkbenchController.h"
#include "features/workbench/preview/controller/WorkbenchPreviewController.h"

namespace mz {

namespace {

using CommandResult = WorkbenchCommandResult<>;

} // namespace

std::optional<CommandResult> previewOperationLost(const WorkbenchOperation& operation) {
    switch (operation.status()) {
    case WorkbenchCommitStatus::disposed:
        return CommandResult::cancelled();
    case WorkbenchCommitStatus::stale:
        return CommandResult::stale();
    case WorkbenchCommitStatus::applied:
        break;
    }
    return std::nullopt;
}

CommandResult staleOrCancelledCommandResult(const WorkbenchOperation& operation, const WorkbenchMutation& change) {
    if (const auto lost = previewOperationLost(operation))
        return *lost;
    // The commit itself can still answer stale or disposed after the check above passed; disposed
    // leaves the switch and shares the cancelled return below.
    switch (operation.commit(change)) {
    case WorkbenchCommitStatus::applied:
        return CommandResult::applied();
    case WorkbenchCommitStatus::stale:
        return CommandResult::stale();
    case WorkbenchCommitStatus::disposed:
        break;
    }
    return CommandResult::cancelled();
}

struct WorkbenchPreviewCommands::Inner {
    QPointer<WorkbenchController> controller;
    PreviewControllerFactory makePreview;
    std::shared_ptr<WorkbenchPreviewController> made;

    // Kept for the life of Inner once made, so later loads share one load counter and a newer load
    // can outdate an older one.
    const std::shared_ptr<WorkbenchPreviewController>& preview() {
        if (!made)
            made = makePreview();
        return made;
    }

    // The load's lease on the "project-preview" key, released when it goes (every return and throw of the load).
    class Lease {
    public:
        Lease(QPointer<WorkbenchController> controller, WorkbenchOperationLeaseRef lease)
            : m_controller(std::move(controller)), m_lease(std::move(lease)),
              m_operation(m_controller->operationForLease(m_lease)) {}
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease() {
            // The controller may be destroyed while the load is suspended; the QPointer is then
            // null and there is no registry left to release into.
            if (m_controller)
                m_controller->operationRegistry().release(m_lease);
        }
        const WorkbenchOperation& operation() const { return m_operation; }

    private:
        // Declaration order matters: m_operation is built from m_controller and m_lease, and
        // members are initialised in the order they are declared, so it has to stay last.
        QPointer<WorkbenchController> m_controller;
        WorkbenchOperationLeaseRef m_lease;
        WorkbenchOperation m_operation;
    };

    // Precondition: controller is not null, which both commands check first, since it is
    // dereferenced here without a test. The lease comes back in a unique_ptr because it cannot be
    // copied and its release must run once.
    std::unique_ptr<Lease> begin() {
        WorkbenchOperationKey key;
        key.projectId = controller->stateProjectId();
        key.projectEpoch = controller->projectEpoch();
        key.resource = WorkbenchOperationKey::previewLoadResource();
        key.kind = WorkbenchOperationKind::previewLoad;
        WorkbenchOperationLeaseRef lease = controller->operationRegistry().issue(key, controller->sessionGeneration());
        return std::make_unique<Lease>(controller, std::move(lease));
    }
    WorkbenchPreviewState current() const {
        return controller ? controller->currentProjection()->previewState : WorkbenchPreviewState::idle();
    }
    void publish(const WorkbenchPreviewState& state) {
        if (controller && !controller->isDisposed())
            controller->publishPreviewState(state);
    }
    // Starts from the published state so that fields not named here survive. Selecting an episode
    // passes resetTimeline, which empties the clips, timeline and context of the old episode;
    // reloading keeps them on display and passes clearVersion instead. Without an episodeId the
    // selection stays as it was.
    void markLoading(qint64 projectId, std::optional<qint64> episodeId, bool resetTimeline, bool clearVersion) {
        WorkbenchPreviewState next = current();
        next.projectId = projectId;
        next.status = WorkbenchPreviewLoadStatus::loading;
        next.message.reset();
        if (episodeId)
            next.selectedEpisodeId = episodeId;
        if (resetTimeline) {
            next.clips.clear();
            next.timeline.reset();
            next.context.reset();
        }
        if (clearVersion)
            next.contentVersion.reset();
        publish(next);
    }
    CommandResult applyLoadResult(const WorkbenchOperation& operation,
                                  const WorkbenchCommandResult<WorkbenchPreviewState>& result, bool clearMessage) {
        if (!result.isApplied() || !result.value)
            return commandResultToVoid(result);
        WorkbenchPreviewState state = *result.value;
        // Episode options go through a commit, which answers with its own status; with an empty
        // list nothing is committed, the known options stay as they are, and the status is asked
        // directly. Either way a lost operation returns before publish.
        if (!state.episodeOptions.isEmpty()) {
            const QList<ExportEpisodeOption> options = state.episodeOptions;
            const CommandResult committed = staleOrCancelledCommandResult(
                operation, [options](const WorkbenchState& s) { return s.copyWith({.previewEpisodes = options}); });
            if (!committed.isApplied())
                return committed;
        } else if (const auto lost = previewOperationLost(operation)) {
            return *lost;
        }
        if (clearMessage)
            state.message.reset();
        publish(state);
        return CommandResult::applied();
    }
};

namespace {

// The load under the operation: a lost operation or a stale state answers stale (cancelled when disposed); an
// AppFailure is rethrown, any other error answers failed (unknown) after the same status question.
QCoro::Task<WorkbenchCommandResult<WorkbenchPreviewState>>
runPreviewOperation(WorkbenchOperation operation, QCoro::Task<WorkbenchPreviewState> action) {
    using Result = WorkbenchCommandResult<WorkbenchPreviewState>;
    // QCoro tasks start when they are called, so the action is already running here; this test
    // only decides whether its result is still worth waiting for.
    if (const auto lost = previewOperationLost(operation)) {
        co_return Result::withoutValue(*lost);
    }
    std::optional<WorkbenchPreviewState> state;
    try {
        state.emplace(co_await std::move(action));
    } catch (const AppFailure&) {
        throw;
    } catch (...) {
        if (const auto lost = previewOperationLost(operation))
            co_return Result::withoutValue(*lost);
        co_return Result::failed(WorkbenchCommandReason::unknown);
    }
    if (const auto lost = previewOperationLost(operation))
        co_return Result::withoutValue(*lost);
    // The preview controller has its own load counter, so its answer can be stale while the
    // operation is still current; that must not reach the workbench state.
    if (state->status == WorkbenchPreviewLoadStatus::stale)
        co_return Result::stale();
    co_return Result::applied(std::move(*state));
}

QCoro::Task<CommandResult> previewSelectEpisode(std::shared_ptr<WorkbenchPreviewCommands::Inner> inner,
                                                qint64 episodeId) {
    if (!inner->controller)
        co_return CommandResult::cancelled();
    const auto held = inner->begin();
    const std::optional<qint64> projectId = held->operation().context().projectId;
    const std::optional<qint64> scriptCopyId = inner->controller->stateScriptCopyId();
    if (!projectId)
        co_return CommandResult::blocked(WorkbenchCommandReason::unknown);
    // A missing id or one below 1 is refused before markLoading, so the published preview is left
    // untouched.
    if (!scriptCopyId || *scriptCopyId < 1)
        co_return CommandResult::blocked(WorkbenchCommandReason::validation);
    if (const auto lost = previewOperationLost(held->operation()))
        co_return *lost;
    inner->markLoading(*projectId, episodeId, true, false);
    QCoro::Task<WorkbenchPreviewState> loading = inner->preview()->loadEpisode(episodeId, *projectId, *scriptCopyId);
    QCoro::Task<WorkbenchCommandResult<WorkbenchPreviewState>> running =
        runPreviewOperation(held->operation(), std::move(loading));
    const WorkbenchCommandResult<WorkbenchPreviewState> result = co_await std::move(running);
    co_return inner->applyLoadResult(held->operation(), result, false);
}

QCoro::Task<CommandResult> previewReload(std::shared_ptr<WorkbenchPreviewCommands::Inner> inner,
                                         QList<WorkbenchV2Storyboard> storyboards) {
    if (!inner->controller)
        co_return CommandResult::cancelled();
    const auto held = inner->begin();
    // A missing or non-positive project id does not block a reload: it falls back to the project
    // the preview controller last held, with negatives raised to 0. No id and a state of 42 gives
    // 42; no id and a state of -1 gives 0.
    qint64 projectId = held->operation().context().projectId.value_or(0);
    if (projectId < 1)
        projectId = std::max<qint64>(inner->preview()->state().projectId, 0);
    const std::optional<qint64> scriptCopyId = inner->controller->stateScriptCopyId();
    if (!scriptCopyId || *scriptCopyId < 1)
        co_return CommandResult::blocked(WorkbenchCommandReason::validation);
    if (const auto lost = previewOperationLost(held->operation()))
        co_return *lost;
    inner->markLoading(projectId, std::nullopt, false, true);
    QCoro::Task<WorkbenchPreviewState> loading =
        inner->preview()->refreshForStoryboards(std::nullopt, projectId, *scriptCopyId, std::move(storyboards));
    QCoro::Task<WorkbenchCommandResult<WorkbenchPreviewState>> running =
        runPreviewOperation(held->operation(), std::move(loading));
    const WorkbenchCommandResult<WorkbenchPreviewState> result = co_await std::move(running);
    // Passing true drops the result's message before it is published, so a refresh that ended in
    // partialFailure keeps its status and failure kind but carries no text; a selection passes
    // false and keeps it.
    co_return inner->applyLoadResult(held->operation(), result, true);
}

} // namespace

WorkbenchPreviewCommands::WorkbenchPreviewCommands(WorkbenchController& controller,
                                                   PreviewControllerFactory makePreview)
    : m_inner(std::make_shared<Inner>(Inner{&controller, std::move(makePreview), nullptr})) {}

std::shared_ptr<WorkbenchPreviewController> WorkbenchPreviewCommands::previewController() {
    return m_inner->preview();
}

std::shared_ptr<WorkbenchPreviewController> WorkbenchPreviewCommands::previewControllerIfMade() const {
    return m_inner->made;
}

// Only forwards to a coroutine that holds its own reference to m_inner; a member coroutine would
// depend on this after a suspension, when the command object may be gone.
QCoro::Task<CommandResult> WorkbenchPreviewCommands::selectEpisode(qint64 episodeId) {
    return previewSelectEpisode(m_inner, episodeId);
}

QCoro::Task<CommandResult> WorkbenchPreviewCommands::reloadCurrentEpisode(QList<WorkbenchV2Storyboard> storyboards) {
    return previewReload(m_inner, std::move(storyboards));
}

} // namespace mz
