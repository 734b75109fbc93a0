/*
 * Assembles what a hydration needs from a scope and runs it as one async provider value per
 * project. The hydration provider watches the controller and its navigator, completes the scope's
 * services with the controller's ports and its own hooks, and then awaits the hydration. The
 * navigator provider watches the same controller, so a rebuilt controller brings a new navigator
 * and a new hydration.
 */
#include "WorkbenchHydrationComposition.h"

#include "WorkbenchControllerProviders.h"
#include "WorkbenchDraftRegistry.h"
#include "WorkbenchStepNavigator.h"
#include "WorkbenchStepPorts.h"
#include "core/storage/KeyValueStore.h"
#include "features/workbench/core/api/WorkbenchStoryboardData.h"
#include "features/workbench/core/project/WorkbenchProjectProviders.h"
#include "features/workbench/core/project/WorkbenchProjectRepository.h"
#include "features/workbench/core/session/WorkbenchHydrationHandoff.h"
#include "features/workbench/core/session/WorkbenchSessionController.h"

namespace mz {

// The repository, the hand-off and the copy lister are read here at once. The session, the draft
// registries and the unsaved texts sit behind closures that read the scope at each call, so a user
// or session that changed in the meantime is still seen.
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
        // Unsaved texts are looked up by user, so a missing or blank id gives none. The lookup
        // uses the trimmed id: " 42 " reads the texts of "42".
        if (!userId || userId->trimmed().isEmpty())
            return std::nullopt;
        return WorkbenchUnsavedTextStore(held->read(keyValueStoreProvider)).read(userId->trimmed(), projectId);
    };
    return services;
}

const Provider<std::shared_ptr<WorkbenchTaskSignals>> workbenchTaskSignalsProvider{
    "workbenchTaskSignalsProvider", [](Ref&) { return std::shared_ptr<WorkbenchTaskSignals>(); }};

const ProviderFamily<std::shared_ptr<WorkbenchStepNavigator>, qint64> workbenchStepNavigatorProvider{
    "workbenchStepNavigatorProvider", [](Ref& ref, const qint64& projectId) {
        const auto controller = ref.watch(workbenchControllerProvider(projectId));
        const std::shared_ptr<WorkbenchStepPorts> ports = controller->stepPorts();
        // Held weakly, so that a navigator does not keep the repository alive; a switch asked for
        // after it is gone ends with the StateError below.
        const std::weak_ptr<WorkbenchProjectRepository> repository = ref.read(workbenchProjectRepositoryProvider);
        WorkbenchStepNavigator::SwitchCurrentStep switchStep =
            [repository](WorkbenchStep step, qint64 id) -> QCoro::Task<CurrentStepSwitch> {
            // This strong reference lives in the coroutine's frame, so the repository stays alive
            // until the switch has finished.
            const auto held = repository.lock();
            if (!held)
                throw StateError(QStringLiteral("Workbench project repository is gone"));
            co_return co_await held->switchCurrentStep(id, step);
        };
        return std::make_shared<WorkbenchStepNavigator>(controller.get(), ports, std::move(switchStep));
    }};

const ProviderFamily<AsyncValue<WorkbenchHydrated>, qint64> workbenchControllerHydrationProvider =
    makeAsyncFamily<WorkbenchHydrated, qint64>(
        "workbenchControllerHydrationProvider",
        [](Ref& ref, const qint64& projectId) -> QCoro::Task<WorkbenchHydrated> {
            // Everything is read before the first wait: watching is allowed only then.
            const auto controller = ref.watch(workbenchControllerProvider(projectId));
            WorkbenchHydrationServices services = workbenchHydrationServicesOf(ref.scope());
            services.ports = controller->stepPorts();
            services.taskSignals = ref.read(workbenchTaskSignalsProvider);
            services.navigator = ref.watch(workbenchStepNavigatorProvider(projectId));
            // The hooks below carry their own copy of the Ref, as the hydration may call them
            // after a wait.
            Ref self = ref;
            services.registerDispose = [self](std::function<void()> teardown) mutable {
                self.onDispose(std::move(teardown));
            };
            // The callback ignores the changes it is told of; what the hydration asks for is the
            // subscription itself, held through this value's Ref.
            services.listenStoryboardData = [self](qint64 id) mutable {
                self.listen(
                    projectStoryboardDataProvider(id),
                    std::function<void(const WorkbenchStoryboardDataState&, const WorkbenchStoryboardDataState&)>(
                        [](const WorkbenchStoryboardDataState&, const WorkbenchStoryboardDataState&) {}));
            };
            // The controller lives as long as its provider, which this value watches; the hydration holds it
            // weakly all the same.
            auto hydrating = hydrateWorkbenchController(controller.get(), std::move(services));
            co_return co_await std::move(hydrating);
        });

} // namespace mz
