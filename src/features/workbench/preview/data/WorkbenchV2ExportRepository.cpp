/*
 * Runs video exports against the workbench service: it resolves the project's current script copy,
 * fetches a quote, submits the paid creation, polls the resulting batch and lists export records.
 * The public methods wrap static coroutines of Shared in exportRepositoryCall, which gives them
 * common error handling. An export goes from a quote through PaidSubmission to sendCreation, and
 * then ends at once if the reply is already final or goes on in wait. Finished exports are also
 * kept in memory per project, so that records can show them beside what the service reports.
 */
#include "features/workbench/preview/data/WorkbenchV2ExportRepository.h"

#include "core/async/Clock.h"
#include "core/async/TimerSource.h"
#include "core/logging/LogEvent.h"
#include "core/network/ApiEnvelope.h"
#include "core/network/PathSegment.h"
#include "core/network/ServiceTime.h"
#include "core/result/AppFailure.h"
#include "core/result/Exceptions.h"
#include "core/result/GuardedCall.h"
#include "core/result/HttpError.h"
#include "core/scope/PlatformProviders.h"
#include "features/workbench/core/copy/ScriptCopiesApi.h"
#include "features/workbench/core/project/WorkbenchProjectProviders.h"
#include "features/workbench/core/project/WorkbenchV2ProjectApi.h"
#include "features/workbench/operations/pricing/WorkbenchV2QuoteApi.h"
#include "features/workbench/operations/tasks/PaidSubmission.h"
#include "features/workbench/operations/tasks/WorkbenchTaskSupervisor.h"
#include "features/workbench/preview/api/WorkbenchPreviewApi.h"
#include "features/workbench/preview/data/EpisodeTimelineReader.h"
#include "features/workbench/preview/data/ExportDownloadTransfers.h"
#include "features/workbench/preview/data/ExportReaders.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace mz {

namespace {

const QString kQuoteLabel = QStringLiteral("V2 export quote");
const QString kCreationLabel = QStringLiteral("V2 export creation");
const QString kBatchLabel = QStringLiteral("V2 export batch");

// The match is exact and case-sensitive. In sendCreation these codes become
// WorkbenchExportQuoteRefreshRequired, which tells the caller that a new quote is needed, while
// other business refusals become a ValidationFailure with the service's message.
bool isQuoteRefreshCode(const QString& code) {
    static const QStringList codes{QStringLiteral("formal_quote_required"), QStringLiteral("POINT_QUOTE_STALE"),
                                   QStringLiteral("POINT_QUOTE_EXPIRED"), QStringLiteral("POINT_QUOTE_INVALID"),
                                   QStringLiteral("POINT_QUOTE_CONFIG_INVALID")};
    return codes.contains(code);
}

// An exception_ptr does not expose its type, so the error is rethrown here and caught by type.
// Anything other than the refresh signal gives false and is swallowed inside this test, leaving
// the original pointer for the guard to deal with.
bool passesUnchanged(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const WorkbenchExportQuoteRefreshRequired&) {
        return true;
    } catch (...) {
    }
    return false;
}

// Every repository operation: HTTP errors become their failure kind, AppFailures and the refresh signal pass,
// anything else is an UnexpectedFailure.
template <class F> auto exportRepositoryCall(QString label, F action) {
    return guardRepositoryCallOrThrow(QStringLiteral("WorkbenchV2ExportRepository.") + label, std::move(action),
                                      &passesUnchanged);
}

// The label serves twice, in the text for a failed request and in the unwrapping of the envelope.
// The request function is taken by value, so it stays in the coroutine's frame across the
// suspension.
QCoro::Task<Json> fetchEnvelopeData(std::function<QCoro::Task<HttpResponse>()> request, QString label) {
    QCoro::Task<HttpResponse> guarded = guardRequest(QStringLiteral("Failed to ") + label, std::move(request));
    HttpResponse response = co_await std::move(guarded);
    co_return unwrapApiEnvelope(std::move(response).takeJson(), label);
}

// Flattens a reply whose batch fields may sit at the top level or under "batch" or "activeBatch".
// Later parts overwrite earlier ones, so the top level wins: with batch {exportBatchId: 5, status:
// "a"} and an outer status "b", the result has exportBatchId 5 and status "b". Parts that are not
// objects are skipped.
Json mergedRecordSource(const Json& object) {
    Json merged = Json::object();
    for (const Json* part : {&exportMember(object, "batch"), &exportMember(object, "activeBatch"), &object})
        if (part->is_object())
            for (const auto& [key, value] : part->items())
                merged[key] = value;
    return merged;
}

// Gives epoch milliseconds, with 0 for a time that is missing or unreadable. A number up to
// 99999999999 is taken as seconds, so 1700000000 becomes 1700000000000, while 1700000000000 is
// above the limit and is taken as milliseconds already. Text that does not read as a positive
// number is tried as a written time.
qint64 recordTimeMs(const Json& value) {
    const std::optional<qint64> number = readLenientInt(value);
    if (number && *number >= 1)
        return *number <= 99999999999LL ? *number * 1000 : boundedMs(*number).value_or(0);
    if (value.is_string())
        return readEpochMillis(value).value_or(0);
    return 0;
}

// Maps a status text to the number kept in ExportRecord: 2 for success, 3 for failed or timed out,
// 4 for cancelled in either spelling. Everything else, an empty or unknown text included, is 1.
int exportRecordStatusCode(const QString& status) {
    if (isSuccessStatusText(status))
        return 2;
    if (status == QLatin1String("failed") || status == QLatin1String("timeout"))
        return 3;
    if (status == QLatin1String("cancelled") || status == QLatin1String("canceled"))
        return 4;
    return 1;
}

} // namespace

// Project 12 with episodes 3 and 5 gives "export:12:3,5". The ids are joined in the order given,
// so callers must pass them ascending for one selection to map to one key; exportVideo does so
// through selectedExportEpisodeIds.
QString exportPaidTargetKey(qint64 projectId, const QList<qint64>& episodeIds) {
    QStringList ids;
    for (const qint64 id : episodeIds)
        ids.append(QString::number(id));
    return QStringLiteral("export:%1:%2").arg(projectId).arg(ids.join(QLatin1Char(',')));
}

