#pragma once

#include "features/workbench/core/model/ScriptCopyWorkspace.h"

#include <qcoro/qcorotask.h>

namespace mz {

// Loads the workspace of one copy.
class ScriptCopyWorkspaceLoader {
public:
    virtual ~ScriptCopyWorkspaceLoader() = default;
    virtual QCoro::Task<ScriptCopyWorkspace> load(qint64 projectId, qint64 scriptCopyId) = 0;
};

} // namespace mz
