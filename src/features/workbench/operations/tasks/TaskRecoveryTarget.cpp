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
    case WorkbenchRecoverableTaskType::styleReferenceGeneration:
        return QStringLiteral("画面风格生成失败，请稍后重试");
    case WorkbenchRecoverableTaskType::export_:
        return QStringLiteral("视频导出失败，请稍后重试");
    }
    return QStringLiteral("剧本生成失败，请稍后重试");
}

WorkbenchState withTaskFailureNotice(const WorkbenchState& state, WorkbenchRecoverableTaskType type) {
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

const ProviderFamily<std::shared_ptr<TaskRecoveryTarget>, qint64> taskRecoveryTargetProvider{
    "taskRecoveryTargetProvider", [](Ref&, const qint64&) { return std::shared_ptr<TaskRecoveryTarget>(); }};

} // namespace mz
