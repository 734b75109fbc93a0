#pragma once

#include "core/async/CancelToken.h"
#include "core/network/HttpRequest.h"
#include "core/result/HttpError.h"
#include "core/result/JsonFwd.h"
#include "core/scope/Scope.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace mz {

class ApiClient;

// ".../projects/<projectId>/script-copies/<scriptCopyId>"; both ids must be positive ("id").
QString previewScriptCopyPath(qint64 projectId, qint64 scriptCopyId);

// A fresh HTTP cancel handle tied to `token`: cancelled at once when the token already is, else when it fires
// (reason "workbench preview cancelled"). A token that cannot cancel gives one that never does.
CancelToken previewCancelToken(const CancelToken& token);

// The download path segment of a token: trimmed, 1 to 4096 characters (ArgumentError "downloadToken" "must not be
// blank" or "must not exceed 4096 characters"), percent-encoded as one segment (never "/", "." or "..").
QString downloadTokenSegment(const QString& downloadToken);

// The one HTTP client of the preview and export step: every request bound to a script copy goes through it. It
// keeps nothing and never retries; the ApiClient's interceptors do that.
class WorkbenchPreviewApi {
public:
    explicit WorkbenchPreviewApi(std::shared_ptr<ApiClient> api);

    // The data object of GET <copy>/episodes/<episodeId>/timeline (labelled "V2 episode timeline").
    QCoro::Task<Json> fetchEpisodeTimeline(qint64 episodeId, qint64 projectId, qint64 scriptCopyId,
                                           CancelToken cancellation = {}) const;

    // The data objects of the download requests of a script copy (labels "V2 export download request", "V2 batch
    // episode download", "V2 episode download list"). Empty texts are left out of the bodies.
    QCoro::Task<Json> postExportDownload(qint64 exportId, qint64 projectId, qint64 scriptCopyId, QString quality = {},
                                         CancelToken cancellation = {}) const;
    QCoro::Task<Json> postEpisodeDownloads(CancelToken cancellation, QString clientMutationId, Json items,
                                           qint64 projectId, QString quality, qint64 scriptCopyId) const;
    QCoro::Task<Json> getEpisodeDownloads(qint64 projectId, qint64 scriptCopyId) const;

    // Streams the video behind a download token into `targetPath` (bearer attached, 30 min without data allowed).
    // The file appears only when the whole 2xx body arrived. The token is checked (downloadTokenSegment) before
    // anything is sent.
    QCoro::Task<HttpResponse> downloadFileTo(QString downloadToken, QString targetPath, CancelToken cancellation,
                                             ProgressCallback onProgress = {}) const;

    // The raw response of GET and POST of a path under the script copy (the export and download routes).
    QCoro::Task<HttpResponse> get(QString path, CancelToken cancellation = {}) const;
    QCoro::Task<HttpResponse> post(QString path, Json body, CancelToken cancellation = {}) const;

private:
    std::shared_ptr<ApiClient> m_api;
};

// Rebuilt whenever the ApiClient provider yields a new client.
extern const Provider<std::shared_ptr<WorkbenchPreviewApi>> workbenchPreviewApiProvider;

} // namespace mz
