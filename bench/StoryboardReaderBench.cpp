// Reading a storyboard list of 500 storyboards with 10 prompt segments each, every one completed with its local
// reference hash, and the draft hash of a 2,000-character prompt. Reports the time and the heap allocations per
// list and per hash.
#include "BenchHeapAllocations.h"

#include "features/workbench/storyboard/data/WorkbenchV2StoryboardReader.h"
#include "features/workbench/storyboard/model/StoryboardVideoRequest.h"

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

using namespace mz;

namespace {

// 500 storyboards, 5 texts and 5 mentions each over 60 assets; no server hash, so every one is hashed locally.
Json storyboardListReply() {
    Json list = Json::array();
    for (int i = 0; i < 500; ++i) {
        Json segments = Json::array();
        for (int s = 0; s < 5; ++s) {
            segments.push_back(Json{{"type", "text"}, {"text", "镜头里的一段描述文字，长度接近真实提示词。"}});
            // Asset ids come from (i * 7 + s * 13) % 60 + 1, so they stay in 1 to 60 and each has
            // an entry in the assets map below. Storyboard 0 mentions 1, 14, 27, 40 and 53.
            segments.push_back(Json{{"type", "mention"},
                                    {"kind", s % 2 ? "person" : "scene"},
                                    {"assetId", (i * 7 + s * 13) % 60 + 1},
                                    {"text", "@素材名称"}});
        }
        // Twenty storyboards make an episode: i = 45 becomes storyboard 46, number 6 of episode 3.
        // Every third one, starting with the first, is queued.
        list.push_back(Json{{"storyboardId", i + 1},
                            {"episodeId", i / 20 + 1},
                            {"storyboardNo", i % 20 + 1},
                            {"title", "镜头"},
                            {"visualDescription", "街角的雨夜，霓虹灯映在积水里。"},
                            {"promptSegments", std::move(segments)},
                            {"status", i % 3 ? "completed" : "queued"},
                            {"videoUrl", "https://video.example/clip.mp4"},
                            {"durationMs", 5000},
                            {"videoConfig", Json{{"videoModelId", 3}, {"version", 2}}},
                            {"contentVersion", 4},
                            {"promptVersion", 2}});
    }
    // Keyed by the id as a decimal string, since JSON object keys are strings.
    Json assets = Json::object();
    for (int a = 1; a <= 60; ++a)
        assets[std::to_string(a)] =
            Json{{"assetId", a},
                 {"kind", a % 2 ? "person" : "scene"},
                 {"name", "素材"},
                 {"image", Json{{"imageUrl", "https://img.example/a.png"}, {"imageId", a * 10}}}};
    return Json{{"list", std::move(list)}, {"assets", std::move(assets)}};
}

void BM_ReadStoryboardListWithLocalHashes(benchmark::State& state) {
    const Json reply = storyboardListReply();
    // Taken after the reply is built, so the fixture's own allocations stay out of the count. The
    // counter is a running total for the process and only differences mean anything; it stays at 0
    // where malloc is not replaced.
    const long long before = benchHeapAllocations();
    for (auto _ : state) {
        // The list is destroyed at the end of each pass, so freeing it is part of the measured
        // time.
        WorkbenchV2StoryboardList list = readStoryboardList(reply, 9);
        benchmark::DoNotOptimize(list);
    }
    state.counters["allocs/list"] = double(benchHeapAllocations() - before) / double(state.iterations());
}
BENCHMARK(BM_ReadStoryboardListWithLocalHashes)->Unit(benchmark::kMillisecond);

void BM_DraftHashOf2000CharacterPrompt(benchmark::State& state) {
    StoryboardVideoDraft draft;
    const QString line = QStringLiteral("雨夜街角，镜头缓缓推进，\"她\"回头看向镜头。\n");
    // size() counts UTF-16 units and the line has 23 of them, so 87 copies give 2,001 and the
    // truncation drops the last line break.
    while (draft.finalPrompt.size() < 2000)
        draft.finalPrompt += line;
    draft.finalPrompt.truncate(2000);
    draft.videoModelId = 3;
    draft.videoDuration = 5;
    // Adds the references script_copy_asset:1: to script_copy_asset:5:.
    for (int i = 0; i < 5; ++i)
        draft.promptAssetRefs.append({QStringLiteral("script_copy_asset:%1:").arg(i + 1), true});
    const long long before = benchHeapAllocations();
    for (auto _ : state) {
        // A new string each pass; DoNotOptimize keeps the compiler from dropping the unused
        // result.
        QString hash = storyboardDraftHash(draft);
        benchmark::DoNotOptimize(hash);
    }
    state.counters["allocs/hash"] = double(benchHeapAllocations() - before) / double(state.iterations());
}
BENCHMARK(BM_DraftHashOf2000CharacterPrompt)->Unit(benchmark::kMicrosecond);

} // namespace
