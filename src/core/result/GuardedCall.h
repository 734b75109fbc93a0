#pragma once

#include "Diagnostics.h"
#include "FailureMapping.h"
#include "Result.h"

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <type_traits>

namespace mz {

namespace detail {
template <class> struct TaskValue;
template <class T> struct TaskValue<QCoro::Task<T>> {
    using type = T;
};
template <class F> using ActionValue = typename TaskValue<std::invoke_result_t<F&>>::type;
} // namespace detail

// Decides whether an unrecognised error passes through the guard unchanged.
using RethrowPredicate = std::function<bool(std::exception_ptr)>;

// Runs one repository operation and turns whatever it throws into a Result failure. `label` is the operation's
// log label ("AuthRepo.getCurrentIdentity"); `action` returns a QCoro::Task and is kept alive until it finishes.
template <class F>
QCoro::Task<Result<detail::ActionValue<F>>> guardRepositoryCall(QString label, F action,
                                                                  RethrowPredicate rethrowIf = {}) {
    using T = detail::ActionValue<F>;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await action();
            co_return Result<void>();
        } else {
            co_return Result<T>(co_await action());
        }
    } catch (const HttpError& error) {
        diagnostics::debugLine(label + QStringLiteral(" failed"));
        co_return Result<T>(failureFromHttpError(error));
    } catch (const AppFailure& failure) {
        diagnostics::debugLine(label + QStringLiteral(" failed"));
        co_return Result<T>(failure);
    } catch (...) {
        diagnostics::debugLine(label + QStringLiteral(" unexpected error"));
        if (rethrowIf && rethrowIf(std::current_exception())) throw;
        co_return Result<T>(sharedUnexpectedFailure());
    }
}

// The same guard, completing with the value itself or throwing the failure.
template <class F>
QCoro::Task<detail::ActionValue<F>> guardRepositoryCallOrThrow(QString label, F action,
                                                                RethrowPredicate rethrowIf = {}) {
    auto result = co_await guardRepositoryCall(std::move(label), std::move(action), std::move(rethrowIf));
    if constexpr (std::is_void_v<detail::ActionValue<F>>) {
        std::move(result).valueOrThrow();
    } else {
        co_return std::move(result).valueOrThrow();
    }
}

// The guard a remote data source puts around one HTTP request: HTTP errors pass unchanged, anything else becomes
// a plain exception whose message is the label, ": " and the error's text.
template <class F> QCoro::Task<detail::ActionValue<F>> guardRequest(QString label, F action) {
    std::exception_ptr other;
    try {
        if constexpr (std::is_void_v<detail::ActionValue<F>>) {
            co_await action();
            co_return;
        } else {
            co_return co_await action();
        }
    } catch (const HttpError&) {
        throw;
    } catch (...) {
        other = std::current_exception();
    }
    throw Exception(label + QStringLiteral(": ") + describeException(other));
}

} // namespace mz
