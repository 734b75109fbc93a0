/*
 * Publishes a project's controller to the scope as a chain of keyed providers: the controller, its
 * published projection, that projection's session generation, and the header and step streams read
 * from the controller's store. Values travel in two ways: Qt signals push them into a provider
 * through setSelf, and a watched provider makes its dependents rebuild. The streams watch the
 * generation, so they move to the new store after a hydration. Connections made while building are
 * undone on disposal. The read functions at the end map a screen's optional project id to the key
 * used throughout.
 */
#include "WorkbenchControllerProviders.h"

#include "WorkbenchProjectionStore.h"

#include "core/result/Exceptions.h"
#include "features/account/api/AuthSessionView.h"

namespace mz {

namespace {

// The reference is borrowed from the controller. Throwing here makes the build of the calling
// stream provider fail, so no stream starts on a missing store.
WorkbenchProjectionStore& storeOf(WorkbenchController& controller) {
    WorkbenchProjectionStore* store = controller.projectionStore();
    if (!store)
        throw StateError(QStringLiteral("Workbench projection store is not initialized"));
    return *store;
}

// Follows one channel of the store the stream was built on; a later hydration rebuilds the stream on the new one.
template <class Value, class Signal>
void followChannel(Ref& ref, WorkbenchProjectionStore& store, Signal channel,
                   std::function<Value(const WorkbenchProjectionStore&)> last) {
    // The parameter is a reference that belongs to the running builder, while the slot fires long
    // after it has returned, so the slot needs its own copy.
    Ref self = ref;
    QPointer<WorkbenchProjectionStore> source(&store);
    // The slot takes no arguments and reads the value back through last, so one template serves
    // channels whose signals carry different parameters. The store is also the context object,
    // which ends the connection when the store is destroyed.
    const auto connection = QObject::connect(&store, channel, &store, [self, source, last]() mutable {
        if (self.isAlive() && source)
            self.setSelf<Value>(last(*source));
    });
    // Every rebuild connects again. Without this, a store that is still alive would collect one
    // more connection per rebuild.
    ref.onDispose([connection]() { QObject::disconnect(connection); });
}

} // namespace

const Provider<std::shared_ptr<const WorkbenchProjectTasks>> workbenchProjectTasksPortProvider{
    "workbenchProjectTasksPortProvider", [](Ref&) { return std::shared_ptr<const WorkbenchProjectTasks>(); }};

// The controller is shared and can outlive its provider, so each callback holds its own Ref and
// checks isAlive() before touching the scope. After disposal they answer with no identity, no
// tasks and a null scope instead of failing.
const ProviderFamily<std::shared_ptr<WorkbenchController>, qint64> workbenchControllerProvider{
    "workbenchControllerProvider", [](Ref& ref, const qint64& projectId) {
        WorkbenchControllerServices services;
        // Read at each use, so the controller always sees the current identity and scheduler.
        services.identity = [self = ref]() mutable -> std::optional<SessionIdentity> {
            if (!self.isAlive())
                return std::nullopt;
            return self.read(sessionIdentityProvider);
        };
        services.tasksOfProject = [self = ref](std::optional<qint64> id) mutable -> QList<WorkbenchAiTaskRecord> {
            if (!self.isAlive())
                return {};
            // Looked up with read inside the callback, so a replaced port is picked up at the next
            // call while the controller and its state stay as they are.
            const auto port = self.read(workbenchProjectTasksPortProvider);
            return port ? port->tasksOfProject(id) : QList<WorkbenchAiTaskRecord>{};
        };
        services.scope = [self = ref]() -> Scope* { return self.isAlive() ? &self.scope() : nullptr; };
        auto controller = std::make_shared<WorkbenchController>(projectId, std::move(services));
        // Only a weak pointer is captured: a shared one would let the provider's own callback keep
        // the controller alive. If the last owner has already let go, there is nothing left to
        // tear down.
        ref.onDispose([weak = std::weak_ptr<WorkbenchController>(controller)]() {
            if (auto held = weak.lock())
                held->teardown();
        });
        return controller;
    }};

const ProviderFamily<WorkbenchProjectionPtr, qint64> workbenchProjectionProvider{
    "workbenchProjectionProvider", [](Ref& ref, const qint64& projectId) {
        const auto controller = ref.watch(workbenchControllerProvider(projectId));
        Ref self = ref;
        // The signal carries the previous and the current projection; only the current one is
        // passed on. The value returned below covers whatever was published before this connection
        // existed.
        const auto connection =
            QObject::connect(controller.get(), &WorkbenchController::projectionPublished, controller.get(),
                             [self](const WorkbenchProjectionPtr&, const WorkbenchProjectionPtr& current) mutable {
                                 if (self.isAlive())
                                     self.setSelf(current);
                             });
        ref.onDispose([connection]() { QObject::disconnect(connection); });
        return controller->publishedProjection();
    }};

// Reduces the projection to one number that dependents can watch cheaply. Publishes with
// generations 4, 4 and 5 change the value only at the third; a null projection counts as 0.
const ProviderFamily<int, qint64> workbenchProjectionGenerationProvider{
    "workbenchProjectionGenerationProvider", [](Ref& ref, const qint64& projectId) {
        const WorkbenchProjectionPtr projection = ref.watch(workbenchProjectionProvider(projectId));
        return projection ? projection->sessionGeneration : 0;
    }};

const ProviderFamily<WorkbenchHeaderProjection, qint64> workbenchHeaderProjectionProvider{
    "workbenchHeaderProjectionProvider", [](Ref& ref, const qint64& projectId) {
        // The value is unused; the call is there for the dependency, which reruns this builder
        // after a hydration. It comes before storeOf(), so the dependency is already registered if
        // that throws.
        ref.watch(workbenchProjectionGenerationProvider(projectId));
        const auto controller = ref.watch(workbenchControllerProvider(projectId));
        WorkbenchProjectionStore& store = storeOf(*controller);
        followChannel<WorkbenchHeaderProjection>(ref, store, &WorkbenchProjectionStore::headerChanged,
                                                 [](const WorkbenchProjectionStore& s) { return s.header(); });
        return store.header();
    }};

const ProviderFamily<WorkbenchStepProjection, WorkbenchStepProjectionKey> workbenchStepProjectionProvider{
    "workbenchStepProjectionProvider", [](Ref& ref, const WorkbenchStepProjectionKey& key) -> WorkbenchStepProjection {
        ref.watch(workbenchProjectionGenerationProvider(key.projectId));
        const auto controller = ref.watch(workbenchControllerProvider(key.projectId));
        WorkbenchProjectionStore& store = storeOf(*controller);
        using Last = std::function<WorkbenchStepProjection(const WorkbenchProjectionStore&)>;
        // Each case must pair a signal with the getter of the same step, since the slot rereads
        // the store through that getter. A mismatch would compile and show another step's data.
        // Last fixes the common return type for the generic lambdas.
        switch (key.step) {
        case WorkbenchStep::script:
            followChannel<WorkbenchStepProjection>(ref, store, &WorkbenchProjectionStore::scriptProjectionChanged,
                                                   Last([](const auto& s) { return s.scriptProjection(); }));
            return store.scriptProjection();
        case WorkbenchStep::assets:
            followChannel<WorkbenchStepProjection>(ref, store, &WorkbenchProjectionStore::assetsProjectionChanged,
                                                   Last([](const auto& s) { return s.assetsProjection(); }));
            return store.assetsProjection();
        case WorkbenchStep::storyboard:
            followChannel<WorkbenchStepProjection>(ref, store, &WorkbenchProjectionStore::storyboardProjectionChanged,
                                                   Last([](const auto& s) { return s.storyboardProjection(); }));
            return store.storyboardProjection();
        case WorkbenchStep::preview:
            // Preview is handled after the switch, so the function also returns a value for a key
            // outside the listed steps.
            break;
        }
        followChannel<WorkbenchStepProjection>(ref, store, &WorkbenchProjectionStore::previewProjectionChanged,
                                               Last([](const auto& s) { return s.previewProjection(); }));
        return store.previewProjection();
    }};

// An id of 42 gives 42, while an empty id, 0 and -3 all give 0, so screens without a real project
// share the draft's controller.
qint64 workbenchControllerKeyOf(std::optional<qint64> screenProjectId) {
    return screenProjectId && *screenProjectId > 0 ? *screenProjectId : 0;
}

std::shared_ptr<WorkbenchController> readWorkbenchController(Scope& scope, std::optional<qint64> screenProjectId) {
    return scope.read(workbenchControllerProvider(workbenchControllerKeyOf(screenProjectId)));
}

WorkbenchProjectionPtr readWorkbenchProjection(Scope& scope, std::optional<qint64> screenProjectId) {
    const qint64 key = workbenchControllerKeyOf(screenProjectId);
    WorkbenchProjectionPtr projection = scope.read(workbenchProjectionProvider(key));
    if (!projection)
        throw StateError(QStringLiteral("The workbench controller of project %1 has no projection yet").arg(key));
    return projection;
}

// Asks the controller directly, so it skips the check for a missing projection that
// readWorkbenchProjection() makes.
WorkbenchState readWorkbenchState(Scope& scope, std::optional<qint64> screenProjectId) {
    return readWorkbenchController(scope, screenProjectId)->state();
}

} // namespace mz
