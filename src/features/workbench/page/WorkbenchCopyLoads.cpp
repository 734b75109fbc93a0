/*
 * Answers two questions asked before a script copy is reloaded, whether the controller still shows
 * it and whether the reload would lose typed text, and performs the load. The unsaved check goes
 * from the controller's projection to its runtime scope, and from there to the draft registry and
 * the script's draft. The load goes through the runtime scope's loader, after an optional change
 * notice.
 */
#include "WorkbenchCopyLoads.h"

#include "core/result/Exceptions.h"
#include "features/workbench/core/controller/WorkbenchController.h"
#include "features/workbench/core/controller/WorkbenchDraftKey.h"
#include "features/workbench/core/controller/WorkbenchDraftRegistry.h"
#include "features/workbench/core/controller/WorkbenchProjectionStore.h"
#include "features/workbench/core/copy/ScriptCopyDetailCache.h"

namespace mz {

// An empty id in the state equals no wrapped id, so a controller without a project or a copy gives
// false.
bool showsCopy(const WorkbenchController& controller, qint64 projectId, qint64 scriptCopyId) {
    return controller.stateProjectId() == std::optional<qint64>(projectId) &&
           controller.stateScriptCopyId() == std::optional<qint64>(scriptCopyId);
}

bool hasUnsavedScript(Scope& scope, WorkbenchController& controller) {
    const WorkbenchProjectionPtr projection = controller.currentProjection();
    if (!projection)
        return false;
    const WorkbenchRuntimeScope runtime = WorkbenchRuntimeScope::fromProjection(*projection);
    const std::shared_ptr<WorkbenchDraftRegistry> registry = scope.read(workbenchDraftRegistryProvider(runtime));
    if (!registry || registry->isDisposed())
        return false;
    const WorkbenchDraftKey key = WorkbenchDraftKey::of(runtime, WorkbenchDraftKind::scriptText);
    // The entry is asked for once the key is known to be seeded; an unseeded draft counts as
    // nothing to lose.
    if (!registry->isSeeded(key))
        return false;
    // Only what the user typed can be lost: a draft nobody edited since it was seeded (before a generation wrote
    // the script, say) holds nothing, however far behind the state it is.
    const WorkbenchDraftEntry& entry = registry->entry(key);
    return entry.isUnsaved() && entry.current.text != controller.state().scriptText;
}

QCoro::Task<ScriptCopyWorkspace> loadCopyWorkspace(Scope& scope, WorkbenchRuntimeScope runtime, qint64 projectId,
                                                   qint64 scriptCopyId, bool fresh) {
    const std::shared_ptr<ScriptCopyWorkspaceLoader> loader =
        scope.read(runtimeScriptCopyWorkspaceLoaderProvider(runtime));
    if (!loader)
        throw StateError(QStringLiteral("Script copy loader is unavailable."));
    // The notice has to go out before load() is called, or the load could still be answered from
    // what the cache held. A runtime scope without a notifier just loads.
    if (fresh) {
        if (const std::shared_ptr<AssetChangeNotifier> notifier =
                scope.read(runtimeAssetChangeNotifierProvider(runtime)))
            notifier->notifyChanged(projectId, scriptCopyId);
    }
    QCoro::Task<ScriptCopyWorkspace> loading = loader->load(projectId, scriptCopyId);
    co_return co_await std::move(loading);
}

} // namespace mz
