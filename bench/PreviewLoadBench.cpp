// An episode of 200 clips and 400 dialogue lines selected through the preview commands: the timeline reply read,
// the state composed and published. The loaders answer at once from one reply, so the figures are the client's
// own work; every selection publishes its loading state and its result.
#include "BenchHeapAllocations.h"

#include "core/async/SharedFuture.h"
#include "features/workbench/core/controller/WorkbenchController.h"
#include "features/workbench/core/controller/WorkbenchProjectionStore.h"
#include "features/workbench/preview/controller/WorkbenchPreviewCommands.h"
#include "features/workbench/preview/controller/WorkbenchPreviewController.h"
#include "features/workbench/preview/data/EpisodeTimelineReader.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

using namespace mz;

namespace {

using Json = nlohmann::ordered_json;

// Builds one timeline reply in memory and times selecting its episode through the preview
// commands, with loaders that never suspend. The fixture joins controller, preview controller and
// commands: the timeline loader reads the reply and leaves the context behind for the context
// loader, which must therefore run second. The benchmark checks each selection and the published
// clip count, then reports heap allocations and publications per pass. Clips last 5,000 ms and
// subtitle times count from the start of the episode: the second line of the second clip runs from
// 7,000 to 8,800.
Json previewLoadBenchReply() {
    Json data = Json::object();
    data["episodeId"] = 1;
    data["timelineVersion"] = 3;
    Json items = Json::array();
    Json lines = Json::array();
    for (int i = 0; i < 200; ++i) {
        items.push_back(Json{{"storyboardId", i + 1},
                             {"storyboardNo", i + 1},
                             {"durationMs", 5000},
                             {"videoUrl", "https://video.example/" + std::to_string(i + 1) + ".mp4"},
                             {"videoAvailability", "ready"},
                             {"isCurrentVideoPreviewable", true}});
        for (int line = 0; line < 2; ++line)
            lines.push_back(Json{{"storyboardId", i + 1},
                                 {"text", "雨夜里她撑着伞走过老街，回头看了一眼。"},
                                 {"subtitleStartMs", i * 5000 + line * 2000},
                                 {"subtitleEndMs", i * 5000 + line * 2000 + 1800}});
    }
    data["storyboards"] = std::move(items);
    data["dialogueLines"] = std::move(lines);
    return data;
}

// The loaders and the signal handler capture this object's address, so it must stay where it was
// built. The commands are declared after the controller they are given and are therefore destroyed
// before it.
struct PreviewLoadBenchFixture {
    WorkbenchController controller{7, WorkbenchControllerServices{}};
    Json reply = previewLoadBenchReply();
    QList<WorkbenchV2ScriptEpisode> episodes;
    std::optional<PreviewContext> lastContext;
    std::unique_ptr<WorkbenchPreviewCommands> commands;
    int published = 0;

    PreviewLoadBenchFixture() {
        controller.beginSessionGeneration();
        controller.resetProjectionStore();
        WorkbenchState state = WorkbenchState::initial();
        state.projectId = 7;
        state.currentScriptCopyId = 5;
        state.currentStep = WorkbenchStep::preview;
        controller.publish(state);
        // Three episodes are listed, but the reply is that of episode 1 whichever is asked for, so
        // the benchmark selects episode 1.
        for (int i = 0; i < 3; ++i) {
            WorkbenchV2ScriptEpisode episode;
            episode.episodeId = i + 1;
            episode.episodeNo = i + 1;
            episode.title = QStringLiteral("第%1集").arg(i + 1);
            episodes.append(episode);
        }
        WorkbenchPreviewController::Loaders loaders;
        // One read serves both halves, as the shared load of the context service does.
        loaders.timeline = [this](qint64 projectId, qint64, std::optional<qint64>,
                                  CancelToken) -> QCoro::Task<EpisodeTimeline> {
            // The reply is already parsed JSON, so a selection pays for reading its fields again
            // but not for parsing text.
            auto read = readEpisodeTimeline(reply, QStringLiteral("9:16"), episodes, projectId, QStringLiteral("片名"));
            lastContext = std::move(read.first);
            co_return std::move(read.second);
        };
        loaders.context = [this](CancelToken, std::optional<qint64>, qint64, qint64) -> QCoro::Task<PreviewContext> {
            // Needs a timeline load before it, since an empty optional must not be dereferenced.
            // It returns a copy, so the stored context stays usable.
            co_return *lastContext;
        };
        auto preview = std::make_shared<WorkbenchPreviewController>(loaders);
        commands = std::make_unique<WorkbenchPreviewCommands>(controller, [preview] { return preview; });
        // Connected after the setup state was published, so the count starts with the selections.
        QObject::connect(&controller, &WorkbenchController::projectionPublished, [this] { ++published; });
    }
};

void BM_PreviewSelectionOf200ClipsPublished(benchmark::State& state) {
    PreviewLoadBenchFixture fixture;
    // Read once the fixture is built, which keeps the allocations of the setup out of the figure.
    const long long before = benchHeapAllocations();
    for (auto _ : state) {
        const auto selection = SharedFuture<WorkbenchCommandResult<>>::fromTask(fixture.commands->selectEpisode(1));
        // The order of the tests matters: peek is reached only when the future is done and holds
        // no error. The clip count then shows that the reply's 200 clips got as far as the
        // published projection.
        if (!selection.isDone() || selection.hasError() || !selection.peek().isApplied() ||
            fixture.controller.publishedProjection()->previewState.clips.size() != 200) {
            state.SkipWithError("the selection was not applied at once");
            return;
        }
    }
    const auto iterations = static_cast<double>(state.iterations());
    // The difference spans the whole loop, the checks included, and is averaged over the passes.
    state.counters["allocs/selection"] = double(benchHeapAllocations() - before) / iterations;
    state.counters["published/selection"] = fixture.published / iterations;
}
BENCHMARK(BM_PreviewSelectionOf200ClipsPublished)->Unit(benchmark::kMicrosecond);

} // namespace
