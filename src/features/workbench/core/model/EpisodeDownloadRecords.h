#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace mz {

// One episode of a batch download, with the export it comes from.
struct EpisodeDownloadItem {
    qint64 episodeId = 0;
    qint64 exportId = 0;
    bool operator==(const EpisodeDownloadItem&) const = default;
};

// One item of a batch download's reply.
struct EpisodeDownloadResult {
    qint64 episodeId = 0;
    qint64 exportId = 0;
    QString status = QStringLiteral("failed");
    std::optional<qint64> episodeNo;
    std::optional<QString> displayName;
    std::optional<QString> downloadToken;
    std::optional<qint64> expiresAt;
    std::optional<qint64> taskId;
    std::optional<qint64> progress;
    std::optional<QString> errorCode;
    std::optional<QString> message;
    bool operator==(const EpisodeDownloadResult&) const = default;
};

// One episode of the copy's download list: whether it can be downloaded and why not.
struct EpisodeDownloadEntry {
    qint64 episodeId = 0;
    qint64 episodeNo = 0;
    QString displayName;
    QString exportStatus = QStringLiteral("none");
    qint64 durationSeconds = 0;
    bool downloadable = false;
    std::optional<QString> currentDownloadableQuality;
    std::optional<qint64> exportId;
    std::optional<QString> disabledReason;
    std::optional<qint64> generatedAt;
    std::optional<qint64> expiresAt;
    std::optional<qint64> progress;
    bool operator==(const EpisodeDownloadEntry&) const = default;
};

namespace episodeDownloadMessages {
// The body behind a token was empty: counted as a failed episode, no file left.
inline const QString emptyFile = QStringLiteral("下载文件为空");
inline const QString failed = QStringLiteral("下载失败，请稍后重试");
} // namespace episodeDownloadMessages

// Where a per-episode download is: the episode being fetched (1-based) of how many, and its bytes so far (total -1
// when the length is unknown).
struct EpisodeDownloadProgress {
    int episode = 0;
    int count = 0;
    qint64 received = 0;
    qint64 total = -1;
    bool operator==(const EpisodeDownloadProgress&) const = default;
};

// How a per-episode download ended.
struct EpisodeDownloadSummary {
    int saved = 0;
    int failed = 0;
    int cancelled = 0;
    // A request or file failure stopped it; the files saved before stay.
    bool broken = false;
    bool operator==(const EpisodeDownloadSummary&) const = default;
};

struct EpisodeDownloadList {
    qint64 scriptCopyId = 0;
    QList<EpisodeDownloadEntry> entries;
    bool operator==(const EpisodeDownloadList&) const = default;
};

} // namespace mz
