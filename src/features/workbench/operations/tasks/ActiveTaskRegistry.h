#pragma once

#include "features/workbench/operations/model/WorkbenchTaskOwner.h"
#include "features/workbench/operations/scheduler/ActiveTaskStopReason.h"

#include "core/async/SharedFuture.h"
#include "core/scope/Scope.h"

#include <map>
#include <memory>
#include <optional>
#include <set>

namespace mz {

// One live registration of an observed task. The stop signal completes once; its reason is set just before.
struct ActiveWorkbenchTask {
    quint64 registrationId = 0;
    qint64 taskId = 0;
    WorkbenchTaskOwner owner = WorkbenchTaskOwner::user();
    SharedPromise<ActiveTaskStopReason> stopSignal;
    std::optional<ActiveTaskStopReason> stopReason;
};
using ActiveWorkbenchTaskPtr = std::shared_ptr<ActiveWorkbenchTask>;

// The registrations of the tasks the supervisor observes for one signed-in identity, and the projects whose tasks
// may not be observed right now.
class ActiveTaskRegistry {
public:
    ActiveTaskRegistry() = default;
    ActiveTaskRegistry(const ActiveTaskRegistry&) = delete;
    ActiveTaskRegistry& operator=(const ActiveTaskRegistry&) = delete;
    ~ActiveTaskRegistry();

    // None when disposed, or when the owner is project- or copy-scoped and its project is detached.
    ActiveWorkbenchTaskPtr registerTask(const WorkbenchTaskOwner& owner, qint64 taskId);
    // Sets the reason and completes the signal; nothing when it completed already.
    void stop(const ActiveWorkbenchTaskPtr& registration, ActiveTaskStopReason reason);
    // Removes the registration when the registry still holds it under its id.
    void unregister(const ActiveWorkbenchTaskPtr& registration);
    bool holds(const ActiveWorkbenchTaskPtr& registration) const;

    // Stops the project's live registrations with local and refuses new ones until attachProject.
    void detachProject(qint64 projectId);
    void attachProject(qint64 projectId);
    bool isProjectDetached(qint64 projectId) const { return m_detached.contains(projectId); }
    // True when some registration has this task id and an equal owner.
    bool isObserving(qint64 taskId, const WorkbenchTaskOwner& owner) const;
    int registrationCount() const { return static_cast<int>(m_registrations.size()); }

    // Stops every live registration with disposed and forgets everything; idempotent.
    void dispose();
    bool isDisposed() const { return m_disposed; }

private:
    std::map<quint64, ActiveWorkbenchTaskPtr> m_registrations;
    std::set<qint64> m_detached;
    quint64 m_lastRegistrationId = 0;
    bool m_disposed = false;
};

// One registry per signed-in identity, disposed with it.
extern const Provider<std::shared_ptr<ActiveTaskRegistry>> activeTaskRegistryProvider;

} // namespace mz
