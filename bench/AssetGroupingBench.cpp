// Reading and grouping a copy detail of 1,000 assets, each with its image slots and main-image history: the replies'
// bytes read onto tapes and through the shipped readers, grouped by kind and every asset's image state built, as the
// assets step does for a whole copy. Two details whose every asset differs (its version) alternate, so no read can
// keep a record of the read before: each makes every record anew, and what it keeps of them is written over what the
// read before kept, without allocating. Time per read, and heap allocations per read ("allocs/read", 0 in sanitizer
// builds).
#include "BenchHeapAllocations.h"

#include "features/workbench/assets/model/AssetImageState.h"
#include "features/workbench/core/copy/ScriptCopyReaders.h"
#include "features/workbench/core/model/AssetImageRecords.h"
#include "features/workbench/core/model/ScriptCopyAssetGroups.h"

#include "core/result/JsonTape.h"

#include <nlohmann/json.hpp>

#include <benchmark/benchmark.h>

#include <map>

using namespace mz;

namespace {

using Json = nlohmann::ordered_json;

// The id's remainder by 3 settles the kind: ids 1 to 1,000 give 334 persons, 333 scenes and 333
// props. assetBenchDetail repeats the same test to pick the array an asset goes into, so the two
// have to change together.
const char* assetBenchKind(qint64 i) {
    return i % 3 == 0 ? "prop" : i % 3 == 1 ? "person" : "scene";
}

// Two calls with the same count differ just in assetVersion, which is written into every asset.
// The versions used here, 2 and 3, have one digit each, so both texts have the same length and the
// alternating reads cost alike.
std::string assetBenchDetail(int assets, int assetVersion) {
    Json people = Json::array();
    Json scenes = Json::array();
    Json props = Json::array();
    for (qint64 i = 1; i <= assets; ++i) {
        // Image ids are the asset id times 10 plus an offset: asset 12 has main image 120, slots
        // 120 to 123 and history 120 to 122. The step of 10 keeps the ids of different assets
        // apart while an asset has at most ten images.
        const std::string path = "https://cdn.example.com/images/" + std::to_string(i * 10) + ".png";
        // nlohmann turns a braced list into an object only if each element is a pair starting with
        // a string. An entry of another shape would silently turn the asset into an array.
        Json asset{{"kind", assetBenchKind(i)},
                   {"assetId", i},
                   {"name", "素材" + std::to_string(i)},
                   {"description", "雨夜的码头，路灯在积水里摇晃。"},
                   {"sourceType", "script"},
                   {"mainImageId", i * 10},
                   {"mainImage", {{"url", path}, {"thumbnailUrl", path + "?thumb=1"}}},
                   {"selectedVideoReferenceImageId", nullptr},
                   {"generationStatus", "success"},
                   {"assetVersion", assetVersion},
                   {"voiceId", nullptr}};
        (i % 3 == 0 ? props : i % 3 == 1 ? people : scenes).push_back(std::move(asset));
    }
    // The three arrays are moved into the tree and must not be used afterwards. The division
    // rounds down: 1,000 assets give a sceneCount of 333, the length of the scenes array at that
    // size.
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
                                  {"sceneCount", assets / 3},
                                  {"narratorVoiceDescription", nullptr},
                                  {"people", std::move(people)},
                                  {"scenes", std::move(scenes)},
                                  {"props", std::move(props)},
                                  {"episodes", Json::array()}}}};
    return data.dump();
}

std::string assetBenchSlots(qint64 id) {
    // The std::string makes this a comparison of text; two const char pointers would be compared
    // by address.
    const bool scene = std::string(assetBenchKind(id)) == "scene";
    const char* types[] = {"main", scene ? "long_shot" : "three_view", scene ? "medium_shot" : "six_view",
                           scene ? "close_shot" : "nine_view"};
    Json slotList = Json::array();
    // The first slot carries the asset's main image id, as offset 0 gives id * 10. The bound of 4
    // has to match the types array and the two counts written below.
    for (int g = 0; g < 4; ++g)
        slotList.push_back(Json{{"slotType", types[g]},
                                {"imageId", id * 10 + g},
                                {"url", "https://cdn.example.com/images/" + std::to_string(id * 10 + g) + ".png"},
                                {"sourceType", "generated"},
                                {"generatedCount", 1}});
    return Json{{"assetId", id},
                {"selectedVideoReferenceImageId", id * 10},
                {"generatedImageCount", 4},
                {"totalImageSlots", 4},
                {"slots", std::move(slotList)}}
        .dump();
}

