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
#include <mpv/render.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <tuple>
#include <utility>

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
// (cached too), and the time runs from the moment A's player reports the end to B's first frame on the stage, through
// the clip player, its engine (a hardened libmpv handle per clip) and the cache. B's player was opened ahead while A
// played, paused at its start, so that first frame was drawn before A ended: what the stage shows at the switch.
// Counters: "gaps", moments in between when the stage had no picture to show (the previous one is kept until B's is
// ready); "b_prerolled_frames", the frames B had drawn when it was installed; "b_installed_ms", A's end to B installed;
// "b_moving_frame_ms" (mean) and "b_moving_frame_max_ms", A's end to the first frame B draws after the switch that
// differs from the one it showed (playback really running); "b_position_moved_ms", A's end to B's first reported
// position past its start.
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
    // B as installed: when, with how many frames drawn and which one on show; then its first frame after that.
    MpvVideoController* installed = nullptr;
    qint64 installedAt = -1;
    qint64 movingAt = -1;
    qint64 movedAt = -1;
    int prerolled = 0;
    QImage prerolledFrame;
    QMetaObject::Connection drawing, moving;
    QObject::connect(&player, &PreviewClipPlayerModel::changed, &player, [&]() {
        if (endedAt >= 0 && shownAt < 0 && (!player.controller() || player.surfaceCase() != QLatin1String("video")))
            ++gaps;
        const auto& current = player.engine()->state().currentSource;
        auto* b = current && current->storyboardId == QLatin1String("2")
                      ? qobject_cast<MpvVideoController*>(player.controller())
                      : nullptr;
        if (endedAt < 0 || installed || !b)
            return;
        installed = b;
        installedAt = clock.nsecsElapsed();
        prerolled = b->renderedFrames();
        prerolledFrame = b->frame();
        drawing = QObject::connect(b, &VideoController::frameChanged, b, [&, b]() {
            if (movingAt < 0 && b->frame() != prerolledFrame)
                movingAt = clock.nsecsElapsed();
        });
        moving = QObject::connect(b, &VideoController::stateChanged, b, [&, b]() {
            if (movedAt < 0 && b->state().position.count() > 0)
                movedAt = clock.nsecsElapsed();
        });
    });
    double prerolledSum = 0, installedSum = 0, movingSum = 0, movingMax = 0, movedSum = 0;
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
        installed = nullptr;
        installedAt = movingAt = movedAt = -1;
        prerolledFrame = QImage();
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
        // Not timed: B playing on after the switch.
        if (!videoFirstFrameBenchSpin([&] { return movingAt >= 0 && movedAt >= 0; })) {
            state.SkipWithError("clip B did not play on");
            return;
        }
        QObject::disconnect(drawing);
        QObject::disconnect(moving);
        state.SetIterationTime(double(shownAt - endedAt) / 1e9);
        const double movingMs = double(movingAt - endedAt) / 1e6;
        prerolledSum += prerolled;
        installedSum += double(installedAt - endedAt) / 1e6;
        movingSum += movingMs;
        movingMax = std::max(movingMax, movingMs);
        movedSum += double(movedAt - endedAt) / 1e6;
    }
    const double runs = double(state.iterations());
    state.counters["gaps"] = gaps;
    state.counters["b_prerolled_frames"] = prerolledSum / runs;
    state.counters["b_installed_ms"] = installedSum / runs;
    state.counters["b_moving_frame_ms"] = movingSum / runs;
    state.counters["b_moving_frame_max_ms"] = movingMax;
    state.counters["b_position_moved_ms"] = movedSum / runs;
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
// with both files in its playlist, from the end of A to the playback restart of B. No frame is drawn here: the restart
// event stands in for B's first frame (BM_NextClipFirstFrameMpvSwRender draws them).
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

