#pragma once

#include "ScheduledCommandRun.h"
#include "WorkbenchTaskScheduler.h"

#include "features/workbench/operations/pricing/PricingAuthorization.h"

#include <qcoro/qcorotask.h>

#include <any>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace mz {

class WorkbenchTaskSignalHub;

using ScheduledCommandBody = std::function<QCoro::Task<WorkbenchCommandResult<std::any>>(ScheduledCommandRun run)>;

// The optional parts of a scheduled command.
struct ScheduledCommandOptions {
    ScheduledCommandOptions() {}
    // Given for every priced command, with the refresher that fetches a fresh session for its pricing request.
    std::optional<PricedRunPolicy> policy;
    PricingSessionFetch pricingRefresher;
    // Makes a new operation of the current ticket right after acceptance.
    std::function<WorkbenchOperation()> freshOperation;
    // Tracks the task's handle from acceptance until its outcome.
    std::shared_ptr<WorkbenchTaskSignalHub> signalHub;
    // Lets the held quote go after a run that ended without being applied (failed, stale, cancelled) once its
    // submission went out (the service spent or refused the token), so that the next press prices afresh with a
    // new key; a run that sent nothing, or whose submission is unsettled, keeps it. The run learns that its
    // submission went out through the trace its authorization carries to PaidSubmission::submit.
    std::function<void()> dropQuote;
    // The poll interval of the run context the body receives.
    std::chrono::milliseconds runPollInterval = std::chrono::seconds(2);
};

// A request together with the authorization its run submits with. `refusal` is set instead when the freshly
// fetched quote cannot be submitted as it is: it is already inside the reuse margin ("报价已更新，请再次确认", the
// user is asked again), or it says there are not enough points (the run must not be charged a price the user was
// not shown as affordable).
struct PreparedTaskAuthorization {
    WorkbenchAiTaskRequest request;
    std::optional<PricingOperationAuthorization> authorization;
    std::optional<QString> refusal;
};

// The request's own quote as an authorization, when it carries both its idempotency key and its token.
std::optional<PricingOperationAuthorization> requestAuthorization(const WorkbenchAiTaskRequest& request);

// The refresher used when a policy comes without one: fails with StateError "Pricing refresh is required for priced
// workbench commands.".
PricingSessionFetch defaultPricingRefresher();

// Without a policy: the request and its own authorization. With one: the request's quote while the run did not
// wait, the quote outlasts the policy's clock time by more than the margin and it did not say the points were short;
// otherwise a freshly fetched session
// (its task, token, expiry and key, lane defaultLane), refused when it is already inside the margin or not enough.
QCoro::Task<PreparedTaskAuthorization> prepareTaskAuthorization(WorkbenchAiTaskRequest request, bool waited,
                                                                std::optional<PricedRunPolicy> policy,
                                                                PricingSessionFetch refresher);

// Runs a paid AI command through the scheduler: checks the operation, enqueues, binds the operation to the accepted
// task by a lease, prices the run when it starts, runs the body and maps the outcome. A lost race (stale) or a gone
// controller (cancelled) always wins. Payload errors of the request are thrown.
QCoro::Task<WorkbenchCommandResult<std::any>>
executeSchedulerCommand(std::shared_ptr<WorkbenchTaskScheduler> scheduler, WorkbenchOperation operation,
                        WorkbenchAiTaskRequest request, ScheduledCommandBody body,
                        ScheduledCommandOptions options = ScheduledCommandOptions());

// applied passes the value through while the operation is current; stale gives stale; disposed gives cancelled.
WorkbenchCommandResult<std::any> commandResultFromOperation(WorkbenchCommandResult<std::any> value,
                                                            const WorkbenchOperation& operation);

} // namespace mz
