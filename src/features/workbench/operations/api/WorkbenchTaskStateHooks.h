#pragma once

#include "core/scope/Scope.h"

#include <memory>

namespace mz {

// What the app shell asks of the AI operations when the signed-in account changes. The operations implement it;
// until they do, the provider gives IdleWorkbenchTaskStateHooks.
class WorkbenchTaskStateHooks {
public:
    virtual ~WorkbenchTaskStateHooks() = default;
    // Discards the registry of observed AI tasks and the task supervisor of the previous account.
    virtual void invalidateTaskState() = 0;
};

class IdleWorkbenchTaskStateHooks final : public WorkbenchTaskStateHooks {
public:
    void invalidateTaskState() override {}
};

extern const Provider<std::shared_ptr<WorkbenchTaskStateHooks>> workbenchTaskStateHooksProvider;

} // namespace mz
