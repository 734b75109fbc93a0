#include "features/workbench/preview/api/WorkbenchPreviewApi.h"

#include "core/network/ApiClient.h"
#include "core/network/ApiEnvelope.h"
#include "core/network/NetworkProviders.h"
#include "core/network/PathSegment.h"
#include "core/result/Exceptions.h"
#include "core/result/GuardedCall.h"
#include "features/workbench/core/project/WorkbenchV2ProjectApi.h"

#include <nlohmann/json.hpp>

namespace mz {

namespace {

const QString kTimelineLabel = QStringLiteral("Failed to V2 episode timeline");
const QString kTimelineContext = QStringLiteral("V2 episode timeline");

QCoro::Task<Json> previewApiTimeline(std::shared_ptr<ApiClient> api, qint64 episodeId, qint64 projectId,
                                     qint64 scriptCopyId, CancelToken cancellation) {
    auto request = [api, episodeId, projectId, scriptCopyId, cancellation]() -> QCoro::Task<HttpResponse> {
        requirePositiveId(projectId, QStringLiteral("projectId"));
        requirePositiveId(scriptCopyId, QStringLiteral("scriptCopyId"));
        requirePositiveId(episodeId, QStringLiteral("episodeId"));
        const QString path = previewScriptCopyPath(projectId, scriptCopyId) + QStringLiteral("/episodes/") +
                             pathSegment(episodeId) + QStringLiteral("/timeline");
        const CancelToken handle = previewCancelToken(cancellation);
        QCoro::Task<HttpResponse> sending = api->get(path, {}, handle);
        co_return co_await std::move(sending);
    };
    QCoro::Task<HttpResponse> guarded = guardRequest(kTimelineLabel, std::move(request));
    HttpResponse response = co_await std::move(guarded);
    co_return unwrapApiEnvelope(std::move(response).takeJson(), kTimelineContext);
}

// Keeps the body alive until the request is sent.
QCoro::Task<HttpResponse> previewApiPost(std::shared_ptr<ApiClient> api, QString path, Json body, CancelToken handle) {
    QCoro::Task<HttpResponse> sending = api->post(std::move(path), body, std::move(handle));
    co_return co_await std::move(sending);
}

} // namespace

QString previewScriptCopyPath(qint64 projectId, qint64 scriptCopyId) {
    requirePositiveId(scriptCopyId, QStringLiteral("id"));
    return workbenchProjectPath(projectId) + QStringLiteral("/script-copies/") + pathSegment(scriptCopyId);
}

CancelToken previewCancelToken(const CancelToken& token) {
    if (!token.canCancel())
        return CancelToken();
    const CancelToken handle = CancelToken::create();
    token.onCancel([handle] { handle.cancel(QStringLiteral("workbench preview cancelled")); });
    return handle;
}

WorkbenchPreviewApi::WorkbenchPreviewApi(std::shared_ptr<ApiClient> api) : m_api(std::move(api)) {}

QCoro::Task<Json> WorkbenchPreviewApi::fetchEpisodeTimeline(qint64 episodeId, qint64 projectId, qint64 scriptCopyId,
                                                            CancelToken cancellation) const {
    return previewApiTimeline(m_api, episodeId, projectId, scriptCopyId, std::move(cancellation));
}

QCoro::Task<HttpResponse> WorkbenchPreviewApi::get(QString path, CancelToken cancellation) const {
    return m_api->get(std::move(path), {}, previewCancelToken(cancellation));
}

QCoro::Task<HttpResponse> WorkbenchPreviewApi::post(QString path, Json body, CancelToken cancellation) const {
    return previewApiPost(m_api, std::move(path), std::move(body), previewCancelToken(cancellation));
}

const Provider<std::shared_ptr<WorkbenchPreviewApi>>
    workbenchPreviewApiProvider("workbenchPreviewApiProvider", [](Ref& ref) {
        return std::make_shared<WorkbenchPreviewApi>(ref.watch(apiClientProvider));
    });

} // namespace mz
