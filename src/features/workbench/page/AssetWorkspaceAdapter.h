#pragma once

#include "features/workbench/core/api/WorkbenchStepMembers.h"

#include <memory>

namespace mz {

// The asset member of a workbench controller over its asset controller. Shot ids, episode ids, durations and shot
// versions arrive as texts: one that is not a decimal number of at least 1 fails the command (validation) before
// anything is queued.
std::shared_ptr<WorkbenchAssetWorkspaceMember> makeAssetWorkspaceAdapter(WorkbenchController& controller, Scope& scope);

} // namespace mz
