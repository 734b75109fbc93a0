#pragma once

#include "ScriptCopyWorkspaceLoader.h"

#include "core/async/SharedFuture.h"
#include "core/scope/Scope.h"
#include "features/workbench/core/api/AssetChangeNotifier.h"
#include "features/workbench/core/api/ScriptCopyCacheHooks.h"
#include "features/workbench/core/session/WorkbenchRuntimeScope.h"

#include <functional>
#include <map>
#include <memory>

namespace mz {

// The workspaces of the copies, one shared load per copy, kept until the copy is reported changed. A report that
// arrives while a load runs wins over it: the load's callers get a fresh load instead. Failed loads are not kept.
class ScriptCopyDetailCache final : public ScriptCopyWorkspaceLoader,
                                    public AssetChangeNotifier,
                                    public ScriptCopyCacheHooks {
public:
    using DetailLoader = std::function<QCoro::Task<WorkbenchV2ScriptCopyDetail>(qint64 projectId, qint64 copyId)>;
    using InputLoader = std::function<QCoro::Task<WorkbenchInput>(qint64 projectId, qint64 copyId)>;
    using CopiesLoader = std::function<QCoro::Task<QList<WorkbenchV2ScriptCopySummary>>(qint64 projectId)>;

    ScriptCopyDetailCache(DetailLoader detail, InputLoader input, CopiesLoader copies);

    // ArgumentError "projectId" / "scriptCopyId" "must be positive"; InvalidResponseFailure "script workspace
    // identity mismatch" when the three replies do not belong to the copy.
    QCoro::Task<ScriptCopyWorkspace> load(qint64 projectId, qint64 scriptCopyId) override;
    void notifyChanged(qint64 projectId, qint64 scriptCopyId) override;
    // Every copy counts as changed.
    void invalidateScriptCopyCache() override;
    // Forgets the loads and the revisions (the scope disposes it).
    void clear();

    qint64 revisionOf(qint64 projectId, qint64 scriptCopyId) const;

private:
    struct State {
        DetailLoader detail;
        InputLoader input;
        CopiesLoader copies;
        std::map<AssetChangeKey, SharedFuture<ScriptCopyWorkspace>> loads;
        std::map<AssetChangeKey, qint64> revisions;
        qint64 revision(const AssetChangeKey& key) const;
    };

    static QCoro::Task<ScriptCopyWorkspace> loadOf(std::shared_ptr<State> state, AssetChangeKey key);
    static QCoro::Task<ScriptCopyWorkspace> freshLoad(std::shared_ptr<State> state, AssetChangeKey key,
                                                      qint64 revision);
    static QCoro::Task<ScriptCopyWorkspace> loadWorkspace(std::shared_ptr<State> state, AssetChangeKey key);

    std::shared_ptr<State> m_state;
};

extern const Provider<std::shared_ptr<ScriptCopyDetailCache>> scriptCopyDetailCacheProvider;
// The same instance under the two roles the other steps see.
extern const Provider<std::shared_ptr<AssetChangeNotifier>> assetChangeNotifierProvider;
extern const Provider<std::shared_ptr<ScriptCopyWorkspaceLoader>> scriptCopyWorkspaceLoaderProvider;
// Per runtime scope: again the same instance.
extern const ProviderFamily<std::shared_ptr<AssetChangeNotifier>, WorkbenchRuntimeScope>
    runtimeAssetChangeNotifierProvider;
extern const ProviderFamily<std::shared_ptr<ScriptCopyWorkspaceLoader>, WorkbenchRuntimeScope>
    runtimeScriptCopyWorkspaceLoaderProvider;

} // namespace mz
