/*
 * Fetches exported videos: it obtains a download token, waits for transcoding where needed, and
 * streams the bytes to disk. A request either yields a token at once or names a task, which is
 * observed to its end before the token is asked for again. The transfer writes to a scratch file
 * and gives it the target name only after the body has been checked. Failures leave as exceptions
 * of distinct types. The coroutines take the object as a shared pointer by value, which keeps it
 * alive while they are suspended.
 */
#include "features/workbench/preview/data/ExportDownloadTransfers.h"

#include "core/network/ApiEnvelope.h"
#include "core/result/AppFailure.h"
#include "core/result/Exceptions.h"
#include "core/result/HttpError.h"
#include "features/workbench/core/model/WorkbenchV2AiTask.h"
#include "features/workbench/core/project/WorkbenchV2ProjectApi.h"
#include "features/workbench/operations/tasks/WorkbenchTaskObserver.h"
#include "features/workbench/preview/api/WorkbenchPreviewApi.h"
#include "features/workbench/preview/data/EpisodeTimelineReader.h"
#include "features/workbench/preview/data/ExportReaders.h"

#include <nlohmann/json.hpp>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>

namespace mz {

namespace {

const QString kTokenContext = QStringLiteral("V2 download token");
// A JSON error body is short; anything larger is not read as one.
constexpr qint64 kMaxJsonBody = 1024 * 1024;

// Removes the file when it goes out of scope, unless released.
struct PartialFile {
    // Left false on each early exit, so a throw at any point before the final rename also cleans
    // up the scratch file.
    QString path;
    bool keep = false;
    ~PartialFile() {
        if (!keep && !path.isEmpty())
            QFile::remove(path);
    }
};

// A scratch name of fixed length beside the target: a target name may use the file system's whole name length, so
// the scratch name is never derived by lengthening it (one per target name, so two targets never share one).
QString partialPathFor(const QString& target) {
    // Sixteen hex digits of the hash make the name 27 characters long whatever the target is
    // called. Staying in the target's directory keeps the final rename within one file system,
    // where no copy is needed.
    const QFileInfo info(target);
    const QByteArray digest =
        QCryptographicHash::hash(info.fileName().toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return info.dir().filePath(QStringLiteral(".mzdl-") + QString::fromLatin1(digest) + QStringLiteral(".part"));
}

// Returns normally only when the transcoding succeeded; any other ending throws, so the caller can
// go straight on to ask for the token.
QCoro::Task<> observeDownloadTranscoding(std::shared_ptr<const ExportDownloadTransfers> self, CancelToken token,
                                         qint64 projectId, qint64 scriptCopyId, qint64 taskId) {
    if (!self->supervisor)
        throw UnavailableFailure(QStringLiteral("Workbench task supervisor is unavailable."));
    const WorkbenchTaskObserver observer(self->supervisor, self->timers);
    const WorkbenchTaskOwner owner = WorkbenchTaskOwner::copy(projectId, scriptCopyId);
    const TaskCancellationToken cancellation(token);
    QCoro::Task<TaskObservationOutcome> observing =
        observer.observeTask(cancellation, owner, taskId, WorkbenchRecoverableTaskType::export_);
    const TaskObservationOutcome outcome = co_await std::move(observing);
    if (const SupervisedTask* task = outcome.task()) {
        // Ids the task does report must match this project and script copy. Ids it leaves out are
        // accepted, as not reporting them is no contradiction.
        const bool accepted = task->status == SupervisedTaskStatus::success &&
                              (!task->projectId || *task->projectId == projectId) &&
                              (!task->resultScriptCopyId || *task->resultScriptCopyId == scriptCopyId);
        if (!accepted) {
            const QString message = task->message.value_or(QString()).trimmed();
            throw ValidationFailure(message.isEmpty() ? QStringLiteral("下载转码未成功完成") : message);
        }
        co_return;
    }
    // No task in the outcome means the observation itself stopped, which says nothing about
    // whether the transcoding failed.
    const auto reason = outcome.stopReason().value_or(WorkbenchTaskObservationStopReason::detached);
    throw ValidationFailure(QStringLiteral("下载转码任务观察停止: ") + stopReasonName(reason));
}

} // namespace

// Tells an error reply from video bytes. The content type decides first, and matching by
// containment also accepts "application/json; charset=utf-8". Otherwise the first byte that is not
// white space must be an opening brace; an empty or blank head is not JSON.
bool isJsonDownloadBody(const QByteArray& contentType, const QByteArray& head) {
    if (!contentType.isEmpty() && contentType.toLower().contains("application/json"))
        return true;
    for (const char c : head) {
        if (c == '\t' || c == '\n' || c == '\r' || c == ' ')
            continue;
        return c == '{';
    }
    return false;
}

// Does not return. A business error inside the envelope reaches the caller unchanged, so its own
// message survives; text that can't be parsed and other unwrapping errors become one invalid
// response failure.
void throwJsonDownloadBody(const QByteArray& body) {
    Json parsed;
    try {
        parsed = Json::parse(body.constBegin(), body.constEnd());
        unwrapApiEnvelope(parsed, kTokenContext);
    } catch (const WorkbenchV2BusinessException&) {
        throw;
    } catch (...) {
        throw InvalidResponseFailure(QStringLiteral("V2 download token returned invalid JSON failure"));
    }
    // Reached when the envelope reports no error: still a failure, since a video was expected.
    throw InvalidResponseFailure(QStringLiteral("V2 download token returned JSON instead of video bytes"));
}

// The target path is untouched until the last step, so a cancelled or broken transfer leaves a
// file already there as it was.
QCoro::Task<> ExportDownloadTransfers::transferToFile(std::shared_ptr<const ExportDownloadTransfers> self,
                                                      CancelToken token, QString downloadToken, QString targetPath,
                                                      ProgressCallback onProgress) {
    checkNotCancelled(token);
    // Declared before the QFile below, so on a throw the file is closed first and removed
    // afterwards; Windows does not remove a file that is still open.
    PartialFile partial{partialPathFor(targetPath)};
    QCoro::Task<HttpResponse> sending = self->api->downloadFileTo(downloadToken, partial.path, token, onProgress);
    const HttpResponse response = co_await std::move(sending);
    checkNotCancelled(token);
    QFile file(partial.path);
    if (!file.open(QIODevice::ReadOnly))
        throw InvalidResponseFailure(QStringLiteral("V2 download token returned invalid bytes"));
    // Peeking leaves the read position at the start, so readAll below still gets the whole body.
    const QByteArray head = file.peek(256);
    if (isJsonDownloadBody(response.header("Content-Type"), head)) {
        // Checked before reading, so a large file labelled as JSON is not loaded into memory.
        if (file.size() > kMaxJsonBody)
            throw InvalidResponseFailure(QStringLiteral("V2 download token returned invalid JSON failure"));
        throwJsonDownloadBody(file.readAll());
    }
    if (file.size() == 0)
        throw InvalidResponseFailure(episodeDownloadMessages::emptyFile);
    // A body that ended short of its announced length is a broken transfer, never a video.
    bool announced = false;
    // Without a readable Content-Length the check is skipped. With 1000 announced and 600 bytes on
    // disk the transfer counts as interrupted.
    const qint64 length = response.header("Content-Length").toLongLong(&announced);
    if (announced && length != file.size())
        throw NetworkFailure(QStringLiteral("下载中断，请稍后重试"));
    // Closed before the rename, because Windows refuses to rename a file that is held open.
    file.close();
    std::error_code error;
    // The overload with an error code reports failure without throwing, so it can be turned into a
    // storage failure. UTF-16 paths keep names outside the local code page intact on Windows. An
    // existing regular file at the target is replaced.
    std::filesystem::rename(std::filesystem::path(partial.path.toStdU16String()),
                            std::filesystem::path(targetPath.toStdU16String()), error);
    if (error)
        throw StorageFailure(QStringLiteral("文件保存失败，请重试"));
    // Set only after the rename succeeded; a failed one still has its scratch file removed.
    partial.keep = true;
}

// Makes at most two requests with one observation between them. `initial` stands in for the first
// reply, which lets a caller who already knows the task id join at the waiting stage.
QCoro::Task<Json> ExportDownloadTransfers::requestExportDownload(std::shared_ptr<const ExportDownloadTransfers> self,
                                                                 CancelToken token, qint64 exportId, qint64 projectId,
                                                                 qint64 scriptCopyId, QString quality,
                                                                 std::optional<Json> initial) {
    Json reply;
    if (initial) {
        reply = *initial;
    } else {
        QCoro::Task<Json> asking = self->api->postExportDownload(exportId, projectId, scriptCopyId, quality, token);
        reply = co_await std::move(asking);
    }
    checkNotCancelled(token);
    // A token ends the matter whatever the status says, so it is looked for first.
    if (readyDownloadToken(reply))
        co_return reply;
    const QString status = exportBatchStatusText(reply);
    if (isFailedExportStatus(status))
        throw ValidationFailure(exportFailureMessage(reply));
    // After the failed states, "processing" is the one status that can be waited on; guessing at
    // others could mean waiting for a task that does not exist.
    if (status != QLatin1String("processing"))
        throw InvalidResponseFailure(QStringLiteral("下载申请返回了未知的版本状态"));
    const std::optional<qint64> taskId = readPositiveId(exportMember(reply, "taskId"));
    if (!taskId)
        throw InvalidResponseFailure(QStringLiteral("下载申请处于处理中但未返回任务标识"));
    QCoro::Task<> observing = observeDownloadTranscoding(self, token, projectId, scriptCopyId, *taskId);
    co_await std::move(observing);
    // The observation only tells that the task is done, so the same request is repeated to get the
    // token. If it is still not there, the call fails as retryable by the user instead of looping.
    QCoro::Task<Json> again = self->api->postExportDownload(exportId, projectId, scriptCopyId, quality, token);
    Json ready = co_await std::move(again);
    if (!readyDownloadToken(ready))
        throw NetworkFailure(QStringLiteral("下载文件仍在准备中，请稍后重试"));
    co_return ready;
}

// Requests several episodes at once and returns results in the order of the reply. Pending ones
// are resolved one after another, and a failure in any of them ends the call with that exception
// instead of a partial list.
QCoro::Task<QList<EpisodeDownloadResult>>
ExportDownloadTransfers::batchDownloadEpisodes(std::shared_ptr<const ExportDownloadTransfers> self, CancelToken token,
                                               QString clientMutationId, QList<EpisodeDownloadItem> items,
                                               qint64 projectId, QString quality, qint64 scriptCopyId) {
    // The arguments are checked before anything is sent, so a bad call causes no request.
    if (items.isEmpty())
        throw ValidationFailure(QStringLiteral("请至少选择一个可下载的分集"));
    requirePositiveId(projectId, QStringLiteral("projectId"));
    requirePositiveId(scriptCopyId, QStringLiteral("scriptCopyId"));
    checkNotCancelled(token);
    Json body = Json::array();
    for (const EpisodeDownloadItem& item : items)
        body.push_back(Json{{"episodeId", item.episodeId}, {"exportId", item.exportId}});
    QCoro::Task<Json> sending =
        self->api->postEpisodeDownloads(token, clientMutationId, std::move(body), projectId, quality, scriptCopyId);
    const Json reply = co_await std::move(sending);
    QList<EpisodeDownloadResult> results;
    for (const Json& item : readJsonList(exportMember(reply, "downloadItems")))
        results.append(readEpisodeDownloadResult(item));
    // By reference, because a resolved entry is overwritten in place and keeps its position.
    for (EpisodeDownloadResult& result : results) {
        if (result.status.trimmed().toLower() != QLatin1String("pending"))
            continue;
        if (!result.taskId)
            throw InvalidResponseFailure(QStringLiteral("按集下载处理中但未返回任务标识"));
        // The batch reply says "pending" where requestExportDownload expects "processing", so the
        // entry is restated in that form. For task 42 this skips the first request and goes on to
        // observe task 42.
        const Json initial{{"status", "processing"}, {"taskId", *result.taskId}};
        QCoro::Task<Json> resolving =
            requestExportDownload(self, token, result.exportId, projectId, scriptCopyId, quality, initial);
        const Json ready = co_await std::move(resolving);
        const std::optional<QString> downloadToken = readyDownloadToken(ready);
        if (!downloadToken)
            throw InvalidResponseFailure(QStringLiteral("下载任务完成后未返回下载令牌"));
        // Starts from a fresh result so that the task id, progress and error fields of the pending
        // entry are not carried into the ready one. The expiry comes from the new reply, as it
        // belongs to the new token.
        EpisodeDownloadResult replaced;
        replaced.episodeId = result.episodeId;
        replaced.exportId = result.exportId;
        replaced.episodeNo = result.episodeNo;
        replaced.displayName = result.displayName;
        replaced.status = QStringLiteral("ready");
        replaced.downloadToken = downloadToken;
        replaced.expiresAt = readEpochMillis(exportMember(ready, "expiresAt"));
        result = replaced;
    }
    co_return results;
}

QCoro::Task<EpisodeDownloadList>
ExportDownloadTransfers::fetchEpisodeDownloadList(std::shared_ptr<const ExportDownloadTransfers> self, qint64 projectId,
                                                  qint64 scriptCopyId) {
    requirePositiveId(projectId, QStringLiteral("projectId"));
    requirePositiveId(scriptCopyId, QStringLiteral("scriptCopyId"));
    QCoro::Task<Json> reading = self->api->getEpisodeDownloads(projectId, scriptCopyId);
    const Json reply = co_await std::move(reading);
    // The comparison is with an optional, so a reply that names no script copy is rejected just
    // like one that names another.
    if (readPositiveId(exportMember(reply, "scriptCopyId")) != scriptCopyId)
        throw InvalidResponseFailure(QStringLiteral("Episode download list belongs to another script copy"));
    EpisodeDownloadList list;
    list.scriptCopyId = scriptCopyId;
    for (const Json& item : readJsonList(exportMember(reply, "episodeDownloadItems")))
        list.entries.append(readEpisodeDownloadEntry(item));
    co_return list;
}

// Does not throw for a missing field: required ids become 0 and optional ones stay none. A missing
// status reads as "failed", so such an entry is neither waited for nor taken as ready.
EpisodeDownloadResult readEpisodeDownloadResult(const Json& item) {
    EpisodeDownloadResult result;
    result.episodeId = readPositiveId(exportMember(item, "episodeId")).value_or(0);
    result.exportId = readPositiveId(exportMember(item, "exportId")).value_or(0);
    result.status = readJsonText(exportMember(item, "status")).value_or(QStringLiteral("failed"));
    result.episodeNo = readPositiveId(exportMember(item, "episodeNo"));
    result.displayName = readJsonText(exportMember(item, "displayName"));
    result.downloadToken = readJsonText(exportMember(item, "downloadToken"));
    result.expiresAt = readEpochMillis(exportMember(item, "expiresAt"));
    result.taskId = readPositiveId(exportMember(item, "taskId"));
    result.progress = readNonNegativeInt(exportMember(item, "progress"));
    result.errorCode = readJsonText(exportMember(item, "errorCode"));
    result.message = readJsonText(exportMember(item, "message"));
    return result;
}

EpisodeDownloadEntry readEpisodeDownloadEntry(const Json& item) {
    EpisodeDownloadEntry entry;
    entry.episodeId = readPositiveId(exportMember(item, "episodeId")).value_or(0);
    entry.episodeNo = readPositiveId(exportMember(item, "episodeNo")).value_or(0);
    entry.displayName = readJsonText(exportMember(item, "displayName")).value_or(QString());
    // A missing export status means nothing was exported, unlike the "failed" default of a
    // download result.
    entry.exportStatus = readJsonText(exportMember(item, "exportStatus")).value_or(QStringLiteral("none"));
    entry.durationSeconds = readNonNegativeInt(exportMember(item, "durationSeconds")).value_or(0);
    // Only a real JSON true counts; the number 1 and the text "true" leave the episode not
    // downloadable.
    entry.downloadable = exportMember(item, "downloadable") == Json(true);
    if (const auto quality = readJsonText(exportMember(item, "currentDownloadableQuality"));
        quality && !quality->trimmed().isEmpty())
        entry.currentDownloadableQuality = quality->trimmed();
    entry.exportId = readPositiveId(exportMember(item, "exportId"));
    entry.disabledReason = readJsonText(exportMember(item, "disabledReason"));
    entry.generatedAt = readEpochMillis(exportMember(item, "generatedAt"));
    entry.expiresAt = readEpochMillis(exportMember(item, "expiresAt"));
    entry.progress = readNonNegativeInt(exportMember(item, "progress"));
    return entry;
}

} // namespace mz
