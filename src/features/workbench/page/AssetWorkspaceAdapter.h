#pragma once

#include "features/workbench/core/api/WorkbenchStepMembers.h"

#include <memory>

namespace mz {

class ScriptCopyWorkspaceController;

// The asset member of a workbench controller over its asset controller. Shot ids, episode ids, durations and shot
// versions arrive as texts: one that is not a decimal number of at least 1 fails the command (validation) before
// anything is queued.
std::shared_ptr<WorkbenchAssetWorkspaceMember> makeAssetWorkspaceAdapter(WorkbenchController& controller, Scope& scope);

// The asset controller behind an adapter made above (the asset detail dialog needs its answers, not the command
// results of the port); null for any other member.
std::shared_ptr<ScriptCopyWorkspaceController>
scriptCopyWorkspaceOf(const std::shared_ptr<WorkbenchAssetWorkspaceMember>& member);

} // namespace mz
