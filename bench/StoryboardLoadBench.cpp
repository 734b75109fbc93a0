// A loaded list of 500 storyboards applied into the projection through the list loader's keyed load and published
// (two lists taking turns, so every load changes the state), and a storyboard detail served fresh from the
// storyboard controller's cache. The gateway answers at once, so the figures are the client's own work.
#include "BenchHeapAllocations.h"

#include "core/async/SharedFuture.h"
#include "features/workbench/core/controller/WorkbenchController.h"
#include "features/workbench/core/controller/WorkbenchProjectionStore.h"
#include "features/workbench/storyboard/controller/StoryboardController.h"
#include "features/workbench/storyboard/controller/StoryboardProjectionUpdater.h"
#include "features/workbench/storyboard/data/WorkbenchV2StoryboardGateway.h"

#include <benchmark/benchmark.h>

using namespace mz;

namespace {

// Builds shots with ids 1 to 500. Only the title, the status and the content version depend on
// `contentVersion`, so the lists for versions 1 and 2 describe the same shots but differ in each
// of them.
WorkbenchV2StoryboardList storyboardLoadBenchList(qint64 contentVersion) {
    WorkbenchV2StoryboardList list;
    for (int i = 0; i < 500; ++i) {
        WorkbenchV2Storyboard shot;
        shot.id = QString::number(i + 1);
        // Twenty shots to an episode, both numbers counted from 1: index 0 gives episode 1 shot 1,
        // index 19 episode 1 shot 20, index 499 episode 25 shot 20.
        shot.episodeId = i / 20 + 1;
        shot.shotNo = i % 20 + 1;
        shot.title = QStringLiteral("镜头 %1 · 第 %2 版").arg(i + 1).arg(contentVersion);
        shot.visualDescription = QStringLiteral("街角的雨夜，霓虹灯映在积水里。");
        shot.finalPrompt = QStringLiteral("镜头里的一段描述文字，长度接近真实提示词。");
        // A sum divisible by 3 gives pending. Index 2 is pending in version 1 (3 % 3) and done in
        // version 2 (4 % 3), index 1 the other way round, and index 0 is done in both.
        shot.status = (i + contentVersion) % 3 ? StoryboardStatus::done : StoryboardStatus::pending;
        shot.videoUrl = QStringLiteral("https://video.example/%1.mp4").arg(i + 1);
        shot.coverUrl = QStringLiteral("https://img.example/%1.png").arg(i + 1);
        shot.durationMs = 5000;
        shot.contentVersion = contentVersion;
        shot.promptVersion = 1;
        shot.resolvedReferenceImagesHash = QString(64, QLatin1Char('a'));
        list.storyboards.append(shot);
    }
    return list;
}

// Answers every read at once from what it holds.
class StoryboardLoadBenchGateway final : public StoryboardGateway {
public:
    // Built once with the gateway, so making 500 records stays out of the timed loops.
    WorkbenchV2StoryboardList lists[2] = {storyboardLoadBenchList(1), storyboardLoadBenchList(2)};
    int turn = 0;

    // The first call answers with version 1, the next with version 2, and so on. A QCoro task
    // starts running when it is called, and with no `co_await` inside, its answer is ready on
    // return. The list is copied out, so the member stays whole for later turns.
    QCoro::Task<WorkbenchV2StoryboardList> listStoryboards(qint64, qint64) override { co_return lists[turn++ % 2]; }
    QCoro::Task<WorkbenchV2Storyboard> loadDetail(qint64, qint64, qint64 storyboardId) override {
        // Ids count from 1 and the list from 0, so id 251 reads index 250. The id must lie in 1 to
        // 500.
        co_return lists[0].storyboards.at(int(storyboardId) - 1);
    }
    // From here on the overrides only satisfy the interface, with empty answers.
    QCoro::Task<StoryboardDetailWithHistory> loadDetailWithHistory(qint64, qint64, qint64,
                                                                   std::optional<WorkbenchV2Storyboard>) override {
        co_return StoryboardDetailWithHistory{};
    }
    QCoro::Task<StoryboardTaskSubmission> generateShotVideo(StoryboardVideoGenerationRequest,
                                                            PricingOperationAuthorization, qint64, qint64) override {
        co_return StoryboardTaskSubmission{};
    }
    QCoro::Task<StoryboardTaskReply> generateStoryboards(StoryboardGenerationArgs) override {
        co_return StoryboardTaskReply{};
    }
    QCoro::Task<> deleteStoryboard(qint64, qint64, qint64) override { co_return; }
    QCoro::Task<> observeStoryboardTask(TaskCancellationToken, qint64, qint64, qint64, WorkbenchRecoverableTaskType,
                                        TaskProgressCallback) override {
        co_return;
    }
};

// Member order matters: the updater and the loader are given a raw pointer to the controller,
// which is declared first and so destroyed last.
struct StoryboardLoadBenchFixture {
    WorkbenchController controller{7, WorkbenchControllerServices{}};
    std::shared_ptr<StoryboardLoadBenchGateway> gateway = std::make_shared<StoryboardLoadBenchGateway>();
    std::shared_ptr<StoryboardProjectionUpdater> updater = std::make_shared<StoryboardProjectionUpdater>(&controller);
    std::shared_ptr<StoryboardListLoader> loader;
    int published = 0;

