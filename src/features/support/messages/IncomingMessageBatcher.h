#pragma once

#include "core/async/TimerSource.h"

#include <QList>

#include <chrono>
#include <functional>

namespace mz {

// Gathers items for at most `delay` or until `maxItems` are waiting, then hands them to the handler in one list.
template <class T> class IncomingMessageBatcher {
public:
    using Handler = std::function<void(const QList<T>& items)>;

    IncomingMessageBatcher(TimerSource& timers, Handler handler,
                           std::chrono::milliseconds delay = std::chrono::milliseconds(16), int maxItems = 10)
        : m_timer(timers), m_handler(std::move(handler)), m_delay(delay), m_maxItems(maxItems) {}

    void add(T item) {
        if (m_disposed)
            return;
        m_buffer.append(std::move(item));
        if (m_buffer.size() >= m_maxItems) {
            flush();
            return;
        }
        if (!m_timer.isActive())
            m_timer.start(m_delay, [this]() { flush(); });
    }

    void flush() {
        m_timer.stop();
        if (m_buffer.isEmpty() || m_disposed || m_flushing)
            return;
        m_flushing = true;
        const QList<T> batch = std::exchange(m_buffer, {});
        try {
            m_handler(batch);
        } catch (...) {
            // A failing handler must not stop later batches.
        }
        m_flushing = false;
    }

    void dispose() {
        m_disposed = true;
        m_timer.stop();
        m_buffer.clear();
    }

    int pending() const { return int(m_buffer.size()); }

private:
    ScopedTimer m_timer;
    Handler m_handler;
    std::chrono::milliseconds m_delay;
    int m_maxItems;
    QList<T> m_buffer;
    bool m_disposed = false;
    bool m_flushing = false;
};

} // namespace mz
