// The CPU a wheel step costs a scrolling view: one notch of the mouse wheel over it, then every frame until the
// view stands still again, in the process's CPU time (the software renderer draws on the thread that runs the
// window; pictures are decoded on threads of their own).
#pragma once

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QThread>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <functional>
#include <string>

#include <dirent.h>
#include <fstream>

namespace mz::bench {

inline double wheelStepProcessCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The calling thread's CPU: the window's own, which makes, lays out and draws the view.
inline double wheelStepThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The CPU of this process's threads whose name starts with `prefix` (Linux names a thread by its first 15
// characters): Qt Quick's picture reader ("QQuickPixmapReader"), which fetches and decodes the view's pictures.
inline double wheelStepNamedThreadsCpuSeconds(const std::string& prefix) {
    double seconds = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return 0;
    while (const dirent* task = readdir(tasks)) {
        if (task->d_name[0] == '.')
            continue;
        std::ifstream comm(std::string("/proc/self/task/") + task->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        if (name.rfind(prefix, 0) != 0)
            continue;
        // The kernel's per-thread CPU clock of a thread id (what pthread_getcpuclockid gives for its own threads).
        const auto clock = clockid_t((~unsigned(std::stoi(task->d_name)) << 3) | 6);
        timespec used{};
        if (clock_gettime(clock, &used) == 0)
            seconds += double(used.tv_sec) + double(used.tv_nsec) / 1e9;
    }
    closedir(tasks);
    return seconds;
}

// Each iteration turns the wheel one notch over `flickable` (down, and back up from near the end) and counts the
// CPU until the content stops: the view no longer flicking and a frame that left it where it was. `nextFrame` waits
// for the window's next frame; frames are drawn at a display's pace. Reports the frames and pixels a step took and
// the slowest step, the window's thread's CPU in its slowest step, and the picture reader's CPU in the slowest step
// (decoding the pictures that came in it). `excludedCpuSeconds`, when given, reads the CPU
// of a thread that is not the app's (a stand-in serving it in the same process); what it used during a step is left
// out.
inline void timeWheelSteps(benchmark::State& state, QQuickWindow* window, QQuickItem* flickable,
                           const std::function<bool()>& nextFrame,
                           const std::function<double()>& excludedCpuSeconds = {}) {
    const auto appCpuSeconds = [&excludedCpuSeconds] {
        return wheelStepProcessCpuSeconds() - (excludedCpuSeconds ? excludedCpuSeconds() : 0.0);
    };
    int direction = -1;
    double worst = 0;
    double worstOwn = 0;
    double worstPictures = 0;
    const std::string pictureReader = "QQuickPixmapRea";
    int frames = 0;
    qreal scrolled = 0;
    // The view reads the wheel's speed from the time between notches: a notch every 100 ms, a steady turn.
    quint64 stamp = 100'000;
    nextFrame();
    for (auto _ : state) {
        const qreal end = flickable->property("contentHeight").toReal() - flickable->height();
        const qreal y = flickable->property("contentY").toReal();
        if ((direction < 0 && y >= end - 600) || (direction > 0 && y <= 600))
            direction = -direction;
        const QPointF at = flickable->mapToScene(QPointF(flickable->width() / 2, flickable->height() / 2));
        // Read outside the step's own figures: the reader's CPU is read from /proc, which costs some of its own.
        const double picturesBefore = wheelStepNamedThreadsCpuSeconds(pictureReader);
        const double before = appCpuSeconds();
        const double ownBefore = wheelStepThreadCpuSeconds();
        QWheelEvent wheel(at, window->mapToGlobal(at), QPoint(), QPoint(0, 120 * direction), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        stamp += 100;
        wheel.setTimestamp(stamp);
        QCoreApplication::sendEvent(window, &wheel);
        int drawn = 0;
        qreal shown = y;
        QElapsedTimer paced;
        paced.start();
        for (;;) {
            // Frames at a 60 Hz display's pace (idle in between, no CPU): a glide takes as many frames as on screen.
            const qint64 due = qint64(drawn) * 16'667'000;
            if (paced.nsecsElapsed() < due)
                QThread::usleep(static_cast<unsigned long>((due - paced.nsecsElapsed()) / 1000));
            if (!nextFrame()) {
                state.SkipWithError("no frame");
                return;
            }
            ++drawn;
            const qreal now = flickable->property("contentY").toReal();
            const bool still = now == shown && !flickable->property("flicking").toBool();
            if ((still && drawn > 1) || drawn >= 240)
                break;
            shown = now;
        }
        const double seconds = appCpuSeconds() - before;
        worstOwn = std::max(worstOwn, wheelStepThreadCpuSeconds() - ownBefore);
        const double pictures = wheelStepNamedThreadsCpuSeconds(pictureReader) - picturesBefore;
        if (seconds > worst)
            worstPictures = pictures;
        frames += drawn;
        scrolled += std::abs(flickable->property("contentY").toReal() - y);
        worst = std::max(worst, seconds);
        state.SetIterationTime(seconds);
    }
    state.counters["framesPerStep"] = double(frames) / double(state.iterations());
    state.counters["pxPerStep"] = scrolled / double(state.iterations());
    state.counters["worstCpuMs"] = worst * 1e3;
    state.counters["worstWindowThreadCpuMs"] = worstOwn * 1e3;
    state.counters["worstStepPictureReaderCpuMs"] = worstPictures * 1e3;
}

} // namespace mz::bench
