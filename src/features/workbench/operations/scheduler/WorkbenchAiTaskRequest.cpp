/*
 * Prepares task requests for scheduling: copies them with a frozen payload, prints them without
 * credentials and derives their two keys. The identity key tells which task a request stands for,
 * the lane key which queue lane it goes to.
 */
#include "WorkbenchAiTaskRequest.h"

#include "core/async/UtcTime.h"

namespace mz {

QString toString(WorkbenchAiTaskQueueLane lane) {
    return lane == WorkbenchAiTaskQueueLane::storyboardVideo
               ? QStringLiteral("WorkbenchAiTaskQueueLane.storyboardVideo")
               : QStringLiteral("WorkbenchAiTaskQueueLane.defaultLane");
}

QString WorkbenchAiTaskRequest::toString() const {
    const auto optionalNumber = [](const auto& value) {
        return value ? QString::number(*value) : QStringLiteral("null");
    };
    QString text = QStringLiteral("WorkbenchAiTaskRequest(projectId: ") + QString::number(projectId);
    text += QStringLiteral(", scriptCopyId: ") + optionalNumber(scriptCopyId);
    text += QStringLiteral(", taskType: ") + mz::toString(taskType);
    text += QStringLiteral(", targetType: ") + mz::toString(targetType);
    text += QStringLiteral(", targetId: ") + targetId;
    text += QStringLiteral(", workflowStep: ") + mz::toString(workflowStep);
    text += QStringLiteral(", payload: ") + payload.toString();
    text += QStringLiteral(", assetKind: ") + (assetKind ? mz::toString(*assetKind) : QStringLiteral("null"));
    text += QStringLiteral(", assetText: ") + assetText.value_or(QStringLiteral("null"));
    text += QStringLiteral(", projectEpoch: ") + optionalNumber(projectEpoch);
    text += QStringLiteral(", grid: ") + optionalNumber(grid);
    text += QStringLiteral(", episodeId: ") + optionalNumber(episodeId);
    text += QStringLiteral(", lane: ") + mz::toString(lane);
    text += QStringLiteral(", pricingTask: ") + mz::toString(pricingTask);
    text += QStringLiteral(", quoteExpiresAt: ") +
            (quoteExpiresAt ? formatUtcIso8601(*quoteExpiresAt) : QStringLiteral("null"));
    // Replaces the point-quote token and the idempotency key, which must stay out of any printed
    // text.
    text += QStringLiteral(", credentials: redacted)");
    return text;
}

WorkbenchAiTaskRequest normalizeTaskRequest(const WorkbenchAiTaskRequest& request) {
    WorkbenchAiTaskRequest normalized = request;
    // Only the copy gets the frozen payload; the caller's request stays unchanged.
    normalized.payload = freezeTaskPayload(request.payload);
    return normalized;
}

QString identityKeyOf(const WorkbenchAiTaskRequest& request) {
    // A temporary record takes the identity fields, so that requests and records share one key
    // format. A field added to the record's key must be copied here too, or the two keys of one
    // task would differ.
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
    // Checked before the task type, because a storyboardRegeneration can also ask for the video
    // lane.
    if (request.lane == WorkbenchAiTaskQueueLane::storyboardVideo)
        return QStringLiteral("storyboard-video:") + QString::number(request.projectId);
    if (request.taskType == WorkbenchAiTaskType::storyboardGeneration ||
        request.taskType == WorkbenchAiTaskType::storyboardRegeneration) {
        // Without an episode id the target id takes its place: project 7 with target 12 gives
        // "storyboard:7:episode:12".
        const QString episode = request.episodeId ? QString::number(*request.episodeId) : request.targetId;
        return QStringLiteral("storyboard:") + QString::number(request.projectId) + QStringLiteral(":episode:") +
               episode;
    }
    // Holds no project id, so these tasks share one lane across projects.
    return QStringLiteral("owner-global");
}

} // namespace mz
