#pragma once

#include "Detached.h"

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

namespace mz {

enum class RaceWinner { first, second };
inline QString toString(RaceWinner winner) {
    return winner == RaceWinner::first ? QStringLiteral("RaceWinner.first") : QStringLiteral("RaceWinner.second");
}

namespace detail {
struct RaceState {
    std::optional<RaceWinner> winner;
    std::exception_ptr error;
    std::coroutine_handle<> waiter;
};

template <class A> QCoro::Task<> raceArm(A awaitable, std::shared_ptr<RaceState> state, RaceWinner arm) {
    std::exception_ptr error;
    try {
        co_await std::move(awaitable);
    } catch (...) {
        error = std::current_exception();
    }
    if (state->winner) {
        // The loser ran on to its end; what it throws has nobody to go to but the detached report.
        if (error)
            std::rethrow_exception(error);
        co_return;
    }
    state->winner = arm;
    state->error = error;
    if (auto waiter = std::exchange(state->waiter, {}))
        waiter.resume();
}

class RaceAwaiter {
public:
    explicit RaceAwaiter(std::shared_ptr<RaceState> state) : m_state(std::move(state)) {}
    RaceAwaiter(const RaceAwaiter&) = default;
    RaceAwaiter& operator=(const RaceAwaiter&) = delete;
    // A race destroyed while it waits must not be resumed by the arm that finishes later.
    ~RaceAwaiter() {
        if (m_suspended)
            m_state->waiter = {};
    }

    bool await_ready() const noexcept { return m_state->winner.has_value(); }
    void await_suspend(std::coroutine_handle<> handle) {
        m_suspended = true;
        m_state->waiter = handle;
    }
    RaceWinner await_resume() const {
        if (m_state->error)
            std::rethrow_exception(m_state->error);
        return *m_state->winner;
    }

private:
    std::shared_ptr<RaceState> m_state;
    bool m_suspended = false;
};
} // namespace detail

// Waits for whichever of two awaitables (tasks, shared futures, waits) finishes first and answers which; the winner's
// error is rethrown. The loser runs on to its end; its outcome is dropped (an error it throws later is reported as
// detached work under "race").
template <class A, class B> QCoro::Task<RaceWinner> race(A first, B second) {
    auto state = std::make_shared<detail::RaceState>();
    auto firstArm = detail::raceArm<A>(std::move(first), state, RaceWinner::first);
    runDetached(QStringLiteral("race"), std::move(firstArm));
    // Started even when the first has won already, so that its outcome still reaches the detached report.
    auto secondArm = detail::raceArm<B>(std::move(second), state, RaceWinner::second);
    runDetached(QStringLiteral("race"), std::move(secondArm));
    detail::RaceAwaiter awaiter(state);
    co_return co_await awaiter;
}

} // namespace mz
