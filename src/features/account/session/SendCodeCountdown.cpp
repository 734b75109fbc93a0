/*
 * Counts down by rearming a single timer: start() and each tick report the seconds left, then
 * schedule the next tick while any remain.
 */
#include "features/account/session/SendCodeCountdown.h"

#include <utility>

namespace mz {

SendCodeCountdown::SendCodeCountdown(TimerSource& timers, std::function<void(int)> changed, int seconds,
                                     std::chrono::milliseconds step)
    : m_timer(timers), m_changed(std::move(changed)), m_seconds(seconds), m_step(step) {}

void SendCodeCountdown::start() {
    m_timer.stop();
    m_remaining = m_seconds;
    if (m_changed)
        m_changed(m_remaining);
    // A count of 0 or less is reported once and arms no timer.
    if (m_remaining > 0)
        m_timer.start(m_step, [this] { tick(); });
}

void SendCodeCountdown::stop() {
    m_timer.stop();
}

void SendCodeCountdown::tick() {
    m_remaining = m_remaining > 1 ? m_remaining - 1 : 0;
    if (m_changed)
        m_changed(m_remaining);
    if (m_remaining > 0)
        m_timer.start(m_step, [this] { tick(); });
}

} // namespace mz
