// Publishing a full project (500 assets, 200 storyboard shots) through the workbench controller to its projection
// store, with a listener on every channel: once with nothing changed and once with one shot replaced. Reports
// the time and the heap allocations per publish.
#include "features/workbench/core/controller/WorkbenchController.h"
#include "features/workbench/core/controller/WorkbenchProjectionStore.h"

#include "BenchHeapAllocations.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstddef>

namespace {
// Needs no initializer at run time, which matters because malloc is called before static
// constructors run.
std::atomic<long long> allocationCount{0};
}

// Counts the heap allocations of the whole process, Qt's containers included (they call malloc directly, so an
// operator new counter would miss them). glibc only; sanitizer builds keep their own allocator and count nothing.
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
extern "C" {
// glibc's own entry points. The replacements below forward to them, since calling malloc from
// malloc would recurse. free is not replaced: the memory still comes from glibc's allocator.
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);

void* malloc(std::size_t size) {
    // Nothing on this path may allocate, or the function would call itself; an atomic add does
    // not.
    allocationCount.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
    allocationCount.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}
void* realloc(void* pointer, std::size_t size) {
    // Each call counts as one allocation, even if the block is resized in place.
    allocationCount.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(pointer, size);
}
}
#endif

// Gives other benchmarks the running total. Callers read it before and after their loop and
// subtract.
long long benchHeapAllocations() {
    return allocationCount.load(std::memory_order_relaxed);
}

using namespace mz;

namespace {

WorkbenchState largeState() {
    WorkbenchState s;
    s.projectId = 7;
    s.currentScriptCopyId = 5;
    s.projectTitle = QStringLiteral("基准项目");
    s.currentStep = WorkbenchStep::storyboard;
    for (int i = 0; i < 500; ++i) {
        WorkbenchV2Asset asset;
        asset.id = QString::number(1000 + i);
        // The same remainder sets the kind and picks the list further down, so the two must be
        // changed together.
        asset.kind = static_cast<WorkbenchAssetKind>(i % 3);
        asset.scriptCopyId = 5;
        asset.name = QStringLiteral("素材 %1").arg(i);
        asset.description = QStringLiteral("一段较长的素材描述，用来接近真实数据的大小。");
        asset.mainImageUrl = QStringLiteral("https://img.example/assets/%1.png").arg(i);
        asset.thumbnailUrl = QStringLiteral("https://img.example/assets/%1_thumb.png").arg(i);
        asset.mainImageId = i;
        (i % 3 == 0 ? s.scenes : i % 3 == 1 ? s.characters : s.props).append(asset);
    }
    // Taken from the filled lists so that counts and contents agree: 167 scenes, 167 characters
    // and 166 props.
    s.sceneCount = int(s.scenes.size());
    s.characterCount = int(s.characters.size());
    s.propCount = int(s.props.size());
    // Twenty shots per episode over ten episodes; i = 45 becomes shot 46 in episode 3. Pending and
    // done alternate.
    for (int i = 0; i < 200; ++i) {
        WorkbenchV2Storyboard shot;
        shot.id = QString::number(i + 1);
        shot.episodeId = i / 20 + 1;
        shot.status = i % 2 ? StoryboardStatus::done : StoryboardStatus::pending;
        shot.contentVersion = 1;
        shot.promptVersion = 1;
        shot.resolvedReferenceImagesHash = QString(64, QLatin1Char('a'));
        s.storyboards.append(shot);
    }
    return s;
}

// A controller with default-constructed services and a count of the signals its store sends. The
// listeners capture this, so a fixture has to stay where it was constructed.
struct Fixture {
    WorkbenchController controller{7, WorkbenchControllerServices{}};
    int received = 0;

    Fixture() {
        // The listeners are attached to the store returned by the reset, and only then is the
        // large state published, so the measured loops start from a filled store.
        controller.beginSessionGeneration();
        WorkbenchProjectionStore* store = controller.resetProjectionStore();
        QObject::connect(store, &WorkbenchProjectionStore::headerChanged, [this] { ++received; });
        QObject::connect(store, &WorkbenchProjectionStore::scriptProjectionChanged, [this] { ++received; });
        QObject::connect(store, &WorkbenchProjectionStore::assetsProjectionChanged, [this] { ++received; });
        QObject::connect(store, &WorkbenchProjectionStore::storyboardProjectionChanged, [this] { ++received; });
        QObject::connect(store, &WorkbenchProjectionStore::previewProjectionChanged, [this] { ++received; });
        controller.publish(largeState());
    }
};

void report(benchmark::State& state, long long allocations, int received) {
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["allocs/publish"] = static_cast<double>(allocations) / iterations;
    // An int divided by a double, so fractions survive: 1,000 signals over 2,000 publishes give
    // 0.5.
    state.counters["sent/publish"] = received / iterations;
}

void BM_WorkbenchPublishUnchanged(benchmark::State& state) {
    Fixture fixture;
    // Drops the signals of the publish made while the fixture was set up.
    fixture.received = 0;
    const long long before = allocationCount.load();
    for (auto _ : state)
        fixture.controller.publish(fixture.controller.state());
    report(state, allocationCount.load() - before, fixture.received);
}
BENCHMARK(BM_WorkbenchPublishUnchanged);

void BM_WorkbenchPublishOneShotChanged(benchmark::State& state) {
    Fixture fixture;
    fixture.received = 0;
    int round = 0;
    const long long before = allocationCount.load();
    for (auto _ : state) {
        const WorkbenchState current = fixture.controller.state();
        // Shares its data with current until the write below, which detaches it and copies the
        // shots. That copy is part of the measured cost.
        QList<WorkbenchV2Storyboard> shots = current.storyboards;
        ++round;
        // Walks through the list and wraps: round 199 writes the last shot, round 200 the one at
        // index 0.
        shots[round % shots.size()].contentVersion = round;
        fixture.controller.publish(current.copyWith({.storyboards = std::move(shots)}));
    }
    report(state, allocationCount.load() - before, fixture.received);
}
BENCHMARK(BM_WorkbenchPublishOneShotChanged);

} // namespace
