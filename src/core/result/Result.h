#pragma once

#include "AppFailure.h"

#include <optional>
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
    // The failure as its own type (see AppFailure::as), or nothing for a success or a failure of another kind.
    template <class Kind> std::optional<Kind> failureAs() const {
        return isFailure() ? failure().template as<Kind>() : std::nullopt;
    }

    // The value, or throws the failure as its own type.
    T valueOrThrow() && {
        if (isFailure())
            failure().raise();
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
    template <class Kind> std::optional<Kind> failureAs() const {
        return m_failure ? m_failure->template as<Kind>() : std::nullopt;
    }
    void valueOrThrow() && {
        if (m_failure)
            m_failure->raise();
    }

private:
    std::optional<AppFailure> m_failure;
};

} // namespace mz
