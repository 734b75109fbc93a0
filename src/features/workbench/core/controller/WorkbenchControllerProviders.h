#pragma once

#include "features/workbench/core/controller/WorkbenchController.h"
#include "features/workbench/core/model/WorkbenchStepProjections.h"

#include "core/scope/Scope.h"

#include <QList>

#include <memory>
#include <optional>

namespace mz {

// The scheduler's task records of a project, in the order of the signed-in identity's task signal hub. The AI
// operations implement it and override workbenchProjectTasksPortProvider; until then no task runs.
class WorkbenchProjectTasks {
public:
    virtual ~WorkbenchProjectTasks() = default;
    virtual QList<WorkbenchAiTaskRecord> tasksOfProject(std::optional<qint64> projectId) const = 0;
};

// Read by every controller at the moment it lays the running tasks over a state (null: no tasks).
extern const Provider<std::shared_ptr<const WorkbenchProjectTasks>> workbenchProjectTasksPortProvider;

// The controller of a project id (0: the draft of a project not yet created), kept until invalidated; its
// provider's disposal tears it down. The identity and the task records are read from the scope at each use.
extern const ProviderFamily<std::shared_ptr<WorkbenchController>, qint64> workbenchControllerProvider;
// The controller's published projection, following every publish (null until the first one).
extern const ProviderFamily<WorkbenchProjectionPtr, qint64> workbenchProjectionProvider;
// The session generation of the published projection: changes once per hydration, not per publish.
extern const ProviderFamily<int, qint64> workbenchProjectionGenerationProvider;

// The header stream of a project: the store's last published header first, then each one it sends. Rebuilt after
// every hydration (it then follows the new store); fails with StateError "Workbench projection store is not
// initialized" while the controller has no store.
extern const ProviderFamily<WorkbenchHeaderProjection, qint64> workbenchHeaderProjectionProvider;
// One step's stream of a project, under the same rules.
extern const ProviderFamily<WorkbenchStepProjection, WorkbenchStepProjectionKey> workbenchStepProjectionProvider;

// The key of the controller a screen shows: its project's id, or 0 for a draft's screen (which goes on showing the
// project its draft became, on the draft's controller).
qint64 workbenchControllerKeyOf(std::optional<qint64> screenProjectId);
// The controller of a screen's project: its id when above 0, else the draft's (0).
std::shared_ptr<WorkbenchController> readWorkbenchController(Scope& scope, std::optional<qint64> screenProjectId);
// Its published projection; StateError while it has none (hydration still running).
WorkbenchProjectionPtr readWorkbenchProjection(Scope& scope, std::optional<qint64> screenProjectId);
// Its current state (WorkbenchController::state).
WorkbenchState readWorkbenchState(Scope& scope, std::optional<qint64> screenProjectId);

} // namespace mz
