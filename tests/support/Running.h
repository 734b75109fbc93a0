/*
 * Starts a coroutine without waiting for it: startRunning hands the task to a driver coroutine,
 * which shares the returned Running and records the result or the exception there.
 */
#pragma once

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>

namespace mz::test {

// A coroutine left running while the test goes on.
template <class T> struct Running {
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;

    // Rethrows the stored exception to match its type; empty both when nothing failed and when the
    // error is not an E.
    template <class E> std::optional<E> errorAs() const {
        if (!error)
            return std::nullopt;
        try {
            std::rethrow_exception(error);
        } catch (const E& e) {
            return e;
        } catch (...) {
        }
        return std::nullopt;
    }
};

namespace detail {
template <class T> QCoro::Task<> driveRunning(QCoro::Task<T> task, std::shared_ptr<Running<T>> running) {
    try {
        running->value.emplace(co_await std::move(task));
    } catch (...) {
        running->error = std::current_exception();
    }
    // Set last, so whoever sees done can already read value or error.
    running->done = true;
}
} // namespace detail

template <class T> std::shared_ptr<Running<T>> startRunning(QCoro::Task<T> task) {
    auto running = std::make_shared<Running<T>>();
    detail::driveRunning<T>(std::move(task), running);
    return running;
}

} // namespace mz::test