// Looks for an exact key first, then for the first target of the same project that shares an
// episode. With the target "export:12:3,5", a request for episodes 5 and 9 of project 12 finds it
// through 5.
std::optional<QString> overlappingExportTarget(const QStringList& targets, qint64 projectId,
                                               const QList<qint64>& episodeIds) {
    const QString same = exportPaidTargetKey(projectId, episodeIds);
    if (targets.contains(same))
        return same;
    // The closing colon belongs to the prefix: without it, project 1 would also match the targets
    // of project 12.
    const QString prefix = QStringLiteral("export:%1:").arg(projectId);
    for (const QString& target : targets) {
        if (!target.startsWith(prefix))
            continue;
        for (const QString& id : target.mid(prefix.size()).split(QLatin1Char(','), Qt::SkipEmptyParts))
            if (episodeIds.contains(id.toLongLong()))
                return target;
    }
    return std::nullopt;
}

// The base class is initialized before the member, so code is still intact when the message is
// built and is moved from afterwards.
WorkbenchExportQuoteRefreshRequired::WorkbenchExportQuoteRefreshRequired(QString code)
    : Exception(QStringLiteral("WorkbenchExportQuoteRefreshRequired(") + code + QLatin1Char(')')),
      m_code(std::move(code)) {}

QString WorkbenchExportQuoteRefreshRequired::toString() const {
    return QStringLiteral("WorkbenchExportQuoteRefreshRequired(") + m_code + QLatin1Char(')');
}

// The status "finished" does not say how a batch ended, so the completion text decides. A partial
// success counts as success here, and callers test for "partial_success" themselves to report the
// episodes that are lacking.
bool isExportBatchSucceeded(const Json& data) {
    const QString status = exportBatchStatusText(data);
    const QString completion = exportCompletionStatusText(data);
    return isSuccessStatusText(status) ||
           (status == QLatin1String("finished") &&
            (completion == QLatin1String("all_success") || completion == QLatin1String("partial_success")));
}

// Covers a status that is itself a failure as well as a "finished" batch whose completion is
// "failed". A batch that meets neither this test nor isExportBatchSucceeded is treated as still
// running and is read again.
bool isExportBatchFailed(const Json& data) {
    const QString status = exportBatchStatusText(data);
    return isFailedExportStatus(status) ||
           (status == QLatin1String("finished") && exportCompletionStatusText(data) == QLatin1String("failed"));
}

// Reads entries of an episode list and drops those without a positive episode id and export id.
// With onlySucceeded, an entry must also have the status "success" in any letter case, be
// downloadable and not be invalidated. The reused flag is copied to the results as given, not read
// from the data.
QList<ExportEpisodeResult> parseExportEpisodeResults(const Json& value, bool reused, bool onlySucceeded) {
    QList<ExportEpisodeResult> results;
    for (const Json& item : readJsonList(value)) {
        if (onlySucceeded) {
            const bool succeeded =
                readJsonText(exportMember(item, "status")).value_or(QString()).toLower() == QLatin1String("success");
            // Comparing with Json(true) accepts the JSON boolean and nothing else, so the text
            // "true" or the number 1 does not make an entry downloadable. In the same way, a
            // missing invalidated flag does not exclude it.
            const bool downloadable = exportMember(item, "downloadable") == Json(true);
            const bool invalidated = exportMember(item, "invalidated") == Json(true);
            if (!succeeded || !downloadable || invalidated)
                continue;
        }
        const std::optional<qint64> episodeId = readPositiveId(exportMember(item, "episodeId"));
        const std::optional<qint64> exportId = readPositiveId(exportMember(item, "exportId"));
        if (episodeId && exportId)
            results.append(ExportEpisodeResult{*episodeId, *exportId, reused});
    }
    return results;
}

// Keeps one result per episode. A later one replaces an earlier one in place, so the first list
// sets the order and the second wins: episode to export pairs 3:10, 5:11 merged with 5:20, 7:21
// give 3:10, 5:20, 7:21. Repeats within one list collapse the same way.
QList<ExportEpisodeResult> mergeExportEpisodeResults(const QList<ExportEpisodeResult>& first,
                                                     const QList<ExportEpisodeResult>& second) {
    QList<ExportEpisodeResult> merged;
    for (const QList<ExportEpisodeResult>* list : {&first, &second}) {
        for (const ExportEpisodeResult& result : *list) {
            const auto found = std::find_if(merged.begin(), merged.end(), [&](const ExportEpisodeResult& r) {
                return r.episodeId == result.episodeId;
            });
            if (found == merged.end())
                merged.append(result);
            else
                *found = result;
        }
    }
    return merged;
}

// Accepts several reply shapes by trying the known list names in order and taking the first list
// that is not empty; lists under different names are not combined. If none has entries but the
// object itself carries an export id, that object is read as a single record.
QList<ExportRecord> parseExportRecords(const Json& object, qint64 projectId) {
    const Json merged = mergedRecordSource(object);
    QList<Json> items;
    for (const char* key : {"items", "episodeItems", "episodes", "exports", "results", "reusedItems", "lastExports"}) {
        items = readJsonList(exportMember(merged, key));
        if (!items.isEmpty())
            break;
    }
    if (items.isEmpty() && readPositiveId(exportMember(merged, "exportId")))
        items.append(merged);
    QList<ExportRecord> records;
    for (const Json& item : std::as_const(items)) {
        // The plain "id" is consulted when exportId is null. An exportId that is present but not a
        // positive id makes the entry drop out instead of falling back to "id".
        const Json& exportIdValue = exportMember(item, "exportId");
        const std::optional<qint64> exportId =
            readPositiveId(exportIdValue.is_null() ? exportMember(item, "id") : exportIdValue);
        if (!exportId)
            continue;
        ExportRecord record;
        record.exportId = *exportId;
        record.projectId = projectId;
        if (const auto episodeId = readPositiveId(exportMember(item, "episodeId")))
            record.episodeIds = {*episodeId};
        record.name = readJsonText(exportMember(item, "exportNo"))
                          .value_or(readJsonText(exportMember(item, "name"))
                                        .value_or(QStringLiteral("export-") + QString::number(*exportId)));
        const Json& size = exportMember(item, "sizeMb");
        if (size.is_number())
            record.sizeMb = size.get<double>();
        else if (size.is_string())
            record.sizeMb = QString::fromStdString(size.get<std::string>()).trimmed().toDouble();
        record.coverUrl = readJsonText(exportMember(item, "coverUrl")).value_or(QString());
        // A file that can be downloaded and is not invalidated marks the record as successful,
        // whatever its status text says. The text is consulted when that does not hold.
        if (exportMember(item, "downloadable") == Json(true) && exportMember(item, "invalidated") != Json(true))
            record.status = 2;
        else
            record.status = exportRecordStatusCode(exportBatchStatusText(item));
        record.createdAt = recordTimeMs(exportMember(item, "createdAt"));
        const qint64 completed = recordTimeMs(exportMember(item, "completedAt"));
        // An unknown completion time leaves the field as it is, so a 0 is not mistaken for a real
        // time. The creation time has no such test and is stored as 0 when unknown.
        if (completed > 0)
            record.completedAt = completed;
        records.append(std::move(record));
    }
    return records;
}

