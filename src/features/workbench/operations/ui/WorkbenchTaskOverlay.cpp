#include "WorkbenchTaskOverlay.h"

#include <algorithm>

namespace mz {

QString ProgressOverlaySpec::accessibleLabel() const {
    return title + QStringLiteral("，处理中");
}

ProgressOverlaySpec workbenchTaskOverlay(WorkbenchBlockingTask task) {
    ProgressOverlaySpec spec;
    switch (task) {
    case WorkbenchBlockingTask::scriptGeneration:
        spec.title = QStringLiteral("正在生成剧本");
        break;
    case WorkbenchBlockingTask::scriptPolishing:
        spec.title = QStringLiteral("正在润色剧本");
        break;
    case WorkbenchBlockingTask::scriptImportParsing:
        spec.title = QStringLiteral("正在导入并解析剧本");
        break;
    case WorkbenchBlockingTask::assetExtraction:
        spec.title = QStringLiteral("正在解析场景、角色和道具");
        break;
    case WorkbenchBlockingTask::assetRegeneration:
        spec.title = QStringLiteral("正在重新生成素材");
        break;
    case WorkbenchBlockingTask::storyboardGeneration:
        spec.title = QStringLiteral("正在生成分镜");
        break;
    case WorkbenchBlockingTask::export_:
        spec.title = QStringLiteral("正在导出视频");
        break;
    }
    spec.notice = task == WorkbenchBlockingTask::assetRegeneration ? QStringLiteral("任务完成后将自动刷新素材")
                                                                   : QStringLiteral("AI 任务处理中，请勿关闭页面");
    return spec;
}

QString processingScrimLabel(const QString& caption) {
    return caption + QStringLiteral("，处理中");
}

namespace {
QString blackAt(unsigned alpha) {
    // #AARRGGBB.
    return QLatin1Char('#') + QString::number(alpha, 16).rightJustified(2, QLatin1Char('0')).toUpper() +
           QStringLiteral("000000");
}
} // namespace

void WorkbenchTaskOverlayModel::setTask(int task) {
    const int last = static_cast<int>(WorkbenchBlockingTask::export_);
    const auto value = static_cast<WorkbenchBlockingTask>(std::clamp(task, 0, last));
    if (value == m_task)
        return;
    m_task = value;
    emit changed();
}

QString WorkbenchTaskOverlayModel::barrierColor() const {
    return blackAt(overlayBarriers::blockingAlpha);
}

void ProcessingScrimModel::setCaption(const QString& caption) {
    if (caption == m_caption)
        return;
    m_caption = caption;
    emit changed();
}

QString ProcessingScrimModel::barrierColor() const {
    return blackAt(overlayBarriers::scrimAlpha);
}

qreal ProcessingScrimModel::fitScale(qreal areaWidth, qreal areaHeight, qreal contentWidth, qreal contentHeight) const {
    if (contentWidth <= 0 || contentHeight <= 0)
        return 1;
    const qreal width = std::max<qreal>(0, areaWidth - 2 * padding());
    const qreal height = std::max<qreal>(0, areaHeight - 2 * padding());
    return std::min<qreal>({1, width / contentWidth, height / contentHeight});
}

} // namespace mz
