// Reading a script copy detail reply of 1,000, 10,000 and 50,000 shots (ten episodes, a hundred assets): the reply's
// bytes parsed and read into the copy's records, as the copies API does. Time per read should grow linearly with the
// shots; "heapPerReplyByte" is the heap the read holds at its end (the parsed reply and the records) per byte of the
// reply, which should stay a small constant (glibc's own count: sanitizer builds report nothing).
#include "features/workbench/core/copy/ScriptCopyReaders.h"

#include "core/result/JsonValues.h"

#include <nlohmann/json.hpp>

#include <benchmark/benchmark.h>

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
#include <malloc.h>
// Builds script copy replies with a chosen number of shots and times turning them into records,
// once from the text and once from JSON parsed beforehand. The reply is put together before the
// timed loop, so building it is not measured. The first case also reads the heap counter around
// each read; this macro marks the builds where glibc supplies that number, and without it both
// readings are 0 and so is the heap figure. Both cases pass on the shot count, from which the
// library fits a growth curve over the three sizes.
#define MZ_HEAP_COUNTED 1
#endif

using namespace mz;

namespace {

using Json = nlohmann::ordered_json;

Json asset(qint64 id, const char* kind) {
    return Json{{"kind", kind},
                {"assetId", id},
                {"name", "角色" + std::to_string(id)},
                {"description", "一位在港口长大的年轻人，沉默而执拗。"},
                {"sourceType", "generated"},
                {"mainImageId", nullptr},
                {"mainImage", nullptr},
                {"selectedVideoReferenceImageId", nullptr},
                {"generationStatus", "idle"},
                {"assetVersion", 1},
                {"voiceId", nullptr}};
}

// Shots differ only in their id and number, so the reply's size grows almost in step with their
// count.
Json shot(qint64 id, int number) {
    return Json{{"shotId", id},
                {"shotNo", number},
                {"sceneId", 2},
                {"peopleIds", Json::array({1, 3})},
                {"propIds", Json::array({4})},
                {"composition", "中景，人物位于画面左侧"},
                {"camera", "缓慢推近"},
                {"cameraId", nullptr},
                {"visual", "雨夜的码头，路灯在积水里摇晃，他提着一盏旧灯走向船边。"},
                {"voiceLanguage", "zh"},
                {"voiceRole", "narrator"},
                {"voicePersonId", nullptr},
                {"dialogue", "今晚的船不会来了。"},
                {"soundEffect", "雨声，远处的汽笛"},
                {"durationSeconds", 4},
                {"contentVersion", 1}};
}

std::string replyOf(int shots) {
    const int episodes = 10;
    Json people = Json::array();
    Json scenes = Json::array();
    Json props = Json::array();
    // The same remainder picks the list and the kind, so the two agree: 1 goes to people, 2 to
    // scenes, 3 to props. The hundred assets split into 34 people, 33 scenes and 33 props.
    for (qint64 i = 1; i <= 100; ++i)
        (i % 3 == 0   ? props
         : i % 3 == 1 ? people
                      : scenes)
            .push_back(asset(i, i % 3 == 0   ? "prop"
                                : i % 3 == 1 ? "person"
                                             : "scene"));
    Json episodeList = Json::array();
    // Shot ids run on through the episodes while shot numbers start again in each: with 1,000
    // shots, episode 2 begins at id 101 and number 1.
    qint64 shotId = 1;
    for (int e = 1; e <= episodes; ++e) {
        Json list = Json::array();
        // The division drops a remainder, so the count has to be a multiple of ten for the reply
        // to hold all of it; 1,005 would yield 1,000 shots.
        for (int n = 1; n <= shots / episodes; ++n)
            list.push_back(shot(shotId++, n));
        // The list is moved in to spare a copy of up to 5,000 shots, and the next episode starts
        // with a fresh one.
        episodeList.push_back(Json{{"episodeId", e},
                                   {"episodeNo", e},
                                   {"title", "第" + std::to_string(e) + "集"},
                                   {"summary", "港口的一夜"},
                                   {"shots", std::move(list)}});
    }
    Json data{{"projectId", 7},
              {"title", "雾港"},
              {"projectVersion", 3},
              {"scriptCopy", Json{{"scriptCopyId", 11},
                                  {"scriptCopyName", "副本 1"},
                                  {"scriptVersion", 2},
                                  {"isStoryboardGenerated", false},
                                  {"isScriptLocked", false},
                                  {"isCurrent", true}}},
              {"scriptData", Json{{"brief", "雾港的故事"},
                                  {"outline", "一个守灯人等一条不会来的船。"},
                                  {"sceneCount", 34},
                                  {"narratorVoiceDescription", nullptr},
                                  {"people", std::move(people)},
                                  {"scenes", std::move(scenes)},
                                  {"props", std::move(props)},
                                  {"episodes", std::move(episodeList)}}}};
    return data.dump();
}

long long heapInUse() {
#ifdef MZ_HEAP_COUNTED
    // This is a running total and not the cost of one call, so only the difference between two
    // readings says something about a read.
    return static_cast<long long>(mallinfo2().uordblks);
#else
    return 0;
#endif
}

void BM_ReadScriptCopyDetail(benchmark::State& state) {
    const std::string reply = replyOf(static_cast<int>(state.range(0)));
    long long held = 0;
    for (auto _ : state) {
        const long long before = heapInUse();
        // Dereferenced without a test, which relies on the text coming from dump and therefore
        // being valid JSON.
        const Json parsed = *json::parse(reply);
        const WorkbenchV2ScriptCopyDetail detail = readScriptCopyDetail(parsed);
        // Taken while the parsed reply and the records are both alive, as they are freed when the
        // pass ends. The reply's text existed before the first reading and is not in the
        // difference. Each pass overwrites the value, so the last one is reported.
        held = heapInUse() - before;
        benchmark::DoNotOptimize(detail.scriptData.episodes.size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(reply.size()));
    state.counters["replyBytes"] = static_cast<double>(reply.size());
    state.counters["heapPerReplyByte"] = static_cast<double>(held) / static_cast<double>(reply.size());
    // The fit is made against the number of shots, not the bytes of the reply.
    state.SetComplexityN(state.range(0));
}

// The read alone, over a reply parsed once: what the readers add to the parse.
void BM_ReadParsedScriptCopyDetail(benchmark::State& state) {
    const Json parsed = *json::parse(replyOf(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        // The records are built and released within each pass, so freeing them is part of the
        // time.
        const WorkbenchV2ScriptCopyDetail detail = readScriptCopyDetail(parsed);
        benchmark::DoNotOptimize(detail.scriptData.episodes.size());
    }
    state.SetComplexityN(state.range(0));
}

} // namespace

// With no order given, Complexity lets the library choose the curve that fits the three sizes
// best.
BENCHMARK(BM_ReadParsedScriptCopyDetail)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
BENCHMARK(BM_ReadScriptCopyDetail)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->Complexity();