// Holds the state behind the repository. The coroutines are static and take a shared_ptr to it by
// value, so an operation under way keeps its collaborators and the local records alive even if the
// repository object is destroyed while it is suspended.
struct WorkbenchV2ExportRepository::Shared {
    std::shared_ptr<WorkbenchPreviewApi> api;
    std::shared_ptr<WorkbenchV2ProjectApi> projects;
    std::shared_ptr<ScriptCopiesApi> copies;
    const Clock* clock = nullptr;
    TimerSource* timers = nullptr;
    std::function<QString()> makeMutationId;
    Settings settings;
    std::shared_ptr<const ExportDownloadTransfers> downloads;
    std::shared_ptr<PaidSubmission> paid;
    // Project id to the records this repository made, each map in insertion order.
    QHash<qint64, QList<ExportRecord>> local;

    // Remembers finished exports under their project, matched by export id. A known id is replaced
    // in place, so recording the same export twice leaves one record with the later time. The
    // records get status 2 and the same moment as creation and completion time, or 0 without a
    // clock.
    void recordLocalExports(qint64 projectId, const QList<ExportEpisodeResult>& results) {
        QList<ExportRecord>& records = local[projectId];
        const qint64 now = clock ? clock->nowMsSinceEpoch() : 0;
        for (const ExportEpisodeResult& result : results) {
            ExportRecord record{result.exportId,
                                projectId,
                                {result.episodeId},
                                QStringLiteral("export-") + QString::number(result.exportId),
                                0,
                                QString(),
                                2,
                                now,
                                now};
            const auto found = std::find_if(records.begin(), records.end(),
                                            [&](const ExportRecord& r) { return r.exportId == result.exportId; });
            if (found == records.end())
                records.append(std::move(record));
            else
                *found = std::move(record);
        }
    }

    static QCoro::Task<ExportContext> context(std::shared_ptr<Shared> self, qint64 projectId);
    static QCoro::Task<WorkbenchExportQuote> quote(std::shared_ptr<Shared> self, PricingOperationRequest request);
    static QCoro::Task<ExportOutcome> exportVideo(std::shared_ptr<Shared> self, CancelToken token,
                                                  QList<ExportEpisodeOption> options,
                                                  std::optional<PricingOperationAuthorization> authorization,
                                                  qint64 projectId, std::optional<WorkbenchExportQuote> quote,
                                                  std::shared_ptr<KnownExportBatch> known);
    static QCoro::Task<qint64> sendCreation(std::shared_ptr<Shared> self, ExportContext context,
                                            WorkbenchExportQuote quote, PricingOperationAuthorization used,
                                            CancelToken token, std::shared_ptr<std::optional<Json>> answer);
    static QCoro::Task<std::optional<qint64>> activeBatchOf(std::shared_ptr<Shared> self, ExportContext context,
                                                            QList<qint64> ids);
    static QCoro::Task<ExportOutcome> wait(std::shared_ptr<Shared> self, CancelToken token,
                                           std::shared_ptr<KnownExportBatch> batch);
    static QCoro::Task<std::optional<ActiveExportBatch>> active(std::shared_ptr<Shared> self, qint64 projectId,
                                                                qint64 scriptCopyId);
    static QCoro::Task<QList<ExportRecord>> records(std::shared_ptr<Shared> self, qint64 projectId);
};

// Finds the script copy an export belongs to, in two steps: the project names its current copy,
// and the copy's detail supplies the episode ids. The second request depends on the first, so they
// run in sequence. A project without a current copy ends in a StateError before the detail is
// requested.
QCoro::Task<ExportContext> WorkbenchV2ExportRepository::Shared::context(std::shared_ptr<Shared> self,
                                                                        qint64 projectId) {
    if (projectId < 1)
        throw ArgumentError(QStringLiteral("must be positive"), QStringLiteral("projectId"), projectId);
    QCoro::Task<WorkbenchV2Project> fetching = self->projects->fetchProject(projectId);
    const WorkbenchV2Project project = co_await std::move(fetching);
    if (!project.currentScriptCopyId || *project.currentScriptCopyId < 1)
        throw StateError(QStringLiteral("当前项目没有可导出的剧本副本"));
    QCoro::Task<WorkbenchV2ScriptCopyDetail> reading =
        self->copies->fetchCopyDetail(projectId, *project.currentScriptCopyId);
    const WorkbenchV2ScriptCopyDetail detail = co_await std::move(reading);
    ExportContext context{projectId, *project.currentScriptCopyId, {}};
    for (const WorkbenchV2ScriptEpisode& episode : detail.scriptData.episodes)
        context.episodeIds.append(episode.episodeId);
    if (context.projectId != projectId || context.scriptCopyId < 1)
        throw InvalidResponseFailure(QStringLiteral("导出上下文与当前项目不一致"));
    co_return context;
}

// Asks for a price for the episodes in the request. The project is fetched anew here, so the quote
// is for the copy that is current at this moment. The reply is handed to parseExportQuote together
// with the request, which rejects a reply for other episodes.
QCoro::Task<WorkbenchExportQuote> WorkbenchV2ExportRepository::Shared::quote(std::shared_ptr<Shared> self,
                                                                             PricingOperationRequest request) {
    if (request.task() != PricingTask::exportVideo)
        throw ArgumentError(QStringLiteral("must be exportVideo"), QStringLiteral("task"));
    QCoro::Task<WorkbenchV2Project> fetching = self->projects->fetchProject(request.projectId());
    const WorkbenchV2Project project = co_await std::move(fetching);
    if (!project.currentScriptCopyId || *project.currentScriptCopyId < 1)
        throw StateError(QStringLiteral("当前项目没有可导出的剧本副本"));
    // A fresh mutation id is made for this quote, sent with it and stored in the parsed result.
    // exportVideo later uses the stored one as the idempotency key of the creation, which ties the
    // two calls together.
    const QString mutationId = checkClientMutationId(self->makeMutationId(), QStringLiteral("clientMutationId"));
    const QList<qint64> ids = checkExportEpisodeIds(request.episodeIds());
    Json body = Json::object();
    body["episodeIds"] = Json::array();
    for (const qint64 id : ids)
        body["episodeIds"].push_back(id);
    body["clientMutationId"] = mutationId.toStdString();
    const QString path =
        buildScriptCopyExportsPath(request.projectId(), *project.currentScriptCopyId) + QStringLiteral("/quote");
    const std::shared_ptr<WorkbenchPreviewApi> api = self->api;
    std::function<QCoro::Task<HttpResponse>()> send = [api, path, body]() { return api->post(path, body); };
    QCoro::Task<Json> sending = fetchEnvelopeData(std::move(send), kQuoteLabel);
    const Json data = co_await std::move(sending);
    co_return parseExportQuote(data, mutationId, request);
}

