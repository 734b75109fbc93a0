/*
 * Connects the shell's events to the workbench session by reading providers from the scope at each
 * call, so a rebuilt controller or service is picked up. The hooks keep a pointer to the scope,
 * which must outlive them.
 */
#include "features/workbench/core/session/SessionWorkbenchShellHooks.h"

#include "features/workbench/core/api/WorkbenchDraftServices.h"
#include "features/workbench/core/session/ControllerSessionOpener.h"
#include "features/workbench/core/session/WorkbenchDraftDiscarder.h"
#include "features/workbench/core/session/WorkbenchEntry.h"
#include "features/workbench/core/session/WorkbenchSessionController.h"

namespace mz {

SessionWorkbenchShellHooks::SessionWorkbenchShellHooks(Scope& scope)
    : m_scope(&scope), m_context(std::make_unique<QObject>()) {}

SessionWorkbenchShellHooks::~SessionWorkbenchShellHooks() = default;

std::optional<qint64> SessionWorkbenchShellHooks::resetWorkbenchSession() {
    // Read before the controller: a controller rebuilt for the new identity knows nothing of the old session.
    const std::optional<qint64> active = activeWorkbenchProject();
    m_scope->read(workbenchSessionControllerProvider)->reset();
    return active;
}

void SessionWorkbenchShellHooks::invalidateWorkbenchProject(qint64 projectKey, bool withProjectState) {
    const auto services = m_scope->read(workbenchDraftServicesProvider);
    services->invalidateController(projectKey);
    // The controller is invalidated for any key, but project state only for keys above 0.
    if (withProjectState && projectKey > 0)
        services->invalidateProjectState(projectKey);
}

void SessionWorkbenchShellHooks::workbenchRouteExit(std::optional<qint64> activeProject) {
    m_scope->read(workbenchDraftDiscarderProvider).discardIfDraft(activeProject);
}

std::optional<qint64> SessionWorkbenchShellHooks::activeWorkbenchProject() {
    const auto& session = m_scope->read(activeWorkbenchSessionProvider)->state();
    // No session and a session without a project give the same empty answer, which
    // workbenchRouteExit takes as a draft.
    return session ? session->projectId() : std::nullopt;
}

QCoro::Task<> SessionWorkbenchShellHooks::openProjectInSession() {
    // The mz:: prefix is needed, as the bare name would find this method. Once the hooks and their
    // m_context are gone, a late outcome is not shown.
    return mz::openProjectInSession(*m_scope, m_scope->read(workbenchSessionOpenerProvider), m_context.get());
}

} // namespace mz
