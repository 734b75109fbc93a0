#pragma once

#include "core/scope/Scope.h"
#include "features/workbench/core/session/WorkbenchOpenOutcome.h"
#include "features/workbench/core/session/WorkbenchOpenRequest.h"

namespace mz {

size_t qHash(const WorkbenchTakeoverKey& key, size_t seed = 0);

// The takeover of the workbench page's project: the session controller's takeOver(userId, projectId) for each key,
// on the controller of that moment. Invalidating a key runs the takeover again.
extern const ProviderFamily<AsyncValue<WorkbenchOpenOutcome>, WorkbenchTakeoverKey> workbenchSessionTakeoverProvider;

} // namespace mz
