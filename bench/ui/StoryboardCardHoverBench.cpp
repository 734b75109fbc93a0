// A wide board of 40 storyboard cards, each with its own generated video, hovered in turn by the pointer: every
// card's video comes through the video cache from the stand-in (a cold cache on the first pass, a warm one after),
// opens in a real libmpv player and plays muted in the card until the pointer moves on. The time is hover to first
// picture in the card, per card. Counters: the peak resident set of the process (and the same before the first
// hover), the most decoders alive at once and those still alive after the pointer left the last card. Scrolling a
// card into view can bring another under the pointer, so there are a few more loads than hovers.
#include "features/workbench/storyboard/ui/StoryboardCardVideo.h"
#include "features/workbench/storyboard/ui/StoryboardStepViewModel.h"
#include "features/workbench/widgets/video/DefaultVideoControllerFactory.h"
#include "features/workbench/widgets/video/MpvMediaBackend.h"
#include "features/workbench/widgets/video/VideoCache.h"

#include "BenchSupport.h"
#include "StandinServer.h"
#include "StoryboardBenchSupport.h"
#include "core/async/TimerSource.h"
#include "core/network/DownloadClient.h"
#include "core/network/HttpClient.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

namespace {

using namespace mz;

constexpr int kCardHoverBenchCards = 40;

QQuickItem* cardHoverBenchFind(QQuickItem* item, const QString& name) {
    if (!item)
        return nullptr;
    if (item->objectName() == name && item->isVisible())
        return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = cardHoverBenchFind(child, name))
            return found;
    return nullptr;
}

// Longest wait for one card's first picture.
constexpr qint64 kCardHoverBenchWaitMs = 10'000;

double cardHoverBenchPeakRssMb() {
    return static_cast<double>(peakResidentKib()) / 1024.0;
}

void cardHoverBenchMove(QQuickWindow& window, QPointF at) {
    QMouseEvent move(QEvent::MouseMove, at, at, window.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &move);
}

// The board line that holds the card at `order` (0-based, in the board's order).
int cardHoverBenchLine(StoryboardStepViewModel& model, int order) {
    const KeyedListModel* lines = model.board()->lines();
    int before = 0;
    for (int row = 0; row < lines->count(); ++row) {
        const int span = lines->rows()[row].values[4].toInt();
        if (order < before + span)
            return row;
        before += span;
    }
    return 0;
}

StoryboardStepViewData cardHoverBenchView(const QString& base) {
    StoryboardStepViewData view = bench::storyboardStepView();
    for (int i = 0; i < kCardHoverBenchCards; ++i) {
        WorkbenchV2Storyboard s;
        s.id = QString::number(1000 + i);
        s.episodeId = 50 + i / 10;
        s.shotNo = i % 10 + 1;
        s.title = QStringLiteral("镜头%1").arg(i);
        s.finalPrompt = QStringLiteral("雨夜的码头，远处灯塔的光扫过海面。");
        s.status = StoryboardStatus::done;
        s.videoUrl = base + QStringLiteral("/standin/videos/card-%1.mp4").arg(i);
        s.contentVersion = 1;
        s.promptVersion = 1;
        view.storyboards.append(s);
    }
    return view;
}

void BM_StoryboardCardHoverBoard(benchmark::State& state) {
    StandinServer server{TimerSource::system()};
    if (!server.listen()) {
        state.SkipWithError("the stand-in does not listen");
        return;
    }
    QTemporaryDir folder;
    VideoCacheSettings settings;
    settings.directory = folder.filePath(QStringLiteral("moxel-videos"));
    auto http = HttpClient::create(downloadHttpClientOptions(TimerSource::system()));
    auto cache = std::make_shared<VideoCache>(http, TimerSource::system(), settings);
    MpvMediaBackend::Options options;
    options.audioOutput = QStringLiteral("null");
    auto backend = std::make_shared<MpvMediaBackend>(options);
    backend->load();
    auto factory = std::make_shared<DefaultVideoControllerFactory>(backend, buildVideoSourcePolicy(cache->directory()));

    StoryboardStepViewModel model;
    StoryboardCardVideo* video = model.board()->cardVideo();
    video->setServices([cache](QString url) { return cache->resolveVideoPlaybackPath(std::move(url)); },
                       [factory](const QString& url) { return factory->create(url); }, TimerSource::system());
    model.setInputs(cardHoverBenchView(server.baseUrl()), {}, StoryboardStepPort());

    bench::StoryboardStepWindow board(QSize(1920, 1080), QStringLiteral("qrc:/bench/storyboard/CardHover.qml"));
    QQuickItem* root = board.open(state, &model);
    if (!root)
        return;
    benchSpin([] { return false; }, 200);
    auto* scroller =
        qobject_cast<QQuickItem*>(cardHoverBenchFind(root, QStringLiteral("workbench-storyboard-board-scroll")));
    if (!scroller) {
        state.SkipWithError("no board");
        return;
    }

    // What the board itself costs, before any card was hovered.
    const double boardRssMb = cardHoverBenchPeakRssMb();
    int peakAlive = 0;
    qint64 hovers = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < kCardHoverBenchCards; ++i) {
            const QString id = QString::number(1000 + i);
            // The board makes only the cards near its view: its line of the card is brought into view first.
            QMetaObject::invokeMethod(scroller, "positionViewAtIndex", Q_ARG(int, cardHoverBenchLine(model, i)),
                                      Q_ARG(int, 4 /* ListView.Contain */));
            QCoreApplication::processEvents();
            QQuickItem* card = cardHoverBenchFind(root, QStringLiteral("storyboard-card-") + id);
            if (!card)
                card = cardHoverBenchFind(root, QStringLiteral("storyboard-card-selected-") + id);
            if (!card) {
                state.SkipWithError("a card is missing");
                return;
            }
            // Into view, as the pointer would scroll the board.
            const qreal top = card->mapToItem(scroller->property("contentItem").value<QQuickItem*>(), QPointF()).y();
            scroller->setProperty("contentY", std::max<qreal>(0, top - 40));
            QCoreApplication::processEvents();
            cardHoverBenchMove(board.window, card->mapToScene(QPointF(card->width() / 2, 60)));
            const bool shown = benchSpin(
                [&] {
                    QQuickItem* surface = cardHoverBenchFind(root, QStringLiteral("storyboard-card-video-") + id);
                    peakAlive = std::max(peakAlive, video->liveControllers());
                    return surface && surface->property("hasFrame").toBool();
                },
                kCardHoverBenchWaitMs);
            if (!shown) {
                state.SkipWithError("a card's video did not show");
                return;
            }
            ++hovers;
        }
        // Off the board.
        cardHoverBenchMove(board.window, QPointF(4, 1076));
        benchSpin([&] { return video->liveControllers() == 0; }, 2'000);
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9 / kCardHoverBenchCards);
    }
    state.counters["peak_rss_mb"] = cardHoverBenchPeakRssMb();
    state.counters["board_rss_mb"] = boardRssMb;
    state.counters["decoders_alive_peak"] = std::max(peakAlive, video->peakControllers());
    state.counters["decoders_alive_after"] = video->liveControllers();
    state.counters["loads"] = video->loadsStarted();
    state.counters["hovers"] = static_cast<double>(hovers);
    state.counters["downloads"] = static_cast<double>(server.requestLog().count());
    video->releaseAll();
    board.object.reset();
    http->close(true);
}
// The first pass fills the cache (40 downloads); later passes play from it.
BENCHMARK(BM_StoryboardCardHoverBoard)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
