#pragma once

#include "ActiveTaskRegistry.h"
#include "TaskReferenceKeeper.h"
#include "WorkbenchAiTasksApi.h"
#include "WorkbenchTaskObservation.h"

#include "features/workbench/core/api/WorkbenchProjectSupervision.h"
#include "features/workbench/operations/scheduler/TaskCancellationSignal.h"

#include "core/async/CancelToken.h"
#include "core/async/SharedFuture.h"
#include "core/async/TimerSource.h"
#include "core/scope/Scope.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace mz {

// Waits between two poll rounds: the duration to wait and a token the supervisor cancels when the observation
// stops meanwhile (a delay may ignore it; the wait ends at once either way).
using TaskPollDelay = std::function<QCoro::Task<>(std::chrono::milliseconds duration, CancelToken stop)>;
// A delay of exactly the duration it is given, on these timers.
TaskPollDelay plainTimerDelay(TimerSource& timers);

using TaskProgressCallback = std::function<void(const SupervisedTask&)>;
using TaskSnapshotHook = std::function<void(const WorkbenchTaskObservationRequest&, const SupervisedTask&)>;

struct WorkbenchTaskSupervisorSettings {
    // Fetches of one observation at most, unless its caller asks for another number.
    int defaultRounds = 15;
    // The wait between two rounds.
    std::chrono::milliseconds pollInterval = std::chrono::seconds(30);
};

// Follows the signed-in user's server-side AI tasks by polling them until they end: one shared observation per
// task id whatever the number of observers, one shared request per task for the rounds that need it at the same
// moment, polling stopped when the last observer leaves, and a task reference kept in the stored active session
// while a project's task is followed. UI thread only; the poll loops run over a weak reference and end at the next
// wait once the supervisor is disposed.
class WorkbenchTaskSupervisor final : public WorkbenchProjectSupervision,
                                      public std::enable_shared_from_this<WorkbenchTaskSupervisor> {
    struct Private {};

public:
    using Settings = WorkbenchTaskSupervisorSettings;

    static std::shared_ptr<WorkbenchTaskSupervisor> create(std::shared_ptr<WorkbenchTaskSnapshotSource> source,
                                                           std::shared_ptr<ActiveTaskRegistry> registry,
                                                           std::optional<TaskSessionBinding> binding,
                                                           TaskSnapshotHook hook = {}, Settings settings = Settings());
    WorkbenchTaskSupervisor(Private, std::shared_ptr<WorkbenchTaskSnapshotSource> source,
                            std::shared_ptr<ActiveTaskRegistry> registry, std::optional<TaskSessionBinding> binding,
                            TaskSnapshotHook hook, Settings settings);
    ~WorkbenchTaskSupervisor() override;
    WorkbenchTaskSupervisor(const WorkbenchTaskSupervisor&) = delete;
    WorkbenchTaskSupervisor& operator=(const WorkbenchTaskSupervisor&) = delete;

    // Answers at once. rounds (default: the default rounds) and delay apply only when this call starts the
    // observation; a later caller joins it as it runs.
    TaskObservationHandle observe(const WorkbenchTaskObservationRequest& request, TaskPollDelay delay, qint64 taskId,
                                  std::optional<int> rounds = std::nullopt, TaskProgressCallback onProgress = {});

    // Told when an observation starts (true) and when it ends (false), with its task, owner and kind of work.
    using ObservationListener =
        std::function<void(qint64 taskId, const WorkbenchTaskOwner& owner, WorkbenchRecoverableTaskType, bool)>;
    void setObservationListener(ObservationListener listener);

    // Removes the task's reference from the stored session: for an observation that kept it past its success
    // (`keepReferenceOnSuccess`), once what follows the task succeeded.
    SharedFuture<void> releaseReference(const WorkbenchTaskObservationRequest& request, qint64 taskId);

    // Ends the observations of the project's tasks and refuses new ones until attachProject.
    void detachProject(qint64 projectId) override;
    void attachProject(qint64 projectId) override;

    // Ends everything: observers receive stopped detached, later calls stopped supervisorUnavailable. Idempotent.
    void dispose();
    bool isDisposed() const { return m_disposed; }

    const std::shared_ptr<ActiveTaskRegistry>& registry() const { return m_registry; }
    const Settings& settings() const { return m_settings; }
    int observationCount() const { return static_cast<int>(m_observations.size()); }
    int fetchCount() const { return static_cast<int>(m_fetches.size()); }

    struct SharedTaskFetch;
    struct TaskFetchSubscription;
    struct SharedTaskObservation;

private:
    struct PollRun;
    using FetchPtr = std::shared_ptr<SharedTaskFetch>;
    using SubscriptionPtr = std::shared_ptr<TaskFetchSubscription>;
    using ObservationPtr = std::shared_ptr<SharedTaskObservation>;

    TaskObservationHandle join(const ObservationPtr& observation, TaskProgressCallback onProgress);
    void leaveObserver(const ObservationPtr& observation, quint64 observerNumber);
    void finish(const ObservationPtr& observation, const SharedFuture<SupervisedTask>& outcome);
    SubscriptionPtr subscribeFetch(qint64 taskId);
    void leave(const SubscriptionPtr& subscription);
    static QCoro::Task<SupervisedTask> pollLoop(std::weak_ptr<WorkbenchTaskSupervisor> weak, PollRun run);

    std::shared_ptr<WorkbenchTaskSnapshotSource> m_source;
    std::shared_ptr<ActiveTaskRegistry> m_registry;
    std::optional<TaskSessionBinding> m_binding;
    TaskSnapshotHook m_hook;
    ObservationListener m_observationListener;
    Settings m_settings;
    std::map<qint64, FetchPtr> m_fetches;
    std::map<qint64, ObservationPtr> m_observations;
    bool m_disposed = false;
};

// The signed-in identity's supervisor, or none while nobody is signed in or no snapshot source exists. Rebuilt
// (and the previous one disposed) when the identity changes.
extern const Provider<std::shared_ptr<WorkbenchTaskSupervisor>> workbenchTaskSupervisorProvider;

// Hands the session controller's attach and detach to the signed-in identity's supervisor (for the root scope).
Override workbenchProjectSupervisionOverride();

} // namespace mz
