// One asset of a copy of 1,000 assets changed (its new image) and published through the workbench controller to its
// projection store with a listener on every channel: upsertAsset, then the publish. Reports the time and the heap
// allocations per publish.
#include "features/workbench/assets/controller/AssetWorkspaceState.h"
#include "features/workbench/core/controller/WorkbenchController.h"
#include "features/workbench/core/controller/WorkbenchProjectionStore.h"

#include "BenchHeapAllocations.h"

#include <benchmark/benchmark.h>

using namespace mz;

namespace {

// Ids run from 1000 to 1999 and are dealt out in turn, giving 334 scenes, 333 characters and 333
// props.
WorkbenchState assetUpsertBenchState() {
    WorkbenchState s;
    s.projectId = 7;
    s.currentScriptCopyId = 5;
    s.currentStep = WorkbenchStep::assets;
    for (int i = 0; i < 1000; ++i) {
        WorkbenchV2Asset asset;
        asset.id = QString::number(1000 + i);
        // The same remainder picks the enum value here and the list below, so the enum's order and
        // that choice have to stay in step.
        asset.kind = static_cast<WorkbenchAssetKind>(i % 3);
        asset.scriptCopyId = 5;
        asset.scriptVersion = 3;
        asset.name = QStringLiteral("素材 %1").arg(i);
        asset.description = QStringLiteral("一段较长的素材描述，用来接近真实数据的大小。");
        asset.mainImageUrl = QStringLiteral("https://img.example/assets/%1.png").arg(i);
        asset.mainImageId = i;
        (i % 3 == 0 ? s.scenes : i % 3 == 1 ? s.characters : s.props).append(asset);
    }
    // The counts are fields of their own and do not follow the lists, so they are set once the
    // lists are full.
    s.sceneCount = int(s.scenes.size());
    s.characterCount = int(s.characters.size());
    s.propCount = int(s.props.size());
    return s;
}

void BM_AssetUpsertPublish(benchmark::State& state) {
    WorkbenchController controller{7, WorkbenchControllerServices{}};
    controller.beginSessionGeneration();
    WorkbenchProjectionStore* store = controller.resetProjectionStore();
    // One counter serves all five channels. A lambda connected without a context object runs
    // directly inside the emit, so the count is complete when publish returns, with no event loop
    // running.
    int received = 0;
    QObject::connect(store, &WorkbenchProjectionStore::headerChanged, [&received] { ++received; });
    QObject::connect(store, &WorkbenchProjectionStore::scriptProjectionChanged, [&received] { ++received; });
    QObject::connect(store, &WorkbenchProjectionStore::assetsProjectionChanged, [&received] { ++received; });
    QObject::connect(store, &WorkbenchProjectionStore::storyboardProjectionChanged, [&received] { ++received; });
    QObject::connect(store, &WorkbenchProjectionStore::previewProjectionChanged, [&received] { ++received; });
    controller.publish(assetUpsertBenchState());
    // Drops what the first, filling publish sent, so that only the measured publishes are counted.
    received = 0;
    int round = 0;
    const long long before = benchHeapAllocations();
    for (auto _ : state) {
        const WorkbenchState current = controller.state();
        // The rounds walk the 333 characters and start over at round 333; the modulo needs at
        // least one character.
        WorkbenchV2Asset changed = current.characters.at(round % current.characters.size());
        ++round;
        // The url carries the round, already incremented, so it is new each time: the first
        // character gets new-1, then new-334 on its second turn. Without that, a later pass would
        // publish an asset equal to the stored one.
        changed.mainImageUrl = QStringLiteral("https://img.example/assets/new-%1.png").arg(round);
        changed.generationStatus = QStringLiteral("generated");
        controller.publish(upsertAsset(current, changed));
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["allocs/publish"] = static_cast<double>(benchHeapAllocations() - before) / iterations;
    // An average over the iterations: 1 would mean one signal per publish across the five channels
    // together.
    state.counters["sent/publish"] = received / iterations;
}
BENCHMARK(BM_AssetUpsertPublish);

} // namespace
