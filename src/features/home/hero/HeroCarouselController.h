#pragma once

#include <QtGlobal>

#include <chrono>
#include <functional>

namespace mz {

class TimerSource;

// The index of the hero carousel and its autoplay: every move (next, previous, select, autoplay, a new count)
// re-arms one 4 s timer, which then moves to the next slide. A generation ticket makes a timer that was cancelled
// or overtaken harmless; after dispose nothing moves and no timer is pending. While paused (the carousel is not on
// screen) no timer is pending either: a hidden slide that kept moving would draw frames nobody sees.
class HeroCarouselController {
public:
    using ChangeCallback = std::function<void(int index)>;
    static constexpr std::chrono::milliseconds autoplayInterval{4000};

    HeroCarouselController(int count, ChangeCallback onChange, TimerSource& timers,
                           std::chrono::milliseconds interval = autoplayInterval);
    ~HeroCarouselController();
    HeroCarouselController(const HeroCarouselController&) = delete;
    HeroCarouselController& operator=(const HeroCarouselController&) = delete;

    int index() const { return m_index; }
    int count() const { return m_count; }
    bool isDisposed() const { return m_disposed; }
    bool hasPendingTimer() const { return m_timer != 0; }
    bool isPaused() const { return m_paused; }

    void next() { moveTo(m_index + 1, true); }
    void previous() { moveTo(m_index - 1, true); }
    void select(int index) { moveTo(index, true); }
    void updateCount(int count);
    // Resuming starts a whole interval again, so a slide shown again is not left at once.
    void setPaused(bool paused);
    void dispose();

private:
    void moveTo(int target, bool rearm);
    void arm();
    void cancelTimer();

    TimerSource& m_timers;
    ChangeCallback m_onChange;
    std::chrono::milliseconds m_interval;
    int m_index = 0;
    int m_count = 0;
    quint64 m_generation = 0;
    quint64 m_timer = 0;
    bool m_paused = false;
    bool m_disposed = false;
};

} // namespace mz
