#pragma once

// The scheduler's task record as far as the workbench state reads it (task markers, task leases). The AI
// operations make and publish these records; the core declares them because the state is laid over them.
#include "core/async/Clock.h"
#include "features/workbench/core/model/AssetStepRecords.h"
#include "features/workbench/core/model/WorkbenchStep.h"

#include <QString>

#include <optional>

namespace mz {

enum class WorkbenchAiTaskType {
    assetExtraction,
    assetGridRegeneration,
    assetImageGeneration,
    assetRegeneration,
    customStyleGeneration,
    storyboardGeneration,
    storyboardRegeneration,
    videoExport,
};
QString toString(WorkbenchAiTaskType type);
QString workbenchAiTaskTypeName(WorkbenchAiTaskType type);

enum class WorkbenchAiTaskTargetType {
    asset,
    assetGrid,
    episode,
    export_ /* prints as "export" */,
    project,
    storyboard
};
QString toString(WorkbenchAiTaskTargetType type);
QString workbenchAiTaskTargetTypeName(WorkbenchAiTaskTargetType type);

enum class WorkbenchAiTaskStatus { queued, running, completed, failed, cancelled };
QString toString(WorkbenchAiTaskStatus status);

struct WorkbenchAiTaskRecord {
    // "ai-task-<n>".
    QString id;
    qint64 projectId = 0;
    std::optional<qint64> scriptCopyId;
    WorkbenchAiTaskType taskType = WorkbenchAiTaskType::assetExtraction;
    WorkbenchAiTaskTargetType targetType = WorkbenchAiTaskTargetType::project;
    QString targetId;
    WorkbenchStep workflowStep = WorkbenchStep::assets;
    std::optional<WorkbenchAssetKind> assetKind;
    std::optional<int> grid;
    WorkbenchAiTaskStatus status = WorkbenchAiTaskStatus::queued;
    TimePoint createdAt{};
    std::optional<TimePoint> startedAt;
    std::optional<QString> message;

    bool isActive() const {
        return status == WorkbenchAiTaskStatus::queued || status == WorkbenchAiTaskStatus::running;
    }
    // "<projectId>[:copy:<scriptCopyId>]:<taskType>:<targetType>:<targetId>[:grid:<grid>]".
    QString identityKey() const;

    bool operator==(const WorkbenchAiTaskRecord&) const = default;
    QString toString() const;
};

} // namespace mz
