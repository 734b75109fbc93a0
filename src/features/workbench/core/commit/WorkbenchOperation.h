#pragma once

#include "features/workbench/core/commit/WorkbenchCommandResult.h"
#include "features/workbench/core/commit/WorkbenchCommitter.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace mz {

class ScheduledOperationHolder;
class ScheduledTaskLeaseRegistry;

// An action run after a successful step of the work (the script save awaits it); completes a future.
using WorkbenchFollowUp = std::function<QCoro::Task<>()>;

// One piece of asynchronous work on a project: the situation it began in and the committer that decides whether
// its result still belongs to the screen. Immutable: a changed situation is a new operation.
class WorkbenchOperation {
public:
    WorkbenchOperation(WorkbenchOperationContext context, std::shared_ptr<WorkbenchCommitter> committer,
                       WorkbenchFollowUp followUp, std::shared_ptr<ScheduledTaskLeaseRegistry> taskLeaseRegistry);

    // The default follow-up: completes at once and does nothing.
    static WorkbenchFollowUp noFollowUp();

    const WorkbenchOperationContext& context() const { return m_context; }
    const std::shared_ptr<WorkbenchCommitter>& committer() const { return m_committer; }
    const WorkbenchFollowUp& followUp() const { return m_followUp; }
    const std::shared_ptr<ScheduledTaskLeaseRegistry>& taskLeaseRegistry() const { return m_taskLeaseRegistry; }

    WorkbenchCommitStatus commit(const WorkbenchMutation& mutation) const;
    // Ask before and after every wait.
    WorkbenchCommitStatus status() const;
    WorkbenchState state() const;
    // Commits and maps the outcome: applied, stale, or cancelled with reason cancelled.
    WorkbenchCommandResult<> commitResult(const WorkbenchMutation& mutation) const;
    QCoro::Task<> runFollowUp() const;

    // The same committer and follow-up under another context.
    WorkbenchOperation withContext(WorkbenchOperationContext context) const;

    // Continues the run under `other`: the held context with other's project id and epoch, other's committer and
    // follow-up; the holder then holds the new operation, which is also returned.
    static WorkbenchOperation chainFrom(ScheduledOperationHolder& holder, const WorkbenchOperation& other);
    // The project id of the operation the holder holds when the call resumes.
    static QCoro::Task<std::optional<qint64>> projectId(std::shared_ptr<ScheduledOperationHolder> holder);

private:
    WorkbenchOperationContext m_context;
    std::shared_ptr<WorkbenchCommitter> m_committer;
    WorkbenchFollowUp m_followUp;
    std::shared_ptr<ScheduledTaskLeaseRegistry> m_taskLeaseRegistry;
};

} // namespace mz
