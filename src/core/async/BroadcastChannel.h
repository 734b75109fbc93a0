#pragma once

#include "ListenerHandle.h"

#include <functional>
#include <map>
#include <memory>

namespace mz {

// A synchronous broadcast of plain values (the signal of objects that are not QObjects): send() calls every
// current listener in subscription order before it returns. A listener removed during a send is not called
// afterwards; one added during a send hears the next value. The channel may die inside a listener.
template <class T> class BroadcastChannel {
    struct State {
        quint64 nextId = 1;
        std::map<quint64, std::shared_ptr<std::function<void(const T&)>>> listeners;
    };

public:
    BroadcastChannel() : m_state(std::make_shared<State>()) {}
    BroadcastChannel(const BroadcastChannel&) = delete;
    BroadcastChannel& operator=(const BroadcastChannel&) = delete;

    [[nodiscard]] ListenerHandle subscribe(std::function<void(const T&)> listener) {
        const quint64 id = m_state->nextId++;
        m_state->listeners.emplace(id, std::make_shared<std::function<void(const T&)>>(std::move(listener)));
        return ListenerHandle([weak = std::weak_ptr<State>(m_state), id]() {
            if (auto state = weak.lock())
                state->listeners.erase(id);
        });
    }

    void send(const T& value) {
        auto state = m_state;
        const quint64 end = state->nextId;
        quint64 next = 0;
        while (true) {
            auto it = state->listeners.lower_bound(next);
            if (it == state->listeners.end() || it->first >= end)
                return;
            next = it->first + 1;
            auto listener = it->second; // kept: the listener may unsubscribe itself
            (*listener)(value);
        }
    }

    int listenerCount() const { return static_cast<int>(m_state->listeners.size()); }

private:
    std::shared_ptr<State> m_state;
};

} // namespace mz
