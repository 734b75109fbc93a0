#pragma once

#include "core/scope/Scope.h"

#include <memory>

namespace mz {

// What the app shell and the page ask of the assets step's style catalogue (the signed-in account changed, the
// gallery opens). The provider gives the assets step's hooks over the scope that holds them; IdleWorkbenchStyleHooks
// is for tests that want none.
class WorkbenchStyleHooks {
public:
    virtual ~WorkbenchStyleHooks() = default;
    // Discards the styles and the style gallery sections, so that they reload on their next use.
    virtual void invalidateStyles() = 0;
};

class IdleWorkbenchStyleHooks final : public WorkbenchStyleHooks {
public:
    void invalidateStyles() override {}
};

extern const Provider<std::shared_ptr<WorkbenchStyleHooks>> workbenchStyleHooksProvider;

} // namespace mz
