#pragma once

#include "core/async/TimerSource.h"

#include <chrono>
#include <functional>

namespace mz {

// The wait before a verification code may be sent again: from `seconds` down to 0, one step each `step` on the timer
// source. `changed` hears the seconds left after each change (start included).
class SendCodeCountdown {
public:
    static constexpr int defaultSeconds = 60;

    SendCodeCountdown(TimerSource& timers, std::function<void(int)> changed, int seconds = defaultSeconds,
                      std::chrono::milliseconds step = std::chrono::seconds(1));
    SendCodeCountdown(const SendCodeCountdown&) = delete;
    SendCodeCountdown& operator=(const SendCodeCountdown&) = delete;

    // Starts again from the full count.
    void start();
    // Stops where it is; nothing more is heard.
    void stop();
    int remaining() const { return m_remaining; }

private:
    void tick();

    ScopedTimer m_timer;
    std::function<void(int)> m_changed;
    int m_seconds;
    std::chrono::milliseconds m_step;
    int m_remaining = 0;
};

} // namespace mz
