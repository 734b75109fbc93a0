/*
 * Builds the request for an export price quote, reads the reply into a WorkbenchExportQuote and
 * turns that quote into what a paid submission needs. The selected episode ids are the thread
 * through it: they are made distinct and ascending for the request, and the reply is accepted if
 * its items cover the same ids. A quote is either all reuse, which costs nothing and yields no
 * authorization or session, or has at least one episode to generate, which needs a token and an
 * expiry time.
 */
#include "features/workbench/preview/data/WorkbenchExportQuote.h"

#include "core/result/AppFailure.h"
#include "core/result/Exceptions.h"
#include "features/workbench/preview/data/EpisodeTimelineReader.h"
#include "features/workbench/preview/data/ExportReaders.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace mz {

namespace {

void requireExportTask(const PricingOperationRequest& request) {
    if (request.task() != PricingTask::exportVideo)
        throw ArgumentError(QStringLiteral("must be exportVideo"), QStringLiteral("task"));
}

} // namespace

QList<qint64> selectedExportEpisodeIds(const QList<ExportEpisodeOption>& options) {
    // Sorting makes the result independent of the order of the options: selected ids 7, 3, 7 come
    // out as 3, 7. The pricing key and the later comparison of a quote with the selection both
    // rest on this order.
    QList<qint64> ids;
    for (const ExportEpisodeOption& option : options)
        if (option.selected && option.episodeId >= 1 && !ids.contains(option.episodeId))
            ids.append(option.episodeId);
    std::sort(ids.begin(), ids.end());
    return ids;
}

PricingOperationRequest buildExportPricingRequest(qint64 projectId, const QList<ExportEpisodeOption>& options) {
    const QList<qint64> ids = selectedExportEpisodeIds(options);
    QStringList texts;
    for (const qint64 id : ids)
        texts.append(QString::number(id));
    const QString key = QStringLiteral("episodes:") + texts.join(QLatin1Char(',')) + QStringLiteral(":publish:0");
    return PricingOperationRequest::exportRequest(projectId, key, ids);
}

WorkbenchExportQuoteItem parseExportQuoteItem(const Json& object) {
    const std::optional<qint64> episodeId = readPositiveId(exportMember(object, "episodeId"));
    const std::optional<qint64> duration = readNonNegativeInt(exportMember(object, "durationSeconds"));
    const std::optional<QString> action = readJsonText(exportMember(object, "action"));
    // A missing action equals neither text, so the check below rejects it as well, and the action
    // can be dereferenced after it.
    const bool known = action == QStringLiteral("reuse") || action == QStringLiteral("generate");
    if (!episodeId || !duration || !known)
        throw InvalidResponseFailure(QStringLiteral("导出报价分集明细无效"));
    WorkbenchExportQuoteItem item;
    item.episodeId = *episodeId;
    item.durationSeconds = *duration;
    // A reuse item must name the finished export it stands for and returns before any price is
    // read. A generate item needs both a unit price and credits, and zero is accepted for them.
    if (*action == QLatin1String("reuse")) {
        item.action = WorkbenchExportQuoteAction::reuse;
        item.exportId = readPositiveId(exportMember(object, "exportId"));
        if (!item.exportId)
            throw InvalidResponseFailure(QStringLiteral("复用报价缺少成片标识"));
        return item;
    }
    item.action = WorkbenchExportQuoteAction::generate;
    const std::optional<qint64> unitPrice = readNonNegativeInt(exportMember(object, "unitPrice"));
    const std::optional<qint64> credits = readNonNegativeInt(exportMember(object, "credits"));
    if (!unitPrice || !credits)
        throw InvalidResponseFailure(QStringLiteral("生成报价费用明细无效"));
    item.unitPrice = *unitPrice;
    item.credits = *credits;
    return item;
}

