#pragma once

#include <QDateTime>

#include <chrono>

namespace mz {

// Wall-clock time with microsecond precision, in UTC.
using TimePoint = std::chrono::sys_time<std::chrono::microseconds>;

// The source of the current time. Everything that reads the time takes one, so tests can drive it.
class Clock {
public:
    virtual ~Clock();
    virtual TimePoint now() const = 0;

    qint64 nowMsSinceEpoch() const;
    QDateTime nowDateTime() const;

    // The process's real clock.
    static Clock& system();
};

class SystemClock final : public Clock {
public:
    TimePoint now() const override;
};

QDateTime toDateTime(TimePoint time);
TimePoint fromDateTime(const QDateTime& time);

} // namespace mz
