/*
 * Wires the video player together as a chain of providers and turns a URL into a controller. The
 * chain runs from the disk cache to the source policy built on its directory, then with the media
 * back end to the factory, and last to a plain function that callers use. A URL is checked against
 * the policy before a controller exists, so a refused one never reaches libmpv. The factory passes
 * the same back end to every controller it makes.
 */
#include "DefaultVideoControllerFactory.h"

#include "MpvMediaBackend.h"
#include "MpvVideoController.h"

#include "features/workbench/widgets/video/VideoCache.h"

#include "core/network/NetworkProviders.h"
#include "core/result/Diagnostics.h"
#include "core/result/Exceptions.h"
#include "core/scope/PlatformProviders.h"

namespace mz {

// Deletion is left to the event loop: the last reference may be dropped inside one of the
// controller's own signals or coroutines, where an immediate delete would pull the object from
// under running code.
VideoControllerPtr adoptVideoController(VideoController* controller) {
    return VideoControllerPtr(controller, [](VideoController* c) { c->deleteLater(); });
}

VideoControllerFactory::~VideoControllerFactory() = default;

DefaultVideoControllerFactory::DefaultVideoControllerFactory(std::shared_ptr<MpvMediaBackend> backend,
                                                             VideoSourcePolicy policy)
    : m_backend(std::move(backend)), m_policy(std::move(policy)) {}

// Opens nothing: libmpv and the media are first touched when the controller's initialize runs.
VideoControllerPtr DefaultVideoControllerFactory::create(const QString& url) {
    const auto source = videoSourceFor(url, m_policy);
    if (!source) {
        diagnostics::debugLine(QStringLiteral("video: refused %1").arg(shortenUrlForLog(url)));
        throw ArgumentError(QStringLiteral("This video cannot be played"), QStringLiteral("url"),
                            shortenUrlForLog(url));
    }
    return adoptVideoController(new MpvVideoController(m_backend, *source));
}

const Provider<std::shared_ptr<MpvMediaBackend>> mpvMediaBackendProvider{
    "mpvMediaBackendProvider", [](Ref&) { return std::make_shared<MpvMediaBackend>(); }};

const Provider<std::shared_ptr<VideoCache>> videoCacheProvider{
    "videoCacheProvider", [](Ref& ref) {
        auto cache = std::make_shared<VideoCache>(ref.watch(downloadHttpClientProvider)->http(),
                                                  *ref.watch(timerSourceProvider));
        // A player's load may hold the cache past its scope; its downloads stop with the scope's timers.
        ref.onDispose([weak = std::weak_ptr<VideoCache>(cache)]() {
            // The callback holds the cache weakly, so it does not itself keep the cache alive
            // until the scope ends.
            if (const auto held = weak.lock())
                held->close();
        });
        return cache;
    }};

const Provider<VideoSourcePolicy> videoSourcePolicyProvider{
    "videoSourcePolicyProvider",
    [](Ref& ref) { return buildVideoSourcePolicy(ref.watch(videoCacheProvider)->directory()); }};

const Provider<std::shared_ptr<VideoControllerFactory>> videoControllerFactoryServiceProvider{
    "videoControllerFactoryServiceProvider", [](Ref& ref) -> std::shared_ptr<VideoControllerFactory> {
        return std::make_shared<DefaultVideoControllerFactory>(ref.watch(mpvMediaBackendProvider),
                                                               ref.watch(videoSourcePolicyProvider));
    }};

const Provider<VideoControllerCreate> videoControllerFactoryProvider{
    "videoControllerFactoryProvider", [](Ref& ref) -> VideoControllerCreate {
        auto factory = ref.watch(videoControllerFactoryServiceProvider);
        // The function owns a share of the factory and so stays callable for as long as someone
        // keeps it.
        return [factory](const QString& url) { return factory->create(url); };
    }};

const Provider<VideoPathResolver> cachedVideoPathProvider{
    "cachedVideoPathProvider", [](Ref& ref) -> VideoPathResolver {
        auto cache = ref.watch(videoCacheProvider);
        return [cache](QString url) { return cache->resolveVideoPlaybackPath(std::move(url)); };
    }};

} // namespace mz
