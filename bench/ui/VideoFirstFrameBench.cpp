// The first frame of a cached 5 s clip (96 x 160, H.264): the shipped player (a hardened libmpv handle, the
// software render API, from creation through initialize to the first rendered picture) against the same clip
// opened the way `mpv --vo=null` opens it (a bare handle, no video output, until playback restarts), in the same
// run. The clip is the stand-in's sample, copied into a cache folder under its cache name. Then the preview's road from
// the end of one cached clip to the first frame of the next, against the same in a bare handle's playlist.
#include "features/workbench/preview/ui/PreviewClipPlayerModel.h"
#include "features/workbench/widgets/video/DefaultVideoControllerFactory.h"
#include "features/workbench/widgets/video/MpvMediaBackend.h"
#include "features/workbench/widgets/video/MpvVideoController.h"
#include "features/workbench/widgets/video/VideoCache.h"

#include "core/async/QtUiDispatcher.h"
#include "core/async/TimerSource.h"
#include "core/network/DownloadClient.h"
#include "core/network/HttpClient.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <dlfcn.h>
#include <mpv/client.h>
#include <sys/resource.h>

#include <tuple>

namespace {

QString videoFirstFrameBenchClip() {
    return QFileInfo(QStringLiteral(__FILE__)).dir().filePath(QStringLiteral("../../standin/videos/clip-5s.mp4"));
}

bool videoFirstFrameBenchSpin(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 10'000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

void BM_CachedClipFirstFrame(benchmark::State& state) {
    using namespace mz;
    QTemporaryDir dir;
    const QString cache = dir.filePath(QStringLiteral("moxel-videos"));
    QDir().mkpath(cache);
    const QString path =
        cache + QLatin1Char('/') + VideoCache::fileNameFor(QStringLiteral("https://cdn.example/1.mp4"));
    if (!QFile::copy(videoFirstFrameBenchClip(), path)) {
        state.SkipWithError("the sample clip is missing");
        return;
    }
    MpvMediaBackend::Options options;
    options.audioOutput = QStringLiteral("null");
    auto backend = std::make_shared<MpvMediaBackend>(options);
    backend->load();
    VideoSourcePolicy policy;
    policy.cacheDirectory = cache;
    DefaultVideoControllerFactory factory(backend, policy);
    for (auto _ : state) {
        auto controller = factory.create(path);
        auto* mpv = static_cast<MpvVideoController*>(controller.get());
        bool opened = false;
        bool failed = false;
        auto opening = [](VideoController* c, bool& ok, bool& bad) -> QCoro::Task<> {
            try {
                co_await c->initialize();
                ok = true;
            } catch (...) {
                bad = true;
            }
        };
        auto task = opening(controller.get(), opened, failed);
        if (!videoFirstFrameBenchSpin([&] { return failed || (opened && mpv->renderedFrames() > 0); })) {
            state.SkipWithError("no first frame");
            return;
        }
        state.PauseTiming();
        auto disposing = controller->dispose();
        controller.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CachedClipFirstFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// What `mpv --vo=null <clip>` does before its first frame: a plain handle, loadfile, until playback starts.
void BM_CachedClipFirstFrameMpvVoNull(benchmark::State& state) {
    void* module = dlopen("libmpv.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        state.SkipWithError("no libmpv");
        return;
    }
    auto create = reinterpret_cast<decltype(&mpv_create)>(dlsym(module, "mpv_create"));
    auto setOption = reinterpret_cast<decltype(&mpv_set_option_string)>(dlsym(module, "mpv_set_option_string"));
    auto initialize = reinterpret_cast<decltype(&mpv_initialize)>(dlsym(module, "mpv_initialize"));
    auto command = reinterpret_cast<decltype(&mpv_command)>(dlsym(module, "mpv_command"));
    auto waitEvent = reinterpret_cast<decltype(&mpv_wait_event)>(dlsym(module, "mpv_wait_event"));
    auto destroy = reinterpret_cast<decltype(&mpv_terminate_destroy)>(dlsym(module, "mpv_terminate_destroy"));
    const QByteArray clip = QFile::encodeName(videoFirstFrameBenchClip());
    for (auto _ : state) {
        mpv_handle* handle = create();
        setOption(handle, "vo", "null");
        setOption(handle, "ao", "null");
        setOption(handle, "config", "no");
        initialize(handle);
        const char* load[] = {"loadfile", clip.constData(), nullptr};
        command(handle, load);
        bool started = false;
        while (!started) {
            const mpv_event* event = waitEvent(handle, 10);
            if (event->event_id == MPV_EVENT_PLAYBACK_RESTART)
                started = true;
            else if (event->event_id == MPV_EVENT_END_FILE || event->event_id == MPV_EVENT_NONE)
                break;
        }
        state.PauseTiming();
        destroy(handle);
        state.ResumeTiming();
        if (!started) {
            state.SkipWithError("no first frame");
            return;
        }
    }
}
BENCHMARK(BM_CachedClipFirstFrameMpvVoNull)->Unit(benchmark::kMillisecond)->UseRealTime();

// The preview's next clip: clip A (cached) plays from near its end; its end is reported, the page moves on to clip B
// (cached too), and the time runs from the moment A's player reports the end to B's first rendered frame, through
// the clip player, its engine (a new hardened libmpv handle per clip) and the cache. "gaps" counts moments in between
// when the stage had no picture to show (the previous one is kept until B's is ready).
void BM_PreviewNextClipFirstFrame(benchmark::State& state) {
    using namespace mz;
    QTemporaryDir dir;
    const QString cache = dir.filePath(QStringLiteral("moxel-videos"));
    QDir().mkpath(cache);
    const QString first = QStringLiteral("https://cdn.example/a.mp4");
    const QString second = QStringLiteral("https://cdn.example/b.mp4");
    for (const QString& url : {first, second}) {
        if (!QFile::copy(videoFirstFrameBenchClip(), cache + QLatin1Char('/') + VideoCache::fileNameFor(url))) {
            state.SkipWithError("the sample clip is missing");
            return;
        }
    }
    VideoCacheSettings settings;
    settings.directory = cache;
    auto http = HttpClient::create(downloadHttpClientOptions(TimerSource::system()));
    auto videos = std::make_shared<VideoCache>(http, TimerSource::system(), settings);
    MpvMediaBackend::Options options;
    options.audioOutput = QStringLiteral("null");
    auto backend = std::make_shared<MpvMediaBackend>(options);
    VideoSourcePolicy policy;
    policy.cacheDirectory = videos->directory();
    auto factory = std::make_shared<DefaultVideoControllerFactory>(backend, policy);
    PreviewClipPlayerModel player([factory](const QString& url) { return factory->create(url); },
                                  [videos](QString url) { return videos->resolveVideoPlaybackPath(std::move(url)); },
                                  TimerSource::system(), QtUiDispatcher::process());
    PreviewStageInputs inputs;
    for (int i = 0; i < 2; ++i) {
        PreviewClip clip;
        clip.id = QString::number(i + 1);
        clip.videoUrl = i == 0 ? first : second;
        clip.index = i;
        clip.durationMs = 5000;
        inputs.clips.append(clip);
    }
    inputs.contentVersion = 1;
    inputs.isPlaying = true;
    // The page's side: the end of clip A moves on to clip B.
    QObject::connect(&player, &PreviewClipPlayerModel::clipEnded, &player, [&]() {
        if (inputs.currentIndex == 0) {
            inputs.currentIndex = 1;
            inputs.pendingSeekMs.reset();
            player.setInputs(inputs);
        }
    });
    QElapsedTimer clock;
    clock.start();
    qint64 endedAt = -1;
    qint64 shownAt = -1;
    int gaps = 0;
    QObject::connect(&player, &PreviewClipPlayerModel::changed, &player, [&]() {
        if (endedAt >= 0 && shownAt < 0 && (!player.controller() || player.surfaceCase() != QLatin1String("video")))
            ++gaps;
    });
    for (auto _ : state) {
        inputs.currentIndex = 0;
        inputs.pendingSeekMs = 4700;
        player.setInputs(inputs);
        MpvVideoController* a = nullptr;
        if (!videoFirstFrameBenchSpin([&] {
                a = qobject_cast<MpvVideoController*>(player.controller());
                return a && player.engine()->state().currentSource &&
                       player.engine()->state().currentSource->storyboardId == QLatin1String("1") &&
                       a->renderedFrames() > 0;
            })) {
            state.SkipWithError("clip A did not open");
            return;
        }
        endedAt = -1;
        shownAt = -1;
        MpvVideoController* b = nullptr;
        const QMetaObject::Connection ending = QObject::connect(a, &VideoController::stateChanged, a, [&]() {
            if (endedAt < 0 && a->state().completed) {
                endedAt = clock.nsecsElapsed();
            }
        });
        if (!videoFirstFrameBenchSpin([&] {
                b = player.engine()->state().currentSource &&
                            player.engine()->state().currentSource->storyboardId == QLatin1String("2")
                        ? qobject_cast<MpvVideoController*>(player.controller())
                        : nullptr;
                if (b && shownAt < 0 && b->renderedFrames() > 0) {
                    shownAt = clock.nsecsElapsed();
                }
                return shownAt >= 0;
            })) {
            state.SkipWithError("clip B showed no frame");
            return;
        }
        QObject::disconnect(ending);
        if (endedAt < 0) {
            state.SkipWithError("clip A reported no end");
            return;
        }
        state.SetIterationTime(double(shownAt - endedAt) / 1e9);
    }
    state.counters["gaps"] = gaps;
    player.dispose();
    // The players' disposals run from the event loop.
    QElapsedTimer settling;
    settling.start();
    while (settling.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    http->close(true);
}
BENCHMARK(BM_PreviewNextClipFirstFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(12);

// The same road in the way `mpv --vo=null a.mp4 b.mp4` takes it (the program is not on this machine): one bare handle
// with both files in its playlist, from the end of A to the playback restart of B.
void BM_NextClipFirstFrameMpvVoNull(benchmark::State& state) {
    void* module = dlopen("libmpv.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        state.SkipWithError("no libmpv");
        return;
    }
    auto create = reinterpret_cast<decltype(&mpv_create)>(dlsym(module, "mpv_create"));
    auto setOption = reinterpret_cast<decltype(&mpv_set_option_string)>(dlsym(module, "mpv_set_option_string"));
    auto initialize = reinterpret_cast<decltype(&mpv_initialize)>(dlsym(module, "mpv_initialize"));
    auto command = reinterpret_cast<decltype(&mpv_command)>(dlsym(module, "mpv_command"));
    auto waitEvent = reinterpret_cast<decltype(&mpv_wait_event)>(dlsym(module, "mpv_wait_event"));
    auto destroy = reinterpret_cast<decltype(&mpv_terminate_destroy)>(dlsym(module, "mpv_terminate_destroy"));
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("b.mp4"));
    QFile::copy(videoFirstFrameBenchClip(), copy);
    const QByteArray a = QFile::encodeName(videoFirstFrameBenchClip());
    const QByteArray b = QFile::encodeName(copy);
    const auto waitFor = [&](mpv_handle* handle, mpv_event_id wanted) {
        for (;;) {
            const mpv_event* event = waitEvent(handle, 10);
            if (event->event_id == wanted)
                return true;
            if (event->event_id == MPV_EVENT_NONE || event->event_id == MPV_EVENT_SHUTDOWN)
                return false;
        }
    };
    for (auto _ : state) {
        mpv_handle* handle = create();
        setOption(handle, "vo", "null");
        setOption(handle, "ao", "null");
        setOption(handle, "config", "no");
        initialize(handle);
        const char* loadA[] = {"loadfile", a.constData(), nullptr};
        command(handle, loadA);
        const char* loadB[] = {"loadfile", b.constData(), "append", nullptr};
        command(handle, loadB);
        bool ok = waitFor(handle, MPV_EVENT_PLAYBACK_RESTART);
        const char* seek[] = {"seek", "4.7", "absolute", nullptr};
        command(handle, seek);
        ok = ok && waitFor(handle, MPV_EVENT_PLAYBACK_RESTART) && waitFor(handle, MPV_EVENT_END_FILE);
        const auto ended = std::chrono::steady_clock::now();
        ok = ok && waitFor(handle, MPV_EVENT_PLAYBACK_RESTART);
        const auto shown = std::chrono::steady_clock::now();
        destroy(handle);
        if (!ok) {
            state.SkipWithError("no first frame");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(shown - ended).count());
    }
}
BENCHMARK(BM_NextClipFirstFrameMpvVoNull)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(12);

// A clip playing at 720 x 1280, 24 frames a second (mpv's own test pattern, so no file to ship), in the shipped
// player; a holder takes each frame as the video view does and keeps it until the next. Over 48 frames after the
// first 12: the process's minor page faults per frame and its CPU per second of playback (all threads), of which in
// the kernel.
void BM_PlayingClipFrames(benchmark::State& state) {
    using namespace mz;
    MpvMediaBackend::Options options;
    options.audioOutput = QStringLiteral("null");
    auto backend = std::make_shared<MpvMediaBackend>(options);
    backend->load();
    VideoSource source;
    source.kind = VideoSource::Kind::file;
    source.path = QStringLiteral("av://lavfi:testsrc2=size=720x1280:rate=24");
    const auto usage = [] {
        rusage used{};
        getrusage(RUSAGE_SELF, &used);
        const auto seconds = [](const timeval& t) {
            return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
        };
        return std::tuple<double, double, double>(static_cast<double>(used.ru_minflt),
                                                  seconds(used.ru_utime) + seconds(used.ru_stime),
                                                  seconds(used.ru_stime));
    };
    double faultsPerFrame = 0, cpuMsPerSecond = 0, systemMsPerSecond = 0;
    for (auto _ : state) {
        MpvVideoController controller(backend, source);
        QImage held;
        QObject::connect(&controller, &VideoController::frameChanged, &controller, [&] { held = controller.frame(); });
        bool opened = false;
        bool failed = false;
        auto opening = [](VideoController* c, bool& ok, bool& bad) -> QCoro::Task<> {
            try {
                co_await c->initialize();
                co_await c->play();
                ok = true;
            } catch (...) {
                bad = true;
            }
        };
        auto task = opening(&controller, opened, failed);
        if (!videoFirstFrameBenchSpin([&] { return failed || (opened && controller.renderedFrames() >= 12); }) ||
            failed) {
            state.SkipWithError("the clip did not play");
            return;
        }
        const int firstFrame = controller.renderedFrames();
        const auto [faultsStart, cpuStart, systemStart] = usage();
        QElapsedTimer wall;
        wall.start();
        if (!videoFirstFrameBenchSpin([&] { return controller.renderedFrames() >= firstFrame + 48; })) {
            state.SkipWithError("the clip stopped");
            return;
        }
        const auto [faultsEnd, cpuEnd, systemEnd] = usage();
        const double seconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
        const int frames = controller.renderedFrames() - firstFrame;
        faultsPerFrame = (faultsEnd - faultsStart) / frames;
        cpuMsPerSecond = (cpuEnd - cpuStart) * 1000.0 / seconds;
        systemMsPerSecond = (systemEnd - systemStart) * 1000.0 / seconds;
        state.SetIterationTime(seconds / frames);
        auto disposing = controller.dispose();
        QCoreApplication::processEvents();
    }
    state.counters["minflt_per_frame"] = faultsPerFrame;
    state.counters["cpu_ms_per_s"] = cpuMsPerSecond;
    state.counters["sys_ms_per_s"] = systemMsPerSecond;
}
BENCHMARK(BM_PlayingClipFrames)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace
