/*
 * Keeps a wrapped slide index and at most one pending timer. Moves run through moveTo, which
 * reports a changed index and then arms; the timer's callback calls moveTo again, so autoplay is a
 * chain of single shots.
 */
#include "features/home/hero/HeroCarouselController.h"

#include "core/async/TimerSource.h"

#include <algorithm>

namespace mz {

HeroCarouselController::HeroCarouselController(int count, ChangeCallback onChange, TimerSource& timers,
                                               std::chrono::milliseconds interval)
    : m_timers(timers), m_onChange(std::move(onChange)), m_interval(interval), m_count(std::max(0, count)) {
    arm();
}

HeroCarouselController::~HeroCarouselController() {
    dispose();
}

void HeroCarouselController::moveTo(int target, bool rearm) {
    if (m_disposed || m_count == 0)
        return;
    // The second modulo is for negative targets: with 5 slides, -1 % 5 is -1, plus 5 gives 4, so a
    // step back from slide 0 lands on the last.
    const int wrapped = ((target % m_count) + m_count) % m_count;
    if (wrapped != m_index) {
        m_index = wrapped;
        if (m_onChange)
            m_onChange(m_index);
    }
    if (rearm)
        arm();
}

void HeroCarouselController::arm() {
    const quint64 ticket = ++m_generation;
    cancelTimer();
    if (m_disposed || m_paused || m_count == 0)
        return;
    m_timer = m_timers.schedule(m_interval, [this, ticket]() {
        if (m_generation != ticket)
            return;
        // This timer has fired; clearing it first keeps the arm inside moveTo from cancelling it.
        m_timer = 0;
        if (m_disposed || m_count == 0)
            return;
        moveTo(m_index + 1, true);
    });
}

void HeroCarouselController::cancelTimer() {
    if (m_timer != 0) {
        m_timers.cancel(m_timer);
        m_timer = 0;
    }
}

void HeroCarouselController::updateCount(int count) {
    if (m_disposed)
        return;
    m_count = std::max(0, count);
    if (m_count > 0) {
        // Wraps the index into the new count: slide 4 of 3 becomes 1.
        moveTo(m_index, false);
    } else if (m_index != 0) {
        m_index = 0;
        if (m_onChange)
            m_onChange(0);
    }
    arm();
}

void HeroCarouselController::setPaused(bool paused) {
    if (m_disposed || paused == m_paused)
        return;
    m_paused = paused;
    arm();
}

void HeroCarouselController::dispose() {
    if (m_disposed)
        return;
    m_disposed = true;
    ++m_generation;
    cancelTimer();
}

} // namespace mz
