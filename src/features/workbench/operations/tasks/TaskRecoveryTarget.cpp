/*
 * Maps recoverable task types to a failure text, a blocking task and a busy marker, and builds
 * changed workbench states from those maps. Marking a task as running and unmarking it use the
 * same two lookups, so both agree on which markers a type touches. The given state is left as it
 * is; the caller has to publish the returned copy.
 */
#include "TaskRecoveryTarget.h"

namespace mz {

QString taskFailureNotice(WorkbenchRecoverableTaskType type) {
    switch (type) {
    case WorkbenchRecoverableTaskType::scriptGeneration:
        return QStringLiteral("剧本生成失败，请稍后重试");
    case WorkbenchRecoverableTaskType::scriptPolishing:
        return QStringLiteral("剧本润色失败，请稍后重试");
    case WorkbenchRecoverableTaskType::assetGeneration:
        return QStringLiteral("素材解析失败，请稍后重试");
    case WorkbenchRecoverableTaskType::assetRegeneration:
        return QStringLiteral("素材重新生成失败，请稍后重试");
    case WorkbenchRecoverableTaskType::assetImageGeneration:
        return QStringLiteral("图片生成失败，请稍后重试");
    case WorkbenchRecoverableTaskType::storyboardGeneration:
        return QStringLiteral("分镜生成失败，请稍后重试");
    case WorkbenchRecoverableTaskType::shotVideoGeneration:
        return QStringLiteral("分镜视频生成失败，请稍后重试");
    case WorkbenchRecoverableTaskType::styleReferenceGeneration:
        return QStringLiteral("画面风格生成失败，请稍后重试");
    case WorkbenchRecoverableTaskType::export_:
        return QStringLiteral("视频导出失败，请稍后重试");
    }
    // Reached only by a value outside the listed types, which gets the script generation text.
    return QStringLiteral("剧本生成失败，请稍后重试");
}

WorkbenchState withTaskFailureNotice(const WorkbenchState& state, WorkbenchRecoverableTaskType type) {
    // Only the notice is set here; the task-recovery-uncertain flag is not touched.
    WorkbenchStateChanges changes;
    changes.notice = taskFailureNotice(type);
    return state.copyWith(changes);
}

WorkbenchState withRecoveryUncertain(const WorkbenchState& state) {
    WorkbenchStateChanges changes;
    changes.notice = taskRecoveryUncertainNotice;
    changes.taskRecoveryUncertain = true;
    return state.copyWith(changes);
}

std::optional<WorkbenchBlockingTask> blockingTaskOf(WorkbenchRecoverableTaskType type) {
    using Type = WorkbenchRecoverableTaskType;
    switch (type) {
    case Type::scriptGeneration:
        return WorkbenchBlockingTask::scriptGeneration;
    case Type::scriptPolishing:
        return WorkbenchBlockingTask::scriptPolishing;
    case Type::assetGeneration:
        return WorkbenchBlockingTask::assetExtraction;
    case Type::assetRegeneration:
        return WorkbenchBlockingTask::assetRegeneration;
    case Type::storyboardGeneration:
        return WorkbenchBlockingTask::storyboardGeneration;
    case Type::export_:
        return WorkbenchBlockingTask::export_;
    // These three give no blocking task, so withTaskRunning and withoutTaskRunning leave that
    // marker alone for them.
    case Type::assetImageGeneration:
    case Type::shotVideoGeneration:
    case Type::styleReferenceGeneration:
        break;
    }
    return std::nullopt;
}

std::optional<WorkbenchBusy> busyOf(WorkbenchRecoverableTaskType type) {
    using Type = WorkbenchRecoverableTaskType;
    switch (type) {
    // Both script kinds share one busy value, and so do both asset kinds below, so the busy value
    // alone does not tell which task set it.
    case Type::scriptGeneration:
    case Type::scriptPolishing:
        return WorkbenchBusy::script;
    case Type::assetGeneration:
    case Type::assetRegeneration:
        return WorkbenchBusy::assets;
    case Type::storyboardGeneration:
        return WorkbenchBusy::storyboard;
    case Type::export_:
        return WorkbenchBusy::export_;
    case Type::assetImageGeneration:
    case Type::shotVideoGeneration:
    case Type::styleReferenceGeneration:
        break;
    }
    return std::nullopt;
}

namespace {
bool isScriptKind(WorkbenchRecoverableTaskType type) {
    return type == WorkbenchRecoverableTaskType::scriptGeneration ||
           type == WorkbenchRecoverableTaskType::scriptPolishing;
}
} // namespace

WorkbenchState withTaskRunning(const WorkbenchState& state, WorkbenchRecoverableTaskType type, qint64 taskId) {
    WorkbenchStateChanges changes;
    // The markers are filled independently, each only when free. If the state is busy with assets
    // and has no blocking task, a storyboard task leaves busy as it is but still sets the blocking
    // task.
    if (const auto busy = busyOf(type); busy && state.busy == WorkbenchBusy::none)
        changes.busy = *busy;
    if (const auto blocking = blockingTaskOf(type); blocking && !state.blockingTask)
        changes.blockingTask = *blocking;
    // A script task already in the state keeps its id and status; the two are set together.
    if (isScriptKind(type) && !state.scriptTaskId) {
        changes.scriptTaskId = taskId;
        changes.scriptTaskStatus = ScriptGenerationTaskStatus::running;
    }
    return state.copyWith(changes);
}

WorkbenchState withoutTaskRunning(const WorkbenchState& state, WorkbenchRecoverableTaskType type) {
    WorkbenchStateChanges changes;
    // Compared by value, since no task id is passed in. Ending a storyboard task leaves a busy
    // value of assets alone, while ending either script kind clears the shared script value.
    if (const auto busy = busyOf(type); busy && state.busy == *busy)
        changes.busy = WorkbenchBusy::none;
    if (const auto blocking = blockingTaskOf(type); blocking && state.blockingTask == *blocking)
        changes.clearBlockingTask = true;
    // Unlike the markers above, the script task is cleared without a comparison, whichever id the
    // state holds.
    if (isScriptKind(type))
        changes.clearScriptTask = true;
    return state.copyWith(changes);
}

// The default is a null pointer for whichever project is asked, so a reader has to test it before
// use.
const ProviderFamily<std::shared_ptr<TaskRecoveryTarget>, qint64> taskRecoveryTargetProvider{
    "taskRecoveryTargetProvider", [](Ref&, const qint64&) { return std::shared_ptr<TaskRecoveryTarget>(); }};

} // namespace mz
