#pragma once

#include "core/async/SharedFuture.h"
#include "core/result/Exceptions.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <map>
#include <memory>

namespace mz {

class HttpClient;
class TimerSource;

// A failure of the cache's own files (the folder, a write, an empty download); carries the path, or empty.
class VideoCacheError : public Exception {
public:
    explicit VideoCacheError(QString message, QString path = {});
    const QString& path() const { return m_path; }

private:
    QString m_path;
};

struct VideoCacheSettings {
    VideoCacheSettings();
    // The folder, made with parents and kept to its owner (0700). Empty: "moxel-videos" in the user's cache folder.
    QString directory;
    // Most bytes of cached videos kept; the oldest go first when a new one makes the folder larger. A single video
    // larger than this is not cached.
    qint64 maxBytes = 1024LL * 1024 * 1024;
    std::chrono::milliseconds connectTimeout{30'000};
    // Until the response head, and between chunks of the body.
    std::chrono::milliseconds headTimeout{30'000};
    // The whole transfer.
    std::chrono::milliseconds bodyTimeout{30'000};
    // Plain http is fetched only where players may open it (the dev build); elsewhere only https.
    bool allowHttp = false;
};

// Local copies of the service's videos: each remote video is downloaded once into a file named after the SHA-256
// of its URL, and every player that asks for the same URL meanwhile shares that one download. Files are made
// exclusively under a fresh name and renamed into place, so a half-written file or a link planted in the folder
// is never opened. UI thread only; held by shared_ptr.
class VideoCache : public std::enable_shared_from_this<VideoCache> {
public:
    VideoCache(std::shared_ptr<HttpClient> http, TimerSource& timers, VideoCacheSettings settings = {});
    ~VideoCache();
    // Stops the downloads still running and refuses new ones: the cache's scope (and its timers) is going.
    void close();

    // The folder's path (it may not exist yet).
    const QString& directory() const { return m_directory; }
    const VideoCacheSettings& settings() const { return m_settings; }

    // What a player opens: the local copy of a cacheable URL, else the trimmed URL itself.
    QCoro::Task<QString> resolveVideoPlaybackPath(QString url);
    // The local copy of a cacheable URL; one download per trimmed URL at a time.
    SharedFuture<QString> fetchCachedVideoPath(const QString& url);
    // Downloads `url` (trimmed) unless a complete copy exists; the copy's path.
    QCoro::Task<QString> cacheRemoteVideo(QString url);

    // The file name of a URL's copy: the lower-case hex SHA-256 of the trimmed URL's UTF-8 bytes, ".mp4".
    static QString fileNameFor(const QString& url);
    // The default folder: "moxel-videos" in the user's cache folder.
    static QString defaultDirectory();
    // Downloads in progress.
    int inFlightCount() const { return static_cast<int>(m_inFlight.size()); }

private:
    struct Shared;
    static QCoro::Task<QString> download(std::shared_ptr<Shared> shared, QString url);

    VideoCacheSettings m_settings;
    QString m_directory;
    std::shared_ptr<Shared> m_shared;
    struct InFlight {
        SharedFuture<QString> future;
        ListenerHandle done;
    };
    std::map<QString, InFlight> m_inFlight;
};

} // namespace mz
