#include "ApiConcurrencyLimiter.h"

#include "HttpClient.h"

#include <QCoreApplication>

#include <algorithm>
#include <coroutine>
#include <deque>
#include <unordered_map>

namespace mz {

namespace {
const QString permitKey = QStringLiteral("apiConcurrencyPermitAcquired");
// The single re-send after a token refresh: the request was admitted once already and gave its permit back only
// because the limiter sees every outcome first.
const QString isRetryKey = QStringLiteral("isRetry");
} // namespace

ApiConcurrencyRejected::ApiConcurrencyRejected(int maxConcurrent, int maxQueued)
    : Exception(
          QStringLiteral("ApiConcurrencyRejected(maxConcurrent: %1, maxQueued: %2)").arg(maxConcurrent).arg(maxQueued)),
      m_maxConcurrent(maxConcurrent), m_maxQueued(maxQueued) {}

QString ApiConcurrencyRejected::toString() const {
    return message();
}

struct ApiConcurrencyLimiter::State : std::enable_shared_from_this<State> {
    // The one-shot wake-up of a parked request.
    struct Waiter {
        std::coroutine_handle<> handle;
        quint64 cancelHook = 0;
        bool woken = false;
        bool resumed = false;
    };

    int inFlight = 0;
    std::deque<std::shared_ptr<Waiter>> queue;
    // The cancel hooks of requests that hold a permit: a cancellation frees the permit at once.
    std::unordered_map<const HttpRequest*, std::pair<CancelToken, quint64>> holderHooks;

    static void resume(const std::shared_ptr<Waiter>& waiter) {
        if (waiter->resumed)
            return;
        waiter->resumed = true;
        waiter->handle.resume();
    }

    // Hands the wake-up to the first waiter; it counts itself in when it resumes, which it does at once so that
    // no newcomer can take its slot in between.
    void wakeNext() {
        if (queue.empty())
            return;
        auto waiter = queue.front();
        queue.pop_front();
        if (waiter->woken)
            return;
        waiter->woken = true;
        resume(waiter);
    }

    void cancelWaiter(const std::shared_ptr<Waiter>& waiter) {
        auto it = std::find(queue.begin(), queue.end(), waiter);
        if (it != queue.end())
            queue.erase(it);
        // Resumed from the event loop, not inside whoever called cancel().
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [waiter]() { resume(waiter); }, Qt::QueuedConnection);
    }

    void acquire(const std::shared_ptr<HttpRequest>& request) {
        ++inFlight;
        request->attributes.set(permitKey, true);
        if (!request->cancelToken.canCancel())
            return;
        std::weak_ptr<State> weakState = weak_from_this();
        std::weak_ptr<HttpRequest> weakRequest = request;
        const CancelToken token = request->cancelToken;
        const quint64 hook = token.onCancel([weakState, weakRequest]() {
            auto state = weakState.lock();
            auto held = weakRequest.lock();
            if (state && held)
                state->release(*held);
        });
        if (hook != 0)
            holderHooks[request.get()] = {token, hook};
    }

    void release(HttpRequest& request) {
        if (!request.attributes.value(permitKey, false))
            return;
        request.attributes.set(permitKey, false);
        if (auto it = holderHooks.find(&request); it != holderHooks.end()) {
            it->second.first.removeCallback(it->second.second);
            holderHooks.erase(it);
        }
        if (inFlight > 0)
            --inFlight;
        wakeNext();
    }

    struct Park {
        std::shared_ptr<State> state;
        std::shared_ptr<Waiter> waiter;
        CancelToken token;
        bool first = false;

        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) {
            waiter->handle = handle;
            if (first)
                state->queue.push_front(waiter);
            else
                state->queue.push_back(waiter);
            if (!token.canCancel())
                return;
            std::weak_ptr<State> weakState = state;
            auto parked = waiter;
            waiter->cancelHook = token.onCancel([weakState, parked]() {
                if (auto alive = weakState.lock())
                    alive->cancelWaiter(parked);
                else
                    resume(parked);
            });
        }
        void await_resume() const noexcept {}
    };
};

ApiConcurrencyLimiter::ApiConcurrencyLimiter() : m_state(std::make_shared<State>()) {}

ApiConcurrencyLimiter::~ApiConcurrencyLimiter() = default;

int ApiConcurrencyLimiter::inFlight() const {
    return m_state->inFlight;
}

int ApiConcurrencyLimiter::waiting() const {
    return static_cast<int>(m_state->queue.size());
}

QCoro::Task<InterceptorStep> ApiConcurrencyLimiter::onRequest(std::shared_ptr<HttpRequest> request) {
    auto state = m_state;
    if (state->inFlight < maxConcurrent) {
        state->acquire(request);
        co_return InterceptorStep::next();
    }
    // A re-send after a token refresh is never turned away (that would end a session that was just refreshed over a
    // full queue); it waits first in line for the next free permit.
    const bool resend = request->attributes.value(isRetryKey, false);
    if (!resend && static_cast<int>(state->queue.size()) >= maxQueued) {
        const ApiConcurrencyRejected rejected(maxConcurrent, maxQueued);
        // Neither retried nor logged: the error steps do not run.
        co_return InterceptorStep::reject(HttpError(HttpErrorKind::connectionError, request, std::nullopt,
                                                    rejected.toString(), std::make_exception_ptr(rejected)),
                                          false);
    }

    auto waiter = std::make_shared<State::Waiter>();
    const CancelToken token = request->cancelToken;
    // Named: GCC 12 destroys aggregate temporaries of a co_await expression twice.
    State::Park park{state, waiter, token, resend};
    co_await park;
    token.removeCallback(waiter->cancelHook);

    if (token.isCancelled()) {
        auto it = std::find(state->queue.begin(), state->queue.end(), waiter);
        if (it != state->queue.end())
            state->queue.erase(it);
        else if (waiter->woken)
            state->wakeNext(); // the wake-up was meant for a request that no longer wants it
        co_return InterceptorStep::reject(cancelError(request, token.reason()), true);
    }
    state->acquire(request);
    co_return InterceptorStep::next();
}

QCoro::Task<InterceptorStep> ApiConcurrencyLimiter::onResponse(std::shared_ptr<HttpRequest> request, HttpResponse) {
    m_state->release(*request);
    co_return InterceptorStep::next();
}

QCoro::Task<InterceptorStep> ApiConcurrencyLimiter::onError(std::shared_ptr<HttpRequest> request, HttpError) {
    m_state->release(*request);
    co_return InterceptorStep::next();
}

} // namespace mz
