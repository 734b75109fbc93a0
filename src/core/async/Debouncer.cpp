#include "Debouncer.h"

#include <utility>

namespace mz {

void Debouncer::call(Action action) {
    m_action = std::move(action);
    m_timer.start(m_delay, [this]() { fire(); });
}

void Debouncer::flush() {
    m_timer.stop();
    fire();
}

void Debouncer::cancel() {
    m_timer.stop();
    m_action = {};
}

void Debouncer::fire() {
    // Taken first: the action may call() again or destroy this debouncer.
    if (auto action = std::exchange(m_action, {}))
        action();
}

} // namespace mz
