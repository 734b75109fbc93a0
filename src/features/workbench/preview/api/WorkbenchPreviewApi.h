#pragma once

#include "core/async/CancelToken.h"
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

// The one HTTP client of the preview and export step: every request bound to a script copy goes through it. It
// keeps nothing and never retries; the ApiClient's interceptors do that.
class WorkbenchPreviewApi {
public:
    explicit WorkbenchPreviewApi(std::shared_ptr<ApiClient> api);

    // The data object of GET <copy>/episodes/<episodeId>/timeline (labelled "V2 episode timeline").
    QCoro::Task<Json> fetchEpisodeTimeline(qint64 episodeId, qint64 projectId, qint64 scriptCopyId,
                                           CancelToken cancellation = {}) const;

    // The raw response of GET and POST of a path under the script copy (the export and download routes).
    QCoro::Task<HttpResponse> get(QString path, CancelToken cancellation = {}) const;
    QCoro::Task<HttpResponse> post(QString path, Json body, CancelToken cancellation = {}) const;

private:
    std::shared_ptr<ApiClient> m_api;
};

// Rebuilt whenever the ApiClient provider yields a new client.
extern const Provider<std::shared_ptr<WorkbenchPreviewApi>> workbenchPreviewApiProvider;

} // namespace mz
