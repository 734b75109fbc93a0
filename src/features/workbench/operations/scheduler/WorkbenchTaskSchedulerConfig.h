#pragma once

#include <chrono>

namespace mz {

// The limits of AI task runs, shared by every scheduler and the execution governor.
struct WorkbenchTaskSchedulerConfig {
    // Physical executions that may hold a slot at once, app-wide.
    int maxActiveExecutions = 4;
    // Tasks one scheduler may know (queued, running, or ended with the execution not yet released).
    int maxTasks = 32;
    // Queued tasks per lane; the running one does not count.
    int maxQueuedPerLane = 8;
    // Cancelled executions still finishing; at this many nothing new starts and enqueue is refused.
    int maxDetachedExecutions = 4;
    std::chrono::milliseconds laneStallTimeout = std::chrono::minutes(25);
    // How long a cancelled running execution keeps its slot before it is detached.
    std::chrono::milliseconds cancelGracePeriod = std::chrono::seconds(5);

    bool operator==(const WorkbenchTaskSchedulerConfig&) const = default;
};

// How long one run may take from its start, and the poll interval handed to its work.
struct WorkbenchTaskRunDeadline {
    std::chrono::milliseconds timeout = std::chrono::minutes(20);
    std::chrono::milliseconds pollInterval = std::chrono::seconds(2);

    bool operator==(const WorkbenchTaskRunDeadline&) const = default;
};

} // namespace mz
