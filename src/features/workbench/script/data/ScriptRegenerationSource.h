#pragma once

#include "features/workbench/core/model/ScriptTaskRecords.h"

#include <qcoro/qcorotask.h>

namespace mz {

class WorkbenchV2ProjectRepository;

// The source of a regeneration of the project's current copy: the project and that copy's input with the prompt as
// its idea. ValidationFailure "Project id is required" for ids below 1; InvalidResponseFailure "Workbench V2
// regeneration source is not the current copy" or "Workbench V2 copy input identity is invalid" when the service's
// records do not match.
QCoro::Task<ScriptGenerationSource> prepareScriptRegeneration(std::shared_ptr<WorkbenchV2ProjectRepository> repository,
                                                              qint64 projectId, qint64 scriptCopyId, QString prompt);

} // namespace mz
