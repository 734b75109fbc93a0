/*
 * Provides the shared handoff slot, which starts out empty until an open puts a seed in.
 */
#include "features/workbench/core/session/WorkbenchHydrationHandoff.h"

namespace mz {

const Provider<std::shared_ptr<WorkbenchHydrationHandoff>> workbenchHydrationHandoffProvider{
    "workbenchHydrationHandoffProvider", [](Ref&) { return std::make_shared<WorkbenchHydrationHandoff>(); }};

} // namespace mz
