// The personal asset library's caches with 1,000 remembered assets: merging a search page of 20 newer entries, and
// one change delivered to a watch of 100 ids (reduced to the watched ids and announced). Both should stay far below
// a frame and not grow with the library's size.
#include "StandinEnvelopes.h"
#include "StandinServer.h"
#include "core/async/TimerSource.h"
#include "core/network/ApiClient.h"
#include "core/network/CreateHttpClient.h"
#include "core/result/Diagnostics.h"
#include "features/workbench/library/data/AssetLibraryRepository.h"
#include "features/workbench/library/data/PersonalAssetRemoteDataSource.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QElapsedTimer>

using namespace mz;

namespace {

constexpr int kPersonalAssetBenchLibrary = 1000;

PersonalAsset personalAssetBenchEntry(qint64 id, qint64 revision) {
    PersonalAsset asset;
    asset.sourceAssetId = id;
    asset.sourceRevision = revision;
    asset.kind = static_cast<AssetLibraryAssetType>(id % 3);
    asset.name = QStringLiteral("素材%1").arg(id);
    asset.description = QStringLiteral("一位在港口长大的年轻人，沉默而执拗。");
    asset.imageUrl = QStringLiteral("https://img.example/personal/%1.png").arg(id);
    asset.thumbnailUrl = asset.imageUrl;
    return asset;
}

void personalAssetBenchFill(AssetLibraryRepository& repository) {
    QList<PersonalAsset> all;
    for (qint64 id = 1; id <= kPersonalAssetBenchLibrary; ++id)
        all.append(personalAssetBenchEntry(id, 1));
    repository.mergeAssets(all);
}

void BM_PersonalAssetMergePage(benchmark::State& state) {
    AssetLibraryRepository repository(nullptr);
    // Filled before the connection below is made, so the thousand starting entries stay out of the
    // announced sum.
    personalAssetBenchFill(repository);
    qint64 revision = 1;
    qint64 announced = 0;
    QObject::connect(&repository, &AssetLibraryRepository::assetsChanged, &repository,
                     [&](const QList<PersonalAsset>& assets) { announced += assets.size(); });
    for (auto _ : state) {
        state.PauseTiming();
        ++revision;
        QList<PersonalAsset> page;
        // Pages step by 20 and wrap at 980: revision 2 covers ids 41 to 60, revision 48 covers 961
        // to 980 and revision 49 starts over at 1. No page runs past the filled ids.
        const qint64 first = (revision * 20) % (kPersonalAssetBenchLibrary - 20) + 1;
        for (qint64 id = first; id < first + 20; ++id)
            page.append(personalAssetBenchEntry(id, revision));
        state.ResumeTiming();
        repository.mergeAssets(page);
    }
    state.counters["announced"] = benchmark::Counter(double(announced), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PersonalAssetMergePage)->Unit(benchmark::kMicrosecond);

// The watch's refresh is answered by the stand-in with an empty list, so the watch follows the changes.
void BM_PersonalAssetChangeToWatch(benchmark::State& state) {
    StandinServer server{TimerSource::system()};
    if (!server.listen()) {
        state.SkipWithError("stand-in did not start");
        return;
    }
    auto previous = diagnostics::setSink([](const QString&) {});
    StandinFault emptyList;
    emptyList.status = 200;
    emptyList.jsonBody = QByteArray::fromStdString(
        envelopeBody(nlohmann::ordered_json{{"list", nlohmann::ordered_json::array()}}).dump());
    // Queued before the watch starts, because its refresh is the request this answer is meant for.
    server.faults().push("GET", personalAssetsPath(), emptyList);
    auto api = std::make_shared<ApiClient>(
        createHttpClient(server.baseUrl(), apiHttpClientOptions({}, TimerSource::system())));
    AssetLibraryRepository repository(std::make_shared<PersonalAssetRemoteDataSource>(api));
    personalAssetBenchFill(repository);
    QList<qint64> ids;
    for (qint64 id = 1; id <= 100; ++id)
        ids.append(id * 7);
    std::unique_ptr<PersonalAssetWatch> watch = repository.watch(ids);
    qint64 delivered = 0;
    QObject::connect(watch.get(), &PersonalAssetWatch::assetsEmitted, watch.get(),
                     [&](const QList<PersonalAsset>& assets) { delivered += assets.size(); });
    watch->start();
    QElapsedTimer waited;
    waited.start();
    // The reply arrives through this thread's event loop, which has to be turned by hand here. The
    // loop also ends when the watch finishes or ten seconds have passed, so the test below has to
    // tell those cases from success.
    while (!watch->isFollowing() && !watch->isFinished() && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    if (!watch->isFollowing()) {
        state.SkipWithError("the watch did not follow");
        diagnostics::setSink(previous);
        return;
    }
    // Drops what the watch emitted while starting, so the counter holds only the timed changes.
    delivered = 0;
    qint64 revision = 1;
    for (auto _ : state) {
        ++revision;
        // Walks the watched multiples of 7 in turn: revision 2 gives id 21, revision 99 gives 700
        // and revision 100 gives 7, so each change concerns the watch.
        repository.rememberAsset(personalAssetBenchEntry(7 * (1 + revision % 100), revision));
    }
    state.counters["delivered"] = benchmark::Counter(double(delivered), benchmark::Counter::kAvgIterations);
    watch.reset();
    diagnostics::setSink(previous);
}
BENCHMARK(BM_PersonalAssetChangeToWatch)->Unit(benchmark::kMicrosecond);

} // namespace
