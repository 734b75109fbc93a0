#pragma once

#include "features/workbench/storyboard/model/WorkbenchV2StoryboardList.h"

#include "features/workbench/core/commit/WorkbenchCommandResult.h"
#include "features/workbench/core/commit/WorkbenchOperation.h"
#include "features/workbench/core/controller/KeyedLoadGenerations.h"
#include "features/workbench/core/controller/WorkbenchCommandActions.h"
#include "features/workbench/core/model/WorkbenchState.h"

#include "core/async/SharedFuture.h"
#include "core/scope/Scope.h"

#include <QPointer>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace mz {

class StoryboardGateway;
class WorkbenchController;

// A loaded storyboard list in the state: assets that came with it merged per kind first (when given), the
// storyboard step completed exactly when one storyboard is done, a non-empty list with `markGenerated` locks the
// script and marks the storyboards generated, the list in the service's order.
WorkbenchState applyLoadedStoryboards(const WorkbenchState& state, const QList<WorkbenchV2Storyboard>& storyboards,
                                      const std::optional<QList<WorkbenchV2Asset>>& loadedAssets, bool markGenerated);

// The per-project committer of storyboard-step changes.
class StoryboardProjectionUpdater {
public:
    explicit StoryboardProjectionUpdater(WorkbenchController* controller);

    // False for a list of another project or copy than the state's, or when the commit was not applied.
    bool applyLoadedList(const WorkbenchOperation& operation, qint64 projectId, qint64 scriptCopyId,
                         const WorkbenchV2StoryboardList& list) const;
    // The ratio text into the state at once (no request); a blank ratio is refused.
    WorkbenchCommandResult<> selectAspectRatio(const WorkbenchOperation& operation, const QString& ratio) const;
    // The style and the notice "已选择" + its name.
    WorkbenchCommandResult<> applySelectedStyle(const WorkbenchOperation& operation, const SelectedStyle& style) const;
    // A storyboard command that must commit at least once.
    QCoro::Task<WorkbenchCommandResult<>> runStoryboardCommand(WorkbenchOperation operation,
                                                               WorkbenchCommandAction action) const;

private:
    QPointer<WorkbenchController> m_controller;
};

// The latest-wins loads of the current copy's storyboards ("storyboards:" + copy id), written into the projection.
class StoryboardListLoader {
public:
    using GatewayRead = std::function<std::shared_ptr<StoryboardGateway>()>;

    StoryboardListLoader(WorkbenchController* controller, std::shared_ptr<StoryboardProjectionUpdater> updater,
                         GatewayRead gateway);

    static QString loadKey(qint64 scriptCopyId) {
        return QStringLiteral("storyboards:") + QString::number(scriptCopyId);
    }

    // The copy defaults to the state's current one (rejected without one, nothing requested); the operation to a
    // new one of the controller.
    QCoro::Task<KeyedLoadOutcome> loadStoryboards(qint64 projectId, std::optional<qint64> scriptCopyId = std::nullopt,
                                                  std::optional<WorkbenchOperation> operation = std::nullopt) const;
    // The copy's list for a step load (an open, a step switch), which that step applies itself; it is the step
    // read that loadForBoard joins while it is in flight.
    QCoro::Task<WorkbenchV2StoryboardList> readForStep(qint64 projectId, qint64 scriptCopyId) const;
    // The board's data load: the step read in flight of the controller's session and current copy when there is
    // one (applied once it arrives; its failure is the step's to show, so stale), otherwise loadStoryboards. A read
    // that has arrived is never taken again: a later load reads the list anew.
    QCoro::Task<KeyedLoadOutcome> loadForBoard(qint64 projectId) const;

    const std::shared_ptr<KeyedLoadGenerations>& generations() const { return m_generations; }

private:
    struct StepRead {
        qint64 projectId = 0;
        int sessionGeneration = 0;
        qint64 scriptCopyId = 0;
        SharedFuture<WorkbenchV2StoryboardList> read;
    };

    QPointer<WorkbenchController> m_controller;
    std::shared_ptr<StoryboardProjectionUpdater> m_updater;
    GatewayRead m_gateway;
    std::shared_ptr<KeyedLoadGenerations> m_generations = std::make_shared<KeyedLoadGenerations>();
    // The newest step read while it is in flight.
    std::shared_ptr<std::optional<StepRead>> m_stepRead = std::make_shared<std::optional<StepRead>>();
};

// The list of a copy for the step switch; StateError "Storyboard repository is unavailable for project <id>" when
// no gateway serves it.
QCoro::Task<WorkbenchV2StoryboardList> fetchStoryboardListForStep(std::shared_ptr<StoryboardGateway> gateway,
                                                                  qint64 projectId, qint64 scriptCopyId);

} // namespace mz
