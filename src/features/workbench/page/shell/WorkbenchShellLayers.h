#pragma once

#include "features/workbench/core/model/WorkbenchStepProjections.h"
#include "features/workbench/operations/ui/WorkbenchTaskOverlay.h"

#include <optional>

namespace mz {

// The layers the shell lays over the step content, bottom to top: the blocking overlay, the export progress, the
// export-finished notice.
struct WorkbenchShellLayers {
    // The blocking task to show, none while an export runs or its notice is up.
    std::optional<WorkbenchBlockingTask> overlayTask;
    // A regeneration of assets covers only the step content, so that the header stays usable.
    bool overlayOverContentOnly = false;
    bool exportProgress = false;
    bool finishedNotice = false;
    QString finishedNoticeText;

    // A layer lies over the header (and so over everything beneath): the shell-wide overlay, the export progress
    // or the finished notice. What lies under a layer takes neither pointer nor keyboard.
    bool headerCovered() const { return (overlayTask && !overlayOverContentOnly) || exportProgress || finishedNotice; }
    bool contentCovered() const { return headerCovered() || overlayTask.has_value(); }

    bool operator==(const WorkbenchShellLayers&) const = default;
};

WorkbenchShellLayers workbenchShellLayers(const WorkbenchHeaderProjection& header);

// What the export progress layer shows over the whole shell.
ProgressOverlaySpec workbenchExportProgressOverlay();

// The narrow and the desktop forms switch at this available width.
inline constexpr double workbenchDesktopFromWidth = 600;
bool isWorkbenchDesktopWidth(double availableWidth);

} // namespace mz