std::string assetBenchHistory(qint64 id) {
    Json list = Json::array();
    // The current image is the entry with h = 0, which also has the earliest createdAt of the
    // three.
    for (int h = 0; h < 3; ++h)
        list.push_back(Json{{"imageId", id * 10 + h},
                            {"url", "https://cdn.example.com/images/" + std::to_string(id * 10 + h) + ".png"},
                            {"sourceType", "generated"},
                            {"createdAt", 1700000000 + h}});
    return Json{{"assetId", id}, {"currentImageId", id * 10}, {"list", std::move(list)}}.dump();
}

// The replies of a copy of `assets` assets, made once per run (the benchmark calls its function several times).
struct AssetBenchReplies {
    std::string details[2];
    // Both lists are filled in id order from 1, so the replies of asset n sit at index n - 1.
    std::vector<std::string> slotReplies;
    std::vector<std::string> histories;

    static const AssetBenchReplies& of(int assets) {
        // A map's nodes stay where they are when others are added, so the reference returned
        // remains valid to the end of the run. No lock guards the map: calls must not overlap.
        static std::map<int, AssetBenchReplies> made;
        auto found = made.find(assets);
        if (found == made.end()) {
            // The replies are built aside and moved in once complete, so a throw on the way leaves
            // no half-filled entry to be found later.
            AssetBenchReplies replies;
            replies.details[0] = assetBenchDetail(assets, 2);
            replies.details[1] = assetBenchDetail(assets, 3);
            for (qint64 i = 1; i <= assets; ++i) {
                replies.slotReplies.push_back(assetBenchSlots(i));
                replies.histories.push_back(assetBenchHistory(i));
            }
            found = made.emplace(assets, std::move(replies)).first;
        }
        return found->second;
    }
};

void BM_ReadAndGroupCopyAssets(benchmark::State& state) {
    const int assets = static_cast<int>(state.range(0));
    const AssetBenchReplies& replies = AssetBenchReplies::of(assets);
    const std::vector<std::string>& slotReplies = replies.slotReplies;
    const std::vector<std::string>& historyReplies = replies.histories;
    int round = 0;
    // Taken after the replies exist, so building them does not count towards the reads.
    const long long before = benchHeapAllocations();
    for (auto _ : state) {
        // The increment comes first, so the first read takes details[1], the second details[0],
        // and so on in turn.
        const ScriptCopyAssetGroups groups =
            groupCopyDetailAssets(readScriptCopyDetail(json::Tape::parse(replies.details[++round % 2])->root()));
        qint64 cells = 0;
        // Pointers let one loop walk the three lists without copying them into the initializer
        // list.
        for (const QList<WorkbenchV2Asset>* list : {&groups.characters, &groups.scenes, &groups.props}) {
            for (const WorkbenchV2Asset& asset : *list) {
                // Id "1000" becomes index 999. The lookup is unchecked, so ids must be numbers
                // from 1 up to the asset count.
                const size_t at = static_cast<size_t>(asset.id.toLongLong() - 1);
                // Slots and history are parsed afresh for every asset: with 1,000 assets one
                // iteration parses 2,001 texts, the detail included.
                const AssetImageState imageState =
                    fromSlotsAndHistory(asset, readAssetImageSlots(json::Tape::parse(slotReplies[at])->root()),
                                        readMainImageHistory(json::Tape::parse(historyReplies[at])->root()));
                cells += imageState.cells.size();
            }
        }
        // The sum depends on every image state built, which keeps the compiler from dropping that
        // work.
        benchmark::DoNotOptimize(cells);
    }
    state.counters["allocs/read"] = double(benchHeapAllocations() - before) / double(state.iterations());
    state.counters["assets"] = assets;
}

} // namespace

BENCHMARK(BM_ReadAndGroupCopyAssets)->Arg(1000)->Unit(benchmark::kMillisecond);
