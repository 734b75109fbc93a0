// The write-back of one shot edit on a copy of 1,000 assets and 300 shots (ten episodes): the copy read after the
// write folded into the state (summary and current-copy fields, the assets regrouped, one pending storyboard per
// shot) and published through the workbench controller to its projection store with a listener on every channel.
// BM_ShotWriteBack includes reading the re-read's reply bytes into the copy's records, as the copies API does;
// BM_ShotWriteBackFold starts from the read copy. Two replies alternate (the edited shot's dialogue and the script
// version differ), so every publish changes the state. Reports the time, the heap allocations and the channel
// signals per write-back.
#include "features/workbench/assets/controller/ScriptCopyWorkspaceController.h"
#include "features/workbench/core/controller/WorkbenchController.h"
#include "features/workbench/core/controller/WorkbenchProjectionStore.h"
#include "features/workbench/core/copy/ScriptCopyReaders.h"

#include "BenchHeapAllocations.h"

#include "core/result/JsonTape.h"

#include <nlohmann/json.hpp>

#include <benchmark/benchmark.h>

using namespace mz;

namespace {

using Json = nlohmann::ordered_json;

constexpr qint64 kShotWriteBackCopy = 11;

Json shotWriteBackAsset(qint64 id, const char* kind) {
    return Json{
        {"kind", kind},
        {"assetId", id},
        {"name", "素材" + std::to_string(id)},
        {"description", "一段较长的素材描述，用来接近真实数据的大小。"},
        {"sourceType", "generated"},
        {"mainImageId", id},
        {"mainImage", Json{{"imageId", id}, {"url", "https://img.example/assets/" + std::to_string(id) + ".png"}}},
        {"selectedVideoReferenceImageId", nullptr},
        {"generationStatus", "generated"},
        {"assetVersion", 1},
        {"voiceId", nullptr}};
}

Json shotWriteBackShot(qint64 id, int number, const std::string& dialogue) {
    return Json{{"shotId", id},
                {"shotNo", number},
                {"sceneId", 2},
                {"peopleIds", Json::array({1, 4})},
                {"propIds", Json::array({3})},
                {"composition", "中景，人物位于画面左侧"},
                {"camera", "缓慢推近"},
                {"cameraId", nullptr},
                {"visual", "雨夜的码头，路灯在积水里摇晃，他提着一盏旧灯走向船边。"},
                {"voiceLanguage", "zh"},
                {"voiceRole", "narrator"},
                {"voicePersonId", nullptr},
                {"dialogue", dialogue},
                {"soundEffect", "雨声，远处的汽笛"},
                {"durationSeconds", 4},
                {"contentVersion", 1}};
}

// The copy detail's reply at `version`, the first shot saying `dialogue`.
std::string shotWriteBackReply(qint64 version, const std::string& dialogue) {
    Json people = Json::array();
    Json scenes = Json::array();
    Json props = Json::array();
    for (qint64 i = 1; i <= 1000; ++i) {
        const int kind = int(i % 3);
        (kind == 1   ? people
         : kind == 2 ? scenes
                     : props)
            .push_back(shotWriteBackAsset(i, kind == 1   ? "person"
                                             : kind == 2 ? "scene"
                                                         : "prop"));
    }
    Json episodes = Json::array();
    qint64 shotId = 1;
    for (int e = 1; e <= 10; ++e) {
        Json shots = Json::array();
        for (int n = 1; n <= 30; ++n, ++shotId)
            shots.push_back(shotWriteBackShot(shotId, n, shotId == 1 ? dialogue : "今晚的船不会来了。"));
        episodes.push_back(Json{{"episodeId", e},
                                {"episodeNo", e},
                                {"title", "第" + std::to_string(e) + "集"},
                                {"summary", "港口的一夜"},
                                {"shots", std::move(shots)}});
    }
    const Json data{{"projectId", 7},
                    {"title", "雾港"},
                    {"projectVersion", 3},
                    {"scriptCopy", Json{{"scriptCopyId", kShotWriteBackCopy},
                                        {"scriptCopyName", "副本 1"},
                                        {"scriptVersion", version},
                                        {"isStoryboardGenerated", false},
                                        {"isScriptLocked", false},
                                        {"isCurrent", true}}},
                    {"scriptData", Json{{"brief", "雾港的故事"},
                                        {"outline", "一个守灯人等一条不会来的船。"},
                                        {"sceneCount", 333},
                                        {"narratorVoiceDescription", nullptr},
                                        {"people", std::move(people)},
                                        {"scenes", std::move(scenes)},
                                        {"props", std::move(props)},
                                        {"episodes", std::move(episodes)}}}};
    return data.dump();
}

// A controller showing the copy at the assets step, its projection store listened to on every channel.
struct ShotWriteBackBench {
    WorkbenchController controller{7, WorkbenchControllerServices{}};
    int received = 0;
    // Made once per run: the benchmark calls its function several times.
    static const std::string* replies() {
        static const std::string made[2] = {shotWriteBackReply(5, "第一句台词。"),
                                            shotWriteBackReply(6, "改过的第一句台词。")};
        return made;
    }

