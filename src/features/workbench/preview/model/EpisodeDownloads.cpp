/*
 * Turns one episode's download record into what a list row and a saved file need: whether it can
 * be ticked, its status line and its file name. The functions keep no state and read only their
 * argument. In the status line the first test that applies decides the text, so the order of the
 * tests is part of the result.
 */
#include "features/workbench/preview/model/EpisodeDownloads.h"

namespace mz {

bool isSelectableDownloadEntry(const EpisodeDownloadEntry& entry) {
    return entry.downloadable && entry.exportId.has_value();
}

QString episodeDownloadStatusText(const EpisodeDownloadEntry& entry) {
    if (entry.downloadable)
        return entry.currentDownloadableQuality.value_or(QStringLiteral("自动画质")) + QStringLiteral(" · ") +
               QString::number(entry.durationSeconds) + QStringLiteral("s");
    // Progress comes before the reason: an entry with progress 40 and reason "export_processing"
    // reads "导出处理中 40%", and the line without a number is left for an entry that has no progress.
    if (entry.progress)
        return QStringLiteral("导出处理中 ") + QString::number(*entry.progress) + QStringLiteral("%");
    const QString reason = entry.disabledReason.value_or(QString());
    if (reason == QLatin1String("not_exported"))
        return QStringLiteral("尚未导出");
    if (reason == QLatin1String("export_invalidated"))
        return QStringLiteral("内容已发生变化，需要重新导出");
    if (reason == QLatin1String("export_processing"))
        return QStringLiteral("导出处理中");
    if (reason == QLatin1String("export_failed"))
        return QStringLiteral("导出失败");
    if (reason == QLatin1String("expired"))
        return QStringLiteral("成片已过期");
    return QStringLiteral("当前不可下载");
}

QString episodeDownloadFileName(const EpisodeDownloadResult& result) {
    QString name = result.displayName.value_or(QStringLiteral("episode-") + QString::number(result.episodeId));
    for (const QChar c : QStringLiteral("\\/:*?\"<>|"))
        name.replace(c, QLatin1Char('_'));
    return name + QStringLiteral(".mp4");
}

} // namespace mz
