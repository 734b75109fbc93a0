#pragma once

#include "VideoController.h"
#include "VideoSources.h"

#include "core/scope/Scope.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace mz {

class MpvMediaBackend;
class VideoCache;

// Controllers are QObjects that queued calls reach: they are deleted later, never inside their own signal.
using VideoControllerPtr = std::shared_ptr<VideoController>;
VideoControllerPtr adoptVideoController(VideoController* controller);

// Makes the controller of a URL: a network source for an allowed http(s) URL, a file source for a copy in the
// video cache; throws ArgumentError for anything else (the player shows its load failure).
class VideoControllerFactory {
public:
    virtual ~VideoControllerFactory();
    virtual VideoControllerPtr create(const QString& url) = 0;
};

using VideoControllerCreate = std::function<VideoControllerPtr(const QString& url)>;
// What a player opens for a URL of the service: the path of its local copy, or the trimmed URL.
using VideoPathResolver = std::function<QCoro::Task<QString>(QString url)>;

// libmpv, loaded once per process (start-up puts its own back end here).
extern const Provider<std::shared_ptr<MpvMediaBackend>> mpvMediaBackendProvider;
// The local copies of remote videos.
extern const Provider<std::shared_ptr<VideoCache>> videoCacheProvider;
// What may be opened: this build's rule over the cache's folder.
extern const Provider<VideoSourcePolicy> videoSourcePolicyProvider;
// The factory object; overriding it replaces how every player makes controllers (a fake in tests).
extern const Provider<std::shared_ptr<VideoControllerFactory>> videoControllerFactoryServiceProvider;
// The factory's create operation.
extern const Provider<VideoControllerCreate> videoControllerFactoryProvider;
// resolveVideoPlaybackPath of the cache.
extern const Provider<VideoPathResolver> cachedVideoPathProvider;

} // namespace mz