// One creation with the key and token the paid road hands it. The answer's data is kept in `answer`; the batch id is
// what settles the submission (0 for a creation answered as all reused). A readable success without a batch id says
// the service took the creation without naming what it made: an outcome unknown here, asked for again.
QCoro::Task<qint64> WorkbenchV2ExportRepository::Shared::sendCreation(std::shared_ptr<Shared> self,
                                                                      ExportContext context, WorkbenchExportQuote quote,
                                                                      PricingOperationAuthorization used,
                                                                      CancelToken token,
                                                                      std::shared_ptr<std::optional<Json>> answer) {
    const QList<qint64> ids = checkExportEpisodeIds(quote.episodeIds);
    // The key comes from the authorization handed in by PaidSubmission, not from the quote, since
    // a key held from an earlier attempt may be used instead. The comparison below then decides
    // whether the quote id may go along.
    const QString mutationId = checkClientMutationId(used.idempotencyKey, QStringLiteral("clientMutationId"));
    Json body = Json::object();
    body["episodeIds"] = Json::array();
    for (const qint64 id : ids)
        body["episodeIds"].push_back(id);
    // The quote id names the quote the key came with; a key kept from an earlier press goes without it.
    if (quote.quoteId && !quote.quoteId->trimmed().isEmpty() && mutationId == quote.clientMutationId.trimmed())
        body["quoteId"] = quote.quoteId->trimmed().toStdString();
    if (!used.pointQuoteToken.trimmed().isEmpty())
        body["pointQuoteToken"] = used.pointQuoteToken.trimmed().toStdString();
    body["clientMutationId"] = mutationId.toStdString();
    const QString path = buildScriptCopyExportsPath(context.projectId, context.scriptCopyId);
    const std::shared_ptr<WorkbenchPreviewApi> api = self->api;
    // The path, body and token are captured by value, so the request function does not depend on
    // this coroutine's locals.
    std::function<QCoro::Task<HttpResponse>()> send = [api, path, body, token]() {
        return api->post(path, body, token);
    };
    Json data;
    // Business refusals alone are translated here. Network errors and other failures leave
    // unchanged, so that PaidSubmission sees them and can decide whether the outcome is unknown.
    try {
        QCoro::Task<Json> sending = fetchEnvelopeData(std::move(send), kCreationLabel);
        data = co_await std::move(sending);
    } catch (const WorkbenchV2BusinessException& refusal) {
        if (isQuoteRefreshCode(refusal.businessCode()))
            throw WorkbenchExportQuoteRefreshRequired(refusal.businessCode());
        // The service's own words for its refusal.
        const QString message = refusal.message().trimmed();
        throw ValidationFailure(message.isEmpty() ? QStringLiteral("导出失败，请稍后重试") : message);
    }
    const std::optional<qint64> batchId = readPositiveId(exportMember(data, "exportBatchId"));
    // An all-reuse reply must also list at least one reused item with valid ids. The flag alone,
    // without a batch id, would leave nothing to show as a result and counts as an unnamed
    // creation.
    const bool reusedOnly = exportMember(data, "allReuse") == Json(true) &&
                            !parseExportEpisodeResults(exportMember(data, "reusedItems"), true).isEmpty();
    if (!batchId && !reusedOnly) {
        logEvent(QStringLiteral("export.creation.unnamed"),
                 {{QStringLiteral("projectId"), QString::number(context.projectId)}});
        throw InvalidResponseFailure(QStringLiteral("导出请求未返回批次标识"));
    }
    *answer = std::move(data);
    // The answer is stored just before this return, after the checks above. A filled answer
    // therefore tells exportVideo that it has an accepted creation reply to read, even when the
    // number returned is 0.
    co_return batchId.value_or(0);
}

// The batch the service runs for exactly these episodes of the copy, if any.
QCoro::Task<std::optional<qint64>> WorkbenchV2ExportRepository::Shared::activeBatchOf(std::shared_ptr<Shared> self,
                                                                                      ExportContext context,
                                                                                      QList<qint64> ids) {
    QCoro::Task<std::optional<ActiveExportBatch>> reading = active(self, context.projectId, context.scriptCopyId);
    const std::optional<ActiveExportBatch> running = co_await std::move(reading);
    // The lists are compared element by element, which works because active sorts the batch's ids
    // and exportVideo passes ascending ones. An overlap is not enough: a running batch of episodes
    // 3, 5, 7 does not settle a creation for 3, 5.
    if (!running || running->episodeIds != ids)
        co_return std::nullopt;
    co_return running->exportBatchId;
}

