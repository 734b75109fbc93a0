// The storyboard step of a big project at 1440 x 900 (offscreen, software): 300 storyboards in 5 episodes, each with
// its cover and a mention of one of 400 characters (1,000 assets in all), the pictures served by the stand-in on a
// thread of its own, so that the process's CPU time is the app's. One iteration opens the step, waits until no
// picture is asked for any more, then closes it. Counters: the process's CPU time and the wall time until it
// settled, the cards made, the pictures fetched (covers, chip pictures as thumbnails and as full images) with the pixel
// sizes the stand-in served them at (read from the PNGs it sent), the sizes the made cards' covers were decoded at, the
// resident set before opening, once settled and after closing. The label lists the distinct sizes. Argument: whether
// the assets carry the service's thumbnail (0: only their main image, as the storyboard list's assets do).
#include "features/workbench/storyboard/ui/StoryboardStepViewModel.h"

#include "BenchSupport.h"
#include "StandinServer.h"
#include "StoryboardBenchSupport.h"
#include "WheelStepSupport.h"
#include "core/async/TimerSource.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QKeyEvent>
#include <QMutex>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSet>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <memory>
#include <optional>
#include <utility>

#include <pthread.h>

namespace {

using namespace mz;

constexpr int kBigBoardStoryboards = 300;
constexpr int kBigBoardCharacters = 400;
constexpr int kBigBoardScenes = 300;
constexpr int kBigBoardProps = 300;

double bigBoardCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double bigBoardRssMb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return double(line.mid(6).trimmed().split(' ').first().toLongLong()) / 1024.0;
    return -1;
}

// The objects one card is made of (its items, handlers, bindings' helpers and the rest): those of the first card found.
int bigBoardCardObjects(QQuickItem* item) {
    static const QRegularExpression card(QStringLiteral("^storyboard-card-(selected-)?\\d+$"));
    if (!item)
        return 0;
    if (card.match(item->objectName()).hasMatch())
        return int(item->findChildren<QObject*>().size()) + 1;
    for (QQuickItem* child : item->childItems())
        if (const int objects = bigBoardCardObjects(child))
            return objects;
    return 0;
}

int bigBoardCardsMade(QQuickItem* item) {
    static const QRegularExpression card(QStringLiteral("^storyboard-card-(selected-)?\\d+$"));
    if (!item)
        return 0;
    int made = card.match(item->objectName()).hasMatch() ? 1 : 0;
    for (QQuickItem* child : item->childItems())
        made += bigBoardCardsMade(child);
    return made;
}

// The service pictures under `item` still loading.
int bigBoardPicturesLoading(QQuickItem* item) {
    int loading = item->objectName() == QLatin1String("app-image-picture") &&
                          item->property("status").toInt() == 2 /* Image.Loading */
                      ? 1
                      : 0;
    for (QQuickItem* child : item->childItems())
        loading += bigBoardPicturesLoading(child);
    return loading;
}

// The sizes the made cards' covers were decoded at (each ready picture's own size), one entry a cover.
void bigBoardCoversDecoded(QQuickItem* item, QList<QSize>& sizes) {
    if (item->objectName().startsWith(QLatin1String("storyboard-card-cover-"))) {
        for (QQuickItem* child : item->childItems()) {
            if (child->objectName() == QLatin1String("app-image-picture") && child->property("status").toInt() == 1)
                sizes.append(QSizeF(child->implicitWidth(), child->implicitHeight()).toSize());
        }
    }
    for (QQuickItem* child : item->childItems())
        bigBoardCoversDecoded(child, sizes);
}

// The smallest and largest of `sizes` by area (0 x 0 when there are none), how many distinct sizes there are, and the
// distinct sizes with their counts ("360x640 x12, ...") in first-seen order.
struct BigBoardSizes {
    QSize smallest{0, 0};
    QSize largest{0, 0};
    int distinct = 0;
    QString text;
};

BigBoardSizes bigBoardSizes(const QList<QSize>& sizes) {
    const auto area = [](const QSize& s) { return qint64(s.width()) * s.height(); };
    BigBoardSizes out;
    QList<QSize> seen;
    QList<int> counts;
    for (const QSize& size : sizes) {
        if (seen.isEmpty() || area(size) < area(out.smallest))
            out.smallest = size;
        if (area(size) > area(out.largest))
            out.largest = size;
        const qsizetype at = seen.indexOf(size);
        if (at < 0) {
            seen.append(size);
            counts.append(1);
        } else {
            ++counts[at];
        }
    }
    out.distinct = int(seen.size());
    QStringList parts;
    for (qsizetype i = 0; i < seen.size(); ++i)
        parts.append(QStringLiteral("%1x%2 x%3").arg(seen[i].width()).arg(seen[i].height()).arg(counts[i]));
    out.text = parts.isEmpty() ? QStringLiteral("none") : parts.join(QStringLiteral(", "));
    return out;
}

