#include "features/workbench/assets/api/WorkbenchStyleHooks.h"

#include "features/workbench/assets/styles/WorkbenchStyleProviders.h"

namespace mz {

namespace {

// The hooks of the assets step: they drop the catalog and the gallery sections of the scope that holds them.
class AssetsWorkbenchStyleHooks final : public WorkbenchStyleHooks {
public:
    explicit AssetsWorkbenchStyleHooks(Scope& scope) : m_scope(&scope) {}
    void invalidateStyles() override { invalidateWorkbenchStyles(*m_scope); }

private:
    Scope* m_scope;
};

} // namespace

const Provider<std::shared_ptr<WorkbenchStyleHooks>> workbenchStyleHooksProvider{
    "workbenchStyleHooksProvider", [](Ref& ref) -> std::shared_ptr<WorkbenchStyleHooks> {
        return std::make_shared<AssetsWorkbenchStyleHooks>(ref.scope());
    }};

} // namespace mz
