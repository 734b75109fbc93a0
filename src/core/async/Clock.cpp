/*
 * Derives epoch milliseconds and a UTC QDateTime from the one virtual now(), and converts between
 * TimePoint and QDateTime.
 */
#include "Clock.h"

namespace mz {

Clock::~Clock() = default;

qint64 Clock::nowMsSinceEpoch() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(now().time_since_epoch()).count();
}

QDateTime Clock::nowDateTime() const { return toDateTime(now()); }

Clock& Clock::system() {
    static SystemClock clock;
    return clock;
}

TimePoint SystemClock::now() const {
    return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
}

QDateTime toDateTime(TimePoint time) {
    // The cast drops the part below a millisecond: 1,999 µs becomes 1 ms, so a trip through
    // QDateTime and back loses microseconds.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

TimePoint fromDateTime(const QDateTime& time) {
    return TimePoint(std::chrono::milliseconds(time.toMSecsSinceEpoch()));
}

} // namespace mz
