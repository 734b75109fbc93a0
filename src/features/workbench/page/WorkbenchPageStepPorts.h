#pragma once

#include "core/scope/Scope.h"
#include "features/workbench/core/controller/WorkbenchStepPorts.h"

#include <QPointer>

namespace mz {

class WorkbenchController;

// What hydration and the step switch reach of the steps for one controller: the script copy reader and the copy
// prefetches over the runtime scope's detail cache, the script step's last saved text and the preview context
// hand-off, and the storyboard list of a copy (for the step switch, and the reload through the controller's list
// loader). There is no preview controller yet: a preview refresh fails.
class PageStepPorts final : public WorkbenchStepPorts {
public:
    PageStepPorts(WorkbenchController* controller, Scope& scope);

    QCoro::Task<std::optional<WorkbenchStoryboardLoad>> listStoryboards(qint64 projectId, qint64 scriptCopyId) override;
    QCoro::Task<WorkbenchScriptCopyRead> readScriptCopy(qint64 projectId, qint64 scriptCopyId) override;
    void handOverPreviewContext(const WorkbenchPreviewContextSeed& seed) override;
    QCoro::Task<WorkbenchPreviewState> refreshPreview(std::optional<qint64> projectVersion, qint64 projectId,
                                                      qint64 scriptCopyId,
                                                      QList<WorkbenchV2Storyboard> storyboards) override;
    QCoro::Task<> reloadScriptCopy(WorkbenchOperation operation) override;
    QCoro::Task<> reloadCopyAssets(WorkbenchOperation operation) override;
    QCoro::Task<> loadStoryboards(qint64 projectId, WorkbenchOperation operation) override;
    void setLastSavedScriptText(const QString& text) override;
    QCoro::Task<> enterStep(qint64 projectId, WorkbenchStep step) override;
    // The controller's own teardown stops its regeneration member; no preview load exists to cancel.
    void stopScriptRegeneration() override {}
    void cancelPreviewLoad() override {}

private:
    QPointer<WorkbenchController> m_controller;
    // The root scope, which outlives every controller it holds.
    Scope* m_scope;
};

} // namespace mz
