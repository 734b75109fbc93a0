/*
 * Wraps placeholderWorkbenchEntry directly as the default opener, so its parameters must keep
 * matching the WorkbenchEntryOpener signature.
 */
#include "features/workbench/core/api/WorkbenchEntryOpener.h"

#include "features/workbench/core/api/PlaceholderWorkbenchEntry.h"

namespace mz {

const Provider<WorkbenchEntryOpener> workbenchEntryOpenerProvider{
    "workbenchEntryOpenerProvider", [](Ref&) { return WorkbenchEntryOpener(&placeholderWorkbenchEntry); }};

} // namespace mz
