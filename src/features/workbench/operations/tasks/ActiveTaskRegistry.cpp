/*
 * Keeps the registrations of tasks being watched and tells their watchers when to stop. A watcher
 * registers, waits on its registration's stop signal and unregisters when done. Detaching a
 * project stops its registrations and refuses new ones until it is attached again; disposal stops
 * everything for good. Completing a signal can run watchers at once, so state is updated before
 * signals are completed.
 */
#include "ActiveTaskRegistry.h"

#include "features/account/api/AuthSessionView.h"

#include <vector>

namespace mz {

ActiveTaskRegistry::~ActiveTaskRegistry() {
    dispose();
}

ActiveWorkbenchTaskPtr ActiveTaskRegistry::registerTask(const WorkbenchTaskOwner& owner, qint64 taskId) {
    if (m_disposed)
        return nullptr;
    // User-scoped owners are accepted even if their project is detached.
    if (owner.scopeKind() != WorkbenchTaskScopeKind::user && owner.projectId() &&
        m_detached.contains(*owner.projectId()))
        return nullptr;
    auto registration = std::make_shared<ActiveWorkbenchTask>();
    registration->registrationId = ++m_lastRegistrationId;
    registration->taskId = taskId;
    registration->owner = owner;
    m_registrations.emplace(registration->registrationId, registration);
    return registration;
}

void ActiveTaskRegistry::stop(const ActiveWorkbenchTaskPtr& registration, ActiveTaskStopReason reason) {
    if (!registration || registration->stopSignal.isDone())
        return;
    // Set before the signal completes, so a resumed watcher can already read it. The first reason
    // stands, as a completed signal is not touched again.
    registration->stopReason = reason;
    registration->stopSignal.complete(reason);
}

void ActiveTaskRegistry::unregister(const ActiveWorkbenchTaskPtr& registration) {
    if (holds(registration))
        m_registrations.erase(registration->registrationId);
}

// Compares the pointer as well as the id, so a registration from another registry with the same
// number does not match.
bool ActiveTaskRegistry::holds(const ActiveWorkbenchTaskPtr& registration) const {
    if (!registration)
        return false;
    const auto it = m_registrations.find(registration->registrationId);
    return it != m_registrations.end() && it->second == registration;
}

void ActiveTaskRegistry::detachProject(qint64 projectId) {
    if (m_disposed)
        return;
    m_detached.insert(projectId);
    // Stopping resumes the poll loops at once; they may unregister while this runs, so work on a copy.
    std::vector<ActiveWorkbenchTaskPtr> toStop;
    for (const auto& [id, registration] : m_registrations) {
        // An owner without a project never equals projectId and is left alone.
        if (registration->owner.projectId() == projectId && !registration->stopSignal.isDone())
            toStop.push_back(registration);
    }
    for (const auto& registration : toStop)
        stop(registration, ActiveTaskStopReason::local);
}

void ActiveTaskRegistry::attachProject(qint64 projectId) {
    if (!m_disposed)
        m_detached.erase(projectId);
}

bool ActiveTaskRegistry::isObserving(qint64 taskId, const WorkbenchTaskOwner& owner) const {
    for (const auto& [id, registration] : m_registrations) {
        if (registration->taskId == taskId && registration->owner == owner)
            return true;
    }
    return false;
}

void ActiveTaskRegistry::dispose() {
    if (m_disposed)
        return;
    m_disposed = true;
    // Emptied before the signals complete, so a watcher that unregisters meanwhile finds nothing
    // to erase and the loop is undisturbed.
    auto registrations = std::exchange(m_registrations, {});
    m_detached.clear();
    for (const auto& [id, registration] : registrations)
        stop(registration, ActiveTaskStopReason::disposed);
}

const Provider<std::shared_ptr<ActiveTaskRegistry>> activeTaskRegistryProvider{
    "activeTaskRegistryProvider", [](Ref& ref) {
        // The value is unused; watching it ties the registry to the signed-in session.
        ref.watch(sessionIdentityProvider);
        auto registry = std::make_shared<ActiveTaskRegistry>();
        ref.onDispose([registry]() { registry->dispose(); });
        return registry;
    }};

} // namespace mz
