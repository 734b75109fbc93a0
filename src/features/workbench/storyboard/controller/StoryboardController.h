#pragma once

#include "features/workbench/storyboard/controller/StoryboardProjectionUpdater.h"
#include "features/workbench/storyboard/model/StoryboardVideoRequest.h"
#include "features/workbench/storyboard/model/WorkbenchV2StoryboardList.h"

#include "features/workbench/operations/model/PricingOperationRequest.h"
#include "features/workbench/operations/model/PricingOperationSession.h"
#include "features/workbench/operations/pricing/WorkbenchQuoteRunner.h"

#include "features/workbench/core/api/WorkbenchTaskKinds.h"
#include "features/workbench/core/commit/WorkbenchCommandResult.h"
#include "features/workbench/core/model/StoryboardStepRecords.h"

#include "core/result/JsonFwd.h"

#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace mz {

class Clock;
class Scope;
class StoryboardGateway;
class WorkbenchController;
class WorkbenchTaskScheduler;
class WorkbenchTaskSignalHub;

namespace storyboardMessages {
inline const QString quoteIncomplete = QStringLiteral("当前分镜报价信息不完整，请刷新后重试");
inline const QString configIncomplete = QStringLiteral("当前分镜视频配置版本不完整，请刷新后重试");
inline const QString quoteOutdated = QStringLiteral("当前分镜报价已失效，请刷新后重试");
inline const QString dialogueUnavailable = QStringLiteral("后端尚未提供分镜编辑重生成");
} // namespace storyboardMessages

// The per-project commands of the storyboard step: a storyboard's detail for the editors (one request per
// storyboard at a time, a cache checked by versions and hash) and the video of one shot as a priced AI task.
class StoryboardController {
public:
    // What the controller reads from outside, each when it needs it.
    struct Dependencies {
        QPointer<WorkbenchController> controller;
        std::shared_ptr<StoryboardProjectionUpdater> updater;
        std::function<std::shared_ptr<StoryboardGateway>()> gateway;
        std::function<std::shared_ptr<WorkbenchTaskScheduler>()> scheduler;
        std::function<std::shared_ptr<WorkbenchTaskSignalHub>()> signalHub;
        // The quote runner's current session of a request, a fresh one, and the refresh after a run (the balance,
        // then the quote of the request when one is given).
        std::function<QuoteProviderState(const PricingOperationRequest&)> quoteFor;
        std::function<QCoro::Task<PricingOperationSession>(PricingOperationRequest)> fetchQuote;
        // Lets the held quote of a request go (after a run that may have spent or been refused its token).
        std::function<void(const PricingOperationRequest&)> invalidateQuote;
        std::function<QCoro::Task<>(std::optional<PricingOperationRequest>)> refreshQuotes;
        // The list loader's reload of the project's current copy.
        std::function<QCoro::Task<KeyedLoadOutcome>(qint64 projectId, WorkbenchOperation operation)> reloadStoryboards;
        // Hands a task of this kind (a storyboard generation, a shot video) whose end could not be read to
        // recovery, which follows it on for the shown project; false when nobody can follow it now (its reference
        // stays for the next open).
        std::function<bool(qint64 taskId, qint64 projectId, qint64 scriptCopyId, WorkbenchRecoverableTaskType type)>
            handToRecovery;
        const Clock* clock = nullptr;
    };

    explicit StoryboardController(Dependencies dependencies);
    ~StoryboardController();

    // What the controller was built over; the generation and deletion commands run over the same.
    const Dependencies& dependencies() const;

    // The detail with history of a storyboard of the current copy; none without a project, a copy or a positive id,
    // or when the load lost its operation. Failures of the request layer propagate.
    QCoro::Task<std::optional<StoryboardDetailWithHistory>>
    loadStoryboardDetail(qint64 storyboardId, std::optional<WorkbenchV2Storyboard> storyboard = std::nullopt);
    // The same for the storyboard's id text (none when it is no integer).
    QCoro::Task<std::optional<StoryboardDetailWithHistory>> loadDetailWithHistory(WorkbenchV2Storyboard storyboard);
    // The cached detail while fresh for the storyboard, else the detail request in flight for it, else a new one.
    QCoro::Task<std::optional<WorkbenchV2Storyboard>> cachedStoryboardDetail(WorkbenchV2Storyboard storyboard);
    void evictStoryboardDetail(qint64 projectId, qint64 scriptCopyId, qint64 storyboardId);

    QCoro::Task<WorkbenchCommandResult<>>
    generateShotVideo(WorkbenchV2Storyboard storyboard,
                      std::optional<StoryboardVideoGenerationRequest> request = std::nullopt);
    using TaskRequest = std::variant<StoryboardVideoGenerationRequest, StoryboardDialogueRegeneration>;
    QCoro::Task<WorkbenchCommandResult<>> submitStoryboardTask(TaskRequest request, Json params,
                                                               WorkbenchV2Storyboard storyboard);
    QCoro::Task<WorkbenchCommandResult<>> regenerateDialogue(WorkbenchV2Storyboard storyboard, QString dialogue);

    // A cached detail C is fresh for S when each of S's versions is unknown (below 1) or C's, and S's hash is empty
    // or C's.
    static bool isFreshFor(const WorkbenchV2Storyboard& cached, const WorkbenchV2Storyboard& storyboard);
    // The price request of a shot video (task storyboardGeneration, type "storyboard_video").
    static PricingOperationRequest
    shotVideoPricingRequest(qint64 projectId, const StoryboardVideoGenerationRequest& request, qint64 storyboardId);

    struct Inner;

private:
    std::shared_ptr<Inner> m_inner;
};

// The controller of a project built from the scope's gateway, scheduler, signal hub and quote runner.
std::shared_ptr<StoryboardController> makeStoryboardController(WorkbenchController& controller, Scope& scope,
                                                               std::shared_ptr<StoryboardProjectionUpdater> updater,
                                                               std::shared_ptr<StoryboardListLoader> loader);

} // namespace mz
