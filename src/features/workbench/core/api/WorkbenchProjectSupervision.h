#pragma once

#include "core/scope/Scope.h"

#include <functional>
#include <memory>

namespace mz {

// What the session controller asks of the task supervisor when the active project changes: attaching a project lets
// its tasks be observed, detaching ends their observations until it is attached again.
class WorkbenchProjectSupervision {
public:
    virtual ~WorkbenchProjectSupervision() = default;
    virtual void attachProject(qint64 projectId) = 0;
    virtual void detachProject(qint64 projectId) = 0;
};

// The signed-in identity's supervisor; null while nobody is signed in (and until the AI operations provide one at
// the root).
extern const Provider<std::shared_ptr<WorkbenchProjectSupervision>> workbenchProjectSupervisionProvider;

// Whether a project still has queued or running tasks, read at the moment of the question. Default: never.
using WorkbenchProjectTasksProbe = std::function<bool(qint64 projectId)>;
extern const Provider<WorkbenchProjectTasksProbe> workbenchProjectTasksProbeProvider;

} // namespace mz
