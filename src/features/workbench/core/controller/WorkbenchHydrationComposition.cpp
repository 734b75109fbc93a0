#include "WorkbenchHydrationComposition.h"

#include "WorkbenchDraftRegistry.h"
#include "core/storage/KeyValueStore.h"
#include "features/workbench/core/project/WorkbenchProjectProviders.h"
#include "features/workbench/core/session/WorkbenchHydrationHandoff.h"
#include "features/workbench/core/session/WorkbenchSessionController.h"

namespace mz {

WorkbenchHydrationServices workbenchHydrationServicesOf(Scope& scope) {
    Scope* held = &scope;
    WorkbenchHydrationServices services;
    services.repository = scope.read(workbenchProjectRepositoryProvider);
    services.handoff = scope.read(workbenchHydrationHandoffProvider);
    services.activeSession = [held]() -> std::optional<WorkbenchActiveSession> {
        const auto holder = held->read(activeWorkbenchSessionProvider);
        return holder ? holder->state() : std::nullopt;
    };
    services.listCopies = scope.read(workbenchScriptCopyListerProvider);
    services.draftRegistryOf = [held](const WorkbenchRuntimeScope& runtime) {
        return held->read(workbenchDraftRegistryProvider(runtime));
    };
    services.unsavedTexts = [held](qint64 projectId) -> std::optional<WorkbenchUnsavedTexts> {
        const std::optional<QString> userId = held->read(workbenchUserIdProvider);
        if (!userId || userId->trimmed().isEmpty())
            return std::nullopt;
        return WorkbenchUnsavedTextStore(held->read(keyValueStoreProvider)).read(userId->trimmed(), projectId);
    };
    return services;
}

} // namespace mz
