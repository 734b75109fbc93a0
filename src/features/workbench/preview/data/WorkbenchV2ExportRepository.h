#pragma once

#include "core/async/CancelToken.h"
#include "core/network/HttpRequest.h"
#include "core/result/JsonFwd.h"
#include "core/scope/Scope.h"
#include "features/workbench/core/model/PreviewStepRecords.h"
#include "features/workbench/operations/model/PricingOperationSession.h"
#include "features/workbench/preview/data/WorkbenchExportQuote.h"
#include "features/workbench/preview/model/EpisodeDownloads.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace mz {

class Clock;
class PaidSubmission;
class ScriptCopiesApi;
class TimerSource;
class WorkbenchPreviewApi;
class WorkbenchTaskSupervisor;
class WorkbenchV2ProjectApi;

// The project's current script copy and its episodes, as exports use them.
struct ExportContext {
    qint64 projectId = 0;
    qint64 scriptCopyId = 0;
    QList<qint64> episodeIds;
    bool operator==(const ExportContext&) const = default;
};

// The service rejected the quote's credentials: the quote must be fetched again.
class WorkbenchExportQuoteRefreshRequired : public Exception {
public:
    explicit WorkbenchExportQuoteRefreshRequired(QString code);
    const QString& code() const { return m_code; }
    QString toString() const override;

private:
    QString m_code;
};

struct ExportEpisodeResult {
    qint64 episodeId = 0;
    qint64 exportId = 0;
    bool reused = false;
    bool operator==(const ExportEpisodeResult&) const = default;
};

// What an export ended with. Partial: the episodes that did not finish, named for the warning.
struct ExportOutcome {
    QString message;
    QList<ExportEpisodeResult> episodes;
    bool partial = false;
    QList<qint64> failedEpisodeIds;
    // The batch is still running at the service after the last read (nothing failed).
    bool stillRunning = false;
    // No answer of the creation could be read and nothing the service runs settled it: its key and token are kept
    // for the project and episodes, and the next press sends the same creation.
    bool unsettled = false;
    bool operator==(const ExportOutcome&) const = default;
};

struct ExportRecord {
    qint64 exportId = 0;
    qint64 projectId = 0;
    QList<qint64> episodeIds;
    QString name;
    double sizeMb = 0;
    QString coverUrl;
    // 1 processing, 2 succeeded, 3 failed, 4 cancelled.
    int status = 1;
    // Milliseconds since the epoch for every source (0 when unknown).
    qint64 createdAt = 0;
    std::optional<qint64> completedAt;
    bool operator==(const ExportRecord&) const = default;
};

// An export batch the service is running for the copy (none when it runs none), with the context it was read in.
struct ActiveExportBatch {
    qint64 exportBatchId = 0;
    QList<qint64> episodeIds;
    Json data;
    ExportContext context;
};

// A batch the service took, as far as a wait for it got: the episodes asked for, the cuts reused at its creation
// and the reads of it made so far (of the schedule's whole count).
struct KnownExportBatch {
    qint64 exportBatchId = 0;
    ExportContext context;
    QList<qint64> requested;
    QList<ExportEpisodeResult> reused;
    int reads = 0;
};

// Where an export creation's key and token are kept while its outcome is unknown: one per project and episode set.
QString exportPaidTargetKey(qint64 projectId, const QList<qint64>& episodeIds);
// Of the kept targets, the export creation of the project that shares an episode with `episodeIds` (the same set
// first): a creation whose outcome is unknown may make those episodes, so no other one may buy them meanwhile.
std::optional<QString> overlappingExportTarget(const QStringList& targets, qint64 projectId,
                                               const QList<qint64>& episodeIds);

// The readers of the export replies.
QList<ExportEpisodeResult> parseExportEpisodeResults(const Json& value, bool reused, bool onlySucceeded = false);
QList<ExportEpisodeResult> mergeExportEpisodeResults(const QList<ExportEpisodeResult>& first,
                                                     const QList<ExportEpisodeResult>& second);
QList<ExportRecord> parseExportRecords(const Json& object, qint64 projectId);
bool isExportBatchSucceeded(const Json& data);
bool isExportBatchFailed(const Json& data);

// The service's exports of a project's current script copy. Every operation runs under the guarded call: it answers
// its value or throws an AppFailure (WorkbenchExportQuoteRefreshRequired passes unchanged).
class WorkbenchV2ExportRepository : public std::enable_shared_from_this<WorkbenchV2ExportRepository> {
public:
    struct Settings {
        Settings() {}
        std::chrono::milliseconds batchReadInterval = std::chrono::seconds(30);
        int maxBatchReads = 120;
    };

    WorkbenchV2ExportRepository(std::shared_ptr<WorkbenchPreviewApi> api,
                                std::shared_ptr<WorkbenchV2ProjectApi> projects,
                                std::shared_ptr<ScriptCopiesApi> copies, const Clock* clock, TimerSource* timers,
                                std::function<QString()> makeMutationId, Settings settings = Settings(),
                                std::shared_ptr<WorkbenchTaskSupervisor> supervisor = nullptr,
                                std::shared_ptr<PaidSubmission> paid = nullptr);

    QCoro::Task<ExportContext> resolveExportContext(qint64 projectId);
    // A fresh quote (new client mutation id) of the request's episodes.
    QCoro::Task<WorkbenchExportQuote> fetchExportQuote(PricingOperationRequest request);
    // Creates the batch with the quote's credentials (or answers the reused cuts at once) and waits for it. The
    // creation goes the paid road of the operations layer: an answer lost or unreadable is asked for again under the
    // same key and token, then settled by the copy's active batch; an outcome still unknown is kept for the next
    // press (ExportOutcome::unsettled). `known`, when given, follows the batch the wait is on.
    QCoro::Task<ExportOutcome> exportVideo(CancelToken token, QList<ExportEpisodeOption> options,
                                           std::optional<PricingOperationAuthorization> authorization, qint64 projectId,
                                           std::optional<WorkbenchExportQuote> quote,
                                           std::shared_ptr<KnownExportBatch> known = nullptr);
    // Waits for a batch the service already runs (one found after a restart, or one whose run ended first) for the
    // reads of the schedule it has left, in the context it was found in.
    QCoro::Task<ExportOutcome> awaitExportBatch(CancelToken token, std::shared_ptr<KnownExportBatch> batch);
    QCoro::Task<std::optional<ActiveExportBatch>> activeExport(qint64 projectId);
    QCoro::Task<QList<ExportRecord>> fetchExportRecords(qint64 projectId);

    // Downloads. A video is never held in memory: it is streamed into the file the user chose, which holds either
    // the whole video or what it held before.
    QCoro::Task<> downloadTokenToFile(CancelToken token, QString downloadToken, QString targetPath,
                                      ProgressCallback onProgress = {});
    // The copy's download tokens of the items, in the reply's order; a pending item is waited for (its transcoding
    // task) before the next one is looked at, and one that fails fails the batch.
    QCoro::Task<QList<EpisodeDownloadResult>> batchDownloadEpisodes(CancelToken token, QString clientMutationId,
                                                                    QList<EpisodeDownloadItem> items, qint64 projectId,
                                                                    QString quality, qint64 scriptCopyId);
    QCoro::Task<EpisodeDownloadList> fetchEpisodeDownloadList(qint64 projectId, qint64 scriptCopyId);

    // The records this repository recorded for a project, in insertion order.
    QList<ExportRecord> localRecords(qint64 projectId) const;

    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
};

extern const Provider<std::shared_ptr<WorkbenchV2ExportRepository>> workbenchV2ExportRepositoryProvider;

} // namespace mz
