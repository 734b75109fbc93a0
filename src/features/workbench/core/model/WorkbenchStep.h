#pragma once

#include <QString>

#include <array>
#include <optional>
#include <set>

namespace mz {

// The four workbench steps in order; the number is the position plus one.
enum class WorkbenchStep { script, assets, storyboard, preview };

inline constexpr std::array<WorkbenchStep, 4> allWorkbenchSteps{WorkbenchStep::script, WorkbenchStep::assets,
                                                                WorkbenchStep::storyboard, WorkbenchStep::preview};

QString toString(WorkbenchStep step);
// "script", "assets", ...: the form the active-session record stores.
QString workbenchStepName(WorkbenchStep step);
int workbenchStepNumber(WorkbenchStep step);
std::optional<WorkbenchStep> workbenchStepFromNumber(int number);
QString workbenchStepMobileLabel(WorkbenchStep step);
QString workbenchStepDesktopLabel(WorkbenchStep step);

using WorkbenchStepSet = std::set<WorkbenchStep>;
QString toString(const WorkbenchStepSet& steps);

// What kind of work holds the workbench.
// `export` is a C++ keyword: the enumerator carries a trailing underscore and prints as "export".
enum class WorkbenchBusy { none, script, assets, image, storyboard, export_ };
QString toString(WorkbenchBusy busy);

// The long task that blocks the page with the overlay.
enum class WorkbenchBlockingTask {
    scriptGeneration,
    scriptPolishing,
    scriptImportParsing,
    assetExtraction,
    assetRegeneration,
    storyboardGeneration,
    export_, // prints as "export"
};
QString toString(WorkbenchBlockingTask task);

} // namespace mz
