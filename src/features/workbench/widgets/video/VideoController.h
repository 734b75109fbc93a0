#pragma once

#include <QObject>
#include <QSize>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>

class QImage;

namespace mz {

// What a player reports of its media. Times in microseconds; size in logical pixels, 0 x 0 until reported.
struct VideoPlayerState {
    bool initialized = false;
    bool playing = false;
    bool completed = false;
    std::chrono::microseconds position{0};
    std::chrono::microseconds duration{0};
    QSize size{0, 0};

    // width / height; 1.0 while the size is unknown or the player is not initialized.
    double aspectRatio() const;
    // Position at or past the duration (a duration and position of 0 count as at the end).
    bool isAtEnd() const { return position >= duration; }
    bool operator==(const VideoPlayerState&) const = default;
    QString toString() const;
};

// One player of one source. Every moving picture of the workbench goes through this interface: libmpv in the app,
// a fake in tests. UI thread only. Listeners are the `stateChanged` signal (connect; disconnect to remove).
class VideoController : public QObject {
    Q_OBJECT
public:
    ~VideoController() override;

    // Opens the media; completes when it is open and its duration (and the size of a picture) are known. Throws
    // when the source cannot be opened or the controller was disposed.
    virtual QCoro::Task<void> initialize() = 0;
    // Plays; from the start again when the position is at the end.
    virtual QCoro::Task<void> play() = 0;
    virtual QCoro::Task<void> pause() = 0;
    // Clamped to 0..duration.
    virtual QCoro::Task<void> seekTo(std::chrono::microseconds position) = 0;
    // Clamped to 0..1.
    virtual QCoro::Task<void> setVolume(double volume) = 0;
    // Releases the media; the controller is unusable afterwards (every later call but dispose throws).
    virtual QCoro::Task<void> dispose() = 0;

    // The newest picture (a null image when there is none); `frameChanged` tells of a new one. `hint` is the size
    // in device pixels a view shows it at, so that the picture is not made larger than it is shown.
    virtual QImage frame() const;
    virtual void setFrameSizeHint(QSize hint);

    const VideoPlayerState& state() const { return m_state; }
    // Replaces the whole record and notifies the listeners (callers set initialized, duration and size from what
    // they know better).
    void replaceState(const VideoPlayerState& state);
    bool isDisposed() const { return m_disposed; }

signals:
    void stateChanged();
    void frameChanged();

protected:
    explicit VideoController(QObject* parent = nullptr);
    // Sets the record; notifies only when it changed.
    void setState(const VideoPlayerState& state);
    void markDisposed() { m_disposed = true; }

private:
    VideoPlayerState m_state;
    bool m_disposed = false;
};

} // namespace mz
