#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdlib>
#include <cstring>

#ifdef __GLIBC__
#include <malloc.h>
#endif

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

// Has blocks of 256 KiB and more mapped on their own, so that freeing them gives the memory back. By default glibc
// raises that threshold each time such a block is freed: a project's covers and decoded frames then land in the heap
// and in the video threads' arenas, and stay with the process after the project is closed. Setting it also stops the
// raising. Called first thing in main, before any thread. glibc.malloc tunables (or their older MALLOC_ names) set in
// the environment were applied at start-up and would be overridden here, so with any the allocator is left to them.
inline void returnLargeFreedBlocks() {
#ifdef __GLIBC__
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    if (tunables && std::strstr(tunables, "glibc.malloc."))
        return;
    for (const char* alias : {"MALLOC_MMAP_THRESHOLD_", "MALLOC_TRIM_THRESHOLD_", "MALLOC_ARENA_MAX", "MALLOC_TOP_PAD_",
                              "MALLOC_MMAP_MAX_", "MALLOC_ARENA_TEST"})
        if (std::getenv(alias))
            return;
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
}

} // namespace mz
