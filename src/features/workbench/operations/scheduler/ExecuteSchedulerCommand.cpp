/*
 * Runs a command body as a task of the scheduler and turns whatever happens into one command
 * result. executeSchedulerCommand enqueues the work, stores the leased operation in a shared
 * holder and waits for the outcome; scheduledCommandWork, on the other side, checks that holder,
 * settles the price through prepareTaskAuthorization and then calls the body. The body's result
 * travels back as a ScheduledCommandOutcome inside a std::any, which mapOutcome unpacks. A
 * submission trace is shared by both sides and helps decide afterwards whether the quote is
 * dropped. A disposed or stale operation wins over any result the body gave.
 */
#include "ExecuteSchedulerCommand.h"

#include "features/workbench/core/commit/ScheduledTaskLeaseRegistry.h"
#include "features/workbench/core/commit/WorkbenchCommandResult.h"
#include "features/workbench/operations/tasks/PaidSubmission.h"
#include "features/workbench/operations/tasks/WorkbenchTaskObserver.h"
#include "features/workbench/operations/tasks/WorkbenchTaskSignalHub.h"

namespace mz {

namespace {

using CommandResult = WorkbenchCommandResult<std::any>;

// None means that the operation has not lost and the caller goes on with its own result. Disposal
// is reported as a cancellation, staleness as stale.
std::optional<CommandResult> executeSchedulerCommandLostRace(WorkbenchCommitStatus status) {
    if (status == WorkbenchCommitStatus::disposed)
        return CommandResult::cancelled();
    if (status == WorkbenchCommitStatus::stale)
        return CommandResult::stale();
    return std::nullopt;
}

// A failed run, after the lost-race check. A submission whose answer was lost and a task that outlived its polls may
// be running on the service: they keep their own text instead of the connection one, and no reason that would
// invite a retry; a task the service ran and that failed says so in its own words.
CommandResult failedRun(const AppFailure& failure) {
    // The order matters: both special cases have to be tried before the general mapping at the
    // end, which would give them a reason derived from the failure kind alone.
    if (const std::optional<QString> text = PaidSubmission::userText(failure))
        return CommandResult::failed(WorkbenchCommandReason::unknown, *text);
    if (const auto stop = observationStopOf(failure)) {
        // A stop without a text for the user falls through to the general mapping below.
        if (const std::optional<UserFacingFailure> text = userFacingStop(*stop))
            return CommandResult::failed(WorkbenchCommandReason::unknown, text->message);
    }
    return CommandResult::failed(commandReasonForFailure(failure.kind()), failure.userMessage());
}

CommandResult mapOutcome(const WorkbenchAiTaskOutcome& outcome, const WorkbenchOperation& operation) {
    // Checked before the outcome is looked at, so even a successful run is reported as stale or
    // cancelled once its operation has lost.
    if (auto lost = executeSchedulerCommandLostRace(operation.status()))
        return *lost;
    switch (outcome.kind) {
    case WorkbenchAiTaskOutcome::Kind::succeeded: {
        const std::optional<ScheduledCommandOutcome> value = outcome.valueAs<ScheduledCommandOutcome>();
        // The work wraps each of its normal endings in a ScheduledCommandOutcome, so another type
        // here is a programming error and not a failed command.
        if (!value)
            throw StateError(QStringLiteral("Scheduled command ended without its outcome"));
        if (value->didRun())
            return commandResultFromOperation(*value->result, operation);
        // The body was not called. The status recorded at that moment decides, not the present
        // one, because the operation may look different by now; a status that is neither disposed
        // nor stale still ends as stale.
        if (auto lost = executeSchedulerCommandLostRace(value->status))
            return *lost;
        return CommandResult::stale();
    }
    case WorkbenchAiTaskOutcome::Kind::failed:
        return outcome.failure ? failedRun(*outcome.failure) : CommandResult::failed(WorkbenchCommandReason::unknown);
    case WorkbenchAiTaskOutcome::Kind::cancelled:
        return CommandResult::cancelled(outcome.failure ? std::optional<QString>(outcome.failure->userMessage())
                                                        : std::nullopt);
    }
    return CommandResult::failed(WorkbenchCommandReason::unknown);
}

// A task cancelled while its run waited (its handle, the run deadline, the scheduler's disposal) has already been
// reported as cancelled: nothing may be sent for it any more.
void stopIfCancelled(const WorkbenchAiTaskRunContext& context) {
    // Throws the recorded reason itself, so the scheduler receives the original cancellation and
    // its message.
    if (const std::optional<CancelledFailure>& reason = context.cancellation.reason())
        throw *reason;
}

// The shared quote rule of paid runs, on a run's mapped result and outcome.
bool dropsQuote(const CommandResult& result, const WorkbenchAiTaskOutcome& outcome,
                const PricingSubmissionTrace& trace) {
    // A missing failure is passed as a null pointer; the pointer is used only during the call,
    // while `outcome` is alive.
    return PaidSubmission::dropsQuote(result.isApplied(), trace, outcome.failure ? &*outcome.failure : nullptr);
}

QCoro::Task<std::any> scheduledCommandWork(std::shared_ptr<ScheduledOperationHolder> holder,
                                           std::optional<PricedRunPolicy> policy, PricingSessionFetch refresher,
                                           ScheduledCommandBody body, std::chrono::milliseconds pollInterval,
                                           std::shared_ptr<PricingSubmissionTrace> trace,
                                           WorkbenchAiTaskRunContext context) {
    // Time may have passed in the queue, so both checks come before pricing: a cancelled or
    // outdated run fetches no quote.
    stopIfCancelled(context);
    WorkbenchCommitStatus status = holder->operation().status();
    if (status != WorkbenchCommitStatus::applied)
        co_return std::any(ScheduledCommandOutcome::notRun(status));
    const WorkbenchAiTaskRequest request = context.request;
    const bool waited = context.waited;
    QCoro::Task<PreparedTaskAuthorization> preparing = prepareTaskAuthorization(request, waited, policy, refresher);
    PreparedTaskAuthorization prepared = co_await std::move(preparing);
    // Pricing may have waited for a fetch, so both checks are repeated. Without them a run that
    // was cancelled or went stale during the fetch would still reach the body and submit.
    stopIfCancelled(context);
    status = holder->operation().status();
    if (status != WorkbenchCommitStatus::applied)
        co_return std::any(ScheduledCommandOutcome::notRun(status));
    // A refusal counts as a run with a blocked result. As notRun it would lose its message and
    // reach the user as stale.
    if (prepared.refusal)
        co_return std::any(
            ScheduledCommandOutcome::ran(CommandResult::blocked(WorkbenchCommandReason::validation, prepared.refusal)));
    ScheduledCommandRun run;
    run.context = context;
    // The body must see the request with the prices just settled, not the one that was queued, so
    // this replaces the request copied with the context.
    run.context.request = std::move(prepared.request);
    run.context.pollInterval = pollInterval;
    run.authorization = std::move(prepared.authorization);
    // The trace hangs on the authorization, so an unpriced run leaves it untouched. It is the same
    // object that executeSchedulerCommand reads after the outcome.
    if (run.authorization)
        run.authorization->trace = std::move(trace);
    // The holder is handed over, not a copy of the operation, so the body sees a later
    // replacement.
    run.operation = holder;
    QCoro::Task<CommandResult> running = body(std::move(run));
    CommandResult result = co_await std::move(running);
    co_return std::any(ScheduledCommandOutcome::ran(std::move(result)));
}

// Does nothing unless the operation carries a lease key, a sequence and a registry, so it can be
// called for operations that never took a lease.
void releaseLease(const WorkbenchOperation& operation, const QString& taskId) {
    const WorkbenchOperationContext& context = operation.context();
    if (!context.taskLeaseKey || !context.taskLeaseSequence || !operation.taskLeaseRegistry())
        return;
    operation.taskLeaseRegistry()->release(*context.taskLeaseSequence, taskId, *context.taskLeaseKey);
}

} // namespace

// Key and token are needed together: if either is missing or blank, there is no authorization at
// all. With a key of "k1" and a token of "  " the result is none.
std::optional<PricingOperationAuthorization> requestAuthorization(const WorkbenchAiTaskRequest& request) {
    if (!request.idempotencyKey || !request.pointQuoteToken || request.idempotencyKey->trimmed().isEmpty() ||
        request.pointQuoteToken->trimmed().isEmpty())
        return std::nullopt;
    PricingOperationAuthorization authorization;
    authorization.task = request.pricingTask;
    authorization.idempotencyKey = *request.idempotencyKey;
    authorization.pointQuoteToken = *request.pointQuoteToken;
    return authorization;
}

PricingSessionFetch defaultPricingRefresher() {
    return []() -> QCoro::Task<PricingOperationSession> {
        // The throw is stored in the task and surfaces when the caller awaits it, not when the
        // function is called. The co_return after it is never reached, but it makes the lambda a
        // coroutine.
        throw StateError(QStringLiteral("Pricing refresh is required for priced workbench commands."));
        co_return PricingOperationSession(PricingOperationRequest(PricingTask::scriptGeneration, 1), PricingQuote(),
                                          QString(), QString(), TimePoint());
    };
}

// Ends in one of three ways: the request as it came, the request with a freshly fetched quote and
// its authorization, or a refusal text with no authorization. A failed fetch leaves as an
// exception.
QCoro::Task<PreparedTaskAuthorization> prepareTaskAuthorization(WorkbenchAiTaskRequest request, bool waited,
                                                                std::optional<PricedRunPolicy> policy,
                                                                PricingSessionFetch refresher) {
    PreparedTaskAuthorization prepared;
    prepared.authorization = requestAuthorization(request);
    // Without a policy nothing is fetched or judged; the request keeps whatever authorization it
    // brought, possibly none.
    if (!policy) {
        prepared.request = std::move(request);
        co_return prepared;
    }
    // The held quote is confirmed like a fetched one: fresh beyond the margin and affordable, it is taken as it is.
    // One that said the balance was short is priced again (the user may have recharged since): a fresh quote that is
    // still short buys nothing.
    if (!waited && request.quoteExpiresAt && prepared.authorization && policy->clock &&
        policy->clock->now() + policy->reuseMargin < *request.quoteExpiresAt && request.quoteEnough != false) {
        // The comparison is strict. With a margin of 30 s at 12:00:00, a quote that expires at
        // 12:00:31 is reused, and one that expires at 12:00:30 is fetched anew. A run that waited
        // in the queue, or a policy without a clock, also leads to the fetch.
        prepared.request = std::move(request);
        co_return prepared;
    }
    const PricingSessionFetch fetch = refresher ? refresher : defaultPricingRefresher();
    const PricingOperationSession session = co_await fetch();
    prepared.request = std::move(request);
    // Task, token, expiry, key and affordability are all taken from the one session, so that no
    // field of the old quote is paired with a field of the new one.
    prepared.request.pricingTask = session.request().task();
    prepared.request.pointQuoteToken = session.pointQuoteToken();
    prepared.request.quoteExpiresAt = session.expiresAt();
    prepared.request.idempotencyKey = session.idempotencyKey();
    prepared.request.quoteEnough = session.quote().enough;
    // The run already holds its lane.
    prepared.request.lane = WorkbenchAiTaskQueueLane::defaultLane;
    if (!session.quote().enough) {
        // The authorization was filled from the old request at the start, so it has to be cleared,
        // or a refused run would still carry the earlier token.
        prepared.authorization.reset();
        prepared.refusal = pricingMessages::insufficient;
        co_return prepared;
    }
    // A token about to expire would be refused by the time the submission arrives: the user is asked again.
    if (policy->clock && !(policy->clock->now() + policy->reuseMargin < session.expiresAt())) {
        // The same strict margin applies to the fetched quote: with 30 s of margin, one that has
        // exactly 30 s left is refused. This is not fetched a second time, so a service that hands
        // out very short quotes cannot cause a loop.
        prepared.authorization.reset();
        prepared.refusal = pricingMessages::quoteChanged;
        co_return prepared;
    }
    PricingOperationAuthorization authorization;
    authorization.task = session.request().task();
    authorization.idempotencyKey = session.idempotencyKey();
    authorization.pointQuoteToken = session.pointQuoteToken();
    prepared.authorization = authorization;
    co_return prepared;
}

// Lets a result through only while the operation has not lost; otherwise the value, applied or
// not, is discarded.
WorkbenchCommandResult<std::any> commandResultFromOperation(WorkbenchCommandResult<std::any> value,
                                                            const WorkbenchOperation& operation) {
    if (auto lost = executeSchedulerCommandLostRace(operation.status()))
        return *lost;
    return value;
}

QCoro::Task<WorkbenchCommandResult<std::any>>
executeSchedulerCommand(std::shared_ptr<WorkbenchTaskScheduler> scheduler, WorkbenchOperation operation,
                        WorkbenchAiTaskRequest request, ScheduledCommandBody body, ScheduledCommandOptions options) {
    // Leaves before anything is enqueued or leased, so there is nothing to undo.
    if (auto lost = executeSchedulerCommandLostRace(operation.status()))
        co_return *lost;
    // Shared by this coroutine and the queued work, so the replacement made after admission is
    // seen by the run.
    auto holder = std::make_shared<ScheduledOperationHolder>(operation);
    PricingSessionFetch refresher = options.pricingRefresher;
    if (options.policy && !refresher)
        refresher = defaultPricingRefresher();
    const auto trace = std::make_shared<PricingSubmissionTrace>();
    WorkbenchTaskScheduler::Work work = [holder, policy = options.policy, refresher, body,
                                         interval = options.runPollInterval, trace](WorkbenchAiTaskRunContext context) {
        // The arguments are passed by value into the coroutine's own frame, so the run does not
        // depend on this closure while it waits.
        return scheduledCommandWork(holder, policy, refresher, body, interval, trace, std::move(context));
    };
    // A missing scheduler is reported like a full one. The early returns from here to the
    // admission check come before the lease and the tracking, so they need no cleanup.
    if (!scheduler)
        co_return CommandResult::blocked(WorkbenchCommandReason::saturated);
    const WorkbenchTaskEnqueueResult admission = scheduler->enqueue(request, std::move(work));
    if (admission.kind == WorkbenchTaskEnqueueResult::Kind::duplicate)
        co_return CommandResult::blocked(WorkbenchCommandReason::duplicate);
    if (!admission.isAccepted() || !admission.handle)
        co_return CommandResult::blocked(WorkbenchCommandReason::saturated);

    const WorkbenchAiTaskHandle handle = *admission.handle;
    const QString taskId = handle.taskId();
    // The operation may be renewed after admission, so that the run is judged against the state of
    // now and not that of the call.
    WorkbenchOperation current = options.freshOperation ? options.freshOperation() : holder->operation();
    if (const auto& registry = current.taskLeaseRegistry()) {
        const ScheduledTaskLease lease = registry->take(handle.record());
        // The lease identity is written into the operation's context because releaseLease later
        // reads the key and sequence from there. Without it the lease would stay taken.
        WorkbenchOperationContext context = current.context();
        context.taskLeaseKey = lease.identityKey;
        context.leasedTaskId = lease.taskId;
        context.taskLeaseSequence = lease.sequence;
        current = current.withContext(context);
    }
    // Must follow the lease: until this line the holder still gives the operation without it.
    holder->replace(current);
    const std::shared_ptr<WorkbenchTaskSignalHub> hub = options.signalHub;
    if (hub)
        hub->track(handle);

    // Mapped while the run still holds its lease (the lease is part of what keeps the operation current).
    std::optional<CommandResult> result;
    // The exception is kept instead of leaving at once, so that untracking and the release of the
    // lease happen on both paths. It also covers a StateError thrown by mapOutcome.
    std::exception_ptr error;
    try {
        const SharedFuture<WorkbenchAiTaskOutcome> pending = handle.outcome();
        const WorkbenchAiTaskOutcome outcome = co_await pending;
        result = mapOutcome(outcome, holder->operation());
        // Judged on the mapped result, so a body that succeeded for an operation gone stale does
        // not count as applied here. The trace tells what became of the submission.
        if (options.dropQuote && dropsQuote(*result, outcome, *trace))
            options.dropQuote();
    } catch (...) {
        error = std::current_exception();
    }
    if (hub)
        hub->untrack(handle);
    // Comes after the mapping on purpose, and uses the holder's operation because that one carries
    // the lease fields; the `operation` parameter does not.
    releaseLease(holder->operation(), taskId);
    // With no exception `result` has been set, so it can be read below without a check.
    if (error)
        std::rethrow_exception(error);
    co_return std::move(*result);
}

} // namespace mz
