#pragma once

#include "TimerSource.h"

#include <chrono>
#include <functional>

namespace mz {

// Runs the latest action once `delay` has passed without a new call (autosaves after the last keystroke).
// Destroying the debouncer drops a pending action.
class Debouncer {
public:
    using Action = std::function<void()>;

    Debouncer(TimerSource& timers, std::chrono::milliseconds delay) : m_timer(timers), m_delay(delay) {}

    // Replaces the pending action and starts the quiet period again.
    void call(Action action);
    // Runs the pending action now, if any.
    void flush();
    // Drops the pending action.
    void cancel();
    bool isPending() const { return static_cast<bool>(m_action); }
    std::chrono::milliseconds delay() const { return m_delay; }

private:
    void fire();

    ScopedTimer m_timer;
    std::chrono::milliseconds m_delay;
    Action m_action;
};

} // namespace mz
