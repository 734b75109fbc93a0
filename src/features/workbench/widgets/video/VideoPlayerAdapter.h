#pragma once

#include "features/workbench/widgets/video/VideoPlayback.h"

#include <QMetaObject>

#include <functional>
#include <memory>

namespace mz {

// A thin wrapper of one controller made from a network URL: one per sample played, never reused.
class VideoPlayerAdapter {
public:
    explicit VideoPlayerAdapter(VideoControllerPtr controller);
    // The controller of `url` from `create` (which throws for a URL that may not be played).
    static std::shared_ptr<VideoPlayerAdapter> create(const QString& url, const VideoControllerCreate& create);

    QCoro::Task<void> initialize();
    QCoro::Task<void> play();
    QCoro::Task<void> pause();
    QCoro::Task<void> dispose();
    QMetaObject::Connection addListener(std::function<void()> listener);
    void removeListener(const QMetaObject::Connection& connection);
    bool isInitialized() const;
    // Position at or past the duration (0 of 0 counts as the end).
    bool isAtEnd() const;
    VideoController* controller() const { return m_controller.get(); }

private:
    VideoControllerPtr m_controller;
};

} // namespace mz
