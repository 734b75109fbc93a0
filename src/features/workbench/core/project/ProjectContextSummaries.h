#pragma once

#include "features/workbench/core/model/WorkbenchState.h"
#include "features/workbench/core/project/ModelOptions.h"

#include <QString>

#include <optional>

namespace mz {

// The short texts with which the steps show the chosen settings; without a loaded catalogue the models show as
// their ids.
namespace projectContextSummaries {

QString imageModelLabel(const WorkbenchState& state, const std::optional<WorkbenchModelOptions>& options);
QString videoModelLabel(const WorkbenchState& state, const std::optional<WorkbenchModelOptions>& options);
QString ratioLabel(const WorkbenchState& state);
QString resolutionLabel(const WorkbenchState& state);
QString styleLabel(const WorkbenchState& state);
QString scriptStyleLabel(const WorkbenchState& state);
// What the assets step shows as the shot duration: the settings' duration, 0 without settings.
int videoDuration(const WorkbenchState& state);

} // namespace projectContextSummaries

} // namespace mz
