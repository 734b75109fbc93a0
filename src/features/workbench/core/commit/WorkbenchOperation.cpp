/*
 * Ties a captured context to the committer that judges it, so callers can commit, ask for the
 * status or read the state without handling either. Commits and status queries pass the stored
 * context to the committer, whose rule decides. A changed context gives a new operation that
 * shares the same committer and registry pointers, while chainFrom also swaps the holder's
 * operation so that later reads through the holder see the new one.
 */
#include "WorkbenchOperation.h"

#include "features/workbench/core/commit/ScheduledOperationHolder.h"
#include "features/workbench/core/commit/ScheduledTaskLeaseRegistry.h"

namespace mz {

namespace {
QCoro::Task<> completedFollowUp() {
    co_return;
}
} // namespace

// An empty follow-up is replaced here, because runFollowUp calls the stored function without
// checking it, and calling an empty std::function throws.
WorkbenchOperation::WorkbenchOperation(WorkbenchOperationContext context, std::shared_ptr<WorkbenchCommitter> committer,
                                       WorkbenchFollowUp followUp,
                                       std::shared_ptr<ScheduledTaskLeaseRegistry> taskLeaseRegistry)
    : m_context(std::move(context)), m_committer(std::move(committer)),
      m_followUp(followUp ? std::move(followUp) : noFollowUp()), m_taskLeaseRegistry(std::move(taskLeaseRegistry)) {}

WorkbenchFollowUp WorkbenchOperation::noFollowUp() {
    return &completedFollowUp;
}

WorkbenchCommitStatus WorkbenchOperation::commit(const WorkbenchMutation& mutation) const {
    return m_committer->commit(m_context, mutation);
}

WorkbenchCommitStatus WorkbenchOperation::status() const {
    return m_committer->status(m_context);
}

WorkbenchState WorkbenchOperation::state() const {
    return m_committer->state();
}

WorkbenchCommandResult<> WorkbenchOperation::commitResult(const WorkbenchMutation& mutation) const {
    // An empty result means the commit went through, so only the other statuses carry a result of
    // their own.
    const auto result = commitStatusToResult(commit(mutation));
    return result ? *result : WorkbenchCommandResult<>::applied();
}

QCoro::Task<> WorkbenchOperation::runFollowUp() const {
    return m_followUp();
}

WorkbenchOperation WorkbenchOperation::withContext(WorkbenchOperationContext context) const {
    return WorkbenchOperation(std::move(context), m_committer, m_followUp, m_taskLeaseRegistry);
}

WorkbenchOperation WorkbenchOperation::chainFrom(ScheduledOperationHolder& holder, const WorkbenchOperation& other) {
    const WorkbenchOperation& held = holder.operation();
    // Revision, session generation and task lease fields stay those of the held run. With a held
    // project id of none at epoch 1 and another operation at 42 and epoch 2, the chained context
    // has 42 and 2.
    WorkbenchOperationContext context = held.context();
    context.projectId = other.context().projectId;
    context.projectEpoch = other.context().projectEpoch;
    WorkbenchOperation chained(std::move(context), other.committer(), other.followUp(), held.taskLeaseRegistry());
    holder.replace(chained);
    return chained;
}

QCoro::Task<std::optional<qint64>> WorkbenchOperation::projectId(std::shared_ptr<ScheduledOperationHolder> holder) {
    co_return holder->operation().context().projectId;
}

} // namespace mz
