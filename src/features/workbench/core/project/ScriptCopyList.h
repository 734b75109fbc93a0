#pragma once

#include "core/result/JsonFwd.h"
#include "features/workbench/core/model/ScriptStepRecords.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace mz {

class ApiClient;

// Lists a project's script copies in the service's order (the project repository is given one of these).
using ScriptCopyLister = std::function<QCoro::Task<QList<WorkbenchV2ScriptCopySummary>>(qint64 projectId)>;

// One entry of the copy list (context "script copy summary").
WorkbenchV2ScriptCopySummary readScriptCopyListEntry(const Json& object);
// The data of the copy list reply: "list", each entry an object (context "script copy list[<i>]").
QList<WorkbenchV2ScriptCopySummary> readScriptCopyList(const Json& data);

// GET ".../projects/<projectId>/script-copies" through the shared client (failure and envelope label
// "script copy list"); "projectId" must be positive.
QCoro::Task<QList<WorkbenchV2ScriptCopySummary>> listScriptCopies(std::shared_ptr<ApiClient> api, qint64 projectId);
ScriptCopyLister scriptCopyListerOver(std::shared_ptr<ApiClient> api);

// The default copy: among the current copies (all when none is), the highest copy number, then the newest; none for
// an empty list.
std::optional<qint64> defaultScriptCopyIdOf(const QList<WorkbenchV2ScriptCopySummary>& copies);

} // namespace mz
