/*
 * Decides whether an operation's result may still change the controller's state, and publishes the
 * change if so. commit asks status first and runs the mutation only on applied; any other answer
 * is returned with the state untouched. The plain committer demands an unchanged revision, the
 * lease committer relies on the controller's view of its lease, and the project committer accepts
 * other revisions within its project epoch. Each of them reaches applied only through the shared
 * task lease check.
 */
#include "WorkbenchCommitter.h"

#include "features/workbench/core/commit/ScheduledTaskLeaseRegistry.h"
#include "features/workbench/core/controller/WorkbenchController.h"

namespace mz {

WorkbenchCommitter::WorkbenchCommitter(WorkbenchController* controller) : m_controller(controller) {}

WorkbenchCommitter::~WorkbenchCommitter() = default;

WorkbenchController* WorkbenchCommitter::controller() const {
    return m_controller.data();
}

WorkbenchState WorkbenchCommitter::state() const {
    // With the controller gone, callers still get a usable initial state instead of a null
    // dereference.
    return m_controller ? m_controller->state() : WorkbenchState::initial();
}

WorkbenchCommitStatus WorkbenchCommitter::commit(const WorkbenchOperationContext& context,
                                                 const WorkbenchMutation& mutation) {
    // Checked right before publishing, because the context was captured earlier and the controller
    // may have moved on since.
    const WorkbenchCommitStatus current = status(context);
    if (current != WorkbenchCommitStatus::applied)
        return current;
    // The mutation receives the state as it is now, not as it was when the operation began, so it
    // should build on its argument.
    m_controller->publish(mutation(m_controller->state()));
    return WorkbenchCommitStatus::applied;
}

// Returns a status only when the question is settled, and none when the caller has to go on
// checking. Disposal is tested first, so here a disposed controller wins over a changed identity.
std::optional<WorkbenchCommitStatus> WorkbenchCommitter::commonChecks(const WorkbenchOperationContext& context) const {
    if (!m_controller || m_controller->isDisposed())
        return WorkbenchCommitStatus::disposed;
    if (m_controller->currentIdentity() != context.identity)
        return WorkbenchCommitStatus::stale;
    if (m_controller->stateProjectId() != context.projectId)
        return WorkbenchCommitStatus::stale;
    return std::nullopt;
}

WorkbenchCommitStatus WorkbenchCommitter::status(const WorkbenchOperationContext& context) const {
    if (const auto decided = commonChecks(context))
        return *decided;
    const WorkbenchController& c = *m_controller;
    // All counters must match exactly: a context taken at revision 4 is stale once the controller
    // is at 5. The script copy is compared only when the context names one.
    if (c.projectEpoch() == context.projectEpoch && c.sessionGeneration() == context.sessionGeneration &&
        c.revision() == context.revision && (!context.scriptCopyId || context.scriptCopyId == c.stateScriptCopyId()))
        return taskLeaseCheck(context);
    return WorkbenchCommitStatus::stale;
}

WorkbenchCommitStatus WorkbenchCommitter::taskLeaseCheck(const WorkbenchOperationContext& context) const {
    // Most of the check is skipped for an operation without a leased task, since no newer run can
    // supersede it through the registry.
    if (!context.leasedTaskId)
        return WorkbenchCommitStatus::applied;
    // A half-filled lease cannot be proven current, so it counts as lost. This also guards the
    // dereferences below.
    if (!context.taskLeaseKey || !context.taskLeaseSequence)
        return WorkbenchCommitStatus::stale;
    if (!m_controller)
        return WorkbenchCommitStatus::disposed;
    // A newer take on the same key changes the stored sequence, which turns this operation stale
    // even if nothing else in the controller changed.
    return m_controller->taskLeaseRegistry()->isCurrent(*context.taskLeaseSequence, *context.leasedTaskId,
                                                        *context.taskLeaseKey)
               ? WorkbenchCommitStatus::applied
               : WorkbenchCommitStatus::stale;
}

WorkbenchLeaseCommitter::WorkbenchLeaseCommitter(WorkbenchController* controller, WorkbenchOperationLeaseRef lease)
    : WorkbenchCommitter(controller), m_lease(std::move(lease)) {}

WorkbenchCommitStatus WorkbenchLeaseCommitter::status(const WorkbenchOperationContext& context) const {
    // A destroyed controller has no identity to compare: it is gone, so disposed.
    if (!m_controller)
        return WorkbenchCommitStatus::disposed;
    const WorkbenchController& c = *m_controller;
    // Identity first: a lease operation of another identity is stale even when the controller is disposed.
    if (c.currentIdentity() != context.identity)
        return WorkbenchCommitStatus::stale;
    // The context must describe the same project, epoch and session generation the lease was made
    // for; otherwise a valid lease could cover an operation it does not belong to.
    const WorkbenchOperationKey& key = m_lease->key;
    if (context.projectId != key.projectId || context.projectEpoch != key.projectEpoch ||
        context.sessionGeneration != m_lease->sessionGeneration)
        return WorkbenchCommitStatus::stale;
    if (context.scriptCopyId && context.scriptCopyId != c.stateScriptCopyId())
        return WorkbenchCommitStatus::stale;
    // Whether the lease itself still holds is the controller's decision, and its answer is passed
    // on unchanged unless it is applied. The context's revision is not compared here.
    const WorkbenchCommitStatus leaseStatus = c.leaseStatus(m_lease);
    if (leaseStatus != WorkbenchCommitStatus::applied)
        return leaseStatus;
    return taskLeaseCheck(context);
}

WorkbenchProjectCommitter::WorkbenchProjectCommitter(WorkbenchController* controller, std::optional<qint64> projectId,
                                                     int projectEpoch)
    : WorkbenchCommitter(controller), m_projectId(projectId), m_projectEpoch(projectEpoch) {}

// Here disposal comes before identity, the reverse of the lease committer: a disposed controller
// with another identity gives disposed.
WorkbenchCommitStatus WorkbenchProjectCommitter::status(const WorkbenchOperationContext& context) const {
    if (!m_controller || m_controller->isDisposed())
        return WorkbenchCommitStatus::disposed;
    const WorkbenchController& c = *m_controller;
    if (c.currentIdentity() != context.identity)
        return WorkbenchCommitStatus::stale;
    // Project and epoch are compared with the values given at construction, not with those in the
    // context.
    if (c.stateProjectId() != m_projectId)
        return WorkbenchCommitStatus::stale;
    // The revision is left out on purpose of the comparison: a context from revision 4 can still
    // commit at revision 9 while epoch, session generation and any named script copy match.
    if (c.projectEpoch() == m_projectEpoch && c.sessionGeneration() == context.sessionGeneration &&
        (!context.scriptCopyId || context.scriptCopyId == c.stateScriptCopyId()))
        return taskLeaseCheck(context);
    return WorkbenchCommitStatus::stale;
}

} // namespace mz