// Polls a batch until it succeeds, fails, is cancelled or uses up its reads. The read count lives
// in the shared batch object, so waiting again on the same object continues the count: with a
// limit of 5 and 2 reads done, 3 remain. Once the count has reached the limit, the method returns
// a still-running outcome without sending a request.
QCoro::Task<ExportOutcome> WorkbenchV2ExportRepository::Shared::wait(std::shared_ptr<Shared> self, CancelToken token,
                                                                     std::shared_ptr<KnownExportBatch> batch) {
    const ExportContext context = batch->context;
    const QString path = buildScriptCopyExportsPath(context.projectId, context.scriptCopyId) + QStringLiteral("/") +
                         pathSegment(batch->exportBatchId);
    const std::shared_ptr<WorkbenchPreviewApi> api = self->api;
    std::optional<Json> finished;
    while (batch->reads < self->settings.maxBatchReads) {
        checkNotCancelled(token);
        // The pause comes before the read, so the first read happens one interval after the call.
        // A sleep that returns false was interrupted and is reported as a cancellation.
        QCoro::Task<bool> sleeping = self->timers->sleep(self->settings.batchReadInterval, token);
        const bool slept = co_await std::move(sleeping);
        if (!slept)
            throw CancelledFailure(QStringLiteral("操作已取消"));
        // The count rises before the request is sent, so failed reads use up the limit too and a
        // service that keeps failing cannot hold the loop forever. The logged attempt number
        // starts at 0 for a new batch.
        const int attempt = batch->reads++;
        std::function<QCoro::Task<HttpResponse>()> read = [api, path, token]() { return api->get(path, token); };
        std::optional<Json> data;
        try {
            QCoro::Task<Json> reading = fetchEnvelopeData(std::move(read), kBatchLabel);
            data = co_await std::move(reading);
        } catch (...) {
            // A read that failed says nothing of the batch: the next read decides.
            checkNotCancelled(token);
            logEvent(QStringLiteral("export.batch.read_failed"),
                     {{QStringLiteral("attempt"), QString::number(attempt)}});
            continue;
        }
        // This test stands outside the try block above. Inside it, the catch-all would take the
        // thrown failure for a failed read and go on polling a batch that has already ended.
        if (isExportBatchFailed(*data))
            throw ValidationFailure(exportFailureMessage(*data));
        if (isExportBatchSucceeded(*data)) {
            finished = std::move(data);
            break;
        }
    }
    // Running out of reads is not an error: the batch may still finish on the service. The caller
    // gets an outcome marked stillRunning and can use awaitExportBatch with the batch it holds.
    if (!finished) {
        ExportOutcome running;
        running.message = exportMessages::stillRunning;
        running.stillRunning = true;
        co_return running;
    }
    // Reused episodes can be known from the creation reply, from the finished batch or from both.
    // They are merged, and the finished batch wins for an episode found in both.
    const QList<ExportEpisodeResult> reused = mergeExportEpisodeResults(
        batch->reused, parseExportEpisodeResults(exportMember(*finished, "reusedItems"), true));
    QList<ExportEpisodeResult> results = reused;
    // Newly made exports are taken from "episodes" under the strict filter for succeeded and
    // downloadable entries, and they replace a reused result of the same episode. Without that
    // list, the results are the reused ones alone.
    const QList<Json> episodes = readJsonList(exportMember(*finished, "episodes"));
    if (!episodes.isEmpty())
        results = mergeExportEpisodeResults(
            reused, parseExportEpisodeResults(exportMember(*finished, "episodes"), false, true));
    self->recordLocalExports(context.projectId, results);
    ExportOutcome outcome;
    outcome.episodes = results;
    outcome.partial = exportCompletionStatusText(*finished) == QLatin1String("partial_success");
    outcome.message = outcome.partial ? exportMessages::partial : QStringLiteral("导出完成");
    // The failed episodes are found by elimination, as those requested that have no result. If 3,
    // 5 and 7 were requested and results exist for 3 and 7, the list holds 5.
    if (outcome.partial) {
        for (const qint64 id : batch->requested)
            if (std::none_of(results.begin(), results.end(),
                             [id](const ExportEpisodeResult& r) { return r.episodeId == id; }))
                outcome.failedEpisodeIds.append(id);
    }
    co_return outcome;
}

