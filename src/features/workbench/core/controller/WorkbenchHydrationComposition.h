#pragma once

#include "core/scope/Scope.h"
#include "features/workbench/core/controller/WorkbenchHydration.h"

#include <memory>

namespace mz {

class WorkbenchStepNavigator;
class WorkbenchStepPorts;

// The hydration services a scope provides: the project repository, the hand-off slot, the signed-in user's active
// session, the copy lister, the draft registry of each runtime scope and the unsaved texts of the signed-in user's
// saved projects, each read from the scope when the hydration needs it. The step ports (the controller's own), the task
// hub, the asset library, the navigator and the controller provider's hooks are the caller's to add. The scope must
// outlive the hydrations.
WorkbenchHydrationServices workbenchHydrationServicesOf(Scope& scope);

// The task signal hub's listener side for hydrations; none until the AI operations plug theirs in.
extern const Provider<std::shared_ptr<WorkbenchTaskSignals>> workbenchTaskSignalsProvider;
// The step navigator of a project's controller (0: the draft), made again with the controller.
extern const ProviderFamily<std::shared_ptr<WorkbenchStepNavigator>, qint64> workbenchStepNavigatorProvider;

// The hydration of a project's controller, run whenever the controller is built: loading, then the first projection
// (with the unsaved texts it restored) or the hydration's error. Invalidating the controller (a retry) hydrates
// the new one; the previous hydration's teardown runs when this value is rebuilt or disposed.
extern const ProviderFamily<AsyncValue<WorkbenchHydrated>, qint64> workbenchControllerHydrationProvider;

} // namespace mz
