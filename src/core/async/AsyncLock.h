#pragma once

#include <coroutine>
#include <deque>
#include <memory>

namespace mz {

// A first-in, first-out lock for critical sections that span waits. Not re-entrant: a holder that acquires again
// waits for itself. `co_await lock.acquire()` gives a guard that releases when it goes away; the lock is handed to
// the next waiter, which resumes at once.
class AsyncLock {
    struct State {
        bool locked = false;
        std::deque<std::coroutine_handle<>> waiters;
    };

public:
    AsyncLock() : m_state(std::make_shared<State>()) {}
    AsyncLock(const AsyncLock&) = delete;
    AsyncLock& operator=(const AsyncLock&) = delete;

    class Guard {
    public:
        Guard() = default;
        explicit Guard(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        Guard(Guard&& other) noexcept : m_state(std::move(other.m_state)) {}
        Guard& operator=(Guard&& other) noexcept {
            if (this != &other) {
                release();
                m_state = std::move(other.m_state);
            }
            return *this;
        }
        ~Guard() { release(); }

        bool ownsLock() const { return static_cast<bool>(m_state); }
        void release() {
            auto state = std::move(m_state);
            m_state.reset();
            if (!state) return;
            if (state->waiters.empty()) {
                state->locked = false;
                return;
            }
            auto next = state->waiters.front();
            state->waiters.pop_front();
            next.resume(); // stays locked: ownership passes to the next waiter
        }

    private:
        std::shared_ptr<State> m_state;
    };

    struct Awaiter {
        std::shared_ptr<State> state;
        bool await_ready() noexcept {
            if (state->locked) return false;
            state->locked = true;
            return true;
        }
        void await_suspend(std::coroutine_handle<> handle) { state->waiters.push_back(handle); }
        Guard await_resume() { return Guard(state); }
    };

    Awaiter acquire() { return Awaiter{m_state}; }

    bool isLocked() const { return m_state->locked; }
    int waiting() const { return static_cast<int>(m_state->waiters.size()); }

private:
    std::shared_ptr<State> m_state;
};

} // namespace mz
