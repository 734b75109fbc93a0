#include "features/workbench/operations/api/WorkbenchTaskStateHooks.h"

#include "features/workbench/operations/tasks/ActiveTaskRegistry.h"
#include "features/workbench/operations/tasks/WorkbenchTaskSupervisor.h"

namespace mz {

namespace {

// Disposing the registry completes the observations still running; the supervisor built over it goes with it.
class ScopeTaskStateHooks final : public WorkbenchTaskStateHooks {
public:
    explicit ScopeTaskStateHooks(Scope& scope) : m_scope(scope) {}

    void invalidateTaskState() override {
        if (m_scope.isDisposed())
            return;
        m_scope.invalidate(workbenchTaskSupervisorProvider);
        m_scope.invalidate(activeTaskRegistryProvider);
    }

private:
    Scope& m_scope;
};

} // namespace

const Provider<std::shared_ptr<WorkbenchTaskStateHooks>> workbenchTaskStateHooksProvider{
    "workbenchTaskStateHooksProvider", [](Ref& ref) -> std::shared_ptr<WorkbenchTaskStateHooks> {
        return std::make_shared<ScopeTaskStateHooks>(ref.scope());
    }};

} // namespace mz
