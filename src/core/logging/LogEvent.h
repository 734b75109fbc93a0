#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

namespace mz {

class Clock;

// Field name and value of a log event; a null QVariant is a value that is absent and is left out.
using LogFields = QList<QPair<QString, QVariant>>;

// Writes one diagnostic event line, "#<n> +<ms>ms <name> | key=value ...", to the debug console of development
// builds. n counts every event of the process from 1; ms is the time since the first event.
void logEvent(const QString& name, const LogFields& fields = {});

// The line of event number `number`, `elapsedMs` after the first event.
QString formatLogEvent(qint64 number, qint64 elapsedMs, const QString& name, const LogFields& fields);

namespace logging {
// Starts counting events from 1 again; the stopwatch starts at the next event and reads `clock` when one is given
// (the clock must outlive its use), else the process's monotonic timer.
void resetEventCounter(const Clock* clock = nullptr);
} // namespace logging

} // namespace mz
