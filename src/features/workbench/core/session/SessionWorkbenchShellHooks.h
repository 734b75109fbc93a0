#pragma once

#include "core/scope/Scope.h"
#include "features/workbench/core/api/WorkbenchShellHooks.h"

#include <QObject>

#include <memory>

namespace mz {

// The app shell's hooks over the workbench session: the account change resets the session controller, leaving the
// route discards the draft's controller (a saved project's stays), and the workbench tab resumes the user's
// session through the entry, showing its outcome over the shell.
class SessionWorkbenchShellHooks final : public WorkbenchShellHooks {
public:
    explicit SessionWorkbenchShellHooks(Scope& scope);
    ~SessionWorkbenchShellHooks() override;

    std::optional<qint64> resetWorkbenchSession() override;
    void invalidateWorkbenchProject(qint64 projectKey, bool withProjectState) override;
    void workbenchRouteExit(std::optional<qint64> activeProject) override;
    std::optional<qint64> activeWorkbenchProject() override;
    QCoro::Task<> openProjectInSession() override;

private:
    Scope* m_scope;
    // The screen the tab's open answers to: it lives as long as the hooks.
    std::unique_ptr<QObject> m_context;
};

} // namespace mz
