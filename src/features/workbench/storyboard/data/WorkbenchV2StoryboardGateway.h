#pragma once

#include "features/workbench/storyboard/data/WorkbenchV2StoryboardRepository.h"
#include "features/workbench/storyboard/model/StoryboardVideoRequest.h"
#include "features/workbench/storyboard/model/WorkbenchV2StoryboardList.h"

#include "features/workbench/operations/model/PricingOperationSession.h"
#include "features/workbench/operations/tasks/TaskCancellationToken.h"
#include "features/workbench/operations/tasks/WorkbenchTaskSupervisor.h"

#include "core/scope/Scope.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace mz {

class TimerSource;

// What the storyboard controller asks of the service; it never reaches the repository itself.
class StoryboardGateway {
public:
    virtual ~StoryboardGateway();
    virtual QCoro::Task<WorkbenchV2StoryboardList> listStoryboards(qint64 projectId, qint64 scriptCopyId) = 0;
    virtual QCoro::Task<WorkbenchV2Storyboard> loadDetail(qint64 projectId, qint64 scriptCopyId,
                                                          qint64 storyboardId) = 0;
    // The detail (the given storyboard instead, when there is one) and the cover URLs of its history versions.
    virtual QCoro::Task<StoryboardDetailWithHistory>
    loadDetailWithHistory(qint64 projectId, qint64 scriptCopyId, qint64 storyboardId,
                          std::optional<WorkbenchV2Storyboard> known) = 0;
    virtual QCoro::Task<StoryboardTaskSubmission> generateShotVideo(StoryboardVideoGenerationRequest request,
                                                                    PricingOperationAuthorization authorization,
                                                                    qint64 projectId, qint64 storyboardId) = 0;
    virtual QCoro::Task<> deleteStoryboard(qint64 projectId, qint64 scriptCopyId, qint64 storyboardId) = 0;
    // The storyboard generation of a copy as the repository sends it (taskMode "create" or "retry").
    virtual QCoro::Task<StoryboardTaskReply> generateStoryboards(StoryboardGenerationArgs args) = 0;
    // Returns once the task succeeded; throws UnavailableFailure for any other end. Without a task supervisor
    // (nobody signed in) it returns at once. `type` is the kind its reference is kept under for recovery.
    virtual QCoro::Task<> observeStoryboardTask(TaskCancellationToken stop, qint64 projectId, qint64 scriptCopyId,
                                                qint64 taskId, WorkbenchRecoverableTaskType type,
                                                TaskProgressCallback onUpdate) = 0;
};

class PaidSubmission;

class WorkbenchV2StoryboardGateway final : public StoryboardGateway {
public:
    // Paid submissions go through `paid` (sent once when absent).
    WorkbenchV2StoryboardGateway(std::shared_ptr<WorkbenchV2StoryboardRepository> repository,
                                 std::shared_ptr<WorkbenchTaskSupervisor> supervisor, TimerSource* timers,
                                 std::shared_ptr<PaidSubmission> paid = nullptr);

    QCoro::Task<WorkbenchV2StoryboardList> listStoryboards(qint64 projectId, qint64 scriptCopyId) override;
    QCoro::Task<WorkbenchV2Storyboard> loadDetail(qint64 projectId, qint64 scriptCopyId, qint64 storyboardId) override;
    QCoro::Task<StoryboardDetailWithHistory> loadDetailWithHistory(qint64 projectId, qint64 scriptCopyId,
                                                                   qint64 storyboardId,
                                                                   std::optional<WorkbenchV2Storyboard> known) override;
    QCoro::Task<StoryboardTaskSubmission> generateShotVideo(StoryboardVideoGenerationRequest request,
                                                            PricingOperationAuthorization authorization,
                                                            qint64 projectId, qint64 storyboardId) override;
    QCoro::Task<> deleteStoryboard(qint64 projectId, qint64 scriptCopyId, qint64 storyboardId) override;
    QCoro::Task<StoryboardTaskReply> generateStoryboards(StoryboardGenerationArgs args) override;
    QCoro::Task<> observeStoryboardTask(TaskCancellationToken stop, qint64 projectId, qint64 scriptCopyId,
                                        qint64 taskId, WorkbenchRecoverableTaskType type,
                                        TaskProgressCallback onUpdate) override;

private:
    std::shared_ptr<WorkbenchV2StoryboardRepository> m_repository;
    std::shared_ptr<WorkbenchTaskSupervisor> m_supervisor;
    TimerSource* m_timers;
    std::shared_ptr<PaidSubmission> m_paid;
};

// What the shot video generation of a request sends for this authorization (its body is the repository's
// `videoGenerationBody`).
StoryboardVideoGenerationArgs storyboardVideoGenerationArgs(const StoryboardVideoGenerationRequest& request,
                                                            const PricingOperationAuthorization& authorization,
                                                            qint64 projectId, qint64 storyboardId);

// The covers of a detail with history: each item's "coverUrl" when it is a text, in order.
QStringList storyboardHistoryCoverUrls(const QList<Json>& histories);

// One gateway for every role (listing and detail, task observation, shot video generation, deletion); none
// without a repository.
extern const Provider<std::shared_ptr<StoryboardGateway>> storyboardGatewayProvider;

} // namespace mz
