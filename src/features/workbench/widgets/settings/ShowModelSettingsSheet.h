#pragma once

#include "features/workbench/widgets/settings/VideoSettingsRules.h"

#include <qcoro/qcorotask.h>

#include <optional>

class QObject;

namespace mz {

// Shows the model settings sheet over the item `context` (its window and engine) with the catalogue and the current
// settings. Answers the confirmed selection, or none when the sheet was cancelled or dismissed, when `context` went
// away meanwhile, or when no sheet can be shown there. The caller applies the answer.
QCoro::Task<std::optional<VideoSettingsSelection>>
showModelSettingsSheet(QObject* context, WorkbenchModelOptions options, WorkbenchProjectContext settings);

} // namespace mz
