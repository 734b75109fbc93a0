#pragma once

#include "features/workbench/core/api/WorkbenchStepMembers.h"

#include <memory>

namespace mz {

class ScriptCopyWorkspaceController;

// The asset member of a workbench controller over its asset controller; the commands of the asset deletion, the
// batches and the shots are not built yet and answer blocked (validation, "该功能暂不可用").
std::shared_ptr<WorkbenchAssetWorkspaceMember> makeAssetWorkspaceAdapter(WorkbenchController& controller, Scope& scope);

// The asset controller behind an adapter made above (the asset detail dialog needs its answers, not the command
// results of the port); null for any other member.
std::shared_ptr<ScriptCopyWorkspaceController>
scriptCopyWorkspaceOf(const std::shared_ptr<WorkbenchAssetWorkspaceMember>& member);

} // namespace mz
