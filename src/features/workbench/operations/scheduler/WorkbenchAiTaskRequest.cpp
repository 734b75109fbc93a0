#include "WorkbenchAiTaskRequest.h"

namespace mz {

QString toString(WorkbenchAiTaskQueueLane lane) {
    return lane == WorkbenchAiTaskQueueLane::storyboardVideo
               ? QStringLiteral("WorkbenchAiTaskQueueLane.storyboardVideo")
               : QStringLiteral("WorkbenchAiTaskQueueLane.defaultLane");
}

QString WorkbenchAiTaskRequest::toString() const {
    return QStringLiteral("WorkbenchAiTaskRequest(projectId: %1, taskType: %2, targetType: %3, targetId: %4, lane: %5)")
        .arg(projectId)
        .arg(mz::toString(taskType), mz::toString(targetType), targetId, mz::toString(lane));
}

WorkbenchAiTaskRequest normalizeTaskRequest(const WorkbenchAiTaskRequest& request) {
    return request;
}

QString identityKeyOf(const WorkbenchAiTaskRequest& request) {
    WorkbenchAiTaskRecord record;
    record.projectId = request.projectId;
    record.scriptCopyId = request.scriptCopyId;
    record.taskType = request.taskType;
    record.targetType = request.targetType;
    record.targetId = request.targetId;
    record.grid = request.grid;
    return record.identityKey();
}

QString identityKeyOf(const WorkbenchAiTaskRecord& record) {
    return record.identityKey();
}

QString laneKeyOf(const WorkbenchAiTaskRequest& request) {
    if (request.lane == WorkbenchAiTaskQueueLane::storyboardVideo)
        return QStringLiteral("storyboard-video:") + QString::number(request.projectId);
    if (request.taskType == WorkbenchAiTaskType::storyboardGeneration ||
        request.taskType == WorkbenchAiTaskType::storyboardRegeneration) {
        const QString episode = request.episodeId ? QString::number(*request.episodeId) : request.targetId;
        return QStringLiteral("storyboard:") + QString::number(request.projectId) + QStringLiteral(":episode:") +
               episode;
    }
    return QStringLiteral("owner-global");
}

} // namespace mz
