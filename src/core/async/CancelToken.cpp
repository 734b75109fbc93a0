#include "CancelToken.h"

#include <coroutine>

namespace mz {

CancelToken CancelToken::create() {
    CancelToken token;
    token.m_state = std::make_shared<State>();
    return token;
}

void CancelToken::cancel(const QString& reason) const {
    if (!m_state || m_state->cancelled) return;
    auto state = m_state; // a callback may drop the last other copy
    state->cancelled = true;
    state->reason = reason;
    // One at a time from the live map: a callback may remove a later one (its owner destroyed), which then must
    // not run.
    while (!state->callbacks.empty()) {
        auto first = state->callbacks.begin();
        auto callback = std::move(first->second);
        state->callbacks.erase(first);
        if (callback) callback();
    }
}

quint64 CancelToken::onCancel(std::function<void()> callback) const {
    if (!m_state) return 0;
    if (m_state->cancelled) {
        callback();
        return 0;
    }
    const quint64 id = m_state->nextId++;
    m_state->callbacks.emplace(id, std::move(callback));
    return id;
}

void CancelToken::removeCallback(quint64 id) const {
    if (m_state && id != 0) m_state->callbacks.erase(id);
}

namespace {
// Unregisters itself when the waiting coroutine is destroyed before the token cancels.
class CancelledAwaiter {
public:
    explicit CancelledAwaiter(CancelToken token) : m_token(std::move(token)) {}
    // A copy (made before the wait) does not take over the registration.
    CancelledAwaiter(const CancelledAwaiter& other) : m_token(other.m_token) {}
    CancelledAwaiter& operator=(const CancelledAwaiter&) = delete;
    ~CancelledAwaiter() { m_token.removeCallback(m_id); }

    bool await_ready() const noexcept { return m_token.isCancelled(); }
    void await_suspend(std::coroutine_handle<> handle) {
        m_id = m_token.onCancel([this, handle]() {
            m_id = 0;
            handle.resume();
        });
    }
    void await_resume() const noexcept {}

private:
    CancelToken m_token;
    quint64 m_id = 0;
};
} // namespace

QCoro::Task<> CancelToken::whenCancelled() const {
    CancelledAwaiter awaiter(*this);
    co_await awaiter;
}

} // namespace mz
