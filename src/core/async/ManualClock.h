#pragma once

#include "Clock.h"
#include "TimerSource.h"

#include <map>

namespace mz {

// A clock and timer source that only move when told: tests advance it and due timers fire in order.
class ManualClock final : public Clock, public TimerSource {
public:
    explicit ManualClock(TimePoint start = TimePoint(std::chrono::seconds(1'767'225'600)));

    TimePoint now() const override { return m_now; }
    TimerId schedule(std::chrono::milliseconds delay, Callback callback) override;
    void cancel(TimerId id) override;

    // Moves time forward, firing every timer that falls due on the way (each sees its own due time as now).
    void advance(std::chrono::milliseconds by);
    // Sets the time without firing anything (for clocks that jump).
    void setNow(TimePoint time) { m_now = time; }
    // Fires timers that are due now, including ones scheduled with zero delay.
    void flush() { advance(std::chrono::milliseconds(0)); }

    int pendingTimers() const { return static_cast<int>(m_timers.size()); }
    // Delay until the next timer falls due, or -1 ms when none is pending.
    std::chrono::milliseconds nextDue() const;

private:
    struct Entry {
        TimerId id;
        Callback callback;
    };
    TimePoint m_now;
    TimerId m_nextId = 1;
    // Ordered by due time, then by scheduling order.
    std::multimap<std::pair<TimePoint, TimerId>, Callback> m_timers;
};

} // namespace mz
