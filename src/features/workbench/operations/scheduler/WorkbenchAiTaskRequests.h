#pragma once

#include "WorkbenchAiTaskRequest.h"

#include "features/workbench/operations/model/PricingOperationSession.h"

#include <optional>

namespace mz {

// What every request a step builds carries: the project, the copy, the target, the submission parameters and the
// priced operation with the quote the step holds (its token, expiry and idempotency key), if any.
struct WorkbenchAiTaskRequestBasis {
    qint64 projectId = 0;
    std::optional<qint64> scriptCopyId;
    QString targetId;
    TaskPayloadValue payload = TaskPayloadValue::map();
    PricingTask pricingTask = PricingTask::assetExtraction;
    std::optional<PricingOperationSession> quote;
};

// The requests of the steps, one per row: task type, target type, step and lane fixed by the row, the extra fields
// given here.
namespace workbenchAiTaskRequests {
// Assets step, target project.
WorkbenchAiTaskRequest assetExtraction(const WorkbenchAiTaskRequestBasis& basis);
WorkbenchAiTaskRequest assetRegeneration(const WorkbenchAiTaskRequestBasis& basis);
// Assets step, target asset.
WorkbenchAiTaskRequest assetImageGeneration(const WorkbenchAiTaskRequestBasis& basis, WorkbenchAssetKind assetKind,
                                            QString assetText, qint64 projectEpoch);
// Assets step, target asset grid.
WorkbenchAiTaskRequest assetGridRegeneration(const WorkbenchAiTaskRequestBasis& basis, WorkbenchAssetKind assetKind,
                                             QString assetText, qint64 projectEpoch, int grid);
// Storyboard step, target episode.
WorkbenchAiTaskRequest storyboardGeneration(const WorkbenchAiTaskRequestBasis& basis, qint64 episodeId);
// Storyboard step, target storyboard; a shot video runs in the storyboard-video lane.
WorkbenchAiTaskRequest storyboardRegeneration(const WorkbenchAiTaskRequestBasis& basis, qint64 episodeId,
                                              bool shotVideo);
// Preview step, target export.
WorkbenchAiTaskRequest videoExport(const WorkbenchAiTaskRequestBasis& basis);
} // namespace workbenchAiTaskRequests

} // namespace mz
