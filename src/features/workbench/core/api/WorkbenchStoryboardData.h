#pragma once

#include "core/scope/Scope.h"

namespace mz {

// The storyboard data of one project as the storyboard screen waits for it.
struct WorkbenchStoryboardDataState {
    bool loading = true;
    bool failed = false;

    bool operator==(const WorkbenchStoryboardDataState&) const = default;
};

// Per project id. Nothing loads it in this configuration: it stays loading (not failed) until invalidated, and
// comes back loading again.
extern const ProviderFamily<WorkbenchStoryboardDataState, qint64> projectStoryboardDataProvider;

} // namespace mz
