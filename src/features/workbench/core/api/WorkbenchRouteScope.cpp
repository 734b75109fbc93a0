/*
 * Carries the shell's route flag to its dependants: publish stores it and signals, the provider
 * follows that signal, and both readers turn an absent value into true.
 */
#include "features/workbench/core/api/WorkbenchRouteScope.h"

#include "core/scope/FollowState.h"

namespace mz {

void WorkbenchRouteScopeHolder::publish(bool isWorkbenchRoute) {
    const WorkbenchRouteScope next{isWorkbenchRoute};
    // An empty optional never equals a value, so the first publish signals even for false.
    if (m_scope == next)
        return;
    // Stored before the signal, so that a directly connected slot reading state() sees the new
    // flag.
    m_scope = next;
    emit stateChanged();
}

const Provider<std::shared_ptr<WorkbenchRouteScopeHolder>> workbenchRouteScopeHolderProvider{
    "workbenchRouteScopeHolderProvider", [](Ref&) { return std::make_shared<WorkbenchRouteScopeHolder>(); }};

const Provider<std::optional<WorkbenchRouteScope>> workbenchRouteScopeProvider{
    "workbenchRouteScopeProvider", [](Ref& ref) {
        const auto holder = ref.watch(workbenchRouteScopeHolderProvider);
        return followState(ref, holder.get(), &WorkbenchRouteScopeHolder::stateChanged);
    }};

bool isWorkbenchRouteActive(Ref& ref) {
    const auto scope = ref.watch(workbenchRouteScopeProvider);
    return scope ? scope->isWorkbenchRoute : true;
}

bool isWorkbenchRouteActive(Scope& scope) {
    const auto value = scope.read(workbenchRouteScopeProvider);
    return value ? value->isWorkbenchRoute : true;
}

} // namespace mz
