#pragma once

#include "ScriptCopiesApi.h"

#include "features/workbench/core/project/WorkbenchV2ProjectApi.h"

#include <functional>
#include <memory>
#include <optional>

namespace mz {

// The id of the copy a project opens with, from its copy list; none for a project without copies.
using DefaultScriptCopyIdLoader = std::function<QCoro::Task<std::optional<qint64>>(qint64 projectId)>;
DefaultScriptCopyIdLoader defaultScriptCopyIdLoader(std::shared_ptr<ScriptCopiesApi> api);

// The detail of the project's current copy; StateError "Current V2 script copy is unavailable." when the project
// names none.
using CurrentScriptCopyDetailLoader = std::function<QCoro::Task<WorkbenchV2ScriptCopyDetail>(qint64 projectId)>;
CurrentScriptCopyDetailLoader currentScriptCopyDetailLoader(std::shared_ptr<WorkbenchV2ProjectApi> projects,
                                                            std::shared_ptr<ScriptCopiesApi> api);

} // namespace mz