// The same playlist with a real video output drawn the way the app draws it: mpv's render API into an image (software,
// "bgr0") on the thread that drains the events, which mpv's threads only wake, with the player's decoding options and
// its properties observed (a blocking property read from this thread would wait for a core that waits for this thread
// to draw). The image keeps the clip's size throughout, as a window does between files. Timed: the end of A (its
// end-file event) to B's first frame drawn (the first frame after B loaded that is not A's last one drawn again).
// Counters: "b_moving_frame_ms" (mean) and "b_moving_frame_max_ms", the end of A to the first frame of B drawn after
// that one and different from it (playback running); "b_position_moved_ms", the end of A to B's first reported
// position past its start.
void BM_NextClipFirstFrameMpvSwRender(benchmark::State& state) {
    void* module = dlopen("libmpv.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        state.SkipWithError("no libmpv");
        return;
    }
    const auto symbol = [module](const char* name) { return dlsym(module, name); };
    auto create = reinterpret_cast<decltype(&mpv_create)>(symbol("mpv_create"));
    auto setOption = reinterpret_cast<decltype(&mpv_set_option_string)>(symbol("mpv_set_option_string"));
    auto initialize = reinterpret_cast<decltype(&mpv_initialize)>(symbol("mpv_initialize"));
    auto command = reinterpret_cast<decltype(&mpv_command)>(symbol("mpv_command"));
    auto waitEvent = reinterpret_cast<decltype(&mpv_wait_event)>(symbol("mpv_wait_event"));
    auto observe = reinterpret_cast<decltype(&mpv_observe_property)>(symbol("mpv_observe_property"));
    auto setWakeup = reinterpret_cast<decltype(&mpv_set_wakeup_callback)>(symbol("mpv_set_wakeup_callback"));
    auto destroy = reinterpret_cast<decltype(&mpv_terminate_destroy)>(symbol("mpv_terminate_destroy"));
    auto renderCreate = reinterpret_cast<decltype(&mpv_render_context_create)>(symbol("mpv_render_context_create"));
    auto renderSetUpdate = reinterpret_cast<decltype(&mpv_render_context_set_update_callback)>(
        symbol("mpv_render_context_set_update_callback"));
    auto renderUpdate = reinterpret_cast<decltype(&mpv_render_context_update)>(symbol("mpv_render_context_update"));
    auto render = reinterpret_cast<decltype(&mpv_render_context_render)>(symbol("mpv_render_context_render"));
    auto renderFree = reinterpret_cast<decltype(&mpv_render_context_free)>(symbol("mpv_render_context_free"));
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("b.mp4"));
    QFile::copy(videoFirstFrameBenchClip(), copy);
    const QByteArray a = QFile::encodeName(videoFirstFrameBenchClip());
    const QByteArray b = QFile::encodeName(copy);
    struct Wake {
        std::mutex mutex;
        std::condition_variable woken;
        bool pending = false;
        void post() {
            {
                std::lock_guard lock(mutex);
                pending = true;
            }
            woken.notify_one();
        }
        void wait() {
            std::unique_lock lock(mutex);
            woken.wait_for(lock, std::chrono::milliseconds(10), [this] { return pending; });
            pending = false;
        }
    };
    const auto wakeUp = [](void* context) { static_cast<Wake*>(context)->post(); };
    enum : uint64_t { timePos = 1 };
    const QSize size(96, 160);
    double movingSum = 0, movingMax = 0, movedSum = 0;
    for (auto _ : state) {
        Wake wake;
        mpv_handle* handle = create();
        for (const auto& [name, value] : {std::pair{"vo", "libmpv"},
                                          {"ao", "null"},
                                          {"config", "no"},
                                          {"hwdec", "no"},
                                          {"vd-lavc-threads", "2"},
                                          {"video-timing-offset", "0"}})
            setOption(handle, name, value);
        initialize(handle);
        mpv_render_param params[] = {
            {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_SW)},
            {MPV_RENDER_PARAM_INVALID, nullptr},
        };
        mpv_render_context* context = nullptr;
        if (renderCreate(&context, handle, params) < 0) {
            destroy(handle);
            state.SkipWithError("no render context");
            return;
        }
        renderSetUpdate(context, wakeUp, &wake);
        setWakeup(handle, wakeUp, &wake);
        observe(handle, timePos, "time-pos", MPV_FORMAT_DOUBLE);
        double position = -1;
        QImage frame;
        // Drains the events and draws a frame that is due; true when a new frame was drawn.
        const auto pump = [&](const std::function<void(const mpv_event&)>& onEvent) {
            wake.wait();
            for (;;) {
                const mpv_event* event = waitEvent(handle, 0);
                if (event->event_id == MPV_EVENT_NONE)
                    break;
                if (event->event_id == MPV_EVENT_PROPERTY_CHANGE) {
                    const auto* property = static_cast<const mpv_event_property*>(event->data);
                    const bool has = property->format != MPV_FORMAT_NONE && property->data;
                    if (event->reply_userdata == timePos)
                        position = has ? *static_cast<double*>(property->data) : -1;
                }
                onEvent(*event);
            }
            if (!(renderUpdate(context) & MPV_RENDER_UPDATE_FRAME))
                return false;
            frame = QImage(size, QImage::Format_RGB32);
            int renderSize[2] = {size.width(), size.height()};
            size_t stride = size_t(frame.bytesPerLine());
            char format[] = "bgr0";
            mpv_render_param drawing[] = {
                {MPV_RENDER_PARAM_SW_SIZE, renderSize}, {MPV_RENDER_PARAM_SW_FORMAT, format},
                {MPV_RENDER_PARAM_SW_STRIDE, &stride},  {MPV_RENDER_PARAM_SW_POINTER, frame.bits()},
                {MPV_RENDER_PARAM_INVALID, nullptr},
            };
            return render(context, drawing) >= 0;
        };
        const char* loadA[] = {"loadfile", a.constData(), nullptr};
        command(handle, loadA);
        const char* loadB[] = {"loadfile", b.constData(), "append", nullptr};
        command(handle, loadB);
        int restarts = 0;
        bool ended = false;
        bool loaded = false;
        bool failed = false;
        std::chrono::steady_clock::time_point endedAt, shownAt, movingAt, movedAt;
        bool playingOn = false;
        bool moved = false;
        QImage lastOfA, first;
        QElapsedTimer limit;
        limit.start();
        while (!(playingOn && moved) && !failed) {
            const bool drawn = pump([&](const mpv_event& event) {
                if (event.event_id == MPV_EVENT_PLAYBACK_RESTART && ++restarts == 1) {
                    const char* seek[] = {"seek", "4.7", "absolute", nullptr};
                    command(handle, seek);
                } else if (event.event_id == MPV_EVENT_END_FILE && restarts >= 2 && !ended) {
                    ended = true;
                    endedAt = std::chrono::steady_clock::now();
                } else if (event.event_id == MPV_EVENT_FILE_LOADED && ended) {
                    loaded = true;
                } else if (event.event_id == MPV_EVENT_PROPERTY_CHANGE && loaded && !moved && position > 0 &&
                           position < 2.5) {
                    moved = true;
                    movedAt = std::chrono::steady_clock::now();
                } else if (event.event_id == MPV_EVENT_SHUTDOWN) {
                    failed = true;
                }
            });
            if (limit.elapsed() > 10'000)
                failed = true;
            if (!drawn)
                continue;
            // Between the files, and for a while after B loaded, the output draws A's last frame again.
            if (!loaded || (first.isNull() && frame == lastOfA)) {
                lastOfA = frame;
                continue;
            }
            if (first.isNull()) {
                shownAt = std::chrono::steady_clock::now();
                first = frame;
            } else if (!playingOn && frame != first) {
                playingOn = true;
                movingAt = std::chrono::steady_clock::now();
            }
        }
        renderSetUpdate(context, nullptr, nullptr);
        renderFree(context);
        setWakeup(handle, nullptr, nullptr);
        destroy(handle);
        if (failed) {
            state.SkipWithError("B did not play");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(shownAt - endedAt).count());
        const double movingMs = std::chrono::duration<double, std::milli>(movingAt - endedAt).count();
        movingSum += movingMs;
        movingMax = std::max(movingMax, movingMs);
        movedSum += std::chrono::duration<double, std::milli>(movedAt - endedAt).count();
    }
    const double runs = double(state.iterations());
    state.counters["b_moving_frame_ms"] = movingSum / runs;
    state.counters["b_moving_frame_max_ms"] = movingMax;
    state.counters["b_position_moved_ms"] = movedSum / runs;
}
BENCHMARK(BM_NextClipFirstFrameMpvSwRender)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(12);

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
