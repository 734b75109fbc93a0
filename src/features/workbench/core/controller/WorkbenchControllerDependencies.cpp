/*
 * Resolves the workbench controller's root services through a scope reader that is called afresh
 * on each access, so nothing read from the scope is kept here. Access starts in scope(), directly
 * or through requireScope(), which treats an empty reader, a null scope and a disposed scope
 * alike. Entries with a neutral answer return it or finish without doing anything, while the
 * clock, the repository and the hydration handoff throw. The coroutines check the scope once,
 * before they first suspend.
 */
#include "WorkbenchControllerDependencies.h"

#include "WorkbenchControllerProviders.h"
#include "WorkbenchStepPorts.h"

#include "core/async/Clock.h"
#include "core/result/Exceptions.h"
#include "core/scope/PlatformProviders.h"
#include "core/scope/Scope.h"
#include "features/workbench/core/api/WorkbenchPreviewContext.h"
#include "features/workbench/core/api/WorkbenchPromoteDraftSession.h"
#include "features/workbench/core/project/WorkbenchProjectProviders.h"
#include "features/workbench/core/session/ActiveWorkbenchSessionHolder.h"
#include "features/workbench/core/session/SyncActiveSession.h"
#include "features/workbench/core/session/WorkbenchHydrationHandoff.h"
#include "features/workbench/core/session/WorkbenchSessionController.h"

namespace mz {

WorkbenchControllerDependencies::WorkbenchControllerDependencies(ScopeReader scope) : m_scope(std::move(scope)) {}

// The reader itself is tested first because calling an empty std::function throws
// std::bad_function_call. A disposed scope comes back as null, so callers need a single test.
Scope* WorkbenchControllerDependencies::scope() const {
    Scope* held = m_scope ? m_scope() : nullptr;
    return held && !held->isDisposed() ? held : nullptr;
}

Scope& WorkbenchControllerDependencies::requireScope() const {
    Scope* held = scope();
    if (!held)
        throw StateError(QStringLiteral("The workbench controller's scope is gone"));
    return *held;
}

std::optional<SessionIdentity> WorkbenchControllerDependencies::identity() const {
    Scope* held = scope();
    return held ? held->read(sessionIdentityProvider) : std::nullopt;
}

// Two separate failures throw here: the scope is gone, or it is alive but its clock provider gives
// null. The result is a reference, so there is no empty value to fall back on.
const Clock& WorkbenchControllerDependencies::clock() const {
    const Clock* clock = requireScope().read(clockProvider);
    if (!clock)
        throw StateError(QStringLiteral("The root clock is missing"));
    return *clock;
}

QList<WorkbenchAiTaskRecord> WorkbenchControllerDependencies::tasksOfProject(std::optional<qint64> projectId) const {
    Scope* held = scope();
    if (!held)
        return {};
    const auto port = held->read(workbenchProjectTasksPortProvider);
    return port ? port->tasksOfProject(projectId) : QList<WorkbenchAiTaskRecord>{};
}

std::shared_ptr<WorkbenchProjectRepository> WorkbenchControllerDependencies::projectRepository() const {
    return requireScope().read(workbenchProjectRepositoryProvider);
}

// Unlike projectRepository(), this gives null when the scope is gone, so callers must test the
// pointer.
std::shared_ptr<WorkbenchCommandQueue> WorkbenchControllerDependencies::commandQueue() const {
    Scope* held = scope();
    return held ? held->read(workbenchCommandQueueProvider) : nullptr;
}

QCoro::Task<> WorkbenchControllerDependencies::projectCreated(CreatedProjectRef created) const {
    Scope* held = scope();
    if (!held)
        co_return;
    // Held as a local value, so the function stays alive in the coroutine frame while its
    // promotion is awaited. An empty one ends the call without promoting.
    const PromoteDraftSession promote = held->read(promoteDraftSessionProvider);
    if (!promote)
        co_return;
    auto promoting = promote(created.projectId, created.projectVersion);
    co_await std::move(promoting);
}

QCoro::Task<> WorkbenchControllerDependencies::syncActiveSessionTitle(qint64 projectId, QString title,
                                                                      std::optional<WorkbenchStep> step) const {
    Scope* held = scope();
    if (!held)
        co_return;
    auto syncing = syncActiveSessionFromPage(*held, projectId, std::move(title), step);
    co_await std::move(syncing);
}

// With the scope gone the seed is dropped; it is not kept for a later call.
void WorkbenchControllerDependencies::handOverPreviewContext(const WorkbenchPreviewContextSeed& seed) const {
    Scope* held = scope();
    if (!held)
        return;
    held->read(primedPreviewContextProvider)->replace(primedPreviewContextFor(seed));
}

std::shared_ptr<WorkbenchHydrationHandoff> WorkbenchControllerDependencies::hydrationHandoff() const {
    return requireScope().read(workbenchHydrationHandoffProvider);
}

// An empty result covers three cases: no live scope, no holder in it, or a holder without a state.
std::optional<WorkbenchActiveSession> WorkbenchControllerDependencies::activeSession() const {
    Scope* held = scope();
    if (!held)
        return std::nullopt;
    const auto holder = held->read(activeWorkbenchSessionProvider);
    return holder ? holder->state() : std::nullopt;
}

} // namespace mz
