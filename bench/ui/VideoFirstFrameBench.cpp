// The first frame of a cached 5 s clip (96 x 160, H.264): the shipped player (a hardened libmpv handle, the
// software render API, from creation through initialize to the first rendered picture) against the same clip
// opened the way `mpv --vo=null` opens it (a bare handle, no video output, until playback restarts), in the same
// run. The clip is the stand-in's sample, copied into a cache folder under its cache name.
#include "features/workbench/widgets/video/DefaultVideoControllerFactory.h"
#include "features/workbench/widgets/video/MpvMediaBackend.h"
#include "features/workbench/widgets/video/MpvVideoController.h"
#include "features/workbench/widgets/video/VideoCache.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <dlfcn.h>
#include <mpv/client.h>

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

} // namespace
