#pragma once

#include "core/async/Clock.h"
#include "core/result/JsonFwd.h"
#include "features/workbench/core/model/PreviewStepRecords.h"
#include "features/workbench/operations/model/PricingOperationSession.h"

#include <QList>
#include <QString>

#include <optional>

namespace mz {

// The distinct positive ids of the selected options, ascending.
QList<qint64> selectedExportEpisodeIds(const QList<ExportEpisodeOption>& options);
// Task exportVideo, the selected ids and the key "episodes:<ids joined by ,>:publish:0"; ArgumentError as the
// request's rules say when nothing is selected or the project id is not positive.
PricingOperationRequest buildExportPricingRequest(qint64 projectId, const QList<ExportEpisodeOption>& options);

// The strict reading of a quote reply (the first failing check decides the error).
WorkbenchExportQuote parseExportQuote(const Json& data, const QString& clientMutationId,
                                      const PricingOperationRequest& request);
WorkbenchExportQuoteItem parseExportQuoteItem(const Json& object);

// None for an all-reuse quote; else task exportVideo with the quote's mutation id and token.
std::optional<PricingOperationAuthorization> exportAuthorizationFromQuote(const WorkbenchExportQuote& quote);
// The pricing session of a chargeable quote; ValidationFailure "全部复用无需创建收费导出任务" for an all-reuse one.
PricingOperationSession exportPricingSession(const WorkbenchExportQuote& quote, const PricingOperationRequest& request);

} // namespace mz
