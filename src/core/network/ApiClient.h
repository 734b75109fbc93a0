#pragma once

#include "HttpClient.h"
#include "HttpRequest.h"
#include "ServiceReachability.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

namespace mz {

// Per-call extras of an ApiClient request.
struct RequestOptions {
    // User-declared, so the struct is no aggregate: g++ 12 destroys an aggregate default argument of a co_await
    // expression twice.
    RequestOptions() {}
    HttpHeaders headers;
    RequestAttributes attributes;
    std::optional<std::chrono::milliseconds> connectTimeout;
    std::optional<std::chrono::milliseconds> sendTimeout;
    std::optional<std::chrono::milliseconds> receiveTimeout;
    // The reply read onto a tape (see HttpRequest::replyOnTape).
    bool replyOnTape = false;
};

// The one client of the service's API for the whole run: GET, POST, PUT and DELETE of a path through the HTTP
// client and its interceptors. Returns the response unchanged (status, decoded JSON body, headers); errors reach
// the caller unchanged for the guarded call to classify.
class ApiClient {
public:
    explicit ApiClient(std::shared_ptr<HttpClient> http);

    const std::shared_ptr<HttpClient>& http() const { return m_http; }
    // Follows the answers of every request sent through this client.
    ServiceReachability& reachability() const { return *m_reachability; }

    QCoro::Task<HttpResponse> get(QString path, QueryParams query = {}, CancelToken cancelToken = {},
                                  RequestOptions options = {});
    QCoro::Task<HttpResponse> post(QString path);
    QCoro::Task<HttpResponse> post(QString path, const Json& body, CancelToken cancelToken = {},
                                   RequestOptions options = {});
    QCoro::Task<HttpResponse> post(QString path, MultipartBody body, CancelToken cancelToken = {},
                                   RequestOptions options = {});
    QCoro::Task<HttpResponse> put(QString path, const Json& body);
    // DELETE ("delete" is taken by the language).
    QCoro::Task<HttpResponse> del(QString path);
    QCoro::Task<HttpResponse> del(QString path, const Json& body);

    // Sends `request` as `method` to `path`; on an error writes "api_client.response.error | request=<route key>"
    // to the debug console and rethrows the error unchanged.
    QCoro::Task<HttpResponse> send(QByteArray method, QString path, std::shared_ptr<HttpRequest> request);

private:
    std::shared_ptr<HttpClient> m_http;
    std::shared_ptr<ServiceReachability> m_reachability;
};

} // namespace mz
