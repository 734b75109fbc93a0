#pragma once

// Values of the preview and export step that the workbench state and projection hold; that step owns their meaning.
#include "core/async/Clock.h"
#include "core/result/JsonFwd.h"
#include "features/workbench/core/model/StoryboardStepRecords.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace mz {

// One episode offered for export.
struct ExportEpisodeOption {
    qint64 episodeId = 0;
    int episodeNo = 1;
    QString title;
    qint64 durationSeconds = 0;
    // Every builder leaves it false.
    bool reusable = false;
    bool selected = false;

    bool operator==(const ExportEpisodeOption&) const = default;
    QString toString() const;
};

enum class WorkbenchExportQuoteAction { reuse, generate };
QString toString(WorkbenchExportQuoteAction action);

struct WorkbenchExportQuoteItem {
    qint64 episodeId = 0;
    WorkbenchExportQuoteAction action = WorkbenchExportQuoteAction::generate;
    qint64 durationSeconds = 0;
    // Present exactly for a reused cut.
    std::optional<qint64> exportId;
    qint64 unitPrice = 0;
    qint64 credits = 0;

    bool operator==(const WorkbenchExportQuoteItem&) const = default;
};

// The service's price of exporting some episodes. Its token is a credential: never printed.
struct WorkbenchExportQuote {
    QList<qint64> episodeIds;
    // Sent with the quote request; it identifies the creation made from this quote.
    QString clientMutationId;
    std::optional<QString> quoteId;
    std::optional<QString> pointQuoteToken;
    std::optional<TimePoint> pointQuoteExpiresAt;
    bool allReuse = false;
    bool canExport = true;
    bool canSubmit = true;
    QString pricingVersion;
    qint64 totalSeconds = 0;
    qint64 totalCredits = 0;
    QList<WorkbenchExportQuoteItem> episodeItems;

    bool operator==(const WorkbenchExportQuote&) const = default;
};

// What the export dialog's confirm hands to the export command: every option with its selected flag, and the quote
// that was on screen (its authorization is the quote's own, none for an all-reuse quote).
struct ExportSubmission {
    QList<ExportEpisodeOption> options;
    std::optional<WorkbenchExportQuote> quote;
    bool publishToSquare = false;

    bool operator==(const ExportSubmission&) const = default;
};

// One of the preview step's export choices.
struct WorkbenchExportOption {
    QString id;
    QString name;

    bool operator==(const WorkbenchExportOption&) const = default;
    QString toString() const;
};

enum class WorkbenchPreviewLoadStatus { idle, loading, success, partialFailure, stale, error };
QString toString(WorkbenchPreviewLoadStatus status);

enum class WorkbenchPreviewFailureKind { none, timelineUnavailable, previewUnavailable };
QString toString(WorkbenchPreviewFailureKind kind);

enum class TimelineTrackType { video, dubbing, subtitle };
QString toString(TimelineTrackType type);

enum class TimelineResourceType { video, audio, subtitle };
QString toString(TimelineResourceType type);

struct TimelineHeader {
    qint64 projectId = 0;
    QString title;
    // "16:9" or "9:16".
    QString aspectRatio = QStringLiteral("9:16");
    qint64 timelineVersion = 1;

    bool operator==(const TimelineHeader&) const = default;
};

struct TimelineStoryboardClip {
    qint64 storyboardId = 0;
    qint64 storyboardNo = 0;
    // Empty when the video cannot be previewed.
    QString previewUrl;
    qint64 durationMs = 1000;
    // The raw availability word, or "none".
    QString availability = QStringLiteral("none");
    bool previewable = false;
    std::optional<qint64> mediaAssetId;
    std::optional<QString> vodVid;

    bool operator==(const TimelineStoryboardClip&) const = default;
};

struct PreviewEpisode {
    qint64 episodeId = 0;
    int episodeNo = 1;
    QString title;
    std::optional<QString> summary;
    int sortKey = 1;
    // Empty for every episode but the timeline's.
    QList<TimelineStoryboardClip> clips;

