#pragma once

#include "HttpRequest.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace mz {

class HttpClient;

// What an interceptor step decides. Each step returns one:
// - next: go on to the following interceptor (a response or error step may hand on a replaced value);
// - resolve: end the request with this response. From a request step the response steps of every interceptor run
//   only when `callFollowing` is set; from a response or error step nothing further runs;
// - reject: fail the request with this error. From a request or response step the error steps of every
//   interceptor run only when `callFollowing` is set; from an error step nothing further runs.
struct InterceptorStep {
    enum class Action { next, resolve, reject };

    Action action = Action::next;
    std::optional<HttpResponse> response;
    std::optional<HttpError> error;
    bool callFollowing = false;

    static InterceptorStep next() { return {}; }
    static InterceptorStep next(HttpResponse response) {
        InterceptorStep step;
        step.response = std::move(response);
        return step;
    }
    static InterceptorStep next(HttpError error) {
        InterceptorStep step;
        step.error = std::move(error);
        return step;
    }
    static InterceptorStep resolve(HttpResponse response, bool callFollowing = false) {
        InterceptorStep step;
        step.action = Action::resolve;
        step.response = std::move(response);
        step.callFollowing = callFollowing;
        return step;
    }
    static InterceptorStep reject(HttpError error, bool callFollowing = false) {
        InterceptorStep step;
        step.action = Action::reject;
        step.error = std::move(error);
        step.callFollowing = callFollowing;
        return step;
    }
};

// One stage of the HTTP client's chain. Requests pass the interceptors in the order they were added; responses
// and errors reach them in that same order. The request object is shared: changes to it (headers, attributes)
// are seen by later stages and by re-sends. An HttpError thrown by a step counts as a reject with callFollowing;
// any other exception becomes an HttpError of kind unknown. The default steps pass everything on unchanged.
class HttpInterceptor {
public:
    virtual ~HttpInterceptor();

    virtual QCoro::Task<InterceptorStep> onRequest(std::shared_ptr<HttpRequest> request);
    virtual QCoro::Task<InterceptorStep> onResponse(std::shared_ptr<HttpRequest> request, HttpResponse response);
    virtual QCoro::Task<InterceptorStep> onError(std::shared_ptr<HttpRequest> request, HttpError error);
};

// Makes an interceptor for a client; the weak pointer lets it re-send requests through that same client without
// keeping it alive.
using HttpInterceptorFactory = std::function<std::shared_ptr<HttpInterceptor>(std::weak_ptr<HttpClient> client)>;

} // namespace mz
