/*
 * Downloads videos over HTTP into a private folder and hands out the paths of local copies.
 * Requests pass through an in-flight map, where callers for one URL share a future, to the static
 * coroutine download, which checks the URL and the folder, then reuses a complete copy or fetches
 * into a temporary file, renames it and evicts older copies. That coroutine works on a Shared
 * record it co-owns, not on the cache object, so it can outlive the cache. Closing marks the
 * record and cancels the running transfers; the timer source must live until then.
 */
#include "VideoCache.h"

#include "features/workbench/widgets/video/VideoSources.h"

#include "core/async/TimerSource.h"
#include "core/network/HttpClient.h"
#include "core/network/HttpRequest.h"
#include "core/result/Diagnostics.h"
#include "core/result/HttpError.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <algorithm>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mz {

namespace {
QByteArray videoCachePath(const QString& path) {
    return QFile::encodeName(path);
}

// The folder exists, is a real folder of ours (no link) and only we may read it.
void videoCacheEnsureFolder(const QString& directory) {
    if (directory.isEmpty())
        throw VideoCacheError(QStringLiteral("No folder for the video cache"));
    if (!QDir().mkpath(directory))
        throw VideoCacheError(QStringLiteral("Cannot create the video cache folder"), directory);
    struct stat info {};
    // lstat does not follow a link at the folder's own name, so a link fails the S_ISDIR test
    // instead of leading elsewhere.
    if (::lstat(videoCachePath(directory).constData(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::getuid())
        throw VideoCacheError(QStringLiteral("The video cache folder is not a folder of this user"), directory);
    if ((info.st_mode & 0777) != 0700 && ::chmod(videoCachePath(directory).constData(), 0700) != 0)
        throw VideoCacheError(QStringLiteral("Cannot restrict the video cache folder"), directory);
}

// 1 when a complete copy is there, 0 when nothing usable is (anything else at the name is removed), -1 on error.
int videoCacheExistingCopy(const QString& path) {
    struct stat info {};
    const QByteArray name = videoCachePath(path);
    if (::lstat(name.constData(), &info) != 0)
        return 0;
    if (S_ISREG(info.st_mode) && info.st_size > 0) {
        // Touched, so that eviction takes the least recently used first.
        ::utimensat(AT_FDCWD, name.constData(), nullptr, AT_SYMLINK_NOFOLLOW);
        return 1;
    }
    // An empty file or something planted (a link, a folder): never opened, replaced by the download.
    return ::unlink(name.constData()) == 0 ? 0 : -1;
}

// Reserves a fresh name in the folder: created here, exclusively, never through a link.
QString videoCacheReserveTemporary(const QString& finalPath) {
    // Only a name already taken leads to another try, eight in all; another error, such as a full
    // disk, ends the loop at once.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString candidate = QStringLiteral("%1.%2.download")
                                      .arg(finalPath)
                                      .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
        // O_EXCL fails if the name exists in any form, even as a dangling link, so success means
        // this call made the file. The descriptor is closed at once because the transfer is given
        // the path instead.
        const int fd =
            ::open(videoCachePath(candidate).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return candidate;
        }
        if (errno != EEXIST)
            break;
    }
    throw VideoCacheError(QStringLiteral("Cannot create a file in the video cache"), finalPath);
}

// Leftovers of interrupted downloads of this copy.
void videoCacheRemoveLeftovers(const QString& directory, const QString& fileName) {
    const QDir dir(directory);
    const QStringList names =
        dir.entryList({fileName + QStringLiteral(".*.download")}, QDir::Files | QDir::System | QDir::Hidden);
    for (const QString& name : names)
        ::unlink(videoCachePath(dir.filePath(name)).constData());
}

struct VideoCacheEntry {
    QString path;
    qint64 size = 0;
    timespec modified{};
};

// Removes the least recently used copies until the folder holds at most `maxBytes` (never `keep`).
void videoCacheEvict(const QString& directory, qint64 maxBytes, const QString& keep) {
    const QDir dir(directory);
    std::vector<VideoCacheEntry> entries;
    qint64 total = 0;
    // Temporaries end in .download and so fall outside the pattern: they neither count towards the
    // total nor get removed here.
    for (const QString& name : dir.entryList({QStringLiteral("*.mp4")}, QDir::Files | QDir::System | QDir::Hidden)) {
        VideoCacheEntry entry;
        entry.path = dir.filePath(name);
        struct stat info {};
        if (::lstat(videoCachePath(entry.path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        entry.size = info.st_size;
        entry.modified = info.st_mtim;
        total += entry.size;
        entries.push_back(std::move(entry));
    }
    // Oldest modification first; nanoseconds decide only within the same second, so 100 s + 900 ns
    // comes before 101 s + 5 ns.
    std::sort(entries.begin(), entries.end(), [](const VideoCacheEntry& a, const VideoCacheEntry& b) {
        if (a.modified.tv_sec != b.modified.tv_sec)
            return a.modified.tv_sec < b.modified.tv_sec;
        return a.modified.tv_nsec < b.modified.tv_nsec;
    });
    // With a limit of 100 and copies of 60, 30 and 40 bytes from oldest to newest, the total of
    // 130 loses the 60, becomes 70 and the loop stops. A copy that cannot be unlinked stays in the
    // total, so the next in order goes as well.
    for (const auto& entry : entries) {
        if (total <= maxBytes)
            break;
        if (entry.path == keep)
            continue;
        if (::unlink(videoCachePath(entry.path).constData()) == 0)
            total -= entry.size;
    }
}

qint64 videoCacheFileSize(const QString& path) {
    struct stat info {};
    if (::lstat(videoCachePath(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return -1;
    return info.st_size;
}
} // namespace

// This initializer takes precedence over the false written in the class, so the source policy
// decides the default; a caller can still change the field afterwards.
VideoCacheSettings::VideoCacheSettings() : allowHttp(buildVideoSourcePolicy(QString()).allowHttp) {}

VideoCacheError::VideoCacheError(QString message, QString path)
    : Exception(std::move(message)), m_path(std::move(path)) {}

// One running download: what the cache stops when it goes before the download ends.
struct VideoCacheRun {
    explicit VideoCacheRun(TimerSource& timers) : deadline(timers) {}
    ScopedTimer deadline;
    CancelToken token = CancelToken::create();
};

struct VideoCache::Shared {
    std::shared_ptr<HttpClient> http;
    TimerSource* timers = nullptr;
    VideoCacheSettings settings;
    QString directory;
    // Set when the cache goes: its timers may go with it, so a download still running touches them no more.
    bool closed = false;
    // Weak, because the coroutine frame owns its run: a finished download leaves an expired entry,
    // pruned when the next transfer is set up.
    std::vector<std::weak_ptr<VideoCacheRun>> runs;
};

VideoCache::VideoCache(std::shared_ptr<HttpClient> http, TimerSource& timers, VideoCacheSettings settings)
    : m_settings(std::move(settings)), m_shared(std::make_shared<Shared>()) {
    m_directory = m_settings.directory.isEmpty() ? defaultDirectory() : m_settings.directory;
    m_shared->http = std::move(http);
    m_shared->timers = &timers;
    m_shared->settings = m_settings;
    m_shared->directory = m_directory;
}

VideoCache::~VideoCache() {
    close();
}

void VideoCache::close() {
    // Set before the cancels, so that a download started in response to one of them throws before
    // it could change the list being walked here.
    m_shared->closed = true;
    for (const std::weak_ptr<VideoCacheRun>& weak : m_shared->runs) {
        if (const auto run = weak.lock()) {
            run->deadline.stop();
            run->token.cancel(QStringLiteral("closed"));
        }
    }
    m_shared->runs.clear();
}

QString VideoCache::defaultDirectory() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (base.isEmpty())
        return {};
    return base + QStringLiteral("/moxel-videos");
}

QString VideoCache::fileNameFor(const QString& url) {
    // Trimmed, so URLs differing only in surrounding spaces share a copy; the name is 68
    // characters, 64 hex digits plus the suffix.
    return QString::fromLatin1(QCryptographicHash::hash(url.trimmed().toUtf8(), QCryptographicHash::Sha256).toHex()) +
           QStringLiteral(".mp4");
}

QCoro::Task<QString> VideoCache::resolveVideoPlaybackPath(QString url) {
    const QString trimmed = url.trimmed();
    if (!isCacheableVideoUrl(trimmed))
        co_return trimmed;
    const auto future = fetchCachedVideoPath(trimmed);
    // Past this await only the local path is used, so the cache object may be gone when the
    // download ends.
    const QString path = co_await future;
    co_return path;
}

SharedFuture<QString> VideoCache::fetchCachedVideoPath(const QString& url) {
    const QString key = url.trimmed();
    if (const auto it = m_inFlight.find(key); it != m_inFlight.end())
        return it->second.future;
    auto future = SharedFuture<QString>::fromTask(download(m_shared, key));
    // A copy already on disk, or a failure before the transfer, ends the task at once; it is not
    // entered in the map, which holds only downloads that still have an end to wait for.
    if (future.isDone())
        return future;
    std::weak_ptr<VideoCache> weak = weak_from_this();
    // When the download ends the entry goes, if it still holds this download.
    auto done = future.subscribe([weak, key, future]() {
        auto self = weak.lock();
        if (!self)
            return;
        const auto it = self->m_inFlight.find(key);
        if (it != self->m_inFlight.end() && it->second.future == future)
            self->m_inFlight.erase(it);
    });
    m_inFlight.emplace(key, InFlight{future, std::move(done)});
    return future;
}

QCoro::Task<QString> VideoCache::cacheRemoteVideo(QString url) {
    return download(m_shared, url.trimmed());
}

// Both parameters are taken by value, because the coroutine frame then keeps its own copies,
// whereas references could dangle after a suspension. The code runs without suspending up to the
// transfer, the one await here.
QCoro::Task<QString> VideoCache::download(std::shared_ptr<Shared> shared, QString url) {
    const QUrl uri(url, QUrl::StrictMode);
    const QString scheme = uri.scheme().toLower();
    const bool web =
        scheme == QLatin1String("https") || (shared->settings.allowHttp && scheme == QLatin1String("http"));
    // A copy is played as a local file, so it must come only from where the player itself may go.
    if (!uri.isValid() || uri.host().isEmpty() || !web || !uri.userInfo().isEmpty())
        throw ArgumentError(QStringLiteral("Not a video URL"), QStringLiteral("url"), shortenUrlForLog(url));
    if (shared->closed)
        throw VideoCacheError(QStringLiteral("The video cache is closed"));
    videoCacheEnsureFolder(shared->directory);
    const QString fileName = fileNameFor(url);
    const QString finalPath = shared->directory + QLatin1Char('/') + fileName;
    const int existing = videoCacheExistingCopy(finalPath);
    if (existing > 0)
        co_return finalPath;
    if (existing < 0)
        throw VideoCacheError(QStringLiteral("Cannot replace a file in the video cache"), finalPath);
    videoCacheRemoveLeftovers(shared->directory, fileName);
    const QString temporary = videoCacheReserveTemporary(finalPath);

    const auto& settings = shared->settings;
    auto request = HttpRequest::make("GET", uri.toString(QUrl::FullyEncoded));
    request->connectTimeout = settings.connectTimeout;
    request->receiveTimeout = settings.headTimeout;
    request->saveToFile = temporary;
    const auto run = std::make_shared<VideoCacheRun>(*shared->timers);
    std::erase_if(shared->runs, [](const std::weak_ptr<VideoCacheRun>& weak) { return weak.expired(); });
    shared->runs.push_back(run);
    request->cancelToken = run->token;
    // Why the transfer was cut, when this side cut it.
    auto cut = std::make_shared<int>(0);
    const qint64 maxBytes = settings.maxBytes;
    const CancelToken token = request->cancelToken;
    // The total catches an announced size early, and the received count catches a body whose size
    // was unannounced or wrong; exactly maxBytes still passes. The reason is written before the
    // cancel, so that the handler below finds it whenever it resumes.
    request->onReceiveProgress = [token, maxBytes, cut](qint64 received, qint64 total) {
        if ((total > maxBytes || received > maxBytes) && !token.isCancelled()) {
            *cut = 2;
            token.cancel(QStringLiteral("too large"));
        }
    };
    run->deadline.start(settings.bodyTimeout, [token, cut]() {
        *cut = 1;
        token.cancel(QStringLiteral("time-out"));
    });
    // Failures from here on are collected instead of thrown on, so that they pass through the one
    // block below that removes the temporary file.
    std::exception_ptr failure;
    try {
        auto transfer = shared->http->fetch(request);
        co_await std::move(transfer);
    } catch (const HttpError& error) {
        // The recorded reason goes before the error's own kind. Closing the cache records none, so
        // its cancel falls to the later branches.
        if (*cut == 1)
            failure = std::make_exception_ptr(TimeoutException(QStringLiteral("Video download timed out")));
        else if (*cut == 2)
            failure = std::make_exception_ptr(VideoCacheError(QStringLiteral("Video is larger than the cache")));
        else if (error.kind() == HttpErrorKind::badResponse && error.statusCode() != 0)
            failure = std::make_exception_ptr(
                HttpError(HttpErrorKind::badResponse, error.request(), error.response(),
                          QStringLiteral("Video download failed with HTTP %1").arg(error.statusCode())));
        else
            failure = std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }
    run->deadline.stop();
    // The cache may have closed during the await although the transfer succeeded; the file is then
    // dropped, not stored.
    if (!failure && shared->closed)
        failure = std::make_exception_ptr(VideoCacheError(QStringLiteral("The video cache is closed")));
    // The temporary name is the final path plus a suffix, so both lie in one folder and rename
    // swaps the file in atomically: a reader finds either what was there before or the whole
    // video. A size of -1, for a missing or non-regular file, counts as empty.
    if (!failure) {
        if (videoCacheFileSize(temporary) < 1)
            failure = std::make_exception_ptr(VideoCacheError(QStringLiteral("Downloaded video is empty")));
        else if (::rename(videoCachePath(temporary).constData(), videoCachePath(finalPath).constData()) != 0)
            failure = std::make_exception_ptr(VideoCacheError(QStringLiteral("Cannot store the video"), finalPath));
    }
    if (failure) {
        ::unlink(videoCachePath(temporary).constData());
        diagnostics::debugLine(
            QStringLiteral("video cache: %1 failed: %2").arg(shortenUrlForLog(url), describeException(failure)));
        std::rethrow_exception(failure);
    }
    // Runs after the rename, so the new copy counts towards the total and older ones make room for
    // it.
    videoCacheEvict(shared->directory, settings.maxBytes, finalPath);
    co_return finalPath;
}

} // namespace mz
