#pragma once

#include "CancelToken.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>

namespace mz {

// Schedules one-shot callbacks on the UI thread. Every delay, poll and time-out goes through one, so tests can
// replace real time by a ManualClock.
class TimerSource {
public:
    using Callback = std::function<void()>;
    using TimerId = quint64;

    virtual ~TimerSource();

    // Runs `callback` once after `delay` unless cancelled first. Never runs it synchronously.
    virtual TimerId schedule(std::chrono::milliseconds delay, Callback callback) = 0;
    virtual void cancel(TimerId id) = 0;

    // Waits `delay`; answers false when `token` was cancelled first (the wait then ends at once).
    QCoro::Task<bool> sleep(std::chrono::milliseconds delay, CancelToken token = {});

    // The process's real timers.
    static TimerSource& system();
};

// A timer that cancels itself when destroyed: the usual member of an object that owns a pending callback.
class ScopedTimer {
public:
    explicit ScopedTimer(TimerSource& source) : m_source(&source) {}
    ScopedTimer(const ScopedTimer&) = delete;
    ScopedTimer& operator=(const ScopedTimer&) = delete;
    ~ScopedTimer() { stop(); }

    void start(std::chrono::milliseconds delay, TimerSource::Callback callback);
    void stop();
    bool isActive() const { return m_id != 0; }

private:
    TimerSource* m_source;
    TimerSource::TimerId m_id = 0;
};

} // namespace mz
