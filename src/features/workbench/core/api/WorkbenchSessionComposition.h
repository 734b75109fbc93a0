#pragma once

#include "features/workbench/core/api/WorkbenchEntryOpener.h"
#include "features/workbench/core/api/WorkbenchShellHooks.h"

#include <memory>

namespace mz {

// The workbench's entry opener and shell hooks over its session controller, for the root scope's overrides. Both
// read what they need from `scope` when they run; the scope must outlive them.
WorkbenchEntryOpener composeWorkbenchEntryOpener(Scope& scope);
std::shared_ptr<WorkbenchShellHooks> composeWorkbenchShellHooks(Scope& scope);

} // namespace mz