QCoro::Task<ExportOutcome> WorkbenchV2ExportRepository::Shared::exportVideo(
    std::shared_ptr<Shared> self, CancelToken token, QList<ExportEpisodeOption> options,
    std::optional<PricingOperationAuthorization> authorization, qint64 projectId,
    std::optional<WorkbenchExportQuote> quote, std::shared_ptr<KnownExportBatch> known) {
    // The selection is reduced to distinct ascending ids once, and the same list serves for the
    // comparison with the quote, the key of the paid target and the search for an active batch. An
    // empty selection stops here, before any request is sent.
    const QList<qint64> ids = selectedExportEpisodeIds(options);
    if (ids.isEmpty())
        throw ValidationFailure(QStringLiteral("请至少选择一个可导出的分集"));
    // A caller may bring an authorization in place of a quote. A quote is then built around its
    // key and token with the selected ids, so that the remaining steps can work from a quote in
    // both cases.
    if (!quote) {
        if (!authorization)
            throw ValidationFailure(QStringLiteral("导出缺少有效报价"));
        if (authorization->task != PricingTask::exportVideo)
            throw ArgumentError(QStringLiteral("Pricing authorization task %1 does not match %2")
                                    .arg(toString(authorization->task), toString(PricingTask::exportVideo)));
        WorkbenchExportQuote adapted;
        adapted.episodeIds = ids;
        adapted.clientMutationId = authorization->idempotencyKey;
        adapted.pointQuoteToken = authorization->pointQuoteToken;
        adapted.pointQuoteExpiresAt = TimePoint(std::chrono::seconds(4070908800));
        adapted.pricingVersion = QStringLiteral("authorization-adapter");
        for (const qint64 id : ids)
            adapted.episodeItems.append(WorkbenchExportQuoteItem{id});
        quote = adapted;
    }
    // Both sides are ascending, since parseExportQuote stores a sorted list, so this compares the
    // sets of episodes. It stops an export whose selection changed after the price was fetched.
    if (quote->episodeIds != ids)
        throw ValidationFailure(QStringLiteral("导出报价与当前选择不一致"));
    QCoro::Task<ExportContext> resolving = context(self, projectId);
    ExportContext resolved = co_await std::move(resolving);
    checkNotCancelled(token);
    // A kept creation goes again to the copy it was sent to, which the project may have moved away from since.
    if (!quote->allReuse && self->paid) {
        const QString key = exportPaidTargetKey(projectId, ids);
        QCoro::Task<std::optional<PricingOperationAuthorization>> asking = PaidSubmission::heldFor(self->paid, key);
        const std::optional<PricingOperationAuthorization> held = co_await std::move(asking);
        const std::optional<PaidTarget> kept = held ? self->paid->unsettledTarget(key) : std::nullopt;
        if (kept && kept->scriptCopyId && *kept->scriptCopyId > 0)
            resolved.scriptCopyId = *kept->scriptCopyId;
    }
    // An all-reuse quote ends here without a creation request: the exports named in its items are
    // recorded locally and returned as the result.
    if (quote->allReuse) {
        QList<ExportEpisodeResult> results;
        for (const WorkbenchExportQuoteItem& item : quote->episodeItems)
            results.append(ExportEpisodeResult{item.episodeId, item.exportId.value_or(0), true});
        self->recordLocalExports(projectId, results);
        co_return ExportOutcome{QStringLiteral("已复用现有成片"), results};
    }
    // The paid road of the operations layer: the same key and token again while no answer can be read, then the
    // copy's active batch of these episodes; a key it cannot settle stays for the next press.
    PaidTarget target;
    target.key = exportPaidTargetKey(projectId, ids);
    target.projectId = projectId;
    target.scriptCopyId = resolved.scriptCopyId;
    target.type = WorkbenchRecoverableTaskType::export_;
    // Starts from the caller's authorization, if there is one, and then overwrites task, key and
    // token. When both are given, the quote's key and token are therefore the ones submitted.
    PricingOperationAuthorization credentials;
    if (authorization)
        credentials = *authorization;
    credentials.task = PricingTask::exportVideo;
    credentials.idempotencyKey = quote->clientMutationId;
    credentials.pointQuoteToken = quote->pointQuoteToken.value_or(QString());
    // Shared between the attempt and this method. It is still empty after a submission that was
    // settled by the active batch, and the code below uses that to tell the two ways of success
    // apart.
    const auto answer = std::make_shared<std::optional<Json>>();
    const WorkbenchExportQuote sent = *quote;
    // The lambda captures copies and a shared answer, so it can be run more than once and does not
    // depend on the locals of this coroutine. The authorization arrives as an argument because
    // PaidSubmission decides which key and token are used.
    PaidSubmission::Attempt attempt = [self, resolved, sent, token, answer](PricingOperationAuthorization used) {
        return sendCreation(self, resolved, sent, std::move(used), token, answer);
    };
    PaidSubmission::Settle settle = [self, resolved, ids]() { return activeBatchOf(self, resolved, ids); };
    std::optional<qint64> submitted;
    // A failure that leaves the outcome unknown is absorbed here, and submitted stays empty. All
    // other errors go on to the caller, the request for a new quote among them.
    try {
        QCoro::Task<qint64> submitting =
            PaidSubmission::submit(self->paid, target, credentials, std::move(attempt), std::move(settle));
        submitted = co_await std::move(submitting);
    } catch (const AppFailure& failure) {
        if (!PaidSubmission::isUnsettled(failure))
            throw;
    }
    // Whether the service took the creation is not known, so this is reported neither as success
    // nor as failure. The unsettled flag sets it apart from a batch that is known and still
    // running.
    if (!submitted) {
        ExportOutcome unknown;
        unknown.message = exportMessages::stillRunning;
        unknown.stillRunning = true;
        unknown.unsettled = true;
        co_return unknown;
    }
    // The caller's object is filled in place before the waiting starts. If the wait is then
    // cancelled or runs out of reads, the caller still holds the batch id, the context and the
    // requested episodes and can resume with awaitExportBatch.
    if (!known)
        known = std::make_shared<KnownExportBatch>();
    known->context = resolved;
    known->requested = ids;
    if (!*answer) {
        // Settled by the batch the service runs for these episodes: that one is watched.
        known->exportBatchId = *submitted;
        QCoro::Task<ExportOutcome> waiting = wait(self, token, known);
        co_return co_await std::move(waiting);
    }
    const Json& data = **answer;
    // The creation reply gives export ids for reused episodes and for newly started sub-tasks. The
    // sub-tasks are read without the success filter, since they may not have finished yet.
    const QList<ExportEpisodeResult> reused = parseExportEpisodeResults(exportMember(data, "reusedItems"), true);
    const QList<ExportEpisodeResult> subTasks = parseExportEpisodeResults(exportMember(data, "subTasks"), false);
    const QList<ExportEpisodeResult> merged = mergeExportEpisodeResults(reused, subTasks);
    const std::optional<qint64> batchId = readPositiveId(exportMember(data, "exportBatchId"));
    // No batch was started. That is a valid end if the service marks the reply as all reuse and
    // names usable exports, which are recorded and returned like those of an all-reuse quote.
    if (!batchId) {
        if (exportMember(data, "allReuse") == Json(true) && !merged.isEmpty()) {
            self->recordLocalExports(projectId, merged);
            co_return ExportOutcome{QStringLiteral("已复用现有成片"), merged};
        }
        throw InvalidResponseFailure(QStringLiteral("导出请求未返回批次标识"));
    }
    // The reply may describe a batch that is already complete, in which case no polling is needed.
    // The order of sources is an episode list if present, otherwise the sub-tasks when the success
    // is not partial.
    if (isExportBatchSucceeded(data)) {
        const QList<Json> episodes = readJsonList(exportMember(data, "episodes"));
        const bool partial = exportCompletionStatusText(data) == QLatin1String("partial_success");
        // Partial without episodes: the sub-tasks did not all finish, so none of them is taken as a result.
        QList<ExportEpisodeResult> finished;
        if (!episodes.isEmpty())
            finished = parseExportEpisodeResults(exportMember(data, "episodes"), false, true);
        else if (!partial)
            finished = subTasks;
        const QList<ExportEpisodeResult> results = mergeExportEpisodeResults(reused, finished);
        self->recordLocalExports(projectId, results);
        ExportOutcome outcome{partial ? exportMessages::partial : QStringLiteral("导出完成"), results, partial};
        // As in wait, the requested episodes without a result are the failed ones. For a full
        // success the list is left empty.
        if (partial)
            for (const qint64 id : ids)
                if (std::none_of(results.begin(), results.end(),
                                 [id](const ExportEpisodeResult& r) { return r.episodeId == id; }))
                    outcome.failedEpisodeIds.append(id);
        co_return outcome;
    }
    if (isExportBatchFailed(data))
        throw ValidationFailure(exportFailureMessage(data));
    // The batch is neither finished nor failed, so it is polled. The reused results are handed
    // over through known, and wait merges them with what the finished batch reports.
    known->exportBatchId = *batchId;
    known->reused = reused;
    QCoro::Task<ExportOutcome> waiting = wait(self, token, known);
    co_return co_await std::move(waiting);
}

