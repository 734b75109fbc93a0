#pragma once

#include "features/workbench/core/api/WorkbenchStepMembers.h"
#include "features/workbench/core/commit/WorkbenchCommandResult.h"
#include "features/workbench/core/commit/WorkbenchOperation.h"

#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace mz {

class WorkbenchController;
class WorkbenchPreviewController;

// A command's answer from its operation's status: disposed cancelled, stale stale, none while applied.
std::optional<WorkbenchCommandResult<>> previewOperationLost(const WorkbenchOperation& operation);

// A disposed or stale operation answers so without committing; else the change is committed and its status
// answered (applied, stale, or cancelled when disposed).
WorkbenchCommandResult<> staleOrCancelledCommandResult(const WorkbenchOperation& operation,
                                                       const WorkbenchMutation& change);

// The preview step's commands of one controller: each claims the keyed "project-preview" operation (a newer one
// makes it stale), publishes a loading state, runs the preview controller's load and, while still current, commits
// the load's episode options and publishes its state.
class WorkbenchPreviewCommands final : public WorkbenchPreviewCommandsMember {
public:
    using PreviewControllerFactory = std::function<std::shared_ptr<WorkbenchPreviewController>()>;
    // The preview controller is made on first use.
    WorkbenchPreviewCommands(WorkbenchController& controller, PreviewControllerFactory makePreview);

    QCoro::Task<WorkbenchCommandResult<>> selectEpisode(qint64 episodeId) override;
    QCoro::Task<WorkbenchCommandResult<>> reloadCurrentEpisode(QList<WorkbenchV2Storyboard> storyboards) override;

    // Made on the first call.
    std::shared_ptr<WorkbenchPreviewController> previewController();
    // Null until something made it.
    std::shared_ptr<WorkbenchPreviewController> previewControllerIfMade() const;

    struct Inner;

private:
    std::shared_ptr<Inner> m_inner;
};

} // namespace mz
