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

// Each iteration turns the wheel one notch over `flickable` (down, and back up from near the end) and counts the
// CPU until the content stops: the view no longer flicking and a frame that left it where it was. `nextFrame` waits
// for the window's next frame; frames are drawn at a display's pace. Reports the frames and pixels a step took and
// the slowest step, and the window's thread's CPU in its slowest step. `excludedCpuSeconds`, when given, reads the CPU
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
        frames += drawn;
        scrolled += std::abs(flickable->property("contentY").toReal() - y);
        worst = std::max(worst, seconds);
        state.SetIterationTime(seconds);
    }
    state.counters["framesPerStep"] = double(frames) / double(state.iterations());
    state.counters["pxPerStep"] = scrolled / double(state.iterations());
    state.counters["worstCpuMs"] = worst * 1e3;
    state.counters["worstWindowThreadCpuMs"] = worstOwn * 1e3;
}

} // namespace mz::bench
