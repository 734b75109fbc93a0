#pragma once

#include "features/workbench/core/controller/WorkbenchStepData.h"
#include "features/workbench/core/controller/WorkbenchStepPorts.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace mz {

class WorkbenchController;

// How a step's data is loaded for one project controller: made anew for each use, so each call sees the
// controller's state and ports as they are then.
struct WorkbenchStepResourceLoader {
    // ValidationFailure "Project id is required" below 1; otherwise the empty text without a request.
    std::function<QCoro::Task<QString>(qint64 projectId)> scriptInputText;
    // StateError "Storyboard repository is unavailable for project <P>" when the gateway serves nothing.
    std::function<QCoro::Task<WorkbenchStoryboardLoad>(qint64 projectId, qint64 scriptCopyId)> storyboards;
    std::function<QCoro::Task<WorkbenchPreviewState>(qint64 projectId, qint64 scriptCopyId,
                                                     QList<WorkbenchV2Storyboard> storyboards)>
        preview;
    std::function<QCoro::Task<WorkbenchScriptCopyRead>(qint64 projectId, qint64 scriptCopyId)> scriptCopy;
};

// The loader of a controller over the step ports; the controller is held weakly (a gone controller's preview is
// handed over with an empty state).
WorkbenchStepResourceLoader makeWorkbenchStepResourceLoader(WorkbenchController* controller,
                                                            std::shared_ptr<WorkbenchStepPorts> ports);

// The preview context hand-off of a state: its title, its aspect ratio (else the context's video ratio, else
// "9:16"), its episodes and the episode ids of the storyboards (1 or more, in order, repeats kept).
WorkbenchPreviewContextSeed previewContextSeedOf(const WorkbenchState& state, qint64 projectId, qint64 scriptCopyId,
                                                 const QList<WorkbenchV2Storyboard>& storyboards);

// The data of one step. The assets, storyboard and preview steps need a positive copy id (StateError "A positive
// V2 script copy id is required"); the preview reloads the storyboards beside the preview when asked.
QCoro::Task<WorkbenchStepData> loadStepResources(WorkbenchStepResourceLoader loader,
                                                 QList<WorkbenchV2Storyboard> storyboards, qint64 projectId,
                                                 std::optional<qint64> scriptCopyId, WorkbenchStep step,
                                                 bool reloadStoryboards = true);

} // namespace mz
