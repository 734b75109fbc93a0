/*
 * Holds the list of named test factories and the helpers that let asynchronous work finish inside
 * a test. waitFor spins the real event loop against a real time limit, while both drain overloads
 * share one loop over a manual clock and an optional dispatcher. That loop repeats because a timer
 * or posted call may schedule more work.
 */
#include "TestSupport.h"

#include <QDir>

#include <time.h>

#include <map>

namespace mz::test {

std::vector<std::pair<const char*, std::function<QObject*()>>>& registry() {
    // Built on first use, so a registrar in another translation unit finds it ready whatever the
    // initialization order.
    static std::vector<std::pair<const char*, std::function<QObject*()>>> r;
    return r;
}

void registerTest(const char* name, std::function<QObject*()> make) { registry().emplace_back(name, std::move(make)); }

QString outputDir() {
    QString dir = qEnvironmentVariable("MZ_TEST_OUTPUT_DIR");
    if (dir.isEmpty()) dir = QDir::temp().filePath(QStringLiteral("mozhou-test-output"));
    QDir().mkpath(dir);
    return dir;
}

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeout.count()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
    return true;
}

namespace {
void drainWith(ManualClock& clock, ManualUiDispatcher* dispatcher) {
    for (int round = 0; round < 10000; ++round) {
        QCoreApplication::processEvents();
        // Only timers due now count; a later one would keep the loop turning until it throws.
        const bool timerDue = clock.pendingTimers() > 0 && clock.nextDue() <= std::chrono::milliseconds(0);
        const bool posted = dispatcher && dispatcher->pendingPosts() > 0;
        if (!timerDue && !posted)
            return;
        if (dispatcher)
            dispatcher->runPosted();
        clock.flush();
    }
    throw std::runtime_error("drain: work kept scheduling more work");
}
} // namespace

void drain(ManualClock& clock) {
    drainWith(clock, nullptr);
}
void drain(ManualClock& clock, ManualUiDispatcher& dispatcher) {
    drainWith(clock, &dispatcher);
}

qint64 threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void processEvents() {
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

} // namespace mz::test
