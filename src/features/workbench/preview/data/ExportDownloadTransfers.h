#pragma once

#include "core/async/CancelToken.h"
#include "core/network/HttpRequest.h"
#include "core/result/JsonFwd.h"
#include "features/workbench/preview/model/EpisodeDownloads.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace mz {

class TimerSource;
class WorkbenchPreviewApi;
class WorkbenchTaskSupervisor;

// The download side of the export repository: tokens, transcoding waits and the transfer of a video into a file.
// Each function throws the failure the export repository names (its guarded call classifies the rest).
struct ExportDownloadTransfers {
    std::shared_ptr<WorkbenchPreviewApi> api;
    std::shared_ptr<WorkbenchTaskSupervisor> supervisor;
    TimerSource* timers = nullptr;

    // Streams the token's video into `targetPath`: written beside it first, it replaces the path only once the
    // whole body arrived and is a video (not a JSON error, not empty); on any failure or cancel the path keeps what
    // it held and nothing else is left.
    static QCoro::Task<> transferToFile(std::shared_ptr<const ExportDownloadTransfers> self, CancelToken token,
                                        QString downloadToken, QString targetPath, ProgressCallback onProgress);
    // The ready reply of an export's download request, waiting for its transcoding task when it is processing.
    static QCoro::Task<Json> requestExportDownload(std::shared_ptr<const ExportDownloadTransfers> self,
                                                   CancelToken token, qint64 exportId, qint64 projectId,
                                                   qint64 scriptCopyId, QString quality, std::optional<Json> initial);
    static QCoro::Task<QList<EpisodeDownloadResult>>
    batchDownloadEpisodes(std::shared_ptr<const ExportDownloadTransfers> self, CancelToken token,
                          QString clientMutationId, QList<EpisodeDownloadItem> items, qint64 projectId, QString quality,
                          qint64 scriptCopyId);
    static QCoro::Task<EpisodeDownloadList>
    fetchEpisodeDownloadList(std::shared_ptr<const ExportDownloadTransfers> self, qint64 projectId,
                             qint64 scriptCopyId);
};

// Whether a download body is a JSON error instead of a video: a JSON content type, or "{" as its first non-blank byte.
bool isJsonDownloadBody(const QByteArray& contentType, const QByteArray& head);
// The failure a JSON download body stands for: the service's business failure as it is, else an invalid reply.
[[noreturn]] void throwJsonDownloadBody(const QByteArray& body);

EpisodeDownloadResult readEpisodeDownloadResult(const Json& item);
EpisodeDownloadEntry readEpisodeDownloadEntry(const Json& item);

} // namespace mz
