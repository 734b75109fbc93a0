#pragma once

#include "WorkbenchAiTaskRunContext.h"

#include "features/workbench/core/commit/ScheduledOperationHolder.h"
#include "features/workbench/operations/model/PricingOperationSession.h"

#include "core/async/Clock.h"

#include <any>
#include <chrono>
#include <memory>
#include <optional>

namespace mz {

// What a scheduled command's body receives: the run context (its request carries the pricing the run uses), the
// price authorization (none for an unpriced command) and the holder of the operation the run belongs to.
struct ScheduledCommandRun {
    WorkbenchAiTaskRunContext context;
    std::optional<PricingOperationAuthorization> authorization;
    std::shared_ptr<ScheduledOperationHolder> operation;
};

// The value of the scheduled work: the body's result, or the commit status (stale or disposed) that kept the body
// from running.
struct ScheduledCommandOutcome {
    std::optional<WorkbenchCommandResult<std::any>> result;
    WorkbenchCommitStatus status = WorkbenchCommitStatus::applied;

    static ScheduledCommandOutcome ran(WorkbenchCommandResult<std::any> result) {
        ScheduledCommandOutcome outcome;
        outcome.result = std::move(result);
        return outcome;
    }
    static ScheduledCommandOutcome notRun(WorkbenchCommitStatus status) {
        ScheduledCommandOutcome outcome;
        outcome.status = status;
        return outcome;
    }
    bool didRun() const { return result.has_value(); }
};

// When a priced run may reuse the quote its request carries: the clock and the margin the quote must outlast.
// One per workbench controller.
struct PricedRunPolicy {
    PricedRunPolicy() {}
    explicit PricedRunPolicy(const Clock* clock, std::chrono::microseconds reuseMargin = std::chrono::seconds(30))
        : clock(clock), reuseMargin(reuseMargin) {}
    const Clock* clock = nullptr;
    std::chrono::microseconds reuseMargin = std::chrono::seconds(30);
};

} // namespace mz
