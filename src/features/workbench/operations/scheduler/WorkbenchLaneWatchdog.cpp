/*
 * Keeps one timer per lane and reports the lane when the timer runs out without progress. Each
 * touch records the time and restarts the timer; fire then either reports or, if the app was away,
 * waits another full time-out. A reported lane stays silent until it is touched again.
 */
#include "WorkbenchLaneWatchdog.h"

#include "core/result/Exceptions.h"

namespace mz {

WorkbenchLaneWatchdog::WorkbenchLaneWatchdog(const Clock& clock, TimerSource& timers,
                                             WorkbenchForegroundProgressReader progress, StallCallback onStalled,
                                             std::chrono::milliseconds laneStallTimeout)
    : m_clock(clock), m_timers(timers), m_progress(std::move(progress)), m_onStalled(std::move(onStalled)),
      m_timeout(laneStallTimeout) {}

WorkbenchLaneWatchdog::~WorkbenchLaneWatchdog() {
    dispose();
}

void WorkbenchLaneWatchdog::touch(const QString& laneKey) {
    if (m_disposed)
        return;
    if (laneKey.trimmed().isEmpty())
        throw ArgumentError(QStringLiteral("Must not be blank."), QStringLiteral("laneKey"), laneKey);
    // The first touch of a lane inserts a null entry, filled just below; the blank check comes
    // before it so that a bad key leaves nothing behind.
    auto& entry = m_lanes[laneKey];
    if (!entry)
        entry = std::make_shared<Entry>();
    entry->lastProgressAt = m_clock.now();
    entry->resumeCountAtArm = m_progress ? m_progress().resumeCount : 0;
    entry->stalled = false;
    arm(laneKey, entry);
}

void WorkbenchLaneWatchdog::arm(const QString& laneKey, const std::shared_ptr<Entry>& entry) {
    if (entry->timer != 0)
        m_timers.cancel(entry->timer);
    std::weak_ptr<Entry> weak = entry;
    // The timers die with the watchdog (dispose cancels them), so `this` outlives every callback.
    entry->timer = m_timers.schedule(m_timeout, [this, laneKey, weak]() {
        if (auto strong = weak.lock())
            fire(laneKey, strong);
    });
}

void WorkbenchLaneWatchdog::fire(const QString& laneKey, const std::shared_ptr<Entry>& entry) {
    // A lane that was forgotten and touched again has a new entry, so a callback for the old one
    // stops here.
    if (m_disposed || m_lanes.value(laneKey) != entry || entry->stalled)
        return;
    entry->timer = 0;
    const WorkbenchForegroundProgress progress = m_progress ? m_progress() : WorkbenchForegroundProgress{};
    if (!progress.foreground || progress.resumeCount != entry->resumeCountAtArm) {
        // Time spent in the background or across a resume is no evidence of a stall.
        entry->resumeCountAtArm = progress.resumeCount;
        // lastProgressAt stays as it was: with a 25-minute time-out, a touch at 10:00 and one
        // re-arm, the report at 10:50 still names 10:00.
        arm(laneKey, entry);
        return;
    }
    // Set before the callback, so a touch made inside it can clear the mark and start a new watch.
    entry->stalled = true;
    if (m_onStalled)
        m_onStalled(laneKey, entry->lastProgressAt, m_clock.now());
}

void WorkbenchLaneWatchdog::forget(const QString& laneKey) {
    if (auto entry = m_lanes.take(laneKey); entry && entry->timer != 0)
        m_timers.cancel(entry->timer);
}

// May be called more than once; afterwards touch does nothing, so no timer is armed again.
void WorkbenchLaneWatchdog::dispose() {
    m_disposed = true;
    for (const auto& entry : std::as_const(m_lanes))
        if (entry->timer != 0)
            m_timers.cancel(entry->timer);
    m_lanes.clear();
}

bool WorkbenchLaneWatchdog::isStalled(const QString& laneKey) const {
    const auto entry = m_lanes.value(laneKey);
    return entry && entry->stalled;
}

} // namespace mz
