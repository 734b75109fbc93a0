/*
 * Turns each call into an HttpRequest and runs it through the shared HTTP client. The verb methods
 * are plain functions that fill the request and pass it to send, which sets method and path and
 * starts the one coroutine, sendThrough. That coroutine awaits the client and feeds the outcome to
 * the reachability before the response or the error goes on to the caller.
 */
#include "ApiClient.h"

#include "ApiRouteKey.h"

#include "core/result/Diagnostics.h"

#include <nlohmann/json.hpp>

namespace mz {

namespace {

// Timeouts are copied as optionals, so one the caller left unset stays unset in the request. Token
// and options are taken by value and moved from where possible.
std::shared_ptr<HttpRequest> makeRequest(CancelToken cancelToken, RequestOptions options) {
    auto request = std::make_shared<HttpRequest>();
    for (const auto& [name, value] : options.headers)
        request->setHeader(name, value);
    request->attributes = std::move(options.attributes);
    request->cancelToken = std::move(cancelToken);
    request->connectTimeout = options.connectTimeout;
    request->sendTimeout = options.sendTimeout;
    request->receiveTimeout = options.receiveTimeout;
    request->replyOnTape = options.replyOnTape;
    return request;
}

// A request that failed on the way (no connection, a time-out) finds the service out of reach; one that it
// answered, even with a refusal, finds it back.
void noteFailure(ServiceReachability& reach, std::exception_ptr error) {
    // Rethrown only to get at the type of the error. An exception other than HttpError says
    // nothing about the service and leaves the reachability as it was.
    try {
        std::rethrow_exception(error);
    } catch (const HttpError& failure) {
        switch (failure.kind()) {
        case HttpErrorKind::connectionTimeout:
        case HttpErrorKind::sendTimeout:
        case HttpErrorKind::receiveTimeout:
        case HttpErrorKind::connectionError:
            reach.noteUnreachable();
            break;
        default:
            // Other kinds count as an answer only when they carry a response; a failure without
            // one, such as a cancelled request, changes nothing in either direction.
            if (failure.response())
                reach.noteAnswered();
            break;
        }
    } catch (...) {
    }
}

// A free function that takes its pointers by value: the coroutine frame then owns the client and
// the reachability, and a pending request does not depend on the ApiClient object still existing.
QCoro::Task<HttpResponse> sendThrough(std::shared_ptr<HttpClient> http, std::shared_ptr<ServiceReachability> reach,
                                      std::shared_ptr<HttpRequest> request) {
    // Copied first, because the request is moved into fetch below and the error line still needs
    // both.
    const QByteArray method = request->method;
    const QString path = request->path;
    try {
        HttpResponse response = co_await http->fetch(std::move(request));
        reach->noteAnswered();
        co_return response;
    } catch (...) {
        noteFailure(*reach, std::current_exception());
        // The route key (its pattern matches and redaction) is made only for the line that shows it.
        diagnostics::debugLine(QStringLiteral("api_client.response.error | request=") + apiRouteKey(method, path));
        throw;
    }
}

} // namespace

ApiClient::ApiClient(std::shared_ptr<HttpClient> http)
    : m_http(std::move(http)), m_reachability(std::make_shared<ServiceReachability>()) {}

QCoro::Task<HttpResponse> ApiClient::get(QString path, QueryParams query, CancelToken cancelToken,
                                         RequestOptions options) {
    auto request = makeRequest(std::move(cancelToken), std::move(options));
    request->query = std::move(query);
    return send("GET", std::move(path), std::move(request));
}

QCoro::Task<HttpResponse> ApiClient::post(QString path) {
    return send("POST", std::move(path), makeRequest({}, {}));
}

QCoro::Task<HttpResponse> ApiClient::post(QString path, const Json& body, CancelToken cancelToken,
                                          RequestOptions options) {
    auto request = makeRequest(std::move(cancelToken), std::move(options));
    // A null body means no body at all, unlike put, which attaches whatever it is given. The JSON
    // is copied into the request before this function returns, so the caller's object need not
    // live until the reply.
    if (!body.is_null())
        request->jsonBody = std::make_shared<const Json>(body);
    return send("POST", std::move(path), std::move(request));
}

QCoro::Task<HttpResponse> ApiClient::post(QString path, MultipartBody body, CancelToken cancelToken,
                                          RequestOptions options) {
    auto request = makeRequest(std::move(cancelToken), std::move(options));
    request->multipart = std::move(body);
    return send("POST", std::move(path), std::move(request));
}

QCoro::Task<HttpResponse> ApiClient::put(QString path, const Json& body) {
    auto request = makeRequest({}, {});
    request->jsonBody = std::make_shared<const Json>(body);
    return send("PUT", std::move(path), std::move(request));
}

QCoro::Task<HttpResponse> ApiClient::del(QString path) {
    return send("DELETE", std::move(path), makeRequest({}, {}));
}

QCoro::Task<HttpResponse> ApiClient::del(QString path, const Json& body) {
    auto request = makeRequest({}, {});
    if (!body.is_null())
        request->jsonBody = std::make_shared<const Json>(body);
    return send("DELETE", std::move(path), std::move(request));
}

// Overwrites the method and path already in the request, so a caller that builds its own request
// need not set them.
QCoro::Task<HttpResponse> ApiClient::send(QByteArray method, QString path, std::shared_ptr<HttpRequest> request) {
    request->method = method;
    request->path = path;
    return sendThrough(m_http, m_reachability, std::move(request));
}

} // namespace mz
