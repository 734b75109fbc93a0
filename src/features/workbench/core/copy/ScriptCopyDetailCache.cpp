/*
 * Joins three requests for one script copy into a checked workspace and shares the running or
 * finished load among callers that ask for the same copy. A call enters at loadOf, which joins the
 * stored load or starts freshLoad; that one wraps loadWorkspace and drops its entry on failure.
 * Each copy also has a revision that notifyChanged raises, and loadOf compares it before and after
 * its wait to know whether to load again. One cache instance serves both as loader and as change
 * notifier, so a reported change reaches the loads handed out.
 */
#include "ScriptCopyDetailCache.h"

#include "WorkbenchV2ScriptCopyRepository.h"

#include "core/network/NetworkProviders.h"
#include "core/result/AppFailure.h"
#include "features/workbench/core/project/WorkbenchV2ProjectApi.h"

namespace mz {

// The state sits behind a shared_ptr because each running load holds its own reference: a load
// still waiting when the cache object goes away keeps the loaders and maps it uses.
ScriptCopyDetailCache::ScriptCopyDetailCache(DetailLoader detail, InputLoader input, CopiesLoader copies)
    : m_state(std::make_shared<State>()) {
    m_state->detail = std::move(detail);
    m_state->input = std::move(input);
    m_state->copies = std::move(copies);
}

qint64 ScriptCopyDetailCache::State::revision(const AssetChangeKey& key) const {
    const auto it = revisions.find(key);
    return it == revisions.end() ? 0 : it->second;
}

qint64 ScriptCopyDetailCache::revisionOf(qint64 projectId, qint64 scriptCopyId) const {
    return m_state->revision({projectId, scriptCopyId});
}

QCoro::Task<ScriptCopyWorkspace> ScriptCopyDetailCache::load(qint64 projectId, qint64 scriptCopyId) {
    return loadOf(m_state, {projectId, scriptCopyId});
}

QCoro::Task<ScriptCopyWorkspace> ScriptCopyDetailCache::loadOf(std::shared_ptr<State> state, AssetChangeKey key) {
    const qint64 revision = state->revision(key);
    auto it = state->loads.find(key);
    if (it == state->loads.end()) {
        auto future = SharedFuture<ScriptCopyWorkspace>::fromTask(freshLoad(state, key, revision));
        // A load that failed before it could wait (an argument error) is not kept either.
        if (future.hasError())
            std::rethrow_exception(future.error());
        it = state->loads.emplace(key, future).first;
    }
    const SharedFuture<ScriptCopyWorkspace> future = it->second;
    ScriptCopyWorkspace workspace = co_await future;
    // Say the load began at revision 0 and notifyChanged made it 1 during the wait: the outdated
    // workspace is discarded, and the recursive call takes 1 as its base and joins a newer load if
    // one is stored.
    if (state->revision(key) == revision)
        co_return workspace;
    // Another caller may already have stored a newer load under this key; comparing the futures
    // leaves that one in place.
    const auto current = state->loads.find(key);
    if (current != state->loads.end() && current->second == future)
        state->loads.erase(current);
    co_return co_await loadOf(state, key);
}

QCoro::Task<ScriptCopyWorkspace> ScriptCopyDetailCache::freshLoad(std::shared_ptr<State> state, AssetChangeKey key,
                                                                  qint64 revision) {
    std::exception_ptr failure;
    try {
        co_return co_await loadWorkspace(state, key);
    } catch (...) {
        failure = std::current_exception();
    }
    // Once the revision has moved, an entry under this key belongs to a newer load and must stay.
    if (state->revision(key) == revision)
        state->loads.erase(key);
    std::rethrow_exception(failure);
}

QCoro::Task<ScriptCopyWorkspace> ScriptCopyDetailCache::loadWorkspace(std::shared_ptr<State> state,
                                                                      AssetChangeKey key) {
    requirePositiveId(key.projectId, QStringLiteral("projectId"));
    requirePositiveId(key.scriptCopyId, QStringLiteral("scriptCopyId"));
    // The three requests go out together; each is driven to its end even when another fails first.
    const auto detailLoad =
        SharedFuture<WorkbenchV2ScriptCopyDetail>::fromTask(state->detail(key.projectId, key.scriptCopyId));
    const auto inputLoad = SharedFuture<WorkbenchInput>::fromTask(state->input(key.projectId, key.scriptCopyId));
    const auto copiesLoad = SharedFuture<QList<WorkbenchV2ScriptCopySummary>>::fromTask(state->copies(key.projectId));
    ScriptCopyWorkspace workspace;
    // The replies are awaited in a fixed order, so if detail and input both fail, the detail error
    // is the one reported, even when input failed earlier.
    workspace.detail = co_await detailLoad;
    workspace.input = co_await inputLoad;
    const QList<WorkbenchV2ScriptCopySummary> copies = co_await copiesLoad;

    // The copy must be listed exactly once: 0 matches means the list does not know it, 2 or more
    // that its id is duplicated, and both are refused.
    const auto matches = std::count_if(copies.cbegin(), copies.cend(), [&key](const auto& summary) {
        return summary.scriptCopyId == key.scriptCopyId;
    });
    if (workspace.detail.projectId != key.projectId || workspace.detail.scriptCopy.scriptCopyId != key.scriptCopyId ||
        workspace.input.projectId != key.projectId || workspace.input.scriptCopyId != key.scriptCopyId || matches != 1)
        throw InvalidResponseFailure(QStringLiteral("script workspace identity mismatch"));
    workspace.copies = copies;
    co_return workspace;
}

void ScriptCopyDetailCache::notifyChanged(qint64 projectId, qint64 scriptCopyId) {
    const AssetChangeKey key{projectId, scriptCopyId};
    // The revision moves even when nothing is loaded. Erasing the entry makes later calls load
    // afresh, but callers already waiting hold their own future and learn of the change through
    // this number.
    m_state->revisions[key] = m_state->revision(key) + 1;
    m_state->loads.erase(key);
}

void ScriptCopyDetailCache::invalidateScriptCopyCache() {
    // Keys are copied first because notifyChanged erases from loads, which would invalidate the
    // iterator of a loop over that map.
    std::vector<AssetChangeKey> keys;
    for (const auto& [key, load] : m_state->loads)
        keys.push_back(key);
    for (const auto& key : keys)
        notifyChanged(key.projectId, key.scriptCopyId);
}

void ScriptCopyDetailCache::clear() {
    m_state->loads.clear();
    m_state->revisions.clear();
}

const Provider<std::shared_ptr<ScriptCopyDetailCache>> scriptCopyDetailCacheProvider{
    "scriptCopyDetailCacheProvider", [](Ref& ref) {
        const auto repository = ref.watch(scriptCopyRepositoryProvider);
        const auto projects = std::make_shared<WorkbenchV2ProjectApi>(ref.watch(apiClientProvider));
        auto cache = std::make_shared<ScriptCopyDetailCache>(
            [repository](qint64 projectId, qint64 copyId) { return repository->fetchCopy(projectId, copyId); },
            [projects](qint64 projectId, qint64 copyId) { return projects->fetchInput(projectId, copyId); },
            [repository](qint64 projectId) { return repository->fetchCopies(projectId); });
        // The callback holds a weak reference, since a shared one would keep the cache alive for
        // as long as the callback exists.
        ref.onDispose([weak = std::weak_ptr<ScriptCopyDetailCache>(cache)]() {
            if (auto alive = weak.lock())
                alive->clear();
        });
        return cache;
    }};

const Provider<std::shared_ptr<AssetChangeNotifier>> assetChangeNotifierProvider{
    "assetChangeNotifierProvider",
    [](Ref& ref) -> std::shared_ptr<AssetChangeNotifier> { return ref.watch(scriptCopyDetailCacheProvider); }};

const Provider<std::shared_ptr<ScriptCopyWorkspaceLoader>> scriptCopyWorkspaceLoaderProvider{
    "scriptCopyWorkspaceLoaderProvider",
    [](Ref& ref) -> std::shared_ptr<ScriptCopyWorkspaceLoader> { return ref.watch(scriptCopyDetailCacheProvider); }};

const ProviderFamily<std::shared_ptr<AssetChangeNotifier>, WorkbenchRuntimeScope> runtimeAssetChangeNotifierProvider{
    "runtimeAssetChangeNotifierProvider",
    [](Ref& ref, const WorkbenchRuntimeScope&) { return ref.watch(assetChangeNotifierProvider); }};

const ProviderFamily<std::shared_ptr<ScriptCopyWorkspaceLoader>, WorkbenchRuntimeScope>
    runtimeScriptCopyWorkspaceLoaderProvider{
        "runtimeScriptCopyWorkspaceLoaderProvider",
        [](Ref& ref, const WorkbenchRuntimeScope&) { return ref.watch(scriptCopyWorkspaceLoaderProvider); }};

} // namespace mz
