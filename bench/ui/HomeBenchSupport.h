// What the home, the gallery and the my-dramas page benchmarks share: a page over its controller in a shown
// window, and the frame times of a scroll through its grid.
#pragma once

#include "AssetsBenchSupport.h"

#include <algorithm>

namespace mz::bench {

// Loads the page `scene` declares over `controller`, sized to the window; the component's error, or empty.
inline QString loadControlledPage(BenchPageView& view, const char* scene, QObject* controller) {
    const QString error = view.load(scene, {{QStringLiteral("controller"), QVariant::fromValue(controller)}});
    if (error.isEmpty())
        view.page->setSize(view.view.size());
    return error;
}

// Each iteration scrolls `flickable` by 120 and times the frame; back at the top `endMargin` before the end.
inline void timeScrollFrames(benchmark::State& state, BenchPageView& view, QQuickItem* flickable, qreal endMargin) {
    view.waitFrame();
    double worst = 0;
    for (auto _ : state) {
        const qreal end = flickable->property("contentHeight").toReal() - flickable->height() - endMargin;
        qreal y = flickable->property("contentY").toReal() + 120;
        if (y > end)
            y = 0;
        QElapsedTimer timer;
        timer.start();
        flickable->setProperty("contentY", y);
        view.waitFrame();
        const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        worst = std::max(worst, seconds);
        state.SetIterationTime(seconds);
    }
    state.counters["worst ms"] = benchmark::Counter(worst * 1000);
}

} // namespace mz::bench
