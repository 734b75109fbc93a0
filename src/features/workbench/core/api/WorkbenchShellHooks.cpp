/*
 * The idle defaults a scope gets without an override; opening a project is a coroutine that
 * finishes without work.
 */
#include "features/workbench/core/api/WorkbenchShellHooks.h"

namespace mz {

QCoro::Task<> IdleWorkbenchShellHooks::openProjectInSession() {
    co_return;
}

const Provider<std::shared_ptr<WorkbenchShellHooks>> workbenchShellHooksProvider{
    "workbenchShellHooksProvider",
    [](Ref&) -> std::shared_ptr<WorkbenchShellHooks> { return std::make_shared<IdleWorkbenchShellHooks>(); }};

} // namespace mz
