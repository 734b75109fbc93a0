/*
 * Saves asset images and exported episodes to paths the user picks, and reads the episode download
 * list. The public methods hand their arguments to coroutines that work on the shared inner state,
 * find the controller through it and ask one of its members for the data. Since the page may go
 * away during any wait, the scope is tested again before dialogs and messages. An image is fetched
 * before its path is chosen, while each episode gets its path first and is then streamed to it.
 */
#include "WorkbenchPageActionsSupport.h"

#include "WorkbenchAssetDetail.h"
#include "WorkbenchFileNames.h"
#include "WorkbenchPageDialogs.h"
#include "WorkbenchPageProviders.h"

#include "features/workbench/assets/controller/AssetImageFiles.h"

#include "core/async/Clock.h"
#include "core/async/Detached.h"
#include "core/async/SharedFuture.h"
#include "core/async/TimerSource.h"
#include "core/logging/LogEvent.h"
#include "core/result/AppFailure.h"
#include "core/result/Exceptions.h"
#include "core/result/TokenRedaction.h"
#include "core/scope/PlatformProviders.h"
#include "core/scope/Scope.h"
#include "features/workbench/assets/api/WorkbenchStyleHooks.h"
#include "features/workbench/core/api/PendingProjectUpload.h"
#include "features/workbench/core/api/WorkbenchStepMembers.h"
#include "features/workbench/core/api/WorkbenchStoryboardData.h"
#include "features/workbench/core/controller/WorkbenchCommandExecutor.h"
#include "features/workbench/core/controller/WorkbenchController.h"
#include "features/workbench/core/controller/WorkbenchControllerProviders.h"
#include "features/workbench/core/controller/WorkbenchDraftAutosave.h"
#include "features/workbench/core/controller/WorkbenchDraftRegistry.h"
#include "features/workbench/core/project/ModelOptionLoader.h"
#include "features/workbench/core/project/ProjectContextEditor.h"
#include "features/workbench/core/session/WorkbenchSessionController.h"
#include "features/workbench/operations/model/CanonicalJson.h"
#include "features/workbench/operations/pricing/WorkbenchQuoteProviders.h"
#include "features/workbench/operations/pricing/WorkbenchQuoteRunner.h"
#include "features/workbench/preview/model/EpisodeDownloads.h"
#include "features/workbench/preview/model/ExportFileName.h"
#include "features/workbench/script/controller/ScriptFileController.h"
#include "features/workbench/script/data/ScriptFilesApi.h"

#include <QSaveFile>

