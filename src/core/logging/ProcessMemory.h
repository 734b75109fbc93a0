#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace mz {

// The process's peak resident set in KiB (VmHWM), or -1 where /proc does not tell. `resetPeak` first makes the
// current resident set the peak.
inline qint64 peakResidentKib(bool resetPeak = false) {
    if (resetPeak) {
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        if (clear.open(QIODevice::WriteOnly))
            clear.write("5");
    }
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

} // namespace mz
