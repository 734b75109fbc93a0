#pragma once

#include "core/scope/Scope.h"
#include "features/workbench/core/api/WorkbenchRouteScopeHolder.h"

#include <memory>
#include <optional>

namespace mz {

extern const Provider<std::shared_ptr<WorkbenchRouteScopeHolder>> workbenchRouteScopeHolderProvider;
// The published route scope; its dependants are rebuilt when, and only when, the flag changes.
extern const Provider<std::optional<WorkbenchRouteScope>> workbenchRouteScopeProvider;

// The flag of the published route scope, or true when the shell published none. The first watches it.
bool isWorkbenchRouteActive(Ref& ref);
bool isWorkbenchRouteActive(Scope& scope);

} // namespace mz
