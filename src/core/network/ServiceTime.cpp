/*
 * Range checks for times from the service: a value is converted or added only after it has passed
 * the limit, and otherwise yields nothing.
 */
#include "core/network/ServiceTime.h"

namespace mz {

namespace {
bool withinSeconds(qint64 seconds) {
    return seconds >= -serviceTimeLimitSeconds && seconds <= serviceTimeLimitSeconds;
}
} // namespace

std::optional<qint64> boundedMs(qint64 ms) {
    if (ms < -serviceTimeLimitMs || ms > serviceTimeLimitMs)
        return std::nullopt;
    return ms;
}

std::optional<qint64> boundedSecondsAsMs(qint64 seconds) {
    if (!withinSeconds(seconds))
        return std::nullopt;
    return seconds * 1000;
}

std::optional<qint64> boundedSumMs(qint64 a, qint64 b) {
    if (!boundedMs(a) || !boundedMs(b))
        return std::nullopt;
    // Each operand is at most 8.64e15 in size, so the sum stays within 1.728e16, far below the
    // 64-bit maximum of about 9.22e18.
    return boundedMs(a + b);
}

std::optional<TimePoint> boundedSecondsAsTime(qint64 seconds) {
    if (!withinSeconds(seconds))
        return std::nullopt;
    return TimePoint(std::chrono::seconds(seconds));
}

std::optional<TimePoint> boundedMsAsTime(qint64 ms) {
    if (!boundedMs(ms))
        return std::nullopt;
    return TimePoint(std::chrono::milliseconds(ms));
}

} // namespace mz
