#pragma once

#include <QString>

#include <any>
#include <map>
#include <optional>

namespace mz {

// The string-keyed map that travels with one request, also across its re-sends ("retryCount", "isRetry", the
// session snapshot, ...). Values are of any copyable type; a read with the wrong type reads as absent.
class RequestAttributes {
public:
    template <class T> void set(const QString& key, T value) { m_values[key] = std::move(value); }

    template <class T> std::optional<T> get(const QString& key) const {
        auto it = m_values.find(key);
        if (it == m_values.end())
            return std::nullopt;
        if (const T* value = std::any_cast<T>(&it->second))
            return *value;
        return std::nullopt;
    }
    template <class T> T value(const QString& key, T fallback) const { return get<T>(key).value_or(fallback); }

    bool contains(const QString& key) const { return m_values.count(key) != 0; }
    void remove(const QString& key) { m_values.erase(key); }
    bool isEmpty() const { return m_values.empty(); }

private:
    std::map<QString, std::any> m_values;
};

} // namespace mz
