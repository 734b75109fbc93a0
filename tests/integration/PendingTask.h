#pragma once

#include "core/result/HttpError.h"

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>

namespace mz::test {

// A coroutine left running while the test goes on (to cancel it, move a clock, ...).
template <class T> struct Pending {
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;

    // The HTTP error it ended with, or none when it succeeded or threw something else.
    std::optional<HttpError> httpError() const {
        if (!error)
            return std::nullopt;
        try {
            std::rethrow_exception(error);
        } catch (const HttpError& e) {
            return e;
        } catch (...) {
            return std::nullopt;
        }
    }
};

namespace detail {
template <class T> QCoro::Task<> drivePending(QCoro::Task<T> task, std::shared_ptr<Pending<T>> pending) {
    try {
        pending->value.emplace(co_await std::move(task));
    } catch (...) {
        pending->error = std::current_exception();
    }
    pending->done = true;
}
} // namespace detail

template <class T> std::shared_ptr<Pending<T>> startPending(QCoro::Task<T> task) {
    auto pending = std::make_shared<Pending<T>>();
    detail::drivePending<T>(std::move(task), pending);
    return pending;
}

namespace detail {
inline QCoro::Task<> drivePendingVoid(QCoro::Task<> task, std::shared_ptr<Pending<bool>> pending) {
    try {
        co_await std::move(task);
        pending->value = true;
    } catch (...) {
        pending->error = std::current_exception();
    }
    pending->done = true;
}
} // namespace detail

// A task without a value: its value is true once it returned.
inline std::shared_ptr<Pending<bool>> startPending(QCoro::Task<> task) {
    auto pending = std::make_shared<Pending<bool>>();
    detail::drivePendingVoid(std::move(task), pending);
    return pending;
}

} // namespace mz::test