namespace mz {

namespace pageActions {

// As this is a coroutine, the failure for a missing controller or export member reaches the caller
// when it awaits the task, not at the call.
QCoro::Task<EpisodeDownloadList> episodeDownloadListOf(InnerPtr inner) {
    const std::shared_ptr<WorkbenchController> controller = controllerOf(*inner);
    const std::shared_ptr<WorkbenchExportMember> exporter = controller ? controller->exportController() : nullptr;
    if (!exporter)
        throw NetworkFailure(QStringLiteral("按集下载列表加载失败"));
    QCoro::Task<EpisodeDownloadList> reading = exporter->episodeDownloadList();
    co_return co_await std::move(reading);
}

namespace {

// Answers the written path, or nullopt when there is no file, the scope is no longer usable or the
// user dismisses the dialog. A missing project and file errors arrive as exceptions instead.
QCoro::Task<std::optional<QString>> downloadAssetImageOf(InnerPtr inner, WorkbenchV2Asset asset, int slotIndex,
                                                         QPointer<QObject> dialogContext) {
    const std::shared_ptr<WorkbenchController> controller = controllerOf(*inner);
    const std::optional<qint64> projectId = controller ? controller->state().projectId : std::nullopt;
    if (!projectId || *projectId < 1)
        throw ValidationFailure(QStringLiteral("当前项目尚未创建，无法下载图片"));
    const std::shared_ptr<WorkbenchAssetWorkspaceMember> workspace = controller->assetWorkspace();
    auto downloading = workspace->downloadImage(asset, slotIndex);
    const std::optional<WorkbenchAssetImageFile> file = co_await std::move(downloading);
    // The download may outlast the page, and without a usable scope there is nothing to read the
    // dialogs from.
    if (!file || !scopeUsable(*inner))
        co_return std::nullopt;
    const QString suggested = assetImageFileName(file->fileName, file->extension);
    QList<WorkbenchSaveFileType> types;
    types.append({QStringLiteral("Image"),
                  {QStringLiteral("image/jpeg"), QStringLiteral("image/png")},
                  {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png")}});
    const std::shared_ptr<WorkbenchPageDialogs> dialogs = inner->inputs.scope->read(workbenchPageDialogsProvider);
    // The dialog context is a QPointer, so if its object was destroyed during the download,
    // contextOr receives null rather than a dangling pointer.
    auto choosing = dialogs->chooseSavePath(contextOr(*inner, dialogContext.data()), suggested, types);
    const std::optional<QString> path = co_await std::move(choosing);
    if (!path)
        co_return std::nullopt;
    // The user's path is the only one used: nothing from the service goes into it. A file-system error reaches the
    // caller as it is.
    auto writing = writeBytesToFile(*path, file->bytes);
    co_await std::move(writing);
    co_return path;
}

QList<WorkbenchSaveFileType> videoTypes() {
    QList<WorkbenchSaveFileType> types;
    types.append({QStringLiteral("MP4 Video"), {QStringLiteral("video/mp4")}, {QStringLiteral("mp4")}});
    return types;
}

// Nullopt means either that the scope is gone or that no path was chosen; callers cannot tell the
// two apart.
QCoro::Task<std::optional<QString>> chooseExportPath(InnerPtr inner, QString exportName,
                                                     QPointer<QObject> dialogContext) {
    if (!scopeUsable(*inner))
        co_return std::nullopt;
    // The cleaned export name is only a suggestion for the dialog, with export.mp4 passed as the
    // fallback name.
    const QString suggested = cleanSuggestedFileName(exportFileName(exportName), QStringLiteral("export.mp4"));
    const std::shared_ptr<WorkbenchPageDialogs> dialogs = inner->inputs.scope->read(workbenchPageDialogsProvider);
    auto choosing = dialogs->chooseSavePath(contextOr(*inner, dialogContext.data()), suggested, videoTypes());
    co_return co_await std::move(choosing);
}

// Rethrows the stored exception to look at its type, which is the only way to inspect an
// exception_ptr. Anything other than an AppFailure of the cancelled kind gives false. The pointer
// must not be null.
bool isCancelledFailure(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const AppFailure& failure) {
        return failure.kind() == AppFailureKind::cancelled;
    } catch (...) {
    }
    return false;
}

// Recognised by its message text, so whoever raises this failure has to use the same
// episodeDownloadMessages::emptyFile constant.
bool isEmptyDownload(std::exception_ptr error) {
    const std::optional<AppFailure> failure = appFailureOf(error);
    return failure && failure->message() == episodeDownloadMessages::emptyFile;
}

// The saved count is shown even at zero, the other two only when above zero: saved 3, failed 1,
// cancelled 0 reads "已下载 3 集，1 集下载失败".
QString episodeDownloadSummaryText(const EpisodeDownloadSummary& summary) {
    QString text = QStringLiteral("已下载 %1 集").arg(summary.saved);
    if (summary.failed > 0)
        text += QStringLiteral("，%1 集下载失败").arg(summary.failed);
    if (summary.cancelled > 0)
        text += QStringLiteral("，%1 集已取消").arg(summary.cancelled);
    return text;
}

// Episodes are handled one after another, each with its own save dialog. Failures do not reach the
// caller as exceptions once the batch is under way: they end up in the summary's counts or in its
// broken flag.
QCoro::Task<EpisodeDownloadSummary> saveEpisodeDownloadsOf(InnerPtr inner, QList<EpisodeDownloadEntry> entries,
                                                           QPointer<QObject> dialogContext,
                                                           std::function<void(EpisodeDownloadProgress)> onProgress,
                                                           CancelToken cancellation) {
    EpisodeDownloadSummary summary;
    const std::shared_ptr<WorkbenchController> controller = controllerOf(*inner);
    if (!controller)
        co_return summary;
    const std::shared_ptr<WorkbenchExportMember> exporter = controller->exportController();
    QList<EpisodeDownloadItem> items;
    // Entries without an export id are left out here and appear in none of the summary's counts.
    for (const EpisodeDownloadEntry& entry : entries)
        if (entry.exportId)
            items.append(EpisodeDownloadItem{entry.episodeId, *entry.exportId});
    // The clock's microseconds make the mutation id differ between batches started at different
    // times.
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
        inner->inputs.scope->read(clockProvider)->now().time_since_epoch());
    const QString mutationId = QStringLiteral("download-") + QString::number(micros.count());
    // Capturing by reference is fine here because onProgress is a coroutine parameter and lives in
    // the frame across every wait.
    const auto report = [&onProgress](EpisodeDownloadProgress progress) {
        if (onProgress)
            onProgress(progress);
    };
    std::exception_ptr failure;
    try {
        if (!exporter)
            throw UnavailableFailure(QStringLiteral("Workbench export is unavailable"));
        QCoro::Task<QList<EpisodeDownloadResult>> asking = exporter->batchDownload(mutationId, items);
        const QList<EpisodeDownloadResult> results = co_await std::move(asking);
        for (qsizetype i = 0; i < results.size(); ++i) {
            const EpisodeDownloadResult& result = results[i];
            if (cancellation.isCancelled()) {
                // Counts this episode and all after it: with 5 results and a cancel seen at i = 2,
                // 5 - 2 = 3 are cancelled.
                summary.cancelled += int(results.size() - i);
                break;
            }
            // An episode that is not ready, or has no token to download with, fails alone and the
            // batch goes on.
            if (result.status != QLatin1String("ready") || !result.downloadToken) {
                ++summary.failed;
                continue;
            }
            // Reported before the dialog opens, with a 1-based position, 0 bytes received and -1
            // for a total not yet known.
            const EpisodeDownloadProgress start{int(i) + 1, int(results.size()), 0, -1};
            report(start);
            QCoro::Task<std::optional<QString>> choosing =
                chooseExportPath(inner, episodeDownloadFileName(result), dialogContext);
            const std::optional<QString> path = co_await std::move(choosing);
            // A dismissed dialog counts as failed, not cancelled, and the next episode still gets
            // its turn.
            if (!path) {
                ++summary.failed;
                continue;
            }
            const int episode = int(i) + 1;
            const int count = int(results.size());
            // Takes copies of the callback and the numbers, since it is handed to the exporter. A
            // total of 0 or less is passed on as -1, so the receiver has one value for an unknown
            // size.
            ProgressCallback progress = [onProgress, episode, count](qint64 received, qint64 total) {
                if (onProgress)
                    onProgress(EpisodeDownloadProgress{episode, count, received, total > 0 ? total : -1});
            };
            // The exception is kept and sorted afterwards, because the outcome decides whether the
            // loop continues, stops or gives up.
            std::exception_ptr transferFailure;
            try {
                QCoro::Task<> downloading =
                    exporter->downloadByToken(*result.downloadToken, *path, std::move(progress), cancellation);
                co_await std::move(downloading);
            } catch (...) {
                transferFailure = std::current_exception();
            }
            if (!transferFailure) {
                ++summary.saved;
            } else if (isCancelledFailure(transferFailure)) {
                // The interrupted episode is included: a cancel during the transfer at i = 1 of 4
                // adds 4 - 1 = 3.
                summary.cancelled += int(results.size() - i);
                break;
            } else if (isEmptyDownload(transferFailure)) {
                ++summary.failed;
            } else {
                // Any other failure ends the batch through the outer handler. This episode and the
                // remaining ones are then added to no count; only the broken flag tells of them.
                std::rethrow_exception(transferFailure);
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // With the scope gone there is nobody to show a message to, so the counts are returned
    // silently, even after a failure.
    if (!scopeUsable(*inner))
        co_return summary;
    // Episodes saved before the failure stay in the summary, and the warning takes the place of
    // the usual toast.
    if (failure) {
        summary.broken = true;
        logEvent(QStringLiteral("download.episodes.failed"),
                 {{QStringLiteral("saved"), QString::number(summary.saved)}});
        presenterOf(*inner).showWarning(episodeDownloadMessages::failed);
        co_return summary;
    }
    // Only failed episodes turn the toast into a warning; cancelled ones leave it as information.
    const AppFeedbackTone tone = summary.failed > 0 ? AppFeedbackTone::warning : AppFeedbackTone::info;
    presenterOf(*inner).showToast(AppToastMessage{tone, episodeDownloadSummaryText(summary)});
    co_return summary;
}

} // namespace

} // namespace pageActions

// Not a coroutine itself: it passes the inner pointer and the arguments by value, so the running
// task does not depend on this object staying alive.
QCoro::Task<std::optional<QString>> WorkbenchPageActions::downloadAssetImage(WorkbenchV2Asset asset, int slotIndex,
                                                                             QObject* dialogContext) const {
    using namespace pageActions;
    return downloadAssetImageOf(m_inner, std::move(asset), slotIndex, QPointer<QObject>(dialogContext));
}

// Wraps the dialog context in a QPointer before the first wait, because the context may be
// destroyed while several episodes are being saved.
QCoro::Task<EpisodeDownloadSummary>
WorkbenchPageActions::saveEpisodeDownloads(QList<EpisodeDownloadEntry> entries, QObject* dialogContext,
                                           std::function<void(EpisodeDownloadProgress)> onProgress,
                                           CancelToken cancellation) const {
    using namespace pageActions;
    return saveEpisodeDownloadsOf(m_inner, std::move(entries), QPointer<QObject>(dialogContext), std::move(onProgress),
                                  std::move(cancellation));
}

} // namespace mz
