#include "ScriptCopyController.h"

#include "ScriptCopyProjection.h"

#include "core/async/IdSource.h"
#include "core/network/NetworkProviders.h"
#include "core/result/Diagnostics.h"
#include "core/scope/PlatformProviders.h"
#include "design/AppToastQueue.h"
#include "features/workbench/assets/model/ScriptCopyAssetGroups.h"
#include "features/workbench/core/project/WorkbenchV2ProjectApi.h"
#include "features/workbench/script/data/ScriptCopyDetailCache.h"

namespace mz {

namespace {

const QString kInvalidCopy = QStringLiteral("剧本副本无效");
const QString kReplicationRunning = QStringLiteral("正在复刻剧本副本");
const QString kReplicationMismatch = QStringLiteral("剧本副本复刻响应不匹配");
const QString kNewCopyMismatch = QStringLiteral("新剧本副本数据不匹配");
const QString kReplicated = QStringLiteral("副本复刻完成");
const QString kReplicationFailed = QStringLiteral("副本复刻失败，请重试");
const QString kSwitched = QStringLiteral("已切换剧本副本");
const QString kSwitchFailed = QStringLiteral("剧本副本切换失败，请重试");

using Result = WorkbenchCommandResult<>;

} // namespace

ScriptCopyController::ScriptCopyController(Dependencies dependencies) : m_deps(std::move(dependencies)) {}

QCoro::Task<Result> ScriptCopyController::replicateScriptCopy(qint64 sourceScriptCopyId) {
    return replicateOf(weak_from_this(), sourceScriptCopyId);
}

QCoro::Task<Result> ScriptCopyController::selectScriptCopy(qint64 scriptCopyId) {
    return selectOf(weak_from_this(), scriptCopyId);
}

void ScriptCopyController::close() {
    m_closed = true;
    if (m_switcher)
        m_switcher->close();
}

QCoro::Task<Result> ScriptCopyController::replicateOf(std::weak_ptr<ScriptCopyController> weak,
                                                      qint64 sourceScriptCopyId) {
    auto self = weak.lock();
    if (!self)
        co_return Result::stale();
    const WorkbenchState before = self->m_deps.readState();
    if (!before.projectId || sourceScriptCopyId < 1)
        co_return Result::blocked(WorkbenchCommandReason::validation, kInvalidCopy);
    if (self->m_replicating)
        co_return Result::blocked(WorkbenchCommandReason::duplicate, kReplicationRunning);
    self->m_replicating = true;
    const qint64 projectId = *before.projectId;
    const auto repository = self->m_deps.repository;
    const auto inputLoader = self->m_deps.inputLoader;
    const QString clientMutationId = self->m_deps.newClientMutationId();
    self.reset();

    // The flag is cleared on every way out while the controller still exists.
    auto finish = [&weak](Result result) {
        if (auto alive = weak.lock())
            alive->m_replicating = false;
        return result;
    };
    try {
        const ScriptCopyReplication reply =
            co_await repository->replicateCopy(clientMutationId, projectId, sourceScriptCopyId);
        if (reply.projectId != projectId || reply.sourceScriptCopyId != sourceScriptCopyId)
            co_return finish(Result::failed(WorkbenchCommandReason::malformedResponse, kReplicationMismatch));
        const qint64 newCopyId = reply.scriptCopyId;
        const WorkbenchV2ScriptCopyDetail detail = co_await repository->fetchCopy(projectId, newCopyId);
        const WorkbenchInput input = co_await inputLoader(projectId, newCopyId);
        const QList<WorkbenchV2ScriptCopySummary> copies = co_await repository->fetchCopies(projectId);

        self = weak.lock();
        if (!self || self->m_closed)
            co_return finish(Result::stale());
        const WorkbenchState state = self->m_deps.readState();
        if (state.projectId != projectId)
            co_return finish(Result::stale());
        if (detail.projectId != projectId || detail.scriptCopy.scriptCopyId != newCopyId ||
            input.projectId != projectId || input.scriptCopyId != newCopyId)
            co_return finish(Result::failed(WorkbenchCommandReason::malformedResponse, kNewCopyMismatch));

        WorkbenchState next = applyScriptCopyToProjection(state, detail);
        next = applyWorkbenchInputToState(next, input);
        WorkbenchStateChanges list;
        list.scriptCopies = copies;
        next = next.copyWith(list);
        next = applyAssetGroupsToProjection(next, groupScriptCopyAssets(detail));
        next = next.withCurrentCopyStoryboards(storyboardsFromScriptCopy(detail));
        next = next.withNewScriptCopy();
        WorkbenchStateChanges notice;
        notice.notice = kReplicated;
        self->m_deps.publishState(next.copyWith(notice));
        co_return finish(Result::applied());
    } catch (...) {
        diagnostics::debugLine(QStringLiteral("ScriptCopyController.replicateScriptCopy failed: ") +
                               describeException(std::current_exception()));
    }
    co_return finish(Result::failed(WorkbenchCommandReason::unknown, kReplicationFailed));
}

QCoro::Task<Result> ScriptCopyController::selectOf(std::weak_ptr<ScriptCopyController> weak, qint64 scriptCopyId) {
    auto self = weak.lock();
    if (!self)
        co_return Result::stale();
    const WorkbenchState state = self->m_deps.readState();
    if (!state.projectId || scriptCopyId < 1)
        co_return Result::blocked(WorkbenchCommandReason::validation, kInvalidCopy);
    if (state.currentScriptCopyId == scriptCopyId)
        co_return Result::applied();
    try {
        const auto switcher = self->switcher();
        const WorkbenchRuntimeScope scope =
            WorkbenchRuntimeScope::persisted(*state.projectId, self->m_deps.sessionGeneration());
        ScriptCopySwitcher::ApplyFn apply = [weak](const ScriptCopyWorkspace& workspace) {
            if (auto alive = weak.lock())
                alive->applyScriptCopyWorkspace(workspace);
        };
        self.reset();
        const bool switched = co_await switcher->switchTo(std::move(apply), scope, scriptCopyId);
        co_return switched ? Result::applied() : Result::stale();
    } catch (...) {
        diagnostics::debugLine(QStringLiteral("ScriptCopyController.selectScriptCopy failed: ") +
                               describeException(std::current_exception()));
    }
    co_return Result::failed(WorkbenchCommandReason::unknown, kSwitchFailed);
}

std::shared_ptr<ScriptCopySwitcher> ScriptCopyController::switcher() {
    if (!m_switcher) {
        const auto loader = m_deps.workspaceLoader;
        const auto repository = m_deps.repository;
        const auto showErrorToast = m_deps.showErrorToast;
        m_switcher = std::make_shared<ScriptCopySwitcher>(
            [loader](const WorkbenchRuntimeScope& scope, qint64 copyId) {
                return loader->load(scope.projectId, copyId);
            },
            [repository](qint64 projectId, qint64 copyId) { return repository->selectCopy(projectId, copyId); },
            // The local switch has applied; the service's refusal is told to the user, not to the crash handler.
            [showErrorToast](std::exception_ptr failure) {
                diagnostics::debugLine(QStringLiteral("ScriptCopySwitcher.persistPending failed: ") +
                                       describeException(failure));
                if (showErrorToast)
                    showErrorToast(kSwitchFailed);
            });
        if (m_closed)
            m_switcher->close();
    }
    return m_switcher;
}

void ScriptCopyController::applyScriptCopyWorkspace(const ScriptCopyWorkspace& workspace) {
    const WorkbenchState state = m_deps.readState();
    if (state.projectId != workspace.detail.projectId)
        return;
    WorkbenchState next = applyScriptCopyToProjection(state, workspace.detail);
    next = applyWorkbenchInputToState(next, workspace.input);
    WorkbenchStateChanges list;
    list.scriptCopies =
        mergeScriptCopySummaries(next.scriptCopies, workspace.copies, workspace.detail.scriptCopy.scriptCopyId);
    next = next.copyWith(list);
    next = applyAssetGroupsToProjection(next, groupScriptCopyAssets(workspace.detail));
    next = next.withCurrentCopyStoryboards(storyboardsFromScriptCopy(workspace.detail));
    WorkbenchStateChanges notice;
    notice.notice = kSwitched;
    m_deps.publishState(next.copyWith(notice));
}

ScriptCopyController::Dependencies scriptCopyControllerServices(Scope& scope, QObject* toastContext) {
    ScriptCopyController::Dependencies deps;
    deps.repository = scope.read(scriptCopyRepositoryProvider);
    deps.workspaceLoader = scope.read(scriptCopyWorkspaceLoaderProvider);
    const auto projects = std::make_shared<WorkbenchV2ProjectApi>(scope.read(apiClientProvider));
    deps.inputLoader = [projects](qint64 projectId, qint64 copyId) { return projects->fetchInput(projectId, copyId); };
    IdSource* ids = scope.read(idSourceProvider);
    deps.newClientMutationId = [ids] { return ids->nextId(); };
    const AppToastPresenter presenter = scope.read(appToastPresenterProvider);
    deps.showErrorToast = [presenter, context = QPointer<QObject>(toastContext)](const QString& message) {
        if (presenter)
            presenter(context.data(), AppToastMessage{AppFeedbackTone::error, message});
    };
    return deps;
}

} // namespace mz
