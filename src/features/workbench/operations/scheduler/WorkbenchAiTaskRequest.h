#pragma once

#include "features/workbench/core/model/WorkbenchAiTaskRecord.h"

#include <QString>

#include <optional>

namespace mz {

enum class WorkbenchAiTaskQueueLane { defaultLane, storyboardVideo };
QString toString(WorkbenchAiTaskQueueLane lane);

// What names one AI run for the scheduler: its identity, its lane and what its record copies. The payload and the
// quote fields of a scheduled command are carried by the command bridge, not read here.
struct WorkbenchAiTaskRequest {
    qint64 projectId = 0;
    std::optional<qint64> scriptCopyId;
    WorkbenchAiTaskType taskType = WorkbenchAiTaskType::assetExtraction;
    WorkbenchAiTaskTargetType targetType = WorkbenchAiTaskTargetType::project;
    QString targetId;
    WorkbenchStep workflowStep = WorkbenchStep::assets;
    std::optional<WorkbenchAssetKind> assetKind;
    std::optional<QString> assetText;
    std::optional<qint64> projectEpoch;
    std::optional<int> grid;
    std::optional<qint64> episodeId;
    WorkbenchAiTaskQueueLane lane = WorkbenchAiTaskQueueLane::defaultLane;

    bool operator==(const WorkbenchAiTaskRequest&) const = default;
    QString toString() const;
};

// The copy the scheduler keeps and hands to each run.
WorkbenchAiTaskRequest normalizeTaskRequest(const WorkbenchAiTaskRequest& request);

// "<projectId>[:copy:<scriptCopyId>]:<taskType>:<targetType>:<targetId>[:grid:<grid>]".
QString identityKeyOf(const WorkbenchAiTaskRequest& request);
QString identityKeyOf(const WorkbenchAiTaskRecord& record);

// "storyboard-video:<projectId>" for shot videos, "storyboard:<projectId>:episode:<episodeId>" for storyboard
// generation, "owner-global" for everything else.
QString laneKeyOf(const WorkbenchAiTaskRequest& request);

} // namespace mz
