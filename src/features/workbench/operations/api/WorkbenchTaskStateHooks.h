#pragma once

#include "core/scope/Scope.h"

#include <memory>

namespace mz {

// What the app shell asks of the AI operations when the signed-in account changes.
class WorkbenchTaskStateHooks {
public:
    virtual ~WorkbenchTaskStateHooks() = default;
    // Discards the registry of observed AI tasks and the task supervisor of the previous account.
    virtual void invalidateTaskState() = 0;
};

// The operations' own: invalidates the registry of observed tasks and the supervisor in the scope that made it.
extern const Provider<std::shared_ptr<WorkbenchTaskStateHooks>> workbenchTaskStateHooksProvider;

} // namespace mz
