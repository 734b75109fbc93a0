#pragma once

#include "core/async/Clock.h"
#include "core/async/ListenerHandle.h"
#include "core/async/TimerSource.h"

#include <chrono>
#include <functional>
#include <optional>

namespace mz {

class ServiceReachability;

// A screen showing a load error reloads once the service answers again after a time out of reach. When only that
// screen's route stays down, every other answered request would bring the service back and run the reload at once:
// a reload that follows the last one's failure closely waits out a gap instead (twice the previous one, up to
// `longestGap`), then runs unless the service is out of reach by then (it waits for its return again).
class ReachabilityReload {
public:
    ReachabilityReload() = default;
    ~ReachabilityReload();
    ReachabilityReload(const ReachabilityReload&) = delete;
    ReachabilityReload& operator=(const ReachabilityReload&) = delete;

    // `reload` runs once, at the first return of the service that the pacing lets through (none: nothing waits).
    void arm(ServiceReachability& reachability, const Clock& clock, TimerSource& timers, std::function<void()> reload);
    void disarm();
    bool armed() const { return bool(m_reload); }

    static constexpr std::chrono::milliseconds firstGap{2000};
    static constexpr std::chrono::milliseconds longestGap{60000};

private:
    void restored();
    void run();
    // The gap the next reload keeps after the last one's failure (zero once a quiet time of twice it has passed).
    std::chrono::milliseconds currentGap(TimePoint now) const;
    void stopTimer();

    ListenerHandle m_listener;
    // Keeps the client's probe asking while this waits.
    ListenerHandle m_waiting;
    std::function<void()> m_reload;
    ServiceReachability* m_reachability = nullptr;
    const Clock* m_clock = nullptr;
    TimerSource* m_timers = nullptr;
    TimerSource::TimerId m_timer = 0;
    std::optional<TimePoint> m_lastFailure;
    std::chrono::milliseconds m_gap{0};
    bool m_outcomePending = false;
};

} // namespace mz
