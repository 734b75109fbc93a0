/*
 * Builds the request for each kind of AI task from a common basis. Every builder goes through row,
 * which copies the basis and its quote and sets the task type, target type and step; some then add
 * fields of their own. Payloads are passed on as given, since freezing happens in
 * normalizeTaskRequest.
 */
#include "WorkbenchAiTaskRequests.h"

namespace mz::workbenchAiTaskRequests {

namespace {

// Fields not set here keep their defaults: the lane is defaultLane, and the asset fields, grid and
// episode id stay empty until a builder fills them. The pricing task comes from the basis, not
// from taskType.
WorkbenchAiTaskRequest row(const WorkbenchAiTaskRequestBasis& basis, WorkbenchAiTaskType taskType,
                           WorkbenchAiTaskTargetType targetType, WorkbenchStep step) {
    WorkbenchAiTaskRequest request;
    request.projectId = basis.projectId;
    request.scriptCopyId = basis.scriptCopyId;
    request.taskType = taskType;
    request.targetType = targetType;
    request.targetId = basis.targetId;
    request.workflowStep = step;
    request.payload = basis.payload;
    request.pricingTask = basis.pricingTask;
    // Token, expiry, key and affordability are taken from one quote together; without a quote all
    // four stay empty.
    if (basis.quote) {
        request.pointQuoteToken = basis.quote->pointQuoteToken();
        request.quoteExpiresAt = basis.quote->expiresAt();
        request.idempotencyKey = basis.quote->idempotencyKey();
        request.quoteEnough = basis.quote->quote().enough;
    }
    return request;
}

} // namespace

WorkbenchAiTaskRequest assetExtraction(const WorkbenchAiTaskRequestBasis& basis) {
    return row(basis, WorkbenchAiTaskType::assetExtraction, WorkbenchAiTaskTargetType::project, WorkbenchStep::assets);
}

WorkbenchAiTaskRequest assetRegeneration(const WorkbenchAiTaskRequestBasis& basis) {
    return row(basis, WorkbenchAiTaskType::assetRegeneration, WorkbenchAiTaskTargetType::project,
               WorkbenchStep::assets);
}

WorkbenchAiTaskRequest assetImageGeneration(const WorkbenchAiTaskRequestBasis& basis, WorkbenchAssetKind assetKind,
                                            QString assetText, qint64 projectEpoch) {
    WorkbenchAiTaskRequest request =
        row(basis, WorkbenchAiTaskType::assetImageGeneration, WorkbenchAiTaskTargetType::asset, WorkbenchStep::assets);
    // Kind, text and epoch are not part of the identity key, so two requests for the same target
    // that differ only in these have the same key.
    request.assetKind = assetKind;
    request.assetText = std::move(assetText);
    request.projectEpoch = projectEpoch;
    return request;
}

WorkbenchAiTaskRequest assetGridRegeneration(const WorkbenchAiTaskRequestBasis& basis, WorkbenchAssetKind assetKind,
                                             QString assetText, qint64 projectEpoch, int grid) {
    WorkbenchAiTaskRequest request = row(basis, WorkbenchAiTaskType::assetGridRegeneration,
                                         WorkbenchAiTaskTargetType::assetGrid, WorkbenchStep::assets);
    request.assetKind = assetKind;
    request.assetText = std::move(assetText);
    request.projectEpoch = projectEpoch;
    // Part of the identity key, so grids 2 and 3 of one asset count as separate tasks.
    request.grid = grid;
    return request;
}

WorkbenchAiTaskRequest storyboardGeneration(const WorkbenchAiTaskRequestBasis& basis, qint64 episodeId) {
    WorkbenchAiTaskRequest request = row(basis, WorkbenchAiTaskType::storyboardGeneration,
                                         WorkbenchAiTaskTargetType::episode, WorkbenchStep::storyboard);
    // Read by laneKeyOf, which gives each episode of a project its own lane.
    request.episodeId = episodeId;
    return request;
}

WorkbenchAiTaskRequest storyboardRegeneration(const WorkbenchAiTaskRequestBasis& basis, qint64 episodeId,
                                              bool shotVideo) {
    WorkbenchAiTaskRequest request = row(basis, WorkbenchAiTaskType::storyboardRegeneration,
                                         WorkbenchAiTaskTargetType::storyboard, WorkbenchStep::storyboard);
    request.episodeId = episodeId;
    // Moves the request out of its episode's lane: for project 7 and episode 12 the key becomes
    // "storyboard-video:7" instead of "storyboard:7:episode:12".
    if (shotVideo)
        request.lane = WorkbenchAiTaskQueueLane::storyboardVideo;
    return request;
}

WorkbenchAiTaskRequest videoExport(const WorkbenchAiTaskRequestBasis& basis) {
    // Keeps the default lane, so laneKeyOf answers "owner-global".
    return row(basis, WorkbenchAiTaskType::videoExport, WorkbenchAiTaskTargetType::export_, WorkbenchStep::preview);
}

} // namespace mz::workbenchAiTaskRequests
