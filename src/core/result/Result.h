#pragma once

#include "AppFailure.h"

#include <utility>
#include <variant>

namespace mz {

// The outcome of a repository call: the value, or exactly one failure.
template <class T> class Result {
public:
    Result(T value) : m_data(std::in_place_index<0>, std::move(value)) {}
    Result(AppFailure failure) : m_data(std::in_place_index<1>, std::move(failure)) {}

    static Result success(T value) { return Result(std::move(value)); }

    bool isSuccess() const { return m_data.index() == 0; }
    bool isFailure() const { return m_data.index() == 1; }

    const T& value() const& { return std::get<0>(m_data); }
    T& value() & { return std::get<0>(m_data); }
    T&& value() && { return std::get<0>(std::move(m_data)); }
    const AppFailure& failure() const { return std::get<1>(m_data); }

    // The value, or throws the failure.
    T valueOrThrow() && {
        if (isFailure()) throw failure();
        return std::get<0>(std::move(m_data));
    }

private:
    std::variant<T, AppFailure> m_data;
};

template <> class Result<void> {
public:
    Result() = default;
    Result(AppFailure failure) : m_failure(std::move(failure)) {}

    static Result success() { return Result(); }

    bool isSuccess() const { return !m_failure.has_value(); }
    bool isFailure() const { return m_failure.has_value(); }
    const AppFailure& failure() const { return *m_failure; }
    void valueOrThrow() && {
        if (m_failure) throw *m_failure;
    }

private:
    std::optional<AppFailure> m_failure;
};

} // namespace mz
