#pragma once

#include "features/workbench/storyboard/controller/StoryboardController.h"
#include "features/workbench/storyboard/controller/StoryboardGeneration.h"

#include "features/workbench/core/model/StoryboardRegenerationTargets.h"
#include "features/workbench/core/model/WorkbenchAiTaskRecord.h"

#include <QSet>

#include <functional>
#include <memory>

namespace mz {

inline const QString storyboardRegeneratingMessage = QStringLiteral("该分镜正在生成，暂不可编辑");

// What the storyboard step's screens call; each forwards to the project's storyboard controller or generation.
struct StoryboardStepForwarders {
    using Result = QCoro::Task<WorkbenchCommandResult<>>;
    std::function<Result(WorkbenchV2Storyboard, QString)> regenerateDialogue;
    std::function<Result(WorkbenchV2Storyboard, std::optional<StoryboardVideoGenerationRequest>)> generateShotVideo;
    std::function<QCoro::Task<std::optional<StoryboardDetailWithHistory>>(qint64)> loadDetail;
    std::function<QCoro::Task<std::optional<StoryboardDetailWithHistory>>(WorkbenchV2Storyboard)> loadDetailWithHistory;
    std::function<QCoro::Task<std::optional<WorkbenchV2Storyboard>>(WorkbenchV2Storyboard)> cachedDetail;
    std::function<Result(WorkbenchV2Storyboard)> deleteStoryboard;
    std::function<WorkbenchCommandResult<>(QString)> cancelQueuedRegeneration;
    std::function<WorkbenchCommandResult<>(WorkbenchV2Storyboard)> cancelGeneration;
    std::function<WorkbenchV2Storyboard(WorkbenchV2Storyboard, WorkbenchV2Storyboard, int)> restoreVersion;
    // Intent primary; storyboards reload while generating unless the workbench is on the assets step.
    std::function<Result()> generateStoryboards;
    // Intent next ("生成下一集"); storyboards reload while generating.
    std::function<Result()> generateNextEpisode;
    // True, after the toast "该分镜正在生成，暂不可编辑", while the storyboard regenerates.
    std::function<bool(QString)> refuseWhileRegenerating;
};

struct StoryboardStepTargets {
    std::shared_ptr<StoryboardController> storyboards;
    std::function<QCoro::Task<WorkbenchCommandResult<>>(StoryboardGenerationIntent, bool reloadWhileGenerating)>
        generate;
    std::function<WorkbenchState()> state;
    // The scheduler's current tasks of a project.
    std::function<QList<WorkbenchAiTaskRecord>(qint64 projectId)> tasksOf;
    std::function<void(QString)> showInfo;
};

StoryboardStepForwarders makeStoryboardStepForwarders(StoryboardStepTargets targets);

} // namespace mz
