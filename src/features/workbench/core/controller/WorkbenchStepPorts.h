#pragma once

#include "features/workbench/core/commit/WorkbenchOperation.h"
#include "features/workbench/core/controller/WorkbenchStepData.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace mz {

// What the preview step is handed before it loads a preview of a copy.
struct WorkbenchPreviewContextSeed {
    qint64 projectId = 0;
    qint64 scriptCopyId = 0;
    QString title;
    QString aspectRatio;
    QList<WorkbenchV2ScriptEpisode> episodes;
    // The episode ids of the storyboards, in their order, repeats kept.
    QList<qint64> episodeIds;

    bool operator==(const WorkbenchPreviewContextSeed&) const = default;
};

// What the workbench core reaches of the step features for one project controller: the data of each step, the
// prefetches of the step switch, and the step objects that the controller's teardown stops. The page composes the
// steps' implementation; until the steps exist, IdleWorkbenchStepPorts stands in.
class WorkbenchStepPorts {
public:
    virtual ~WorkbenchStepPorts() = default;

    // The storyboard gateway's list of a copy: none when no repository serves the project.
    virtual QCoro::Task<std::optional<WorkbenchStoryboardLoad>> listStoryboards(qint64 projectId,
                                                                                qint64 scriptCopyId) = 0;
    // The script copy reader of the runtime scope: the copy's detail and what comes with it.
    virtual QCoro::Task<WorkbenchScriptCopyRead> readScriptCopy(qint64 projectId, qint64 scriptCopyId) = 0;
    // The preview context hand-off, then the preview controller's reload for those storyboards.
    virtual void handOverPreviewContext(const WorkbenchPreviewContextSeed& seed) = 0;
    virtual QCoro::Task<WorkbenchPreviewState> refreshPreview(std::optional<qint64> projectVersion, qint64 projectId,
                                                              qint64 scriptCopyId,
                                                              QList<WorkbenchV2Storyboard> storyboards) = 0;

    // The slice loader's prefetches, through the switch's operation.
    virtual QCoro::Task<> reloadScriptCopy(WorkbenchOperation operation) = 0;
    virtual QCoro::Task<> reloadCopyAssets(WorkbenchOperation operation) = 0;
    virtual QCoro::Task<> loadStoryboards(qint64 projectId, WorkbenchOperation operation) = 0;

    // The script save state's last saved text.
    virtual void setLastSavedScriptText(const QString& text) = 0;
    // Entering a step beyond the progress step (completes at once with nothing in this system).
    virtual QCoro::Task<> enterStep(qint64 projectId, WorkbenchStep step) = 0;

    // Teardown: the script regeneration controller's pending load, the preview controller's current load (each
    // only when it was made).
    virtual void stopScriptRegeneration() = 0;
    virtual void cancelPreviewLoad() = 0;
};

// No step features yet: nothing is listed or read (the step loads fail), prefetches and hooks do nothing.
class IdleWorkbenchStepPorts final : public WorkbenchStepPorts {
public:
    QCoro::Task<std::optional<WorkbenchStoryboardLoad>> listStoryboards(qint64, qint64) override;
    QCoro::Task<WorkbenchScriptCopyRead> readScriptCopy(qint64, qint64) override;
    void handOverPreviewContext(const WorkbenchPreviewContextSeed&) override {}
    QCoro::Task<WorkbenchPreviewState> refreshPreview(std::optional<qint64>, qint64, qint64,
                                                      QList<WorkbenchV2Storyboard>) override;
    QCoro::Task<> reloadScriptCopy(WorkbenchOperation) override;
    QCoro::Task<> reloadCopyAssets(WorkbenchOperation) override;
    QCoro::Task<> loadStoryboards(qint64, WorkbenchOperation) override;
    void setLastSavedScriptText(const QString&) override {}
    QCoro::Task<> enterStep(qint64, WorkbenchStep) override;
    void stopScriptRegeneration() override {}
    void cancelPreviewLoad() override {}
};

} // namespace mz