    bool operator==(const PreviewEpisode&) const = default;
};

struct PreviewTaskSummary {
    qint64 taskId = 0;
    QString taskType = QStringLiteral("export");
    // 0 queued, 1 running, 2 success, 3 failed, 4 cancelled, or the integer the service sent.
    qint64 statusCode = 0;
    int progress = 0;
    QString stage;

    bool operator==(const PreviewTaskSummary&) const = default;
};

struct PreviewContext {
    TimelineHeader header;
    QList<PreviewEpisode> episodes;
    std::optional<PreviewTaskSummary> latestTask;
    qint64 selectedEpisodeId = 0;

    bool operator==(const PreviewContext&) const = default;
};

struct TimelineResource {
    qint64 storyboardId = 0;
    TimelineResourceType type = TimelineResourceType::video;
    std::optional<qint64> mediaAssetId;
    // Empty for audio and subtitle.
    QString url;
    qint64 startMs = 0;
    qint64 endMs = 0;
    std::optional<QString> text;
    std::optional<qint64> voiceId;
    // A JSON object; shared because it never changes once read.
    std::shared_ptr<const Json> metadata;

    bool operator==(const TimelineResource& other) const;
};

struct TimelineTrack {
    qint64 projectId = 0;
    qint64 episodeId = 0;
    TimelineTrackType type = TimelineTrackType::video;
    QString displayName;
    int order = 0;
    bool locked = false;
    bool hidden = false;
    QList<TimelineResource> resources;

    bool operator==(const TimelineTrack&) const = default;
};

struct EpisodeTimeline {
    TimelineHeader header;
    // The video track first, then the dubbing and the subtitle track when present.
    QList<TimelineTrack> tracks;

    bool operator==(const EpisodeTimeline&) const = default;
};

// One playable clip of the preview.
struct PreviewClip {
    // The storyboard id as decimal text.
    QString id;
    // Empty when the storyboard has no playable video.
    QString videoUrl;
    int index = 0;
    qint64 durationMs = 0;
    QString subtitleText;
    QString dubbingText;
    bool dialogueError = false;

    bool operator==(const PreviewClip&) const = default;
};

// The preview step's state, carried by every projection.
struct WorkbenchPreviewState {
    qint64 projectId = 0;
    qint64 scriptCopyId = 0;
    std::optional<qint64> contentVersion;
    std::optional<EpisodeTimeline> timeline;
    std::optional<PreviewContext> context;
    QList<PreviewClip> clips;
    // The context's episodes sorted by sort key, then episode number.
    QList<PreviewEpisode> episodes;
    QList<WorkbenchV2Storyboard> storyboards;
    QList<ExportEpisodeOption> episodeOptions;
    std::optional<qint64> selectedEpisodeId;
    WorkbenchPreviewLoadStatus status = WorkbenchPreviewLoadStatus::idle;
    WorkbenchPreviewFailureKind failureKind = WorkbenchPreviewFailureKind::none;
    // The user-facing failure text.
    std::optional<QString> message;

    static WorkbenchPreviewState idle() { return {}; }
    // Every list empty, status stale.
    static WorkbenchPreviewState stale(qint64 projectId, qint64 scriptCopyId, std::optional<qint64> contentVersion);

    bool operator==(const WorkbenchPreviewState&) const = default;
    QString toString() const;
};

namespace exportMessages {
// An export whose batch finished for only some episodes: its notice starts so and names the ones that failed.
inline const QString partial = QStringLiteral("部分分集导出完成，失败分集可重试");
// The service may still be making the export: news, never a failure.
inline const QString stillRunning = QStringLiteral("导出仍在处理中，请稍后返回查看");
// Whether an export still runs could not be read: no new one of the project until it is, and no failure either.
inline const QString unconfirmed = QStringLiteral("导出进度暂时无法确认，稍后将自动重试");
} // namespace exportMessages

} // namespace mz
