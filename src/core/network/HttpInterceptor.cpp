/*
 * Supplies the steps an interceptor inherits: each one completes without suspending and returns a
 * next step with no replacement value, so a subclass overrides just the steps it needs.
 */
#include "HttpInterceptor.h"

namespace mz {

HttpInterceptor::~HttpInterceptor() = default;

QCoro::Task<InterceptorStep> HttpInterceptor::onRequest(std::shared_ptr<HttpRequest>) {
    co_return InterceptorStep::next();
}

QCoro::Task<InterceptorStep> HttpInterceptor::onResponse(std::shared_ptr<HttpRequest>, HttpResponse) {
    co_return InterceptorStep::next();
}

QCoro::Task<InterceptorStep> HttpInterceptor::onError(std::shared_ptr<HttpRequest>, HttpError) {
    co_return InterceptorStep::next();
}

} // namespace mz