// Reads the batch the service is running for a script copy and returns nothing when there is none.
// It unpacks the envelope itself, since a successful reply with null data is the normal answer for
// no running batch and not an error.
QCoro::Task<std::optional<ActiveExportBatch>>
WorkbenchV2ExportRepository::Shared::active(std::shared_ptr<Shared> self, qint64 projectId, qint64 scriptCopyId) {
    const QString path = buildScriptCopyExportsPath(projectId, scriptCopyId) + QStringLiteral("/active");
    const std::shared_ptr<WorkbenchPreviewApi> api = self->api;
    std::function<QCoro::Task<HttpResponse>()> read = [api, path]() { return api->get(path); };
    QCoro::Task<HttpResponse> guarded =
        guardRequest(QStringLiteral("Failed to load V2 active export"), std::move(read));
    const HttpResponse response = co_await std::move(guarded);
    const Json body = response.json().is_object() ? response.json() : Json::object();
    Json data;
    // Code 0 with a text message marks a successful envelope, and its data must be null or an
    // object. Any other body goes to unwrapApiEnvelope, which then deals with it as the other
    // calls do.
    if (exportMember(body, "code") == Json(0) && exportMember(body, "message").is_string()) {
        const Json& value = exportMember(body, "data");
        if (value.is_null())
            co_return std::nullopt;
        if (!value.is_object())
            throw InvalidResponseFailure(QStringLiteral("V2 active export returned invalid data"));
        data = value;
    } else {
        data = unwrapApiEnvelope(body, QStringLiteral("V2 active export"));
    }
    // The batch id and the episode ids may sit at the top level or in a nested batch, so they are
    // read from the flattened copy. The result keeps the original data, which parseExportRecords
    // flattens again for itself.
    const Json merged = mergedRecordSource(data);
    const std::optional<qint64> batchId = readPositiveId(exportMember(merged, "exportBatchId"));
    if (!batchId)
        co_return std::nullopt;
    ActiveExportBatch batch;
    batch.exportBatchId = *batchId;
    // The conditional yields a temporary array that lives as long as the loop. A missing or
    // malformed id list gives an empty one, and entries that are not positive ids are skipped.
    for (const Json& id :
         exportMember(merged, "episodeIds").is_array() ? exportMember(merged, "episodeIds") : Json::array())
        if (const auto value = readPositiveId(id))
            batch.episodeIds.append(*value);
    // activeBatchOf compares this list with an ascending selection, so without the sort a batch
    // for the same episodes in another order would be missed.
    std::sort(batch.episodeIds.begin(), batch.episodeIds.end());
    batch.data = data;
    // The context gets the two ids known here and no episode list. activeExport replaces it with
    // the fully resolved context.
    batch.context.projectId = projectId;
    batch.context.scriptCopyId = scriptCopyId;
    co_return batch;
}

// Layers three sources: local records, the active batch, then the last exports from the timeline
// of each episode in the copy. A later source replaces a record with the same export id in place
// and appends unknown ones, so what the service reports wins over what was noted locally.
QCoro::Task<QList<ExportRecord>> WorkbenchV2ExportRepository::Shared::records(std::shared_ptr<Shared> self,
                                                                              qint64 projectId) {
    QCoro::Task<ExportContext> resolving = context(self, projectId);
    const ExportContext resolved = co_await std::move(resolving);
    QCoro::Task<std::optional<ActiveExportBatch>> reading = active(self, projectId, resolved.scriptCopyId);
    const std::optional<ActiveExportBatch> running = co_await std::move(reading);
    // This is a copy, taken after the active batch has been read. Exports recorded while the
    // timelines are being fetched do not show up in this result.
    QList<ExportRecord> records = self->local.value(projectId);
    const auto put = [&records](const QList<ExportRecord>& more) {
        for (const ExportRecord& record : more) {
            const auto found = std::find_if(records.begin(), records.end(),
                                            [&](const ExportRecord& r) { return r.exportId == record.exportId; });
            if (found == records.end())
                records.append(record);
            else
                *found = record;
        }
    };
    if (running)
        put(parseExportRecords(running->data, projectId));
    // The timelines are fetched one after another, so the number of requests grows with the number
    // of episodes. An error in one of them ends the whole call, and no partial list is returned.
    for (const qint64 episodeId : resolved.episodeIds) {
        QCoro::Task<Json> timeline = self->api->fetchEpisodeTimeline(episodeId, projectId, resolved.scriptCopyId);
        const Json data = co_await std::move(timeline);
        // Wraps the single member in an object of its own, so that parseExportRecords finds no
        // other list in the timeline data that it would prefer to lastExports.
        Json last = Json::object();
        last["lastExports"] = exportMember(data, "lastExports");
        put(parseExportRecords(last, projectId));
    }
    co_return records;
}

WorkbenchV2ExportRepository::WorkbenchV2ExportRepository(std::shared_ptr<WorkbenchPreviewApi> api,
                                                         std::shared_ptr<WorkbenchV2ProjectApi> projects,
                                                         std::shared_ptr<ScriptCopiesApi> copies, const Clock* clock,
                                                         TimerSource* timers, std::function<QString()> makeMutationId,
                                                         Settings settings,
                                                         std::shared_ptr<WorkbenchTaskSupervisor> supervisor,
                                                         std::shared_ptr<PaidSubmission> paid)
    : m_shared(std::make_shared<Shared>()) {
    m_shared->paid = std::move(paid);
    // This needs its own copy of api and must run before the line that moves api into Shared;
    // after the move, the download transfers would receive an empty pointer.
    m_shared->downloads =
        std::make_shared<const ExportDownloadTransfers>(ExportDownloadTransfers{api, std::move(supervisor), timers});
    m_shared->api = std::move(api);
    m_shared->projects = std::move(projects);
    m_shared->copies = std::move(copies);
    m_shared->clock = clock;
    m_shared->timers = timers;
    m_shared->makeMutationId = std::move(makeMutationId);
    m_shared->settings = settings;
}

// Takes a copy of m_shared before building the lambda, as do the other operations that use the
// shared state. The lambda then captures that pointer and not this, which lets the operation
// outlive the repository object.
QCoro::Task<ExportContext> WorkbenchV2ExportRepository::resolveExportContext(qint64 projectId) {
    const std::shared_ptr<Shared> shared = m_shared;
    return exportRepositoryCall(QStringLiteral("resolveExportContext"),
                                [shared, projectId]() { return Shared::context(shared, projectId); });
}

QCoro::Task<WorkbenchExportQuote> WorkbenchV2ExportRepository::fetchExportQuote(PricingOperationRequest request) {
    const std::shared_ptr<Shared> shared = m_shared;
    return exportRepositoryCall(QStringLiteral("fetchExportQuote"),
                                [shared, request]() { return Shared::quote(shared, request); });
}

