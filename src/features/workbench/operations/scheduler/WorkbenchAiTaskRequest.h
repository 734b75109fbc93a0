#pragma once

#include "features/workbench/core/model/WorkbenchAiTaskRecord.h"
#include "features/workbench/operations/model/PricingTaskKey.h"
#include "features/workbench/operations/model/TaskPayloadValue.h"

#include "core/async/Clock.h"

#include <QString>

#include <optional>

namespace mz {

enum class WorkbenchAiTaskQueueLane { defaultLane, storyboardVideo };
QString toString(WorkbenchAiTaskQueueLane lane);

// What a step hands to the scheduler for one AI run: what the task is and works on, its submission parameters, its
// lane, and the quote the user saw when the step built it. The idempotency key and the point-quote token are
// credentials: never printed.
struct WorkbenchAiTaskRequest {
    qint64 projectId = 0;
    std::optional<qint64> scriptCopyId;
    WorkbenchAiTaskType taskType = WorkbenchAiTaskType::assetExtraction;
    WorkbenchAiTaskTargetType targetType = WorkbenchAiTaskTargetType::project;
    QString targetId;
    WorkbenchStep workflowStep = WorkbenchStep::assets;
    // Frozen once normalized.
    TaskPayloadValue payload = TaskPayloadValue::map();
    std::optional<WorkbenchAssetKind> assetKind;
    std::optional<QString> assetText;
    std::optional<qint64> projectEpoch;
    std::optional<int> grid;
    std::optional<qint64> episodeId;
    WorkbenchAiTaskQueueLane lane = WorkbenchAiTaskQueueLane::defaultLane;
    PricingTask pricingTask = PricingTask::assetExtraction;
    std::optional<QString> pointQuoteToken;
    std::optional<TimePoint> quoteExpiresAt;
    std::optional<QString> idempotencyKey;
    // Whether that quote said the balance covers it (a run that reuses the quote must not submit without it).
    std::optional<bool> quoteEnough;

    bool operator==(const WorkbenchAiTaskRequest&) const = default;
    QString toString() const;
};

// The copy the scheduler keeps and hands to each run: every field, with the payload frozen (its errors surface
// here, that is from enqueue).
WorkbenchAiTaskRequest normalizeTaskRequest(const WorkbenchAiTaskRequest& request);

// "<projectId>[:copy:<scriptCopyId>]:<taskType>:<targetType>:<targetId>[:grid:<grid>]".
QString identityKeyOf(const WorkbenchAiTaskRequest& request);
QString identityKeyOf(const WorkbenchAiTaskRecord& record);

// "storyboard-video:<projectId>" for shot videos, "storyboard:<projectId>:episode:<episodeId>" for storyboard
// generation, "owner-global" for everything else.
QString laneKeyOf(const WorkbenchAiTaskRequest& request);

} // namespace mz
