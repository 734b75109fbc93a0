#pragma once

#include "core/scope/Scope.h"
#include "features/workbench/core/model/ScriptCopyWorkspace.h"
#include "features/workbench/core/session/WorkbenchRuntimeScope.h"

#include <qcoro/qcorotask.h>

namespace mz {

class WorkbenchController;

// The controller's state shows this copy of this project.
bool showsCopy(const WorkbenchController& controller, qint64 projectId, qint64 scriptCopyId);

// The script the user typed on the page and not saved yet differs from the state's: a reload of the copy would
// replace it.
bool hasUnsavedScript(Scope& scope, WorkbenchController& controller);

// A copy's workspace through the runtime scope's detail cache; `fresh` first drops what the cache holds of the copy.
// The scope is read before the first wait.
QCoro::Task<ScriptCopyWorkspace> loadCopyWorkspace(Scope& scope, WorkbenchRuntimeScope runtime, qint64 projectId,
                                                   qint64 scriptCopyId, bool fresh);

} // namespace mz
