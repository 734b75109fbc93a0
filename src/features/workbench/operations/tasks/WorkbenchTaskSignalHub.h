#pragma once

#include "features/workbench/core/api/WorkbenchTaskKinds.h"
#include "features/workbench/operations/scheduler/WorkbenchAiTaskHandle.h"

#include "core/scope/Scope.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace mz {

// The change signal of the scheduler's local task runs: tracks the handle of every task the command bridge admits,
// calls its listeners whenever a tracked task's record changes, and lets the steps cancel a tracked task. UI thread
// only; listeners run synchronously inside track, untrack and the record events.
class WorkbenchTaskSignalHub final : public std::enable_shared_from_this<WorkbenchTaskSignalHub> {
    struct Private {};

public:
    static std::shared_ptr<WorkbenchTaskSignalHub> create();
    explicit WorkbenchTaskSignalHub(Private) {}
    WorkbenchTaskSignalHub(const WorkbenchTaskSignalHub&) = delete;
    WorkbenchTaskSignalHub& operator=(const WorkbenchTaskSignalHub&) = delete;

    // Stores the handle under its task id (replacing an earlier one, whose record events are ignored from then on),
    // follows its records, and signals once at once.
    void track(const WorkbenchAiTaskHandle& handle);
    // When this very handle is stored under its id: forgets it, ends its record subscription and signals.
    void untrack(const WorkbenchAiTaskHandle& handle);

    // Ignored once disposed (answers 0). Listeners are called in the order they were added.
    quint64 addListener(std::function<void()> listener);
    void removeListener(quint64 id);

    // Runs the tracked handle's cancel; false when no handle is tracked under the id.
    bool cancelTask(const QString& taskId);
    // The current records of the tracked handles of the project, in tracking order.
    QList<WorkbenchAiTaskRecord> tasksOfProject(qint64 projectId) const;

    // The tasks the service runs that the supervisor follows, whichever road submitted them: known from the start
    // of their observation to its end.
    struct ServiceTask {
        qint64 taskId = 0;
        qint64 projectId = 0;
        WorkbenchRecoverableTaskType type = WorkbenchRecoverableTaskType::scriptGeneration;
        bool operator==(const ServiceTask&) const = default;
    };
    void trackServiceTask(const ServiceTask& task);
    void untrackServiceTask(qint64 taskId);
    QList<ServiceTask> serviceTasksOfProject(qint64 projectId) const;
    // A queued or running task of the project, local or on the service: the project must stay supervised.
    bool hasActiveTasks(qint64 projectId) const;

    // First call only: ends every subscription and forgets handles and listeners.
    void dispose();
    bool isDisposed() const { return m_disposed; }
    int trackedCount() const { return static_cast<int>(m_tracked.size()); }
    int listenerCount() const { return static_cast<int>(m_listeners.size()); }

private:
    struct Tracked {
        QString taskId;
        quint64 serial = 0;
        WorkbenchAiTaskHandle handle;
        ListenerHandle subscription;
    };
    void signal();
    std::vector<Tracked>::iterator find(const QString& taskId);
    std::vector<Tracked>::const_iterator find(const QString& taskId) const;

    // In tracking order.
    std::vector<Tracked> m_tracked;
    std::vector<ServiceTask> m_serviceTasks;
    std::map<quint64, std::function<void()>> m_listeners;
    quint64 m_nextListener = 1;
    quint64 m_nextSerial = 1;
    bool m_disposed = false;
};

// The scope's task revision: grows by one on every signal of the hub, so that providers listing a project's running
// tasks recompute. It outlives the hubs of the identities that come and go.
class TaskRevisionCounter : public QObject {
    Q_OBJECT
public:
    int state() const { return m_revision; }
    void bump() {
        ++m_revision;
        emit changed();
    }
signals:
    void changed();

private:
    int m_revision = 0;
};
extern const Provider<std::shared_ptr<TaskRevisionCounter>> taskRevisionNotifierProvider;
// The revision as an integer state, initially 0.
extern const Provider<int> taskRevisionCounterProvider;

// The signed-in identity's hub, rebuilt (and the previous one disposed) when the identity changes.
extern const Provider<std::shared_ptr<WorkbenchTaskSignalHub>> workbenchTaskSignalHubProvider;

// Tells the session controller whether a project left behind still has tasks running, from the hub of the
// signed-in identity at the moment of asking (for the root scope).
Override workbenchProjectTasksProbeOverride();

} // namespace mz
