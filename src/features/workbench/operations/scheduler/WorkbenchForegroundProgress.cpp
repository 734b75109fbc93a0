/*
 * Supplies the fallback reader, whose fixed answer never makes the lane watchdog re-arm.
 */
#include "WorkbenchForegroundProgress.h"

namespace mz {

const Provider<WorkbenchForegroundProgressReader> workbenchForegroundProgressProvider{
    "workbenchForegroundProgressProvider",
    [](Ref&) -> WorkbenchForegroundProgressReader { return [] { return WorkbenchForegroundProgress{}; }; }};

} // namespace mz
