// The home with 12 cards and 10 banners: the page's first frame and the frame of a carousel move; "我的短剧" with
// 1,000 projects: appending a page of 20 (inserts only, never a reset) and the frame time while scrolling.
// Offscreen, software rendering.
#include "HomeBenchSupport.h"
#include "WheelStepSupport.h"
#include "core/async/ManualClock.h"
#include "core/scope/PlatformProviders.h"
#include "core/scope/Scope.h"
#include "design/KeyedListModel.h"
#include "features/account/api/MyDramasController.h"
#include "features/home/HomePageController.h"
#include "features/home/controller/HomeFeedController.h"
#include "features/home/ui/MyDramasPageModel.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

namespace {

using namespace mz;

// Stands in for the card source so the page needs no network. The coroutine has no await, so the
// task is already finished when the call returns.
class HomeBenchCards final : public HomeInspirationSource {
public:
    HomeBenchCards() : HomeInspirationSource(nullptr) {}
    QCoro::Task<Result<HomeInspirationCardPage>> homeInspirationCards() override {
        HomeInspirationCardPage page;
        // Refs run from 100 to 111, giving each of the 12 cards its own id.
        for (int i = 0; i < 12; ++i)
            page.cards.append({InspirationWorkRef{InspirationSource::userPublish, 100 + i},
                               QStringLiteral("灵感作品 %1").arg(i + 1), QString()});
        co_return page;
    }
};

// Same scheme as the cards: the answer is built on the spot and the base class gets null, since
// the override doesn't use it.
class HomeBenchBanners final : public HomeBannerRepository {
public:
    HomeBenchBanners() : HomeBannerRepository(nullptr) {}
    QCoro::Task<Result<HomeBanners>> fetchBanners() override {
        HomeBanners banners;
        for (int i = 0; i < 10; ++i) {
            // A fresh object per banner and per fetch, so two fetches never share one; ids are 1
            // to 10 and publishIds 16 to 25.
            auto banner = std::make_shared<HomeBanner>();
            banner->id = i + 1;
            banner->title = QStringLiteral("横幅 %1").arg(i + 1);
            banner->linkType = 1;
            banner->publishId = 16 + i;
            banners.append(banner);
        }
        co_return banners;
    }
};

// A list of `count` projects whose loadMore appends the next 20.
class HomeBenchDramas final : public MyDramasController {
public:
    // Ids start at 1 and have no gaps; loadMore relies on this to derive the next free id from the
    // list's size.
    explicit HomeBenchDramas(int count) {
        for (int i = 0; i < count; ++i)
            m_list.append(project(i + 1));
    }
    // Everything is derived from the id, so a project is the same in each run. The step cycles
    // through 0 to 3, and updatedAt falls by 60 per id: 1000 gives 1764940000, 1001 gives
    // 1764939940, so appended projects continue the descending order.
    static MyDramaProject project(qint64 id) {
        MyDramaProject p;
        p.projectId = id;
        p.name = QStringLiteral("雾港往事 %1").arg(id);
        p.progress.workflowStep = static_cast<DramaWorkflowStep>(id % 4);
        p.updatedAt = 1765000000 - id * 60;
        return p;
    }
    // Always the data state, built from the current list on each call; a page over this controller
    // sees neither loading nor failure.
    LoadState<MyDramaProjects> state() const override { return LoadState<MyDramaProjects>::data(m_list); }
    // Constant, as is the cursor below: the list has no last page, so an append can be asked for
    // at any length.
    bool hasMoreFlag() const override { return true; }
    std::optional<QString> nextCursor() const override { return QStringLiteral("next"); }
    bool isLoadingMore() const override { return false; }
    QCoro::Task<> refresh() override { co_return; }
    QCoro::Task<> reload(std::optional<QString>, std::optional<QString>) override { co_return; }
    QCoro::Task<> loadMore() override {
        // Taken before the loop because each append changes the size. With 1,000 projects this is
        // 1001, and the page covers 1001 to 1020.
        const qint64 first = m_list.size() + 1;
        for (qint64 id = first; id < first + 20; ++id)
            m_list.append(project(id));
        // Sent once, after all 20 are in the list, so a listener reads the whole page and not a
        // part of it.
        emit stateChanged();
        co_return;
    }
    void removeProject(qint64) override {}

private:
    MyDramaProjects m_list;
};

constexpr const char* kHomeScene = "import Mozhou.Home\nHomePage { }\n";
// Both scenes receive their C++ object under the name `controller`; here that is the
// MyDramasPageModel, not the MyDramasController.
constexpr const char* kMyDramasScene = "import Mozhou.Home\nMyDramasPage { }\n";

// The home with its cards in the window up to its frame; false (the benchmark skipped) when the page fails.
bool showHome(benchmark::State& state, bench::BenchPageView& view, HomePageController& controller) {
    // The feed fills through the event loop, so events must be delivered until it reports the
    // grid. In BM_HomeFirstFrame this wait is part of the measured time.
    while (controller.feed()->status() != QLatin1String("grid"))
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    const QString error = bench::loadControlledPage(view, kHomeScene, &controller);
    if (!error.isEmpty()) {
        state.SkipWithError(error.toStdString().c_str());
        return false;
    }
    view.waitFrame();
    return true;
}

// The scope keeps the clock's address, so the caller declares the clock first and lets it outlive
// the scope. With null `dramas` that provider is left as it is, which is enough for the home
// benchmarks.
std::unique_ptr<Scope> homeBenchScope(ManualClock& clock, std::shared_ptr<MyDramasController> dramas = nullptr) {
    std::vector<Override> overrides;
    overrides.push_back(timerSourceProvider.overrideWithValue(&clock));
    // Converted to the interface pointer first, so the override is given the provider's interface
    // type and not the bench class.
    overrides.push_back(homeInspirationSourceProvider.overrideWithValue(
        std::shared_ptr<HomeInspirationSource>(std::make_shared<HomeBenchCards>())));
    overrides.push_back(homeBannerRepositoryProvider.overrideWithValue(
        std::shared_ptr<HomeBannerRepository>(std::make_shared<HomeBenchBanners>())));
    if (dramas)
        overrides.push_back(myDramasControllerProvider.overrideWithValue(dramas));
    return std::make_unique<Scope>(std::move(overrides));
}

void BM_HomeFirstFrame(benchmark::State& state) {
    ManualClock clock;
    auto scope = homeBenchScope(clock);
    // Controller and view are new in each iteration while the scope stays. The view is declared
    // last and so goes first, before the controller its page refers to.
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        HomePageController controller(*scope);
        bench::BenchPageView view(1280, 800);
        if (!showHome(state, view, controller))
            break;
        // Read before the destructors run, so tearing down the window isn't counted.
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
    }
    scope->dispose();
}
BENCHMARK(BM_HomeFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// One move of the carousel and the frames of its 420 ms animation.
void BM_HomeCarouselMoveFrame(benchmark::State& state) {
    ManualClock clock;
    auto scope = homeBenchScope(clock);
    HomePageController controller(*scope);
    bench::BenchPageView view(1280, 800);
    if (!showHome(state, view, controller))
        return;
    double worst = 0;
    for (auto _ : state) {
        // Called before the timer starts: the figure is the wait for the next frame, without the
        // call itself. Each iteration asks for another move and times one frame.
        controller.feed()->heroNext();
        QElapsedTimer timer;
        timer.start();
        view.waitFrame();
        const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        worst = std::max(worst, seconds);
        state.SetIterationTime(seconds);
    }
    state.counters["worst ms"] = benchmark::Counter(worst * 1000);
    scope->dispose();
}
BENCHMARK(BM_HomeCarouselMoveFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

// A page of 20 appended to 1,000 shown projects, through the page's keyed list.
void BM_MyDramasAppendPage(benchmark::State& state) {
    // Totals over all iterations; 10 iterations of 20 rows give 200, reported as 20 per iteration.
    qint64 inserted = 0;
    qint64 resets = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ManualClock clock;
        auto dramas = std::make_shared<HomeBenchDramas>(1000);
        auto scope = homeBenchScope(clock, dramas);
        auto model = std::make_unique<MyDramasPageModel>(*scope);
        // Connected once the model exists, so rows its constructor puts in aren't counted. Both
        // ends of the range are inclusive: rows 1000 to 1019 make 20.
        QObject::connect(model->projects(), &QAbstractItemModel::rowsInserted, model->projects(),
                         [&](const QModelIndex&, int a, int b) { inserted += b - a + 1; });
        QObject::connect(model->projects(), &QAbstractItemModel::modelReset, model->projects(), [&] { ++resets; });
        state.ResumeTiming();
        // The timed part starts here: this call is what leads the model to loadMore, and the event
        // pass after it includes any work queued for the loop.
        model->scrolled(0);
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(model->projects()->count());
        state.PauseTiming();
        // The model was built on the scope, so it goes before the scope is disposed.
        model.reset();
        scope->dispose();
        // The next iteration opens with PauseTiming, which requires a running timer.
        state.ResumeTiming();
    }
    state.counters["inserted/iter"] = benchmark::Counter(double(inserted) / double(state.iterations()));
    state.counters["resets"] = benchmark::Counter(double(resets));
    // Turns the measurement into a check: a single reset in any iteration marks the run as failed.
    if (resets > 0)
        state.SkipWithError("the append reset the grid");
}
BENCHMARK(BM_MyDramasAppendPage)->Unit(benchmark::kMillisecond)->Iterations(10);

// The frame time of a scroll through 1,000 projects, 120 a frame.
void BM_MyDramasScrollFrame(benchmark::State& state) {
    ManualClock clock;
    auto dramas = std::make_shared<HomeBenchDramas>(1000);
    auto scope = homeBenchScope(clock, dramas);
    MyDramasPageModel model(*scope);
    bench::BenchPageView view(1280, 800);
    const QString error = bench::loadControlledPage(view, kMyDramasScene, &model);
    // A failed load leaves no page to search, so a null grid covers both a load error and a
    // missing item; the message below tells them apart.
    auto* grid = view.page ? view.page->findChild<QQuickItem*>(QStringLiteral("my-dramas-grid-view")) : nullptr;
    if (!grid) {
        state.SkipWithError(error.isEmpty() ? "no grid" : error.toStdString().c_str());
        return;
    }
    // Clear of the end, where the page would load more.
    bench::timeScrollFrames(state, view, grid, 400);
    scope->dispose();
}
BENCHMARK(BM_MyDramasScrollFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(120);

// One wheel notch over 我的短剧 of 1,000 projects: the CPU from the notch until the grid stands still.
void BM_MyDramasWheelStep(benchmark::State& state) {
    ManualClock clock;
    auto dramas = std::make_shared<HomeBenchDramas>(1000);
    auto scope = homeBenchScope(clock, dramas);
    MyDramasPageModel model(*scope);
    bench::BenchPageView view(1280, 800);
    const QString error = bench::loadControlledPage(view, kMyDramasScene, &model);
    auto* grid = view.page ? view.page->findChild<QQuickItem*>(QStringLiteral("my-dramas-grid-view")) : nullptr;
    if (!grid) {
        state.SkipWithError(error.isEmpty() ? "no grid" : error.toStdString().c_str());
        return;
    }
    // The callback lets one frame pass and always returns true; it borrows the view, which lives
    // until the function ends.
    bench::timeWheelSteps(state, &view.view, grid, [&view] {
        view.waitFrame();
        return true;
    });
    scope->dispose();
}
BENCHMARK(BM_MyDramasWheelStep)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

} // namespace
