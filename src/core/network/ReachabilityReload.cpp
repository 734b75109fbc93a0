/*
 * Runs a stored reload when the service comes back, spacing out reloads that keep failing. Arming
 * stores the callback and listens for the return; the return either runs it at once or sets a
 * timer for the rest of the gap. Running clears the callback and marks the outcome as pending, and
 * the next arming takes that mark as a failure and records its time.
 */
#include "ReachabilityReload.h"

#include "ServiceReachability.h"

#include <algorithm>

namespace mz {

ReachabilityReload::~ReachabilityReload() {
    stopTimer();
}

void ReachabilityReload::arm(ServiceReachability& reachability, const Clock& clock, TimerSource& timers,
                             std::function<void()> reload) {
    if (!reload) {
        disarm();
        return;
    }
    m_reload = std::move(reload);
    m_reachability = &reachability;
    m_clock = &clock;
    m_timers = &timers;
    // The first error shown after a run is that run's failure: the gap counts from here.
    if (std::exchange(m_outcomePending, false))
        m_lastFailure = clock.now();
    if (!m_listener.isActive())
        m_listener = reachability.onRestored([this] { restored(); });
    if (!m_waiting.isActive())
        m_waiting = reachability.awaitReturn();
}

void ReachabilityReload::disarm() {
    m_reload = {};
    m_listener.remove();
    m_waiting.remove();
    stopTimer();
}

// With a gap of 2 s, a return 3 s after the failure still answers 2 s, and one 4 s after it
// answers zero.
std::chrono::milliseconds ReachabilityReload::currentGap(TimePoint now) const {
    if (!m_lastFailure)
        return std::chrono::milliseconds(0);
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(now - *m_lastFailure);
    return since >= 2 * m_gap ? std::chrono::milliseconds(0) : m_gap;
}

void ReachabilityReload::restored() {
    // A timer already set will run the reload, so further returns meanwhile add nothing.
    if (!m_reload || m_timer != 0)
        return;
    const TimePoint now = m_clock->now();
    const std::chrono::milliseconds gap = currentGap(now);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
        m_lastFailure ? now - *m_lastFailure : std::chrono::microseconds(0));
    if (gap.count() == 0 || waited >= gap) {
        run();
        return;
    }
    // With a gap of 2000 ms and a return 500 ms after the failure, the timer gets 1500 ms.
    m_timer = m_timers->schedule(gap - waited, [this] {
        m_timer = 0;
        // Out of reach again meanwhile: the next return runs it.
        if (m_reload && !m_reachability->unreachable())
            run();
    });
}

void ReachabilityReload::run() {
    // Close failures double the gap, 2 s, 4 s, 8 s and so on up to 60 s; a quiet time starts it at
    // 2 s again.
    m_gap = currentGap(m_clock->now()).count() == 0 ? firstGap : std::min(2 * m_gap, longestGap);
    m_outcomePending = true;
    m_listener.remove();
    m_waiting.remove();
    // The member is emptied before the call, so the reload may itself arm this object again
    // without its new callback being wiped.
    if (const std::function<void()> reload = std::exchange(m_reload, {}))
        reload();
}

void ReachabilityReload::stopTimer() {
    if (m_timer != 0 && m_timers)
        m_timers->cancel(std::exchange(m_timer, 0));
}

} // namespace mz
