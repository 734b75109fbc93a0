#pragma once

#include "WorkbenchTaskObservation.h"

#include "core/async/Clock.h"
#include "core/async/SharedFuture.h"
#include "core/scope/Scope.h"
#include "features/workbench/core/api/WorkbenchActiveSession.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace mz {

class ActiveSessionStore;

// How the supervisor reaches the active session: the store, and the signed-in user's id and the in-memory active
// session as they are at the moment they are asked for.
struct TaskSessionBinding {
    std::shared_ptr<ActiveSessionStore> store;
    std::function<std::optional<QString>()> currentUserId;
    std::function<std::optional<WorkbenchActiveSession>()> activeSession;
    const Clock* clock = nullptr;
};

// The task reference one shared observation keeps in the stored active session, so that a restart can find the
// task again. Recording starts at construction; the release runs at most once and only after the recording ended,
// so a reference is never written back after this observation removed it. Failures of either step are dropped:
// they never touch the observation.
class TaskReferenceKeeper {
public:
    TaskReferenceKeeper(std::optional<TaskSessionBinding> binding, WorkbenchTaskObservationRequest request,
                        qint64 taskId);

    // Starts the release (later calls do nothing); it waits for the recording first.
    void release();
    // Removes the reference of a task that no keeper holds any more (its observation ended earlier).
    static SharedFuture<void> releaseLater(std::optional<TaskSessionBinding> binding,
                                           WorkbenchTaskObservationRequest request, qint64 taskId);

    SharedFuture<void> recordStep() const { return m_record; }
    // Invalid until release() was called.
    SharedFuture<void> releaseStep() const { return m_release; }

private:
    struct Target;
    static std::optional<Target> targetOf(const std::optional<TaskSessionBinding>& binding,
                                          const WorkbenchTaskObservationRequest& request);
    static QCoro::Task<> record(std::optional<TaskSessionBinding> binding, WorkbenchTaskObservationRequest request,
                                qint64 taskId);
    static QCoro::Task<> releaseAfter(SharedFuture<void> recorded, std::optional<TaskSessionBinding> binding,
                                      WorkbenchTaskObservationRequest request, qint64 taskId);

    std::optional<TaskSessionBinding> m_binding;
    WorkbenchTaskObservationRequest m_request;
    qint64 m_taskId;
    SharedFuture<void> m_record;
    SharedFuture<void> m_release;
};

// The binding over the scope's active-session store; its user id and session are read when asked for.
extern const Provider<std::optional<TaskSessionBinding>> taskSessionBindingProvider;

} // namespace mz
