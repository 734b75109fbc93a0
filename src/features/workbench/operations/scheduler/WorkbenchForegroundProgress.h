#pragma once

#include "core/scope/Scope.h"

#include <functional>

namespace mz {

// Whether the app is in the foreground and how often it was resumed; the lane watchdog re-arms instead of
// reporting when either changed while it waited.
struct WorkbenchForegroundProgress {
    bool foreground = true;
    qint64 resumeCount = 0;
    bool operator==(const WorkbenchForegroundProgress&) const = default;
};

using WorkbenchForegroundProgressReader = std::function<WorkbenchForegroundProgress()>;

// Default: always in the foreground, never resumed (the app wires its foreground state here).
extern const Provider<WorkbenchForegroundProgressReader> workbenchForegroundProgressProvider;

} // namespace mz
