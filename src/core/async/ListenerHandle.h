#pragma once

#include <functional>
#include <utility>

namespace mz {

// Owns one registration (a future's subscriber, a channel's listener) and removes it when it goes away. Move-only.
class ListenerHandle {
public:
    ListenerHandle() = default;
    explicit ListenerHandle(std::function<void()> remove) : m_remove(std::move(remove)) {}
    ListenerHandle(ListenerHandle&& other) noexcept : m_remove(std::exchange(other.m_remove, {})) {}
    ListenerHandle& operator=(ListenerHandle&& other) noexcept {
        if (this != &other) {
            remove();
            m_remove = std::exchange(other.m_remove, {});
        }
        return *this;
    }
    ListenerHandle(const ListenerHandle&) = delete;
    ListenerHandle& operator=(const ListenerHandle&) = delete;
    ~ListenerHandle() { remove(); }

    bool isActive() const { return static_cast<bool>(m_remove); }
    void remove() {
        if (auto remove = std::exchange(m_remove, {}))
            remove();
    }

private:
    std::function<void()> m_remove;
};

} // namespace mz
