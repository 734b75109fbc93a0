/*
 * Numbers log events, times them against the first one and writes each as a line of text while
 * diagnostics are enabled. The counter and the stopwatch sit in one static state, which logging
 * moves forward and a reset sets back; the formatting works from its arguments alone.
 */
#include "LogEvent.h"

#include "core/async/Clock.h"
#include "core/result/Diagnostics.h"

#include <QElapsedTimer>

#include <optional>

namespace mz {

namespace {

struct EventState {
    qint64 counter = 0;
    const Clock* clock = nullptr;
    bool started = false;
    QElapsedTimer timer;
    TimePoint clockStart;

    qint64 elapsedMs() {
        if (!started) {
            started = true;
            if (clock) {
                clockStart = clock->now();
            } else {
                timer.start();
            }
            return 0;
        }
        if (clock)
            return std::chrono::duration_cast<std::chrono::milliseconds>(clock->now() - clockStart).count();
        return timer.elapsed();
    }
};

EventState& state() {
    static EventState s;
    return s;
}

} // namespace

QString formatLogEvent(qint64 number, qint64 elapsedMs, const QString& name, const LogFields& fields) {
    QStringList parts;
    for (const auto& [key, value] : fields) {
        if (!value.isValid() || value.isNull())
            continue;
        parts << key + QLatin1Char('=') + value.toString();
    }
    // The name is appended after both arg() calls, so a "%1" inside it stays as it is. Number 3 at
    // 120 ms, name "open" and field id=7 give "#3 +120ms open | id=7".
    QString line = QStringLiteral("#%1 +%2ms ").arg(number).arg(elapsedMs) + name;
    if (!parts.isEmpty())
        line += QStringLiteral(" | ") + parts.join(QLatin1Char(' '));
    return line;
}

void logEvent(const QString& name, const LogFields& fields) {
    auto& s = state();
    // Counter and stopwatch move before the enabled check, so events logged while diagnostics are
    // off still use up numbers and can start the time.
    const qint64 number = ++s.counter;
    const qint64 elapsed = s.elapsedMs();
    if (!diagnostics::enabled())
        return;
    diagnostics::debugLine(formatLogEvent(number, elapsed, name, fields));
}

namespace logging {
void resetEventCounter(const Clock* clock) {
    auto& s = state();
    s.counter = 0;
    s.clock = clock;
    s.started = false;
}
} // namespace logging

} // namespace mz
