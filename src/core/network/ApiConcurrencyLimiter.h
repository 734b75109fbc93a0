#pragma once

#include "HttpInterceptor.h"

#include "core/result/Exceptions.h"

#include <memory>

namespace mz {

// Why the limiter turned a request away: its in-flight slots and its queue were both full. Travels as the cause of
// an HttpError of kind connectionError.
class ApiConcurrencyRejected : public Exception {
public:
    ApiConcurrencyRejected(int maxConcurrent, int maxQueued);

    int maxConcurrent() const { return m_maxConcurrent; }
    int maxQueued() const { return m_maxQueued; }

    // "ApiConcurrencyRejected(maxConcurrent: 8, maxQueued: 32)"
    QString toString() const override;

    bool operator==(const ApiConcurrencyRejected& other) const {
        return m_maxConcurrent == other.m_maxConcurrent && m_maxQueued == other.m_maxQueued;
    }

private:
    int m_maxConcurrent;
    int m_maxQueued;
};

// The first stage of the API's client: at most 8 requests in flight, up to 32 more parked in arrival order, and any
// request beyond that failed at once, so a burst of screens and background work cannot flood the service. A permit
// is released exactly once per holding (by the response, the error or the request's cancellation, whichever comes
// first), before the later stages look at the outcome; their re-sends come back as fresh requests. The one re-send
// after a token refresh ("isRetry") is the exception: it is never turned away and waits first in line.
class ApiConcurrencyLimiter final : public HttpInterceptor {
public:
    static constexpr int maxConcurrent = 8;
    static constexpr int maxQueued = 32;

    ApiConcurrencyLimiter();
    ~ApiConcurrencyLimiter() override;

    QCoro::Task<InterceptorStep> onRequest(std::shared_ptr<HttpRequest> request) override;
    QCoro::Task<InterceptorStep> onResponse(std::shared_ptr<HttpRequest> request, HttpResponse response) override;
    QCoro::Task<InterceptorStep> onError(std::shared_ptr<HttpRequest> request, HttpError error) override;

    int inFlight() const;
    int waiting() const;

    struct State;

private:
    // Shared with the waiters and the cancel hooks, which may outlive the limiter.
    std::shared_ptr<State> m_state;
};

} // namespace mz