// The arguments are captured by value because the work continues after this method has returned.
// The known pointer is shared on purpose: Shared::exportVideo writes the batch into the object the
// caller holds.
QCoro::Task<ExportOutcome> WorkbenchV2ExportRepository::exportVideo(
    CancelToken token, QList<ExportEpisodeOption> options, std::optional<PricingOperationAuthorization> authorization,
    qint64 projectId, std::optional<WorkbenchExportQuote> quote, std::shared_ptr<KnownExportBatch> known) {
    const std::shared_ptr<Shared> shared = m_shared;
    return exportRepositoryCall(
        QStringLiteral("exportVideo"), [shared, token, options, authorization, projectId, quote, known]() {
            return Shared::exportVideo(shared, token, options, authorization, projectId, quote, known);
        });
}

// Resumes watching a batch, for example one that exportVideo filled in or that the caller
// assembled from activeExport. It sends reads alone and no creation, so it cannot start a second
// export.
QCoro::Task<ExportOutcome> WorkbenchV2ExportRepository::awaitExportBatch(CancelToken token,
                                                                         std::shared_ptr<KnownExportBatch> batch) {
    const std::shared_ptr<Shared> shared = m_shared;
    return exportRepositoryCall(QStringLiteral("awaitExportBatch"),
                                [shared, token, batch]() { return Shared::wait(shared, token, batch); });
}

// Resolves the current copy first, because the active batch is asked for per copy. Both steps run
// inside one guarded call, so a failure in either is reported under the same label.
QCoro::Task<std::optional<ActiveExportBatch>> WorkbenchV2ExportRepository::activeExport(qint64 projectId) {
    const std::shared_ptr<Shared> shared = m_shared;
    return exportRepositoryCall(QStringLiteral("activeExport"),
                                [shared, projectId]() -> QCoro::Task<std::optional<ActiveExportBatch>> {
                                    QCoro::Task<ExportContext> resolving = Shared::context(shared, projectId);
                                    const ExportContext context = co_await std::move(resolving);
                                    QCoro::Task<std::optional<ActiveExportBatch>> reading =
                                        Shared::active(shared, projectId, context.scriptCopyId);
                                    std::optional<ActiveExportBatch> batch = co_await std::move(reading);
                                    // The resolved context replaces the one set by Shared::active,
                                    // which lacks the copy's episode ids.
                                    if (batch)
                                        batch->context = context;
                                    co_return batch;
                                });
}

QCoro::Task<QList<ExportRecord>> WorkbenchV2ExportRepository::fetchExportRecords(qint64 projectId) {
    const std::shared_ptr<Shared> shared = m_shared;
    return exportRepositoryCall(QStringLiteral("fetchExportRecords"),
                                [shared, projectId]() { return Shared::records(shared, projectId); });
}

QCoro::Task<> WorkbenchV2ExportRepository::downloadTokenToFile(CancelToken token, QString downloadToken,
                                                               QString targetPath, ProgressCallback onProgress) {
    // Captures the transfer object and not the whole shared state, which is enough to keep the
    // download's collaborators alive. The label passed below is resolveDownloadToken, which
    // differs from this method's name and matters when searching for it in errors.
    const std::shared_ptr<const ExportDownloadTransfers> downloads = m_shared->downloads;
    return exportRepositoryCall(
        QStringLiteral("resolveDownloadToken"), [downloads, token, downloadToken, targetPath, onProgress]() {
            return ExportDownloadTransfers::transferToFile(downloads, token, downloadToken, targetPath, onProgress);
        });
}

QCoro::Task<QList<EpisodeDownloadResult>>
WorkbenchV2ExportRepository::batchDownloadEpisodes(CancelToken token, QString clientMutationId,
                                                   QList<EpisodeDownloadItem> items, qint64 projectId, QString quality,
                                                   qint64 scriptCopyId) {
    // The script copy is given by the caller and not resolved from the project, so a download can
    // refer to a copy that is no longer the current one. The same holds for
    // fetchEpisodeDownloadList.
    const std::shared_ptr<const ExportDownloadTransfers> downloads = m_shared->downloads;
    return exportRepositoryCall(QStringLiteral("batchDownloadEpisodes"),
                                [downloads, token, clientMutationId, items, projectId, quality, scriptCopyId]() {
                                    return ExportDownloadTransfers::batchDownloadEpisodes(
                                        downloads, token, clientMutationId, items, projectId, quality, scriptCopyId);
                                });
}

QCoro::Task<EpisodeDownloadList> WorkbenchV2ExportRepository::fetchEpisodeDownloadList(qint64 projectId,
                                                                                       qint64 scriptCopyId) {
    const std::shared_ptr<const ExportDownloadTransfers> downloads = m_shared->downloads;
    return exportRepositoryCall(QStringLiteral("fetchEpisodeDownloadList"), [downloads, projectId, scriptCopyId]() {
        return ExportDownloadTransfers::fetchEpisodeDownloadList(downloads, projectId, scriptCopyId);
    });
}

// Returns a copy of what this repository recorded, without asking the service. A project with no
// records gives an empty list, and the lookup adds no entry for it.
QList<ExportRecord> WorkbenchV2ExportRepository::localRecords(qint64 projectId) const {
    return m_shared->local.value(projectId);
}

const Provider<std::shared_ptr<WorkbenchV2ExportRepository>>
    workbenchV2ExportRepositoryProvider("workbenchV2ExportRepositoryProvider", [](Ref& ref) {
        // Without a signed-in storage to keep submissions in, a creation is asked once (nothing is kept).
        std::shared_ptr<PaidSubmission> paid;
        // If the provider throws, paid stays null and the repository is still built.
        // Shared::exportVideo then skips the search for a kept authorization and passes the null
        // pointer on to PaidSubmission::submit.
        try {
            paid = ref.watch(paidSubmissionProvider);
        } catch (...) {
        }
        return std::make_shared<WorkbenchV2ExportRepository>(
            ref.watch(workbenchPreviewApiProvider), ref.watch(workbenchV2ProjectApiProvider),
            ref.watch(scriptCopiesApiProvider), ref.read(clockProvider), ref.read(timerSourceProvider),
            ref.read(idempotencyKeyFactoryProvider), WorkbenchV2ExportRepository::Settings(),
            ref.watch(workbenchTaskSupervisorProvider), std::move(paid));
    });

} // namespace mz
