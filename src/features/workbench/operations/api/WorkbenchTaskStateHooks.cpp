#include "features/workbench/operations/api/WorkbenchTaskStateHooks.h"

namespace mz {

const Provider<std::shared_ptr<WorkbenchTaskStateHooks>> workbenchTaskStateHooksProvider{
    "workbenchTaskStateHooksProvider",
    [](Ref&) -> std::shared_ptr<WorkbenchTaskStateHooks> { return std::make_shared<IdleWorkbenchTaskStateHooks>(); }};

} // namespace mz
