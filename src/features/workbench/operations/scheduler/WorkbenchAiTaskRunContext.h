#pragma once

#include "TaskCancellationSignal.h"
#include "WorkbenchAiTaskRequest.h"

#include "core/async/Clock.h"
#include "features/account/api/AuthSessionView.h"

#include <chrono>
#include <optional>

namespace mz {

// What a task's work function receives when the task starts.
struct WorkbenchAiTaskRunContext {
    std::optional<SessionIdentity> identity;
    // A fresh normalized copy of the task's request.
    WorkbenchAiTaskRequest request;
    TaskCancellationSignal cancellation;
    // The start plus the run deadline.
    TimePoint deadline{};
    std::chrono::milliseconds pollInterval{0};
    // True when the task queued behind others in its lane or waited for an execution.
    bool waited = false;
};

} // namespace mz
