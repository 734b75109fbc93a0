// "/commercial" with 1,000 works: the first layout of the page up to its first frame, one search keystroke (the
// filter and the relayout of the grid up to the next frame) and the frame time while scrolling to the end; and the
// script step's paged controller appending page 50 (which must reach a keyed list as inserts, never a reset).
// Offscreen, software rendering.
#include "HomeBenchSupport.h"
#include "core/scope/Scope.h"
#include "design/KeyedListModel.h"
#include "features/home/controller/InspirationsPagedController.h"
#include "features/home/data/InspirationProviders.h"
#include "features/home/data/InspirationRemoteDataSource.h"
#include "features/home/data/InspirationRepository.h"
#include "features/home/ui/InspirationsGalleryModel.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

namespace {

using namespace mz;

// Fifty pages of 20. The append benchmark depends on it: page 50 must exist and be full.
constexpr int kGalleryWorks = 1000;

// Deterministic by n, which also serves as the unique key. Title heads repeat every five: n = 5
// gives 雾港来信 5 with 685 views, and n = 6 starts with 长安.
InspirationWork galleryBenchWork(int n) {
    static const QStringList heads{QStringLiteral("雾港"), QStringLiteral("长安"), QStringLiteral("星河"),
                                   QStringLiteral("旧城"), QStringLiteral("北岭")};
    InspirationWork work;
    work.workRef = InspirationWorkRef{InspirationSource::userPublish, n};
    work.key = QString::number(n);
    work.title = heads[n % heads.size()] + QStringLiteral("来信 %1").arg(n);
    work.creatorName = QStringLiteral("创作者%1").arg(n % 37);
    work.viewCount = n * 137;
    work.forkCount = n % 300;
    return work;
}

// Every page at once: page 1 (the gallery's list) holds all the works, later pages 20 each.
class GalleryBenchSource final : public InspirationRemoteDataSource {
public:
    GalleryBenchSource() : InspirationRemoteDataSource(nullptr) {}
    // The page size tells the two callers apart: a first page asked for with the paged
    // controller's size gets 20 works, with another size the whole list.
    QCoro::Task<InspirationPage> fetchInspirations(int page, int pageSize, std::optional<QString>,
                                                   std::optional<QString>) override {
        InspirationPage out;
        out.page = page;
        out.pageSize = pageSize;
        out.querySnapshotId = QStringLiteral("bench");
        // `first` is a zero-based offset and `last` is exclusive. Page 50 gives 980 and 1000,
        // hence works 981 to 1000; the gallery's single page gives 0 and 1000.
        const int first = page == 1 && pageSize != InspirationsPagedController::pageSize ? 0 : (page - 1) * 20;
        const int last = page == 1 && pageSize != InspirationsPagedController::pageSize ? kGalleryWorks : first + 20;
        // The second bound keeps a page past the end empty: page 51 would start at 1000, so
        // nothing is appended.
        for (int n = first; n < last && n < kGalleryWorks; ++n)
            out.items.append(galleryBenchWork(n + 1));
        // False for page 50 and for the full list, which then carry no cursor; page 49 ends at 980
        // and points to "50".
        out.hasMore = last < kGalleryWorks;
        if (out.hasMore)
            out.nextCursor = QString::number(page + 1);
        co_return out;
    }
};

// Only the remote source is replaced; what the scope builds above it, such as the repository, is
// the real code.
std::unique_ptr<Scope> galleryBenchScope() {
    std::vector<Override> overrides;
    overrides.push_back(inspirationRemoteDataSourceProvider.overrideWithValue(
        std::shared_ptr<InspirationRemoteDataSource>(std::make_shared<GalleryBenchSource>())));
    return std::make_unique<Scope>(std::move(overrides));
}

constexpr const char* kCommercialScene = "import Mozhou.Home\nCommercialPage { }\n";

// Null when the page failed to load or has no item of that name; callers check before use.
QQuickItem* galleryGrid(const bench::BenchPageView& view) {
    return view.page ? view.page->findChild<QQuickItem*>(QStringLiteral("inspiration-grid")) : nullptr;
}

// Called before any timer starts, so loading the works stays out of the gallery's figures.
void waitForGrid(InspirationsGalleryModel& model) {
    while (model.status() != QLatin1String("grid"))
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
}

void BM_CommercialFirstLayout(benchmark::State& state) {
    auto scope = galleryBenchScope();
    InspirationsGalleryModel model(*scope);
    waitForGrid(model);
    // The model is shared by the iterations and already filled; each one times a new window, the
    // page's load and its first frame.
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        bench::BenchPageView page(1280, 800);
        const QString error = bench::loadControlledPage(page, kCommercialScene, &model);
        if (!error.isEmpty()) {
            state.SkipWithError(error.toStdString().c_str());
            break;
        }
        page.waitFrame();
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        // Looked up after the time is set, so counting doesn't add to it. The content item's
        // direct children show how many items the grid really created; a missing grid gives 0.
        QQuickItem* grid = galleryGrid(page);
        const auto* content = grid ? grid->property("contentItem").value<QQuickItem*>() : nullptr;
        state.counters["cards made"] = benchmark::Counter(content ? double(content->childItems().size()) : 0);
    }
    // Read beside "cards made", it shows how much of the list was instantiated.
    state.counters["works"] = benchmark::Counter(double(model.works()->count()));
    scope->dispose();
}
BENCHMARK(BM_CommercialFirstLayout)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// One keystroke: the filter over 1,000 works, the keyed list's changes and the grid's relayout, up to the frame.
void BM_CommercialSearchKeystroke(benchmark::State& state) {
    auto scope = galleryBenchScope();
    InspirationsGalleryModel model(*scope);
    waitForGrid(model);
    bench::BenchPageView page(1280, 800);
    const QString error = bench::loadControlledPage(page, kCommercialScene, &model);
    if (!error.isEmpty()) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    page.waitFrame();
    // Alternates between narrowing and clearing, so every iteration changes the query. Ten
    // iterations make five of each; every fifth title contains 雾, 200 of 1,000.
    bool narrowed = false;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        // Inside the timed span, unlike the carousel's move, because the filtering is part of what
        // a keystroke costs.
        model.setQuery(narrowed ? QString() : QStringLiteral("雾"));
        page.waitFrame();
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        narrowed = !narrowed;
    }
    scope->dispose();
}
BENCHMARK(BM_CommercialSearchKeystroke)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The frame time of a scroll to the end of 1,000 works, one step of 120 a frame.
void BM_CommercialScrollFrame(benchmark::State& state) {
    auto scope = galleryBenchScope();
    InspirationsGalleryModel model(*scope);
    waitForGrid(model);
    bench::BenchPageView page(1280, 800);
    const QString error = bench::loadControlledPage(page, kCommercialScene, &model);
    QQuickItem* grid = galleryGrid(page);
    if (!grid) {
        state.SkipWithError(error.isEmpty() ? "no grid" : error.toStdString().c_str());
        return;
    }
    // No margin is needed: the source reported no further page, so reaching the end has nothing
    // more to fetch.
    bench::timeScrollFrames(state, page, grid, 0);
    scope->dispose();
}
BENCHMARK(BM_CommercialScrollFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(120);

// Values must stand in the order of the role names given to KeyedListModel below, title and then
// coverUrl; the key is what matches a row with its earlier self.
QList<KeyedListModel::Row> galleryBenchRows(const QList<ScriptInspirationWork>& works) {
    QList<KeyedListModel::Row> rows;
    rows.reserve(works.size());
    for (const ScriptInspirationWork& work : works)
        rows.append({work.workKey.key, {work.title, work.coverUrl}});
    return rows;
}

// Page 50 of the script step's gallery: the controller's append of 20 to 980 works and the keyed list's inserts.
void BM_InspirationsPagedAppendPage50(benchmark::State& state) {
    qint64 inserted = 0;
    qint64 resets = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto scope = galleryBenchScope();
        auto controller =
            std::make_shared<InspirationsPagedController>(*scope, scope->read(inspirationRepositoryProvider));
        // The task is kept and polled while events are delivered, so that its continuations can
        // run. It brings the first 20 works.
        auto first = controller->refresh();
        while (!first.isReady())
            QCoreApplication::processEvents();
        // Forty-eight more pages, 2 to 49, bring the list from 20 to 980, leaving exactly page 50
        // for the timed part.
        while (controller->state().items.size() < 980) {
            auto next = controller->loadNextPage();
            while (!next.isReady())
                QCoreApplication::processEvents();
        }
        KeyedListModel model({"title", "coverUrl"});
        // Filled before the signals are connected, so these 980 rows don't enter the insert count.
        model.apply(galleryBenchRows(controller->items()));
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, &model,
                         [&](const QModelIndex&, int a, int b) { inserted += b - a + 1; });
        QObject::connect(&model, &QAbstractItemModel::modelReset, &model, [&] { ++resets; });
        state.ResumeTiming();
        auto page50 = controller->loadNextPage();
        while (!page50.isReady())
            QCoreApplication::processEvents();
        // Hands over all 1,000 rows, not just the new ones. The keyed list has to find that the
        // first 980 are unchanged and insert rows 980 to 999.
        model.apply(galleryBenchRows(controller->items()));
        benchmark::DoNotOptimize(model.count());
        state.PauseTiming();
        // The controller works through the scope, so it is disposed and released while the scope
        // is still alive.
        controller->dispose();
        controller.reset();
        scope->dispose();
        state.ResumeTiming();
    }
    // Five iterations of 20 inserts total 100, shown as 20; another figure means the append
    // reached the list in some other way.
    state.counters["inserted/iter"] = benchmark::Counter(double(inserted) / double(state.iterations()));
    state.counters["resets"] = benchmark::Counter(double(resets));
    if (resets > 0)
        state.SkipWithError("page 50 reset the list");
}
BENCHMARK(BM_InspirationsPagedAppendPage50)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
