/*
 * Builds the preview step's HTTP requests and turns their replies into data. The JSON methods wrap
 * id checks, path and body in a request function, run it through guardRequest with a label, and
 * unwrap the reply's envelope. The file download is guarded as well but hands back the response
 * itself, while get() and post() pass straight to the client. Requests that accept a cancel token
 * get their own handle derived from it.
 */
#include "features/workbench/preview/api/WorkbenchPreviewApi.h"

#include "core/network/ApiClient.h"
#include "core/network/ApiEnvelope.h"
#include "core/network/NetworkProviders.h"
#include "core/network/PathSegment.h"
#include "core/result/Exceptions.h"
#include "core/result/GuardedCall.h"
#include "features/workbench/core/project/WorkbenchV2ProjectApi.h"

#include <functional>

#include <nlohmann/json.hpp>

namespace mz {

namespace {

const QString kTimelineLabel = QStringLiteral("Failed to V2 episode timeline");
const QString kTimelineContext = QStringLiteral("V2 episode timeline");

QCoro::Task<Json> previewApiTimeline(std::shared_ptr<ApiClient> api, qint64 episodeId, qint64 projectId,
                                     qint64 scriptCopyId, CancelToken cancellation) {
    // This lambda is itself a coroutine, so its captures live in the closure and not in the
    // coroutine frame. The closure must stay alive for as long as the body uses them.
    auto request = [api, episodeId, projectId, scriptCopyId, cancellation]() -> QCoro::Task<HttpResponse> {
        // The ids are checked here under their own names, before previewScriptCopyPath() would
        // report a bad script copy merely as "id".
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

// The parameters are taken by value because a coroutine copies them into its frame, where they
// outlast the caller's own variables across the awaits.
QCoro::Task<Json> previewApiEnvelope(std::function<QCoro::Task<HttpResponse>()> request, QString label) {
    // The label serves twice, with the prefix for a failed request and bare for the envelope, so
    // it must not be moved from here.
    QCoro::Task<HttpResponse> guarded = guardRequest(QStringLiteral("Failed to ") + label, std::move(request));
    HttpResponse response = co_await std::move(guarded);
    co_return unwrapApiEnvelope(std::move(response).takeJson(), label);
}

// Keeps the body alive until the request is sent.
QCoro::Task<HttpResponse> previewApiPost(std::shared_ptr<ApiClient> api, QString path, Json body, CancelToken handle) {
    QCoro::Task<HttpResponse> sending = api->post(std::move(path), body, std::move(handle));
    co_return co_await std::move(sending);
}

} // namespace

// The limit applies to the trimmed token before percent-encoding, counted in UTF-16 units: 4096
// units with a space at either end still pass, 4097 without spaces do not. The encoded segment may
// therefore be longer than 4096.
QString downloadTokenSegment(const QString& downloadToken) {
    const QString trimmed = downloadToken.trimmed();
    if (trimmed.isEmpty())
        throw ArgumentError(QStringLiteral("must not be blank"), QStringLiteral("downloadToken"));
    if (trimmed.size() > 4096)
        throw ArgumentError(QStringLiteral("must not exceed 4096 characters"), QStringLiteral("downloadToken"));
    return pathSegment(trimmed);
}

// Only the script copy id is checked here, and before the project id is used; the latter goes to
// workbenchProjectPath(). A script copy id of 12 ends the path in "/script-copies/12".
QString previewScriptCopyPath(qint64 projectId, qint64 scriptCopyId) {
    requirePositiveId(scriptCopyId, QStringLiteral("id"));
    return workbenchProjectPath(projectId) + QStringLiteral("/script-copies/") + pathSegment(scriptCopyId);
}

CancelToken previewCancelToken(const CancelToken& token) {
    if (!token.canCancel())
        return CancelToken();
    const CancelToken handle = CancelToken::create();
    // The callback keeps its own copy of the handle, since the token may fire long after this
    // function has returned. Cancellation runs one way: cancelling the handle leaves the caller's
    // token alone.
    token.onCancel([handle] { handle.cancel(QStringLiteral("workbench preview cancelled")); });
    return handle;
}

WorkbenchPreviewApi::WorkbenchPreviewApi(std::shared_ptr<ApiClient> api) : m_api(std::move(api)) {}

QCoro::Task<Json> WorkbenchPreviewApi::fetchEpisodeTimeline(qint64 episodeId, qint64 projectId, qint64 scriptCopyId,
                                                            CancelToken cancellation) const {
    // The client is passed as a shared_ptr by value, so the running request does not depend on
    // this object staying alive.
    return previewApiTimeline(m_api, episodeId, projectId, scriptCopyId, std::move(cancellation));
}

QCoro::Task<Json> WorkbenchPreviewApi::postExportDownload(qint64 exportId, qint64 projectId, qint64 scriptCopyId,
                                                          QString quality, CancelToken cancellation) const {
    // The lambda captures this copy instead of `this`, so the request keeps the client alive even
    // if the WorkbenchPreviewApi goes away first.
    const std::shared_ptr<ApiClient> api = m_api;
    // Unlike the lambda in previewApiTimeline(), this one is a plain function that returns a task,
    // so an exception from its checks leaves the call itself instead of being stored in the task.
    std::function<QCoro::Task<HttpResponse>()> request = [api, exportId, projectId, scriptCopyId, quality,
                                                          cancellation]() {
        requirePositiveId(projectId, QStringLiteral("projectId"));
        requirePositiveId(scriptCopyId, QStringLiteral("scriptCopyId"));
        requirePositiveId(exportId, QStringLiteral("exportId"));
        const QString path = previewScriptCopyPath(projectId, scriptCopyId) + QStringLiteral("/exports/") +
                             pathSegment(exportId) + QStringLiteral("/download");
        Json body = Json::object();
        // A quality of only spaces counts as none: the key is left out and the body stays an empty
        // object.
        if (!quality.trimmed().isEmpty())
            body["quality"] = quality.trimmed().toStdString();
        // The cancel handle is made inside the lambda, so each run of the request gets a fresh
        // one.
        return previewApiPost(api, path, std::move(body), previewCancelToken(cancellation));
    };
    return previewApiEnvelope(std::move(request), QStringLiteral("V2 export download request"));
}

QCoro::Task<Json> WorkbenchPreviewApi::postEpisodeDownloads(CancelToken cancellation, QString clientMutationId,
                                                            Json items, qint64 projectId, QString quality,
                                                            qint64 scriptCopyId) const {
    const std::shared_ptr<ApiClient> api = m_api;
    std::function<QCoro::Task<HttpResponse>()> request = [api, cancellation, clientMutationId, items, projectId,
                                                          quality, scriptCopyId]() {
        requirePositiveId(projectId, QStringLiteral("projectId"));
        requirePositiveId(scriptCopyId, QStringLiteral("scriptCopyId"));
        Json body = Json::object();
        // The captured items are copied and not moved, so running the request again would send the
        // same list.
        body["items"] = items;
        if (!quality.trimmed().isEmpty())
            body["quality"] = quality.trimmed().toStdString();
        // The mutation id is sent trimmed, so surrounding spaces do not make two equal ids differ.
        if (!clientMutationId.trimmed().isEmpty())
            body["clientMutationId"] = clientMutationId.trimmed().toStdString();
        const QString path = previewScriptCopyPath(projectId, scriptCopyId) + QStringLiteral("/downloads");
        return previewApiPost(api, path, std::move(body), previewCancelToken(cancellation));
    };
    return previewApiEnvelope(std::move(request), QStringLiteral("V2 batch episode download"));
}

QCoro::Task<Json> WorkbenchPreviewApi::getEpisodeDownloads(qint64 projectId, qint64 scriptCopyId) const {
    const std::shared_ptr<ApiClient> api = m_api;
    std::function<QCoro::Task<HttpResponse>()> request = [api, projectId, scriptCopyId]() {
        requirePositiveId(projectId, QStringLiteral("projectId"));
        requirePositiveId(scriptCopyId, QStringLiteral("scriptCopyId"));
        // No cancel handle is passed, so a caller cannot stop this request through this class.
        return api->get(previewScriptCopyPath(projectId, scriptCopyId) + QStringLiteral("/downloads/episodes"));
    };
    return previewApiEnvelope(std::move(request), QStringLiteral("V2 episode download list"));
}

// This is not a coroutine, so a bad token throws ArgumentError from the call itself and not when
// the task is awaited. The response is returned as it is, without envelope unwrapping, because the
// body is a file.
QCoro::Task<HttpResponse> WorkbenchPreviewApi::downloadFileTo(QString downloadToken, QString targetPath,
                                                              CancelToken cancellation,
                                                              ProgressCallback onProgress) const {
    // Checked before the guarded call, so that no request leaves with a bad token.
    const QString segment = downloadTokenSegment(downloadToken);
    const std::shared_ptr<ApiClient> api = m_api;
    std::function<QCoro::Task<HttpResponse>()> request = [api, segment, targetPath, cancellation, onProgress]() {
        // A new HttpRequest is built on each run, so neither its cancel handle nor its other
        // settings carry over from an earlier one.
        auto file = std::make_shared<HttpRequest>();
        file->setHeader("Accept", "video/mp4,application/octet-stream,*/*");
        file->cancelToken = previewCancelToken(cancellation);
        file->receiveTimeout = std::chrono::minutes(30);
        file->saveToFile = targetPath;
        file->onReceiveProgress = onProgress;
        // The segment is already percent-encoded and is appended unchanged; encoding it again
        // would alter the token.
        return api->send("GET", QStringLiteral("/api/mobile/v2/workbench/downloads/") + segment, std::move(file));
    };
    return guardRequest(QStringLiteral("Failed to resolve V2 download token"), std::move(request));
}

// Neither guardRequest nor envelope unwrapping is applied here, so the caller deals with the
// client's own errors and the reply's envelope.
QCoro::Task<HttpResponse> WorkbenchPreviewApi::get(QString path, CancelToken cancellation) const {
    return m_api->get(std::move(path), {}, previewCancelToken(cancellation));
}

QCoro::Task<HttpResponse> WorkbenchPreviewApi::post(QString path, Json body, CancelToken cancellation) const {
    // Going through previewApiPost() keeps the body in a coroutine frame until the request has
    // been sent.
    return previewApiPost(m_api, std::move(path), std::move(body), previewCancelToken(cancellation));
}

const Provider<std::shared_ptr<WorkbenchPreviewApi>>
    workbenchPreviewApiProvider("workbenchPreviewApiProvider", [](Ref& ref) {
        // An instance already handed out keeps the client it was built with; only a new read of
        // the provider gives the one with the new client.
        return std::make_shared<WorkbenchPreviewApi>(ref.watch(apiClientProvider));
    });

} // namespace mz
