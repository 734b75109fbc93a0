#pragma once

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

namespace mz {

namespace detail {
template <class T> using StoredValue = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
}

// One result that several callers join: the first caller starts the work, later ones await the same outcome
// (a shared token refresh, one download per URL). Copies share the state; co_await gives a copy of the value or
// rethrows the error.
template <class T> class SharedFuture {
    struct State {
        bool done = false;
        std::optional<detail::StoredValue<T>> value;
        std::exception_ptr error;
        std::vector<std::coroutine_handle<>> waiters;

        void finish() {
            done = true;
            auto pending = std::move(waiters);
            waiters.clear();
            for (auto handle : pending) handle.resume();
        }
    };

public:
    SharedFuture() = default;

    // Starts driving `task` now; the future completes when it does.
    static SharedFuture fromTask(QCoro::Task<T> task) {
        SharedFuture future;
        future.m_state = std::make_shared<State>();
        drive(future.m_state, std::move(task));
        return future;
    }

    bool isValid() const { return static_cast<bool>(m_state); }
    bool isDone() const { return m_state && m_state->done; }
    bool hasError() const { return m_state && m_state->done && m_state->error; }
    // The error of a finished future, or null.
    std::exception_ptr error() const { return m_state ? m_state->error : nullptr; }
    // The value of a future that finished without error; only valid when isDone() and !hasError().
    const detail::StoredValue<T>& peek() const { return *m_state->value; }

    struct Awaiter {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return state->done; }
        void await_suspend(std::coroutine_handle<> handle) { state->waiters.push_back(handle); }
        auto await_resume() const {
            if (state->error) std::rethrow_exception(state->error);
            if constexpr (!std::is_void_v<T>) return T(*state->value);
        }
    };
    Awaiter operator co_await() const { return Awaiter{m_state}; }

    bool operator==(const SharedFuture& other) const { return m_state == other.m_state; }

private:
    template <class> friend class SharedPromise;

    static QCoro::Task<> drive(std::shared_ptr<State> state, QCoro::Task<T> task) {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                state->value.emplace();
            } else {
                state->value.emplace(co_await std::move(task));
            }
        } catch (...) {
            state->error = std::current_exception();
        }
        state->finish();
    }

    std::shared_ptr<State> m_state;
};

// The completing side of a SharedFuture, for results that are not one coroutine.
template <class T> class SharedPromise {
public:
    SharedPromise() { m_future.m_state = std::make_shared<typename SharedFuture<T>::State>(); }

    SharedFuture<T> future() const { return m_future; }
    bool isDone() const { return m_future.isDone(); }

    template <class... Args> void complete(Args&&... args) {
        auto& state = *m_future.m_state;
        if (state.done) return;
        state.value.emplace(std::forward<Args>(args)...);
        auto keep = m_future.m_state;
        keep->finish();
    }
    void fail(std::exception_ptr error) {
        auto& state = *m_future.m_state;
        if (state.done) return;
        state.error = error;
        auto keep = m_future.m_state;
        keep->finish();
    }

private:
    SharedFuture<T> m_future;
};

} // namespace mz
