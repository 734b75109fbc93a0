#pragma once

#include "features/workbench/core/api/WorkbenchStepMembers.h"

#include <QPointer>

#include <memory>

namespace mz {

class Scope;
class WorkbenchController;

// The preview step's export of one project controller. A priced export runs as an AI task of the scheduler on a
// quote that is fresh beyond the pricing margin and whose points suffice; its press sends one creation with the
// quote's client mutation id and waits for the batch. An all-reuse export runs without a task. Progress, outcome
// and refusals land in the state (busy marker, composing and completed flags, notice); a batch the service still
// runs when the project is opened again is watched again.
class WorkbenchExportController final : public WorkbenchExportMember {
public:
    WorkbenchExportController(WorkbenchController& controller, Scope& scope);
    ~WorkbenchExportController() override;

    QCoro::Task<WorkbenchCommandResult<>> exportEpisodes(std::optional<ExportSubmission> submission) override;
    void setEpisodeSelected(int episodeNo, bool selected) override;
    void setAllEpisodesSelected(bool selected) override;
    QCoro::Task<> resumeActiveExport() override;
    QCoro::Task<> downloadByToken(QString downloadToken, QString path, ProgressCallback onProgress,
                                  CancelToken cancellation) override;
    QCoro::Task<QList<EpisodeDownloadResult>> batchDownload(QString clientMutationId, QList<EpisodeDownloadItem> items,
                                                            QString quality = {}) override;
    QCoro::Task<EpisodeDownloadList> episodeDownloadList() override;
    // The controller's teardown: a wait this controller runs ends now (the service's batch goes on).
    void stopWaiting();

    struct Inner;

private:
    std::shared_ptr<Inner> m_inner;
};

} // namespace mz
