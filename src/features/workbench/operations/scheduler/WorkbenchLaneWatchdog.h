#pragma once

#include "WorkbenchForegroundProgress.h"

#include "core/async/Clock.h"
#include "core/async/TimerSource.h"

#include <QHash>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace mz {

// Watches a scheduler's lanes for lack of progress and reports a lane once when nothing happened in it for the
// stall time-out while the app stayed in the foreground. Report only: it never changes scheduling.
class WorkbenchLaneWatchdog {
public:
    using StallCallback = std::function<void(const QString& laneKey, TimePoint lastProgressAt, TimePoint detectedAt)>;

    WorkbenchLaneWatchdog(const Clock& clock, TimerSource& timers, WorkbenchForegroundProgressReader progress,
                          StallCallback onStalled,
                          std::chrono::milliseconds laneStallTimeout = std::chrono::minutes(25));
    ~WorkbenchLaneWatchdog();
    WorkbenchLaneWatchdog(const WorkbenchLaneWatchdog&) = delete;
    WorkbenchLaneWatchdog& operator=(const WorkbenchLaneWatchdog&) = delete;

    // Progress in the lane: notes the time and arms a fresh time-out.
    void touch(const QString& laneKey);
    void forget(const QString& laneKey);
    void dispose();

    bool isWatching(const QString& laneKey) const { return m_lanes.contains(laneKey); }
    bool isStalled(const QString& laneKey) const;

private:
    struct Entry {
        TimePoint lastProgressAt{};
        qint64 resumeCountAtArm = 0;
        TimerSource::TimerId timer = 0;
        bool stalled = false;
    };
    void arm(const QString& laneKey, const std::shared_ptr<Entry>& entry);
    void fire(const QString& laneKey, const std::shared_ptr<Entry>& entry);

    const Clock& m_clock;
    TimerSource& m_timers;
    WorkbenchForegroundProgressReader m_progress;
    StallCallback m_onStalled;
    std::chrono::milliseconds m_timeout;
    QHash<QString, std::shared_ptr<Entry>> m_lanes;
    bool m_disposed = false;
};

} // namespace mz