    StoryboardLoadBenchFixture() {
        controller.beginSessionGeneration();
        controller.resetProjectionStore();
        QObject::connect(&controller, &WorkbenchController::projectionPublished, [this] { ++published; });
        WorkbenchState state = WorkbenchState::initial();
        state.projectId = 7;
        state.currentScriptCopyId = 5;
        state.currentStep = WorkbenchStep::storyboard;
        controller.publish(state);
        // The lambda holds its own share of the gateway, which therefore lives as long as the
        // loader can ask for it.
        std::shared_ptr<StoryboardGateway> held = gateway;
        loader = std::make_shared<StoryboardListLoader>(&controller, updater, [held] { return held; });
    }
};

void BM_StoryboardListLoadOf500Published(benchmark::State& state) {
    StoryboardLoadBenchFixture fixture;
    // Read after the fixture is built, so set-up allocations are not charged to the loads.
    const long long before = benchHeapAllocations();
    for (auto _ : state) {
        const auto load = SharedFuture<KeyedLoadOutcome>::fromTask(fixture.loader->loadStoryboards(7));
        // No event loop runs here, so a load that had to wait would be timed only up to its first
        // suspension. The outcome is read last, once the load is known to have finished without an
        // error.
        if (!load.isDone() || load.hasError() || load.peek() != KeyedLoadOutcome::applied) {
            state.SkipWithError("the load was not applied at once");
            return;
        }
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["allocs/load"] = double(benchHeapAllocations() - before) / iterations;
    state.counters["published/load"] = fixture.published / iterations;
}
BENCHMARK(BM_StoryboardListLoadOf500Published)->Unit(benchmark::kMicrosecond);

void BM_StoryboardFreshDetailCacheHit(benchmark::State& state) {
    StoryboardLoadBenchFixture fixture;
    StoryboardController::Dependencies deps;
    deps.controller = &fixture.controller;
    deps.updater = fixture.updater;
    std::shared_ptr<StoryboardGateway> held = fixture.gateway;
    deps.gateway = [held] { return held; };
    StoryboardController storyboards(std::move(deps));
    // Index 250 is id 251, episode 13 shot 11, the same record the gateway's `loadDetail` returns
    // for that id.
    const WorkbenchV2Storyboard storyboard = fixture.gateway->lists[0].storyboards.at(250);
    // The first read loads and caches the detail; every later one is a fresh hit.
    const auto first =
        SharedFuture<std::optional<WorkbenchV2Storyboard>>::fromTask(storyboards.cachedStoryboardDetail(storyboard));
    // The last test is on the optional itself: a read that finishes without an error but holds no
    // detail also stops the run.
    if (!first.isDone() || first.hasError() || !first.peek()) {
        state.SkipWithError("the detail was not cached");
        return;
    }
    // Counting starts after the first read, so the cost of filling the cache is left out of
    // "allocs/hit".
    const long long before = benchHeapAllocations();
    for (auto _ : state) {
        const auto hit = SharedFuture<std::optional<WorkbenchV2Storyboard>>::fromTask(
            storyboards.cachedStoryboardDetail(storyboard));
        benchmark::DoNotOptimize(hit);
    }
    state.counters["allocs/hit"] = double(benchHeapAllocations() - before) / double(state.iterations());
}
BENCHMARK(BM_StoryboardFreshDetailCacheHit)->Unit(benchmark::kMicrosecond);

} // namespace
