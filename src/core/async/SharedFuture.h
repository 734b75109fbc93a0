#pragma once

#include "ListenerHandle.h"
#include "UiDispatcher.h"

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

namespace mz {

namespace detail {
template <class T> using StoredValue = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
}

// One result that several callers join: the first caller starts the work, later ones await the same outcome
// (a shared token refresh, one download per URL). Copies share the state; co_await gives a copy of the value or
// rethrows the error. Waiters and subscribers are removable: a coroutine destroyed while it waits unregisters
// itself, so completion never resumes a dead frame.
template <class T> class SharedFuture {
    struct State {
        bool done = false;
        bool settling = false; // outcome recorded, subscribers not yet told
        std::optional<detail::StoredValue<T>> value;
        std::exception_ptr error;
        quint64 nextId = 1;
        std::map<quint64, std::function<void()>> subscribers;

        quint64 add(std::function<void()> callback) {
            const quint64 id = nextId++;
            subscribers.emplace(id, std::move(callback));
            return id;
        }
        // Tells every subscriber once, in subscription order; one removed meanwhile is not told.
        static void notify(const std::shared_ptr<State>& state) {
            state->done = true;
            state->settling = false;
            while (!state->subscribers.empty()) {
                auto it = state->subscribers.begin();
                auto callback = std::move(it->second);
                state->subscribers.erase(it);
                if (callback)
                    callback();
            }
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
    std::exception_ptr error() const { return m_state && m_state->done ? m_state->error : nullptr; }
    // The value of a future that finished without error; only valid when isDone() and !hasError().
    const detail::StoredValue<T>& peek() const { return *m_state->value; }

    // Runs `callback` once when the future completes (at once when it has). Dropping the handle unsubscribes.
    ListenerHandle subscribe(std::function<void()> callback) const {
        if (m_state->done) {
            callback();
            return {};
        }
        const quint64 id = m_state->add(std::move(callback));
        return ListenerHandle([weak = std::weak_ptr<State>(m_state), id]() {
            if (auto state = weak.lock())
                state->subscribers.erase(id);
        });
    }

    class Awaiter {
    public:
        explicit Awaiter(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        Awaiter(Awaiter&& other) noexcept : m_state(std::move(other.m_state)), m_id(std::exchange(other.m_id, 0)) {}
        Awaiter(const Awaiter& other) : m_state(other.m_state) {} // not the registration
        Awaiter& operator=(const Awaiter&) = delete;
        ~Awaiter() {
            if (m_id != 0 && m_state)
                m_state->subscribers.erase(m_id);
        }

        bool await_ready() const noexcept { return m_state->done; }
        void await_suspend(std::coroutine_handle<> handle) {
            m_id = m_state->add([this, handle]() {
                m_id = 0;
                handle.resume();
            });
        }
        auto await_resume() const {
            if (m_state->error)
                std::rethrow_exception(m_state->error);
            if constexpr (!std::is_void_v<T>)
                return T(*m_state->value);
        }

    private:
        std::shared_ptr<State> m_state;
        quint64 m_id = 0;
    };
    Awaiter operator co_await() const { return Awaiter(m_state); }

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
        State::notify(state);
    }

    std::shared_ptr<State> m_state;
};

// The completing side of a SharedFuture, for results that are not one coroutine. The first completion wins. The
// outcome is recorded at once, but waiters and subscribers are resumed later through the promise's dispatcher,
// never inside the completer's own stack (a destructor, a signal handler or a lock it holds). With nobody waiting
// there is nothing to resume, and the future is done at once.
template <class T> class SharedPromise {
    using State = typename SharedFuture<T>::State;

public:
    // Resumes waiters through the process's UI dispatcher.
    SharedPromise() : SharedPromise(UiDispatcher::system()) {}
    explicit SharedPromise(UiDispatcher& dispatcher) : m_dispatcher(&dispatcher) {
        m_future.m_state = std::make_shared<State>();
    }

    SharedFuture<T> future() const { return m_future; }
    bool isDone() const { return m_future.isDone() || m_future.m_state->settling; }

    // Tells the waiters at once, inside this call (the scheduler's bookkeeping relies on it); completeLater and
    // failLater post instead, for completers that must not run waiters on their own stack.
    template <class... Args> void complete(Args&&... args) {
        if (!record([&](State& state) { state.value.emplace(std::forward<Args>(args)...); }))
            return;
        settleNow();
    }
    void fail(std::exception_ptr error) {
        if (!record([&](State& state) { state.error = error; }))
            return;
        settleNow();
    }

    // As complete and fail, through another dispatcher than the promise's.
    template <class... Args> void completeLater(UiDispatcher& dispatcher, Args&&... args) {
        if (!record([&](State& state) { state.value.emplace(std::forward<Args>(args)...); }))
            return;
        settle(dispatcher);
    }
    void failLater(UiDispatcher& dispatcher, std::exception_ptr error) {
        if (!record([&](State& state) { state.error = error; }))
            return;
        settle(dispatcher);
    }

private:
    template <class F> bool record(F&& set) {
        auto& state = *m_future.m_state;
        if (state.done || state.settling)
            return false;
        set(state);
        return true;
    }
    void settleNow() {
        auto state = m_future.m_state;
        state->settling = true;
        State::notify(state);
    }
    void settle(UiDispatcher& dispatcher) {
        auto& state = *m_future.m_state;
        if (state.subscribers.empty()) {
            state.done = true;
            return;
        }
        // Waiters that arrive while settling queue behind the earlier ones, so all are told in subscription order.
        state.settling = true;
        dispatcher.post([state = m_future.m_state]() { State::notify(state); });
    }

    UiDispatcher* m_dispatcher;
    SharedFuture<T> m_future;
};

} // namespace mz
