#pragma once

#include "features/workbench/core/api/ScriptCopyCacheHooks.h"
#include "features/workbench/core/api/WorkbenchDraftServices.h"
#include "features/workbench/core/api/WorkbenchDraftSessionActions.h"

#include <memory>

namespace mz {

// The real draft-session actions over the workbench's draft services and the script step's copy cache; the app
// installs them as the override of workbenchDraftSessionActionsProvider.
WorkbenchDraftSessionActions composeWorkbenchDraftSessionActions(std::shared_ptr<WorkbenchDraftServices> services,
                                                                 std::shared_ptr<ScriptCopyCacheHooks> scriptCopies);

} // namespace mz
