#pragma once

#include "HttpInterceptor.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace mz {

class TimerSource;

enum class JitterMode {
    // The waited delay is a uniformly random whole number of milliseconds from 0 up to the computed delay.
    full,
};
// "JitterMode.full"
QString toString(JitterMode mode);

// The back-off between retries when the service does not say how long to wait.
struct RetryBackoffPolicy {
    std::chrono::milliseconds baseDelay{2'000};
    std::chrono::milliseconds maxDelay{10'000};
    JitterMode jitter = JitterMode::full;

    bool operator==(const RetryBackoffPolicy&) const = default;

    // The upper bound for attempt n (0-based): base × 2^n, at most the maximum; 0 from exponent 63 on.
    std::chrono::milliseconds computedDelay(int attempt) const;
};

// The third stage of the API's client: repeats a GET or HEAD that failed for transport reasons, with a 5xx or with
// 429, at most 3 times, through the same client (so every retry passes all four stages again and takes a fresh
// permit). It waits as long as the service's Retry-After says (at most 30 s), else a random back-off. The caller
// gets either a successful retry's response or the first attempt's error, never a different one.
class RetryInterceptor final : public HttpInterceptor {
public:
    // A uniformly random whole number from 0 to `bound` inclusive.
    using RandomSource = std::function<qint64(qint64 bound)>;

    static constexpr int maxRetries = 3;
    static constexpr std::chrono::milliseconds retryAfterCap{30'000};

    // `timers` performs the waits (the client's own timers when null); `random` is shared by every retry of the run
    // (the process's generator when empty).
    explicit RetryInterceptor(std::weak_ptr<HttpClient> client, TimerSource* timers = nullptr, RandomSource random = {},
                              RetryBackoffPolicy policy = {});

    QCoro::Task<InterceptorStep> onError(std::shared_ptr<HttpRequest> request, HttpError error) override;

    static bool isRetryable(const HttpError& error);
    // The wait before retry number `attempt` + 1 of this error.
    std::chrono::milliseconds delayFor(const HttpError& error, int attempt) const;
    // The Retry-After of the error's response in whole seconds (capped), or none when absent or not a number of
    // seconds.
    static std::optional<std::chrono::milliseconds> retryAfter(const HttpError& error);

    const RetryBackoffPolicy& policy() const { return m_policy; }

private:
    std::weak_ptr<HttpClient> m_client;
    TimerSource* m_timers;
    RandomSource m_random;
    RetryBackoffPolicy m_policy;
};

} // namespace mz
