#include "features/workbench/assets/api/WorkbenchStyleHooks.h"

namespace mz {

const Provider<std::shared_ptr<WorkbenchStyleHooks>> workbenchStyleHooksProvider{
    "workbenchStyleHooksProvider",
    [](Ref&) -> std::shared_ptr<WorkbenchStyleHooks> { return std::make_shared<IdleWorkbenchStyleHooks>(); }};

} // namespace mz
