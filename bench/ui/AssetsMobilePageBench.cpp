// The narrow assets page with 1,000 assets (offscreen, software): the time to its first frame, and the time from
// one asset's state change to the frame that shows it, which reaches the view as one changed row (no reset).
#include "AssetsBenchSupport.h"

namespace {

mz::AssetsStepBundle assetsBenchBundle(int count, int generatingIndex) {
    mz::AssetsStepBundle bundle;
    bundle.view.projectId = 1;
    mz::bench::addBenchAssets(bundle, count, generatingIndex);
    return bundle;
}

const char* const assetsBenchScene = "import QtQuick\nimport Mozhou.Workbench.Assets\n"
                                     "AssetsStepMobilePage { width: 390; height: 844 }\n";

struct AssetsBenchView : mz::bench::BenchPageView {
    mz::AssetsStepMobileModel model;

    AssetsBenchView() : BenchPageView(390, 844) {}
    QString load() {
        return BenchPageView::load(assetsBenchScene, {{QStringLiteral("model"), QVariant::fromValue(&model)}});
    }
};

void BM_AssetsMobilePageFirstLayout(benchmark::State& state) {
    const int count = int(state.range(0));
    for (auto _ : state) {
        AssetsBenchView bench;
        QElapsedTimer timer;
        timer.start();
        bench.model.setBundle(assetsBenchBundle(count, -1));
        const QString error = bench.load();
        if (!error.isEmpty()) {
            state.SkipWithError(error.toStdString().c_str());
            break;
        }
        bench.waitFrame();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_AssetsMobilePageFirstLayout)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_AssetsMobileRowUpdate(benchmark::State& state) {
    const int count = int(state.range(0));
    AssetsBenchView bench;
    bench.model.setBundle(assetsBenchBundle(count, -1));
    const QString error = bench.load();
    if (!error.isEmpty()) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    bench.waitFrame();
    mz::bench::RowChanges changes;
    mz::bench::countRowChanges(&bench.view, {bench.model.characters(), bench.model.scenes(), bench.model.props()},
                               changes);
    // Alternates one asset between generating and not, so that each iteration changes exactly one row.
    const mz::AssetsStepBundle idle = assetsBenchBundle(count, -1);
    const mz::AssetsStepBundle busy = assetsBenchBundle(count, count / 2);
    mz::bench::timeFlips(state, bench, busy, idle,
                         [&bench](const mz::AssetsStepBundle& bundle) { bench.model.setBundle(bundle); });
    mz::bench::reportRowChanges(state, changes);
}
BENCHMARK(BM_AssetsMobileRowUpdate)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
