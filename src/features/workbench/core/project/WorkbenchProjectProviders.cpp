/*
 * Wires the project services into one provider graph: the shared API client feeds the projects API
 * and the copy lister, and these, with the version registry and an id source, feed the repository.
 * The signed-in user id drives replacement along two paths, through the registry to the repository
 * and directly to the command queue. The queue does not watch the repository but looks it up when
 * a recovery runs, so a rebuilt repository does not by itself replace the queue.
 */
#include "WorkbenchProjectProviders.h"

#include "WorkbenchCommandQueue.h"
#include "WorkbenchProjectVersionRegistry.h"
#include "WorkbenchV2ProjectApi.h"
#include "WorkbenchV2ProjectRepository.h"

#include "core/network/NetworkProviders.h"
#include "core/scope/PlatformProviders.h"
#include "features/account/api/AuthSessionView.h"

namespace mz {

namespace {
// An intermediate step, so the interface follows the repository without naming its factory twice.
const Provider<std::shared_ptr<WorkbenchV2ProjectRepository>> repositoryForInterfaceProvider{
    "workbenchRepositoryForInterfaceProvider",
    [](Ref& ref) { return ref.watch(workbenchV2ProjectRepositoryProvider); }};

// The repository is taken by value, so the coroutine keeps it alive while the load is suspended.
QCoro::Task<> recoverThroughSnapshot(std::shared_ptr<WorkbenchProjectRepository> repository, qint64 projectId) {
    // Thrown inside the coroutine, so the failure travels in the returned task and surfaces where
    // that task is awaited.
    if (!repository)
        throw StateError(QStringLiteral("Workbench project repository is unavailable"));
    auto load = repository->loadSnapshot(projectId);
    // The snapshot is dropped; awaiting it makes recovery end with the load and passes on its
    // exception.
    co_await std::move(load);
}
} // namespace

const Provider<std::shared_ptr<WorkbenchV2ProjectApi>> workbenchV2ProjectApiProvider{
    "workbenchV2ProjectApiProvider", [](Ref& ref) -> std::shared_ptr<WorkbenchV2ProjectApi> {
        std::shared_ptr<ApiClient> api = ref.watch(apiClientProvider);
        // Without a shared client there is no projects API: the repository then fails as unavailable instead of
        // sending through nothing.
        if (!api)
            return nullptr;
        return std::make_shared<WorkbenchV2ProjectApi>(std::move(api));
    }};

const Provider<ScriptCopyLister> workbenchScriptCopyListerProvider{
    "workbenchScriptCopyListerProvider", [](Ref& ref) { return scriptCopyListerOver(ref.watch(apiClientProvider)); }};

const Provider<std::shared_ptr<WorkbenchProjectVersionRegistry>> workbenchProjectVersionRegistryProvider{
    "workbenchProjectVersionRegistryProvider", [](Ref& ref) {
        // The id itself is unused here; watching it is what ties the registry's lifetime to the
        // account.
        ref.watch(currentUserIdProvider);
        return std::make_shared<WorkbenchProjectVersionRegistry>();
    }};

const Provider<std::shared_ptr<WorkbenchV2ProjectRepository>> workbenchV2ProjectRepositoryProvider{
    "workbenchV2ProjectRepositoryProvider", [](Ref& ref) {
        return std::make_shared<WorkbenchV2ProjectRepository>(
            ref.watch(workbenchV2ProjectApiProvider), ref.watch(workbenchScriptCopyListerProvider),
            ref.watch(workbenchProjectVersionRegistryProvider), ref.watch(idSourceProvider));
    }};

const Provider<std::shared_ptr<WorkbenchProjectRepository>> workbenchProjectRepositoryProvider{
    "workbenchProjectRepositoryProvider",
    [](Ref& ref) -> std::shared_ptr<WorkbenchProjectRepository> { return ref.watch(repositoryForInterfaceProvider); }};

const Provider<std::shared_ptr<WorkbenchCommandQueue>> workbenchCommandQueueProvider{
    "workbenchCommandQueueProvider", [](Ref& ref) {
        const std::optional<QString> userId = ref.watch(currentUserIdProvider);
        // Copied because the handler can run after this builder has returned, when the reference
        // parameter must not be relied on.
        Ref self = ref;
        auto queue = std::make_shared<WorkbenchCommandQueue>([self](qint64 projectId, std::exception_ptr) mutable {
            std::shared_ptr<WorkbenchProjectRepository> repository;
            // Once this provider is disposed the lookup is skipped, and the null repository makes
            // the recovery fail with the StateError above.
            if (self.isAlive())
                repository = self.read(workbenchProjectRepositoryProvider);
            return recoverThroughSnapshot(std::move(repository), projectId);
        });
        // Held weakly so that the dispose callback does not prolong the queue's life; if its last
        // owner is gone, there is nothing to close.
        std::weak_ptr<WorkbenchCommandQueue> weak = queue;
        // The captured id is the one this queue was built for: on a switch from user A to user B,
        // the reason is derived from A.
        ref.onDispose([weak, userId]() {
            if (auto alive = weak.lock())
                alive->close(WorkbenchCommandQueue::closeReasonFor(userId));
        });
        return queue;
    }};

} // namespace mz