WorkbenchExportQuote parseExportQuote(const Json& data, const QString& clientMutationId,
                                      const PricingOperationRequest& request) {
    // The checks run from the request to the reply's permission flag, then its items, then its
    // totals. A refusal to export is therefore reported as such even when the rest of the reply is
    // incomplete.
    requireExportTask(request);
    if (readJsonBool(exportMember(data, "canExport")) != std::optional<bool>(true))
        throw ValidationFailure(QStringLiteral("当前所选分集不可导出"));
    const Json& items = exportMember(data, "episodeItems");
    if (!items.is_array() || items.empty())
        throw InvalidResponseFailure(QStringLiteral("导出报价未返回分集明细"));
    WorkbenchExportQuote quote;
    // An element that is not an object is read as an empty one, so it is rejected as an invalid
    // item for lack of an episode id.
    for (const Json& element : items)
        quote.episodeItems.append(parseExportQuoteItem(element.is_object() ? element : Json::object()));
    QList<qint64> itemIds;
    for (const WorkbenchExportQuoteItem& item : std::as_const(quote.episodeItems))
        itemIds.append(item.episodeId);
    std::sort(itemIds.begin(), itemIds.end());
    QList<qint64> requested = request.episodeIds();
    std::sort(requested.begin(), requested.end());
    // Both lists are sorted copies, so the order of the reply does not matter but repeats do:
    // items 5, 3 match a request for 3, 5, while items 3, 3, 5 do not.
    if (itemIds != requested)
        throw InvalidResponseFailure(QStringLiteral("导出报价分集范围与请求不一致"));
    // A flag that is missing or not readable as true counts as false, which puts the quote under
    // the stricter rules for a chargeable one below.
    quote.allReuse = readJsonBool(exportMember(data, "allReuse")) == std::optional<bool>(true);
    quote.canSubmit = readJsonBool(exportMember(data, "canSubmit")) == std::optional<bool>(true);
    quote.pointQuoteToken = readJsonText(exportMember(data, "pointQuoteToken"));
    const bool everyReuse = std::all_of(quote.episodeItems.begin(), quote.episodeItems.end(), [](const auto& item) {
        return item.action == WorkbenchExportQuoteAction::reuse && item.exportId;
    });
    if (quote.allReuse && !everyReuse)
        throw InvalidResponseFailure(QStringLiteral("全复用报价缺少有效成片"));
    const bool anyGenerate = std::any_of(quote.episodeItems.begin(), quote.episodeItems.end(), [](const auto& item) {
        return item.action == WorkbenchExportQuoteAction::generate;
    });
    // A quote not marked all reuse must contain something to generate. One whose items are all
    // reuse while allReuse is false is rejected here rather than treated as free.
    if (!quote.allReuse && (!anyGenerate || !quote.pointQuoteToken))
        throw InvalidResponseFailure(QStringLiteral("生成报价缺少任务或正式报价令牌"));
    if (!quote.allReuse && !quote.canSubmit)
        throw ValidationFailure(QStringLiteral("当前导出报价不可提交"));
    const std::optional<qint64> totalSeconds = readNonNegativeInt(exportMember(data, "totalSeconds"));
    const std::optional<qint64> totalCredits = readNonNegativeInt(exportMember(data, "totalCredits"));
    const std::optional<QString> pricingVersion = readJsonText(exportMember(data, "pricingVersion"));
    if (!totalSeconds || !totalCredits || !pricingVersion)
        throw InvalidResponseFailure(QStringLiteral("导出报价汇总字段无效"));
    quote.pointQuoteExpiresAt = readLenientInstant(exportMember(data, "pointQuoteExpiresAt"));
    if (!quote.allReuse && !quote.pointQuoteExpiresAt)
        throw InvalidResponseFailure(QStringLiteral("生成报价缺少过期时间"));
    quote.episodeIds = requested;
    quote.clientMutationId = clientMutationId.trimmed();
    quote.quoteId = readJsonText(exportMember(data, "quoteId"));
    quote.canExport = true;
    quote.pricingVersion = *pricingVersion;
    quote.totalSeconds = *totalSeconds;
    quote.totalCredits = *totalCredits;
    return quote;
}

std::optional<PricingOperationAuthorization> exportAuthorizationFromQuote(const WorkbenchExportQuote& quote) {
    // Nothing is charged for an all-reuse quote, so there is no key or token to authorize with.
    if (quote.allReuse)
        return std::nullopt;
    return PricingOperationAuthorization{PricingTask::exportVideo, quote.clientMutationId,
                                         quote.pointQuoteToken.value_or(QString())};
}

PricingOperationSession exportPricingSession(const WorkbenchExportQuote& quote,
                                             const PricingOperationRequest& request) {
    if (quote.allReuse)
        throw ValidationFailure(QStringLiteral("全部复用无需创建收费导出任务"));
    PricingQuote price;
    price.task = PricingTask::exportVideo;
    price.billingTask = PricingTask::exportVideo;
    // The session has room for one unit price, and the first item to be generated supplies it.
    // Reuse items are passed over because they carry no price of their own.
    for (const WorkbenchExportQuoteItem& item : quote.episodeItems) {
        if (item.action == WorkbenchExportQuoteAction::generate) {
            price.unitPointsText = QString::number(item.unitPrice);
            break;
        }
    }
    // The quantity is the total of seconds the quote reports, and the payable amount equals its
    // total credits. Neither is recomputed from the items.
    price.quantity = quote.totalSeconds;
    price.totalPointsText = QString::number(quote.totalCredits);
    price.payablePointsText = price.totalPointsText;
    price.enough = quote.canSubmit;
    return PricingOperationSession(request, price, quote.clientMutationId, quote.pointQuoteToken.value_or(QString()),
                                   quote.pointQuoteExpiresAt.value_or(TimePoint()));
}

} // namespace mz
