#pragma once

// Strict readers of the script copy replies. Every defect throws InvalidResponseFailure naming the context and the
// field; fields are read in the records' order, so the first defect is the one reported.
#include "core/result/JsonFwd.h"
#include "core/result/JsonTape.h"
#include "features/workbench/core/model/ScriptStepRecords.h"

#include <QList>

#include <optional>

namespace mz {

// The summaries of the list reply's data object ("list"), in the service's order (the project list's reader, which
// the project snapshot shares).
QList<WorkbenchV2ScriptCopySummary> readScriptCopySummaries(const Json& data);
// One summary object under `context` ("script copy summary" unless given).
WorkbenchV2ScriptCopySummary readScriptCopySummary(const Json& object);
// The copy detail reply's data object, parsed or on a tape (the same records and failures).
WorkbenchV2ScriptCopyDetail readScriptCopyDetail(const Json& data);
WorkbenchV2ScriptCopyDetail readScriptCopyDetail(json::TapeValue data);

// The copy to open by default: among the current copies (all when none is current) the highest copyNo, ties by the
// later createdAt. None for an empty list.
std::optional<qint64> pickDefaultScriptCopyId(const QList<WorkbenchV2ScriptCopySummary>& summaries);

} // namespace mz
