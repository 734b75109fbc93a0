#pragma once

#include "core/scope/Scope.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace mz {

// What the app shell asks of the workbench session when the signed-in account changes, when its route is left and
// when its tab is pressed. The workbench implements it; until it does, the provider gives IdleWorkbenchShellHooks.
class WorkbenchShellHooks {
public:
    virtual ~WorkbenchShellHooks() = default;
    // Resets the workbench session controller and gives the project id of the session that was active, if any.
    virtual std::optional<qint64> resetWorkbenchSession() = 0;
    // Discards the workbench controller (and per-project state) of a project key; 0 is the unsaved project.
    virtual void invalidateWorkbenchProject(qint64 projectKey, bool withProjectState) = 0;
    // Hands the active project id (or none) to the workbench when its route is left.
    virtual void workbenchRouteExit(std::optional<qint64> activeProject) = 0;
    virtual std::optional<qint64> activeWorkbenchProject() = 0;
    // Opens the workbench for the user's active or a new project.
    virtual QCoro::Task<> openProjectInSession() = 0;
};

// No workbench session yet: nothing is active and every call does nothing.
class IdleWorkbenchShellHooks final : public WorkbenchShellHooks {
public:
    std::optional<qint64> resetWorkbenchSession() override { return std::nullopt; }
    void invalidateWorkbenchProject(qint64, bool) override {}
    void workbenchRouteExit(std::optional<qint64>) override {}
    std::optional<qint64> activeWorkbenchProject() override { return std::nullopt; }
    QCoro::Task<> openProjectInSession() override;
};

extern const Provider<std::shared_ptr<WorkbenchShellHooks>> workbenchShellHooksProvider;

} // namespace mz
