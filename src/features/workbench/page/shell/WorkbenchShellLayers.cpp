/*
 * Derives from the header projection which layers lie over the workbench, as a plain value without
 * state. A running export or its finished notice suppresses the blocking task, so these never
 * compete for the screen.
 */
#include "WorkbenchShellLayers.h"

namespace mz {

WorkbenchShellLayers workbenchShellLayers(const WorkbenchHeaderProjection& header) {
    WorkbenchShellLayers layers;
    if (!header.exporting && !header.exportCompleted)
        layers.overlayTask = header.blockingTask;
    // An empty optional never equals a task, so this stays false when no overlay is shown.
    layers.overlayOverContentOnly = layers.overlayTask == WorkbenchBlockingTask::assetRegeneration;
    layers.exportProgress = header.exporting;
    layers.finishedNotice = header.exportCompleted;
    if (layers.finishedNotice)
        layers.finishedNoticeText = header.notice.isEmpty() ? QStringLiteral("导出完成") : header.notice;
    return layers;
}

ProgressOverlaySpec workbenchExportProgressOverlay() {
    return {QStringLiteral("正在合成视频"), QStringLiteral("视频合成中，请勿关闭页面")};
}

bool isWorkbenchDesktopWidth(double availableWidth) {
    return availableWidth >= workbenchDesktopFromWidth;
}

} // namespace mz
