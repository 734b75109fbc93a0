// The style catalog after every invalidation: reading a reply of 20 categories of 50 presets each plus 50 custom
// styles, and building the gallery sections of it. Both run on the UI thread and should stay well inside a frame.
#include "features/workbench/assets/styles/WorkbenchStyleReaders.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

using namespace mz;

namespace {

using Json = nlohmann::ordered_json;

// Builds 1,050 styles: 20 categories of 50 presets, plus 50 custom styles in the first category.
// ordered_json keeps object keys in the order they are written here.
Json styleCatalogBenchReply() {
    Json categories = Json::array();
    qint64 id = 1;
    for (int c = 0; c < 20; ++c) {
        Json styles = Json::array();
        // The id runs on across categories and is never reset, so it stays unique: the first
        // category takes 1 to 100, the second starts at 101, and the last style is 1050.
        for (int p = 0; p < 50; ++p, ++id)
            styles.push_back(Json{{"kind", "preset"},
                                  {"styleId", id},
                                  {"name", "风格" + std::to_string(id)},
                                  {"prompt", "电影感，柔和的侧光，低饱和度的色彩"},
                                  {"categoryId", 20 - c},
                                  {"referenceImageUrl", "https://img.example/styles/" + std::to_string(id) + ".png"}});
        // Custom styles go only into the category marked as default. They carry no categoryId, and
        // their reference image is an explicit null rather than a missing key.
        if (c == 0) {
            for (int u = 0; u < 50; ++u, ++id)
                styles.push_back(
                    Json{{"kind", "custom"},
                         {"styleId", id},
                         {"name", "自定" + std::to_string(u)},
                         {"prompt", "我的风格提示词"},
                         {"referenceImageUrl", nullptr},
                         {"generatedImageUrl", "https://img.example/custom/" + std::to_string(id) + ".png"},
                         {"taskStatus", "succeeded"},
                         {"createdAt", 1700000000},
                         {"updatedAt", 1700000000}});
        }
        // Category ids fall from 20 to 1 while the array runs forward, and c % 5 gives four
        // categories each sort value: ids 20, 15, 10 and 5 all have sort 0.
        categories.push_back(Json{{"categoryId", 20 - c},
                                  {"categoryName", "分类" + std::to_string(c)},
                                  {"isDefault", c == 0},
                                  {"sort", c % 5},
                                  {"styles", std::move(styles)}});
    }
    // The used count matches the 50 custom styles above, which puts the limit exactly at its
    // maximum.
    return Json{{"categories", std::move(categories)},
                {"limit", Json{{"max", 50}, {"used", 50}}},
                {"imageModelOptions",
                 Json::array({Json{{"imageModelId", 1}, {"name", "图像"}, {"unitPoints", 5}, {"isDefault", true}}})}};
}

void BM_StyleCatalogParse(benchmark::State& state) {
    // Built once outside the loop, so only parsing and freeing the parsed catalog are timed.
    const Json reply = styleCatalogBenchReply();
    for (auto _ : state)
        benchmark::DoNotOptimize(parseWorkbenchStyleCatalog(reply));
}
BENCHMARK(BM_StyleCatalogParse)->Unit(benchmark::kMicrosecond);

void BM_StyleGallerySections(benchmark::State& state) {
    // Parsed once before timing starts, which leaves the section building alone in the loop.
    const WorkbenchStyleCatalog catalog = parseWorkbenchStyleCatalog(styleCatalogBenchReply());
    for (auto _ : state)
        benchmark::DoNotOptimize(buildStyleGallerySections(catalog));
}
BENCHMARK(BM_StyleGallerySections)->Unit(benchmark::kMicrosecond);

// Measures both steps as one chain; the intermediate catalog is a temporary that is built and
// freed on every pass.
void BM_StyleCatalogParseAndBuild(benchmark::State& state) {
    const Json reply = styleCatalogBenchReply();
    for (auto _ : state)
        benchmark::DoNotOptimize(buildStyleGallerySections(parseWorkbenchStyleCatalog(reply)));
}
BENCHMARK(BM_StyleCatalogParseAndBuild)->Unit(benchmark::kMicrosecond);

} // namespace
