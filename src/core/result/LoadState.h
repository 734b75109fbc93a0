#pragma once

#include <QString>

#include <optional>

namespace mz {

enum class LoadStateKind { idle, loading, data, error };

// A loaded page or list: idle, loading (keeping the previous value), data, or error (message, previous value).
template <class T> struct LoadState {
    LoadStateKind kind = LoadStateKind::idle;
    // The value of data; the previous value of loading and error.
    std::optional<T> value;
    // The user-facing message of error.
    QString message;

    static LoadState idle() { return {}; }
    static LoadState loading(std::optional<T> previous = std::nullopt) {
        return {LoadStateKind::loading, std::move(previous), {}};
    }
    static LoadState data(T value) { return {LoadStateKind::data, std::move(value), {}}; }
    static LoadState error(QString message, std::optional<T> previous = std::nullopt) {
        return {LoadStateKind::error, std::move(previous), std::move(message)};
    }

    bool isIdle() const { return kind == LoadStateKind::idle; }
    bool isLoading() const { return kind == LoadStateKind::loading; }
    bool isData() const { return kind == LoadStateKind::data; }
    bool isError() const { return kind == LoadStateKind::error; }

    // The value of a data state, else none.
    std::optional<T> dataValue() const { return isData() ? value : std::nullopt; }
    // The loading state a new load starts from: it carries the current data value (or none).
    LoadState toLoading() const { return loading(dataValue()); }

    template <class F> auto map(F&& f) const -> LoadState<decltype(f(std::declval<const T&>()))> {
        using U = decltype(f(std::declval<const T&>()));
        LoadState<U> out;
        out.kind = kind;
        out.message = message;
        if (value) out.value = f(*value);
        return out;
    }

    bool operator==(const LoadState&) const = default;
};

} // namespace mz
