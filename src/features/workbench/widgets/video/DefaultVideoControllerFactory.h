#pragma once

#include "features/workbench/widgets/video/VideoPlayback.h"

namespace mz {

// Controllers over libmpv for what the policy allows; ArgumentError for anything else.
class DefaultVideoControllerFactory : public VideoControllerFactory {
public:
    DefaultVideoControllerFactory(std::shared_ptr<MpvMediaBackend> backend, VideoSourcePolicy policy);
    VideoControllerPtr create(const QString& url) override;

private:
    std::shared_ptr<MpvMediaBackend> m_backend;
    VideoSourcePolicy m_policy;
};

} // namespace mz