    ShotWriteBackBench() {
        controller.beginSessionGeneration();
        WorkbenchProjectionStore* store = controller.resetProjectionStore();
        const auto count = [this] { ++received; };
        QObject::connect(store, &WorkbenchProjectionStore::headerChanged, count);
        QObject::connect(store, &WorkbenchProjectionStore::scriptProjectionChanged, count);
        QObject::connect(store, &WorkbenchProjectionStore::assetsProjectionChanged, count);
        QObject::connect(store, &WorkbenchProjectionStore::storyboardProjectionChanged, count);
        QObject::connect(store, &WorkbenchProjectionStore::previewProjectionChanged, count);
        WorkbenchState state;
        state.projectId = 7;
        state.currentScriptCopyId = kShotWriteBackCopy;
        state.currentStep = WorkbenchStep::assets;
        controller.publish(foldScriptCopyWrite(state, read(0), QString()));
        received = 0;
    }
    WorkbenchV2ScriptCopyDetail read(int reply) const {
        return readScriptCopyDetail(json::Tape::parse(replies()[reply])->root());
    }
    void report(benchmark::State& state, long long allocationsBefore) const {
        const auto iterations = static_cast<double>(state.iterations());
        state.counters["allocs/writeBack"] =
            static_cast<double>(benchHeapAllocations() - allocationsBefore) / iterations;
        state.counters["sent/writeBack"] = received / iterations;
        state.counters["shots"] = static_cast<double>(controller.state().storyboards.size());
    }
};

void BM_ShotWriteBack(benchmark::State& state) {
    ShotWriteBackBench bench;
    int round = 0;
    const long long before = benchHeapAllocations();
    for (auto _ : state) {
        const WorkbenchV2ScriptCopyDetail detail = bench.read(++round % 2);
        bench.controller.publish(foldScriptCopyWrite(bench.controller.state(), detail, QStringLiteral("分镜已保存")));
    }
    bench.report(state, before);
}
BENCHMARK(BM_ShotWriteBack)->Unit(benchmark::kMillisecond);

void BM_ShotWriteBackFold(benchmark::State& state) {
    ShotWriteBackBench bench;
    const WorkbenchV2ScriptCopyDetail details[2] = {bench.read(0), bench.read(1)};
    int round = 0;
    const long long before = benchHeapAllocations();
    for (auto _ : state) {
        const WorkbenchV2ScriptCopyDetail& detail = details[++round % 2];
        bench.controller.publish(foldScriptCopyWrite(bench.controller.state(), detail, QStringLiteral("分镜已保存")));
    }
    bench.report(state, before);
}
BENCHMARK(BM_ShotWriteBackFold)->Unit(benchmark::kMillisecond);

} // namespace
