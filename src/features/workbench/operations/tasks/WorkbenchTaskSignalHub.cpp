/*
 * Keeps two lists, local task handles with a subscription to their records and plain entries for
 * tasks the service runs, and answers per project what is running. A record event or a change in
 * the local list ends in signal(), which calls the listeners synchronously. The hub provider adds
 * one listener that bumps a revision counter, and that counter drives the integer provider. The
 * probe at the end asks the hub directly instead. Disposal is final: afterwards tracking and
 * listener additions are ignored, so a new identity gets a new hub.
 */
#include "WorkbenchTaskSignalHub.h"

#include "core/scope/FollowState.h"
#include "features/account/api/AuthSessionView.h"
#include "features/workbench/core/api/WorkbenchProjectSupervision.h"

namespace mz {

std::shared_ptr<WorkbenchTaskSignalHub> WorkbenchTaskSignalHub::create() {
    return std::make_shared<WorkbenchTaskSignalHub>(Private{});
}

std::vector<WorkbenchTaskSignalHub::Tracked>::iterator WorkbenchTaskSignalHub::find(const QString& taskId) {
    return std::find_if(m_tracked.begin(), m_tracked.end(),
                        [&taskId](const Tracked& tracked) { return tracked.taskId == taskId; });
}

std::vector<WorkbenchTaskSignalHub::Tracked>::const_iterator WorkbenchTaskSignalHub::find(const QString& taskId) const {
    return std::find_if(m_tracked.begin(), m_tracked.end(),
                        [&taskId](const Tracked& tracked) { return tracked.taskId == taskId; });
}

void WorkbenchTaskSignalHub::track(const WorkbenchAiTaskHandle& handle) {
    if (m_disposed)
        return;
    const QString taskId = handle.taskId();
    // A replaced handle's subscription ends with its entry, so its events cannot reach the listeners.
    if (auto earlier = find(taskId); earlier != m_tracked.end())
        m_tracked.erase(earlier);
    // The listener names its entry by serial, not by the handle: the handle's records own the listener.
    const quint64 serial = m_nextSerial++;
    // The hub holds the handle and the handle's records hold this listener, so a shared pointer
    // here would close a cycle and keep the hub alive.
    std::weak_ptr<WorkbenchTaskSignalHub> weak = weak_from_this();
    ListenerHandle subscription = handle.subscribeRecords([weak, taskId, serial](const WorkbenchAiTaskRecord&) {
        auto hub = weak.lock();
        if (!hub || hub->m_disposed)
            return;
        // Tracking the same id twice gives, say, serials 1 and 2; a late event carrying serial 1
        // then finds the entry with serial 2 and is dropped.
        const auto stored = hub->find(taskId);
        if (stored != hub->m_tracked.end() && stored->serial == serial)
            hub->signal();
    });
    // Stored before the signal, so a listener that queries the hub already sees the new task.
    m_tracked.push_back(Tracked{taskId, serial, handle, std::move(subscription)});
    signal();
}

void WorkbenchTaskSignalHub::untrack(const WorkbenchAiTaskHandle& handle) {
    const auto stored = find(handle.taskId());
    // A handle that was since replaced under the same id must not remove its successor, so the id
    // alone is not enough.
    if (stored == m_tracked.end() || !(stored->handle == handle))
        return;
    // Moved out first because erasing invalidates the iterator; the entry is already gone when the
    // subscription ends and the listeners run.
    ListenerHandle subscription = std::move(stored->subscription);
    m_tracked.erase(stored);
    subscription.remove();
    signal();
}

quint64 WorkbenchTaskSignalHub::addListener(std::function<void()> listener) {
    // Ids start at 1, so 0 matches no listener and can be passed to removeListener without effect.
    if (m_disposed || !listener)
        return 0;
    const quint64 id = m_nextListener++;
    m_listeners.emplace(id, std::move(listener));
    return id;
}

void WorkbenchTaskSignalHub::removeListener(quint64 id) {
    m_listeners.erase(id);
}

bool WorkbenchTaskSignalHub::cancelTask(const QString& taskId) {
    const auto stored = find(taskId);
    if (stored == m_tracked.end())
        return false;
    // A copy, because cancelling may change the record and a listener may then untrack the task,
    // which would invalidate the iterator.
    const WorkbenchAiTaskHandle handle = stored->handle;
    if (handle.canCancel())
        handle.cancel();
    // True means the task is tracked, even when it could not be cancelled any more.
    return true;
}

QList<WorkbenchAiTaskRecord> WorkbenchTaskSignalHub::tasksOfProject(qint64 projectId) const {
    QList<WorkbenchAiTaskRecord> records;
    for (const Tracked& tracked : m_tracked) {
        if (tracked.handle.record().projectId == projectId)
            records.append(tracked.handle.record());
    }
    return records;
}

void WorkbenchTaskSignalHub::trackServiceTask(const ServiceTask& task) {
    if (m_disposed)
        return;
    // Keeps one entry per task id; a task tracked again moves to the end. Service task changes do
    // not call the listeners.
    untrackServiceTask(task.taskId);
    m_serviceTasks.push_back(task);
}

void WorkbenchTaskSignalHub::untrackServiceTask(qint64 taskId) {
    std::erase_if(m_serviceTasks, [taskId](const ServiceTask& task) { return task.taskId == taskId; });
}

QList<WorkbenchTaskSignalHub::ServiceTask> WorkbenchTaskSignalHub::serviceTasksOfProject(qint64 projectId) const {
    QList<ServiceTask> tasks;
    for (const ServiceTask& task : m_serviceTasks) {
        if (task.projectId == projectId)
            tasks.append(task);
    }
    return tasks;
}

bool WorkbenchTaskSignalHub::hasActiveTasks(qint64 projectId) const {
    for (const Tracked& tracked : m_tracked) {
        // A finished local task may still be tracked, so its record must be active to count; a
        // service task counts by its mere presence.
        if (tracked.handle.record().projectId == projectId && tracked.handle.record().isActive())
            return true;
    }
    return !serviceTasksOfProject(projectId).isEmpty();
}

void WorkbenchTaskSignalHub::signal() {
    if (m_disposed)
        return;
    // Over a copy: a listener may add or remove listeners, or dispose the hub.
    const std::map<quint64, std::function<void()>> listeners = m_listeners;
    // A listener may drop the last outside owner, so the hub holds itself until the loop ends. A
    // listener removed during the loop is still called in this pass.
    auto keep = shared_from_this();
    for (const auto& entry : listeners)
        entry.second();
}

void WorkbenchTaskSignalHub::dispose() {
    if (m_disposed)
        return;
    // Set before anything is torn down, so a nested dispose or a record event arriving meanwhile
    // returns at once.
    m_disposed = true;
    std::vector<Tracked> tracked = std::move(m_tracked);
    m_tracked.clear();
    for (Tracked& entry : tracked)
        entry.subscription.remove();
    m_serviceTasks.clear();
    m_listeners.clear();
}

const Provider<std::shared_ptr<TaskRevisionCounter>>
    taskRevisionNotifierProvider("taskRevisionNotifierProvider",
                                 [](Ref&) { return std::make_shared<TaskRevisionCounter>(); });

const Provider<int> taskRevisionCounterProvider("taskRevisionCounterProvider", [](Ref& ref) {
    std::shared_ptr<TaskRevisionCounter> counter = ref.watch(taskRevisionNotifierProvider);
    return followState(ref, counter.get(), &TaskRevisionCounter::changed);
});

const Provider<std::shared_ptr<WorkbenchTaskSignalHub>>
    workbenchTaskSignalHubProvider("workbenchTaskSignalHubProvider", [](Ref& ref) {
        // The value is not used; watching it is what rebuilds the hub on an identity change.
        ref.watch(sessionIdentityProvider);
        // The counter belongs to another provider and keeps its value: if it stood at 7, the next
        // hub's first signal makes it 8.
        std::shared_ptr<TaskRevisionCounter> counter = ref.read(taskRevisionNotifierProvider);
        auto hub = WorkbenchTaskSignalHub::create();
        std::weak_ptr<TaskRevisionCounter> weakCounter = counter;
        const quint64 listener = hub->addListener([weakCounter]() {
            if (auto counter = weakCounter.lock())
                counter->bump();
        });
        ref.onDispose([hub, listener]() {
            hub->removeListener(listener);
            hub->dispose();
        });
        return hub;
    });

Override workbenchProjectTasksProbeOverride() {
    return workbenchProjectTasksProbeProvider.overrideWith([](Ref& ref) -> WorkbenchProjectTasksProbe {
        Scope* scope = &ref.scope();
        auto alive = std::make_shared<bool>(true);
        ref.onDispose([alive]() { *alive = false; });
        // The function can outlive its provider, so the flag is tested before the raw scope
        // pointer is touched.
        return [scope, alive](qint64 projectId) {
            // A scope that is going (its session controller asks as it goes) has cancelled its tasks.
            if (!*alive || scope->isDisposed())
                return false;
            const std::shared_ptr<WorkbenchTaskSignalHub> hub = scope->read(workbenchTaskSignalHubProvider);
            return hub && hub->hasActiveTasks(projectId);
        };
    });
}

} // namespace mz