// The stand-in on a thread of its own; the paths and queries it was asked for are kept for the counters, and the
// pixel size of each picture it served, read from the PNG it sent.
class BigBoardStandin : public QThread {
public:
    ~BigBoardStandin() override {
        quit();
        wait();
    }
    QString start() {
        QThread::start();
        m_ready.acquire();
        return m_base;
    }
    QStringList takeRequests() {
        QMutexLocker lock(&m_mutex);
        QStringList taken = m_requests;
        m_requests.clear();
        return taken;
    }
    // The pictures served since the last call: path and query, and the size of the picture sent.
    QList<std::pair<QString, QSize>> takeServed() {
        QMutexLocker lock(&m_mutex);
        return std::exchange(m_served, {});
    }
    int requestCount() {
        QMutexLocker lock(&m_mutex);
        return int(m_requests.size());
    }
    // The CPU the stand-in's thread has used: what serving the pictures cost, not the app.
    double cpuSeconds() const {
        clockid_t clock{};
        timespec used{};
        if (pthread_getcpuclockid(m_thread, &clock) != 0 || clock_gettime(clock, &used) != 0)
            return 0;
        return double(used.tv_sec) + double(used.tv_nsec) / 1e9;
    }

protected:
    void run() override {
        m_thread = pthread_self();
        StandinServer server{TimerSource::system()};
        server.listen();
        m_base = server.baseUrl();
        // The picture routes as they stand, and over them (later routes win) the same routes noting what they sent.
        const StandinRouter served = server.router();
        const auto noting = [this, served](const StandinRequest& request) {
            StandinRequest asked = request;
            std::optional<StandinResponse> response = served.route(asked);
            if (!response)
                return StandinResponse::bytes({}, "text/plain", 404);
            QBuffer body(&response->body);
            body.open(QIODevice::ReadOnly);
            const QSize size = QImageReader(&body).size();
            QMutexLocker lock(&m_mutex);
            m_served.append({request.path + QLatin1Char('?') + request.query.toString(), size});
            return *response;
        };
        server.router().get(QStringLiteral("/standin/images/:name"), noting);
        server.router().get(QStringLiteral("/standin/workbench/images/:name"), noting);
        // The log grows as requests are answered; it is copied out under the lock on each turn of the loop.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [this, &server] {
            QMutexLocker lock(&m_mutex);
            for (const StandinRequest& request : server.requestLog().entries())
                m_requests.append(request.path + QLatin1Char('?') + request.query.toString());
            server.requestLog().clear();
        });
        poll.start(5);
        m_ready.release();
        exec();
    }

private:
    QSemaphore m_ready;
    QString m_base;
    QMutex m_mutex;
    QStringList m_requests;
    QList<std::pair<QString, QSize>> m_served;
    pthread_t m_thread{};
};

StoryboardStepViewData bigBoardView(const QString& base, bool thumbnails, int pass) {
    StoryboardStepViewData view = bench::storyboardStepView();
    qint64 imageId = 5000;
    const auto add = [&](QList<WorkbenchV2Asset>& list, WorkbenchAssetKind kind, const QString& name, int i) {
        WorkbenchV2Asset asset;
        asset.id = QString::number(100000 + int(kind) * 1000 + i);
        asset.kind = kind;
        asset.name = name;
        // A picture of an earlier pass would come from the image cache.
        const QString path = base + QStringLiteral("/standin/workbench/images/%1.png").arg(imageId++ + pass * 10000);
        asset.mainImageUrl = path;
        if (thumbnails)
            asset.thumbnailUrl = path + QStringLiteral("?thumb=1");
        list.append(asset);
    };
    for (int i = 1; i <= kBigBoardCharacters; ++i)
        add(view.characters, WorkbenchAssetKind::character, QStringLiteral("人物%1号").arg(i), i);
    for (int i = 1; i <= kBigBoardScenes; ++i)
        add(view.scenes, WorkbenchAssetKind::scene, QStringLiteral("场景%1号").arg(i), i);
    for (int i = 1; i <= kBigBoardProps; ++i)
        add(view.props, WorkbenchAssetKind::prop, QStringLiteral("道具%1号").arg(i), i);
    for (int i = 0; i < kBigBoardStoryboards; ++i) {
        WorkbenchV2Storyboard s;
        s.id = QString::number(10000 + i);
        s.episodeId = 50 + i / 60;
        s.shotNo = i % 60 + 1;
        s.title = QStringLiteral("镜头 %1").arg(i % 60 + 1);
        s.finalPrompt = QStringLiteral("雨夜的码头，@人物%1号望着远处的灯塔。").arg(i % kBigBoardCharacters + 1);
        s.status = i % 3 == 0 ? StoryboardStatus::done : StoryboardStatus::pending;
        s.coverUrl = base + QStringLiteral("/standin/images/storyboard-%1-v%2.png?w=360&h=640").arg(s.id).arg(pass + 1);
        s.thumbnailUrl = s.coverUrl;
        s.contentVersion = 1;
        s.promptVersion = 1;
        view.storyboards.append(s);
    }
    return view;
}

