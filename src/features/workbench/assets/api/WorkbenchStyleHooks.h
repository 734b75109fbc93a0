#pragma once

#include "core/scope/Scope.h"

#include <memory>

namespace mz {

// What the app shell asks of the assets step's style catalogue when the signed-in account changes. The assets step
// implements it; until it does, the provider gives IdleWorkbenchStyleHooks.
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
