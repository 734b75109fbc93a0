#pragma once

#include "features/workbench/storyboard/controller/StoryboardController.h"
#include "features/workbench/storyboard/model/WorkbenchV2StoryboardList.h"

#include "features/workbench/operations/model/PricingOperationRequest.h"
#include "features/workbench/operations/model/PricingOperationSession.h"

#include "features/workbench/core/commit/WorkbenchCommandResult.h"
#include "features/workbench/core/commit/WorkbenchOperation.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace mz {

class StoryboardGateway;
struct SupervisedTask;

namespace storyboardGenerationMessages {
inline const QString submitted = QStringLiteral("分镜生成任务已提交");
inline const QString resubmitted = QStringLiteral("分镜重新生成任务已提交");
inline const QString noNextEpisode = QStringLiteral("无法确定待生成剧集，请刷新后重试");
} // namespace storyboardGenerationMessages

enum class StoryboardGenerationIntent { primary, next };
QString toString(StoryboardGenerationIntent intent);

enum class StoryboardGenerationMode { create, nextEpisode, regenerate };
QString toString(StoryboardGenerationMode mode);

// The project, the intent and the distinct positive episode ids of the loaded storyboards, ascending.
struct NextEpisodePricingInput {
    qint64 projectId = 0;
    StoryboardGenerationIntent intent = StoryboardGenerationIntent::primary;
    QList<qint64> episodeIds;

    static NextEpisodePricingInput of(qint64 projectId, StoryboardGenerationIntent intent,
                                      const QList<WorkbenchV2Storyboard>& storyboards);
    bool operator==(const NextEpisodePricingInput&) const = default;
};

struct NextEpisodePricingChoice {
    qint64 episodeId = 0;
    StoryboardPricingMode mode = StoryboardPricingMode::regenerateEpisode1;

    // The smallest episode for the primary intent; StateError "No next episode is available for pricing" for the
    // next intent or without episodes.
    static NextEpisodePricingChoice choose(const NextEpisodePricingInput& input);
    bool operator==(const NextEpisodePricingChoice&) const = default;
};

// The price request of a storyboard generation for the state: "storyboard_gen" of the current copy and version
// ("storyboard_create" for the next intent or before the first generation, else "storyboard_retry"); without them
// the smallest loaded episode with the mode regenerateEpisode1. None without a project or a pricable episode.
std::optional<PricingOperationRequest> storyboardGenerationPricing(const WorkbenchState& state,
                                                                   std::optional<qint64> projectId,
                                                                   StoryboardGenerationIntent intent);

// Sends the generation with the authorization's key and token ("retry" for regenerate, "create" otherwise); the
// authorization must be for storyboard generation.
QCoro::Task<StoryboardTaskSubmission> requestStoryboardGeneration(std::shared_ptr<StoryboardGateway> gateway,
                                                                  StoryboardGenerationMode mode,
                                                                  PricingOperationAuthorization authorization,
                                                                  qint64 projectContextVersion, qint64 projectId,
                                                                  qint64 scriptCopyId, qint64 scriptVersion);

// The storyboard generation of one workbench controller as a priced AI task: the step marked busy with the
// submitted notice, the storyboards reloaded while it runs, busy cleared when it ends, after a failure, a
// cancellation or a session change. Runs over the storyboard controller's services.
class StoryboardGeneration {
public:
    explicit StoryboardGeneration(StoryboardController::Dependencies dependencies);

    // Commits the notice "无法确定待生成剧集，请刷新后重试" when nothing can be priced for an existing project.
    std::optional<PricingOperationRequest> storyboardGenerationQuoteRequest(const WorkbenchOperation& operation,
                                                                            StoryboardGenerationIntent intent) const;
    QCoro::Task<WorkbenchCommandResult<>> submitStoryboardGenerationTask(StoryboardGenerationIntent intent,
                                                                         bool reloadWhileGenerating = true) const;

    struct Inner;

private:
    std::shared_ptr<Inner> m_inner;
};

} // namespace mz
