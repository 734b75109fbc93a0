#pragma once

#include "features/workbench/core/commit/WorkbenchCommitStatus.h"
#include "features/workbench/core/commit/WorkbenchOperationContext.h"
#include "features/workbench/core/commit/WorkbenchOperationRegistry.h"
#include "features/workbench/core/model/WorkbenchState.h"

#include <QPointer>

#include <functional>

namespace mz {

class WorkbenchController;

// A state-to-state change, run synchronously inside a commit.
using WorkbenchMutation = std::function<WorkbenchState(const WorkbenchState&)>;

// Decides whether an operation's context is still current and commits for it. This is the controller's own
// committer (checks generation, revision and epoch); the two below change only the status rule. A committer
// whose controller has been destroyed answers disposed.
class WorkbenchCommitter {
public:
    explicit WorkbenchCommitter(WorkbenchController* controller);
    virtual ~WorkbenchCommitter();
    WorkbenchCommitter(const WorkbenchCommitter&) = delete;
    WorkbenchCommitter& operator=(const WorkbenchCommitter&) = delete;

    // The controller's current state (initial once the controller is gone).
    virtual WorkbenchState state() const;
    // When the context is current: applies the mutation to the current state and publishes the result.
    virtual WorkbenchCommitStatus commit(const WorkbenchOperationContext& context, const WorkbenchMutation& mutation);
    virtual WorkbenchCommitStatus status(const WorkbenchOperationContext& context) const;

    WorkbenchController* controller() const;

protected:
    // The last step of every rule: an operation that holds a task lease is current only while the controller's
    // task-lease registry still holds that lease.
    WorkbenchCommitStatus taskLeaseCheck(const WorkbenchOperationContext& context) const;
    // Disposed (or destroyed) controller, then identity, then the state's project id.
    std::optional<WorkbenchCommitStatus> commonChecks(const WorkbenchOperationContext& context) const;

    QPointer<WorkbenchController> m_controller;
};

// Bound to one operation lease: current while the registry holds that lease for its key.
class WorkbenchLeaseCommitter : public WorkbenchCommitter {
public:
    WorkbenchLeaseCommitter(WorkbenchController* controller, WorkbenchOperationLeaseRef lease);
    WorkbenchCommitStatus status(const WorkbenchOperationContext& context) const override;
    const WorkbenchOperationLeaseRef& lease() const { return m_lease; }

private:
    WorkbenchOperationLeaseRef m_lease;
};

// Bound to a project id and project epoch; does not compare the revision, so later tickets leave it current.
class WorkbenchProjectCommitter : public WorkbenchCommitter {
public:
    WorkbenchProjectCommitter(WorkbenchController* controller, std::optional<qint64> projectId, int projectEpoch);
    WorkbenchCommitStatus status(const WorkbenchOperationContext& context) const override;
    std::optional<qint64> projectId() const { return m_projectId; }
    int projectEpoch() const { return m_projectEpoch; }

private:
    std::optional<qint64> m_projectId;
    int m_projectEpoch;
};

} // namespace mz
