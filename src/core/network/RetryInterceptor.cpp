#include "RetryInterceptor.h"

#include "HttpClient.h"

#include "core/async/TimerSource.h"
#include "core/logging/LogRedaction.h"
#include "core/result/Diagnostics.h"

#include <QRandomGenerator>

#include <limits>

namespace mz {

namespace {

using std::chrono::milliseconds;

const QString retryCountKey = QStringLiteral("retryCount");

qint64 processRandom(qint64 bound) {
    if (bound <= 0)
        return 0;
    return static_cast<qint64>(QRandomGenerator::global()->bounded(static_cast<quint64>(bound) + 1));
}

} // namespace

QString toString(JitterMode mode) {
    switch (mode) {
    case JitterMode::full:
        return QStringLiteral("JitterMode.full");
    }
    return {};
}

milliseconds RetryBackoffPolicy::computedDelay(int attempt) const {
    if (attempt < 0 || attempt >= 63)
        return milliseconds(0);
    const qint64 base = std::max<qint64>(baseDelay.count(), 0);
    const qint64 cap = std::max<qint64>(maxDelay.count(), 0);
    // base × 2^attempt, saturating at the cap.
    qint64 delay = base;
    for (int i = 0; i < attempt && delay < cap; ++i)
        delay = delay > std::numeric_limits<qint64>::max() / 2 ? cap : delay * 2;
    return milliseconds(std::min(delay, cap));
}

RetryInterceptor::RetryInterceptor(std::weak_ptr<HttpClient> client, TimerSource* timers, RandomSource random,
                                   RetryBackoffPolicy policy)
    : m_client(std::move(client)), m_timers(timers), m_random(random ? std::move(random) : RandomSource(processRandom)),
      m_policy(policy) {}

bool RetryInterceptor::isRetryable(const HttpError& error) {
    if (error.kind() == HttpErrorKind::cancel)
        return false;
    const auto& request = error.request();
    if (!request)
        return false;
    const QByteArray method = request->method.toUpper();
    if (method != "GET" && method != "HEAD")
        return false;
    if (exceedsReplyLimits(error))
        return false;
    switch (error.kind()) {
    case HttpErrorKind::connectionTimeout:
    case HttpErrorKind::sendTimeout:
    case HttpErrorKind::receiveTimeout:
    case HttpErrorKind::connectionError:
    case HttpErrorKind::unknown:
        return true;
    default:
        break;
    }
    const int status = error.statusCode();
    return (status >= 500 && status <= 599) || status == 429;
}

std::optional<milliseconds> RetryInterceptor::retryAfter(const HttpError& error) {
    if (!error.response())
        return std::nullopt;
    const QByteArray value = error.response()->header("retry-after").trimmed();
    if (value.isEmpty())
        return std::nullopt;
    for (const char c : value) {
        if (c < '0' || c > '9')
            return std::nullopt; // a date, a sign or anything else falls back to the back-off
    }
    // More digits than any cap needs: saturate instead of overflowing.
    if (value.size() > 6)
        return retryAfterCap;
    const qint64 seconds = value.toLongLong();
    return std::min(milliseconds(seconds * 1000), retryAfterCap);
}

milliseconds RetryInterceptor::delayFor(const HttpError& error, int attempt) const {
    if (const auto serverAsked = retryAfter(error))
        return *serverAsked;
    const milliseconds computed = m_policy.computedDelay(attempt);
    switch (m_policy.jitter) {
    case JitterMode::full:
        return milliseconds(std::clamp<qint64>(m_random(computed.count()), 0, computed.count()));
    }
    return computed;
}

QCoro::Task<InterceptorStep> RetryInterceptor::onError(std::shared_ptr<HttpRequest> request, HttpError error) {
    const int attempt = request->attributes.value(retryCountKey, 0);
    if (!isRetryable(error) || attempt >= maxRetries)
        co_return InterceptorStep::next();
    auto client = m_client.lock();
    if (!client || client->isClosed())
        co_return InterceptorStep::next(); // nothing left to re-send through

    request->attributes.set(retryCountKey, attempt + 1);
    diagnostics::debugLine(QStringLiteral("Retrying request: %1 (attempt %2/%3)")
                               .arg(redactLogPath(request->path))
                               .arg(attempt + 1)
                               .arg(maxRetries));

    const milliseconds delay = delayFor(error, attempt);
    TimerSource& timers = m_timers ? *m_timers : client->timers();
    // The wait ends with the request's cancel or the client's forced close: a wait left pending on a timer source
    // outlives its owners and its frame is never released.
    const CancelToken wait = CancelToken::create();
    const CancelRegistration byRequest(request->cancelToken, [wait]() { wait.cancel(); });
    const CancelRegistration byClient(client->aborted(), [wait]() { wait.cancel(); });
    // Held only as long as it is needed: a client closed during the wait fails the re-send, as it should.
    std::weak_ptr<HttpClient> weakClient = client;
    client.reset();
    try {
        if (delay.count() > 0) {
            // Named first: g++ 12 resumes a garbage frame for a co_await suspending inside an if condition.
            const bool waited = co_await timers.sleep(delay, wait);
            if (!waited)
                co_return InterceptorStep::next(); // cancelled during the wait
        }
        auto resendThrough = weakClient.lock();
        if (!resendThrough)
            co_return InterceptorStep::next();
        HttpResponse response = co_await resendThrough->fetch(request);
        co_return InterceptorStep::resolve(std::move(response));
    } catch (...) {
        // The caller gets the first attempt's error, not the re-send's.
    }
    co_return InterceptorStep::next();
}

} // namespace mz