void BM_StoryboardBigBoardOpen(benchmark::State& state) {
    const bool thumbnails = state.range(0) != 0;
    BigBoardStandin standin;
    const QString base = standin.start();
    bench::StoryboardStepWindow board(QSize(1440, 900), QStringLiteral("qrc:/bench/storyboard/BigBoard.qml"));
    double cards = 0, covers = 0, chipThumbs = 0, chipFull = 0, cpuMs = 0, rssBefore = 0, rssOpen = 0, rssAfter = 0;
    BigBoardSizes coversDecoded, coversServed, chipsServed;
    int decodedCovers = 0;
    int pass = 0;
    for (auto _ : state) {
        const StoryboardStepViewData view = bigBoardView(base, thumbnails, pass++);
        benchSpin([] { return false; }, 100);
        standin.takeRequests();
        standin.takeServed();
        rssBefore = bigBoardRssMb();
        // The app's CPU: the stand-in drawing the pictures on its own thread is left out.
        const auto appCpuMs = [&standin] { return bigBoardCpuMs() - standin.cpuSeconds() * 1e3; };
        const double cpuStart = appCpuMs();
        QElapsedTimer timer;
        timer.start();
        auto model = std::make_unique<StoryboardStepViewModel>();
        model->setInputs(view, {}, StoryboardStepPort());
        QQuickItem* root = board.open(state, model.get());
        if (!root)
            return;
        // Settled: no new picture asked for during 300 ms (the first one within 5 s) and none still loading. The
        // figures are taken at the last change seen (a request, or a picture done); a frame is drawn every 50 ms
        // meanwhile.
        int seen = -1;
        int loading = 0;
        QElapsedTimer quiet;
        quiet.start();
        QElapsedTimer sinceFrame;
        sinceFrame.start();
        double settledMs = 0;
        double cpuEnd = appCpuMs();
        board.window.grabWindow();
        benchSpin(
            [&] {
                if (sinceFrame.elapsed() >= 50) {
                    board.window.grabWindow();
                    sinceFrame.restart();
                }
                const int now = standin.requestCount();
                const int stillLoading = bigBoardPicturesLoading(root);
                if (now != seen || stillLoading != loading) {
                    seen = now;
                    loading = stillLoading;
                    quiet.restart();
                    settledMs = double(timer.nsecsElapsed()) / 1e6;
                    cpuEnd = appCpuMs();
                }
                return loading == 0 && quiet.elapsed() > (seen > 0 ? 300 : 5000);
            },
            60'000);
        cpuMs = cpuEnd - cpuStart;
        state.SetIterationTime(settledMs / 1e3);
        rssOpen = bigBoardRssMb();
        cards = bigBoardCardsMade(root);
        QList<QSize> decoded;
        bigBoardCoversDecoded(root, decoded);
        decodedCovers = int(decoded.size());
        coversDecoded = bigBoardSizes(decoded);
        QList<QSize> coverSizes, chipSizes;
        for (const auto& [request, size] : standin.takeServed()) {
            if (request.startsWith(QLatin1String("/standin/images/storyboard-")))
                coverSizes.append(size);
            else if (request.startsWith(QLatin1String("/standin/workbench/images/")))
                chipSizes.append(size);
        }
        coversServed = bigBoardSizes(coverSizes);
        chipsServed = bigBoardSizes(chipSizes);
        covers = chipThumbs = chipFull = 0;
        const QStringList requests = standin.takeRequests();
        if (qEnvironmentVariableIsSet("MZ_BENCH_DUMP"))
            for (const QString& request : requests)
                qInfo("%s", qPrintable(request));
        for (const QString& request : requests) {
            if (request.startsWith(QLatin1String("/standin/images/storyboard-")))
                ++covers;
            else if (request.startsWith(QLatin1String("/standin/workbench/images/")))
                ++(request.contains(QLatin1String("thumb=1")) ? chipThumbs : chipFull);
        }
        // Closed: the step and its model go, as when the user leaves the project.
        board.object.reset();
        model.reset();
        benchSpin(
            [&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                board.window.grabWindow();
                return false;
            },
            300);
        board.engine.trimComponentCache();
        rssAfter = bigBoardRssMb();
    }
    state.counters["cpu_ms"] = cpuMs;
    state.counters["cards_built"] = cards;
    state.counters["covers_fetched"] = covers;
    // Of the last pass: the covers of the made cards decoded, and the smallest and largest size they were decoded and
    // served at; the chip pictures asked for as thumbnails and as full images, and the sizes they were served at.
    state.counters["covers_decoded"] = decodedCovers;
    state.counters["cover_decoded_min_w"] = coversDecoded.smallest.width();
    state.counters["cover_decoded_min_h"] = coversDecoded.smallest.height();
    state.counters["cover_decoded_max_w"] = coversDecoded.largest.width();
    state.counters["cover_decoded_max_h"] = coversDecoded.largest.height();
    state.counters["cover_decoded_sizes"] = coversDecoded.distinct;
    state.counters["cover_served_min_w"] = coversServed.smallest.width();
    state.counters["cover_served_min_h"] = coversServed.smallest.height();
    state.counters["cover_served_max_w"] = coversServed.largest.width();
    state.counters["cover_served_max_h"] = coversServed.largest.height();
    state.counters["chip_thumbnails_fetched"] = chipThumbs;
    state.counters["chip_full_images_fetched"] = chipFull;
    state.counters["chip_served_min_px"] = std::max(chipsServed.smallest.width(), chipsServed.smallest.height());
    state.counters["chip_served_max_px"] = std::max(chipsServed.largest.width(), chipsServed.largest.height());
    state.counters["chip_served_sizes"] = chipsServed.distinct;
    state.SetLabel(QStringLiteral("covers decoded %1; covers served %2; chips served %3")
                       .arg(coversDecoded.text, coversServed.text, chipsServed.text)
                       .toStdString());
    state.counters["rss_before_mb"] = rssBefore;
    state.counters["rss_open_mb"] = rssOpen;
    state.counters["rss_after_close_mb"] = rssAfter;
}
BENCHMARK(BM_StoryboardBigBoardOpen)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The board of the same 300 storyboards shown, once the pictures in sight came, for the steps over it below.
struct SettledBoard {
    BigBoardStandin standin;
    bench::StoryboardStepWindow board{QSize(1440, 900), QStringLiteral("qrc:/bench/storyboard/BoardWheel.qml")};
    std::unique_ptr<StoryboardStepViewModel> model = std::make_unique<StoryboardStepViewModel>();
    QQuickItem* root = nullptr;
    QQuickItem* list = nullptr;

    bool nextFrame() {
        bool swapped = false;
        auto connection =
            QObject::connect(&board.window, &QQuickWindow::frameSwapped, &board.window, [&swapped] { swapped = true; });
        board.window.update();
        const bool ok = benchSpin([&swapped] { return swapped; }, 20'000);
        QObject::disconnect(connection);
        return ok;
    }

    // False, with the benchmark skipped, when the board does not show.
    bool open(benchmark::State& state) {
        const QString base = standin.start();
        model->setInputs(bigBoardView(base, true, 0), {}, StoryboardStepPort());
        root = board.open(state, model.get());
        if (!root)
            return false;
        // Settled: no picture asked for during 300 ms.
        int seen = -1;
        QElapsedTimer quiet;
        quiet.start();
        benchSpin(
            [&] {
                nextFrame();
                const int now = standin.requestCount();
                if (now != seen) {
                    seen = now;
                    quiet.restart();
                }
                return seen > 0 && quiet.elapsed() > 300;
            },
            30'000);
        list = bench::findStoryboardItem(root, QStringLiteral("workbench-storyboard-board-scroll"));
        if (!list) {
            state.SkipWithError("no board");
            return false;
        }
        standin.takeRequests();
        standin.takeServed();
        return true;
    }

    // The covers fetched since the last call: all of them, and the distinct ones.
    void countCovers(benchmark::State& state) {
        int covers = 0;
        QSet<QString> distinctCovers;
        for (const QString& request : standin.takeRequests()) {
            if (!request.startsWith(QLatin1String("/standin/images/storyboard-")))
                continue;
            ++covers;
            distinctCovers.insert(request);
        }
        state.counters["cards_built"] = bigBoardCardsMade(root);
        state.counters["card_objects"] = bigBoardCardObjects(root);
        state.counters["covers_fetched"] = covers;
        // Fewer distinct covers than fetches: a card asked for its cover again.
        state.counters["covers_distinct"] = double(distinctCovers.size());
    }
};

// One wheel notch over the board of the same 300 storyboards, once the pictures in sight came: the CPU from the notch
// until the board stands still, the covers that come into view fetched and decoded on the way (the stand-in's own CPU
// left out). Counters: besides the
// frames and pixels of a step, the cards made at the end, the objects of one card and the covers fetched during the
// steps, in all and distinct.
void BM_StoryboardBoardWheelStep(benchmark::State& state) {
    SettledBoard fixture;
    if (!fixture.open(state))
        return;
    bench::timeWheelSteps(
        state, &fixture.board.window, fixture.list, [&fixture] { return fixture.nextFrame(); },
        [&fixture] { return fixture.standin.cpuSeconds(); });
    fixture.countCovers(state);
}
BENCHMARK(BM_StoryboardBoardWheelStep)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

// One Tab press on the same board, the keyboard walking its stops from the first card on (each card and its more
// button): the CPU from the press until the board stands still, the list scrolled to the focused stop, the lines that
// come into the cache made and their covers decoded on the way (the stand-in's own CPU left out). Counters: the frames
// a press took, the slowest press, the window thread's CPU in its slowest press, the covers fetched, the cards made at
// the end and the storyboard reached.
void BM_StoryboardBoardTabStep(benchmark::State& state) {
    SettledBoard fixture;
    if (!fixture.open(state))
        return;
    QQuickWindow& window = fixture.board.window;
    QQuickItem* first = bench::findStoryboardItem(fixture.root, QStringLiteral("storyboard-card-10000"));
    if (!first)
        first = bench::findStoryboardItem(fixture.root, QStringLiteral("storyboard-card-selected-10000"));
    if (!first) {
        state.SkipWithError("no first card");
        return;
    }
    first->forceActiveFocus(Qt::TabFocusReason);
    fixture.nextFrame();
    fixture.nextFrame();
    const auto appCpuSeconds = [&fixture] {
        return bench::wheelStepProcessCpuSeconds() - fixture.standin.cpuSeconds();
    };
    double worst = 0;
    double worstOwn = 0;
    int frames = 0;
    for (auto _ : state) {
        const double before = appCpuSeconds();
        const double ownBefore = bench::wheelStepThreadCpuSeconds();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Tab, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &release);
        // Frames at a 60 Hz display's pace until a frame leaves the list where it was.
        int drawn = 0;
        qreal shown = fixture.list->property("contentY").toReal();
        QElapsedTimer paced;
        paced.start();
        for (;;) {
            const qint64 due = qint64(drawn) * 16'667'000;
            if (paced.nsecsElapsed() < due)
                QThread::usleep(static_cast<unsigned long>((due - paced.nsecsElapsed()) / 1000));
            if (!fixture.nextFrame()) {
                state.SkipWithError("no frame");
                return;
            }
            ++drawn;
            const qreal now = fixture.list->property("contentY").toReal();
            const bool still = now == shown && !fixture.list->property("moving").toBool();
            if ((still && drawn > 1) || drawn >= 240)
                break;
            shown = now;
        }
        const double seconds = appCpuSeconds() - before;
        worstOwn = std::max(worstOwn, bench::wheelStepThreadCpuSeconds() - ownBefore);
        worst = std::max(worst, seconds);
        frames += drawn;
        state.SetIterationTime(seconds);
    }
    state.counters["framesPerPress"] = double(frames) / double(state.iterations());
    state.counters["worstCpuMs"] = worst * 1e3;
    state.counters["worstWindowThreadCpuMs"] = worstOwn * 1e3;
    QQuickItem* focused = window.activeFocusItem();
    // The storyboard whose card (or one of its controls) holds the focus at the end.
    static const QRegularExpression owner(QStringLiteral("-(\\d+)$"));
    const QRegularExpressionMatch reached = owner.match(focused ? focused->objectName() : QString());
    state.counters["storyboard_reached"] = reached.hasMatch() ? reached.captured(1).toDouble() - 10000 : -1;
    fixture.countCovers(state);
}
BENCHMARK(BM_StoryboardBoardTabStep)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(90);

} // namespace
