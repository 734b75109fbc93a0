/*
 * Keeps timers sorted by due time and then id, so the first entry is the next to fire; only
 * advance() runs them, on the caller's stack.
 */
#include "ManualClock.h"

namespace mz {

ManualClock::ManualClock(TimePoint start) : m_now(start) {}

TimerSource::TimerId ManualClock::schedule(std::chrono::milliseconds delay, Callback callback) {
    const TimerId id = m_nextId++;
    const auto due = m_now + std::max(delay, std::chrono::milliseconds(0));
    m_timers.emplace(std::make_pair(due, id), std::move(callback));
    return id;
}

void ManualClock::cancel(TimerId id) {
    for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
        if (it->first.second == id) {
            m_timers.erase(it);
            return;
        }
    }
}

void ManualClock::advance(std::chrono::milliseconds by) {
    const auto target = m_now + by;
    // Reads the map afresh each round because callbacks may schedule or cancel: in advance(10 ms),
    // a timer at 4 ms that schedules another 5 ms later fires both, at 4 and 9.
    while (!m_timers.empty() && m_timers.begin()->first.first <= target) {
        auto it = m_timers.begin();
        // After setNow() has jumped past a due time, the late timer must not pull time back.
        m_now = std::max(m_now, it->first.first);
        auto callback = std::move(it->second);
        m_timers.erase(it);
        callback();
    }
    m_now = std::max(m_now, target);
}

std::chrono::milliseconds ManualClock::nextDue() const {
    if (m_timers.empty()) return std::chrono::milliseconds(-1);
    return std::chrono::duration_cast<std::chrono::milliseconds>(m_timers.begin()->first.first - m_now);
}

} // namespace mz
