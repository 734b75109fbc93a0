#pragma once

#include "core/scope/Scope.h"
#include "features/workbench/core/controller/WorkbenchHydration.h"

namespace mz {

// The hydration services a scope provides: the project repository, the hand-off slot, the signed-in user's active
// session, the copy lister, the draft registry of each runtime scope and the unsaved texts of the signed-in user's
// saved projects, each read from the scope when the hydration needs it. The step ports, the task hub, the asset
// library, the navigator and the controller provider's hooks are the caller's to add. The scope must outlive the
// hydrations.
WorkbenchHydrationServices workbenchHydrationServicesOf(Scope& scope);

} // namespace mz
