/*
 * Serves the price quote and the pricing session of an export request as two async families keyed
 * by that request, the second built on the first. A session build watches the quote of the same
 * request and a quote build watches the pricing revision, so a new revision reaches both. The two
 * hooks placed in the quote sources let their callers get a fresh session or drop both entries
 * without naming the families.
 */
#include "features/workbench/preview/data/ExportQuoteProviders.h"

#include "features/workbench/operations/pricing/WorkbenchQuoteProviders.h"
#include "features/workbench/preview/data/WorkbenchV2ExportRepository.h"

namespace mz {

namespace {

QCoro::Task<WorkbenchExportQuote> buildExportQuote(Ref& ref, const PricingOperationRequest& requestArgument) {
    // The copy lives in the coroutine frame; the referenced argument may be gone once the
    // coroutine has suspended.
    const PricingOperationRequest request = requestArgument;
    ref.watch(pricingRevisionProvider);
    const std::shared_ptr<WorkbenchV2ExportRepository> repository = ref.read(workbenchV2ExportRepositoryProvider);
    QCoro::Task<WorkbenchExportQuote> fetching = repository->fetchExportQuote(request);
    co_return co_await std::move(fetching);
}

QCoro::Task<PricingOperationSession> buildExportSession(Ref& ref, const PricingOperationRequest& requestArgument) {
    const PricingOperationRequest request = requestArgument;
    SharedFuture<WorkbenchExportQuote> quoting = ref.watch(exportQuoteByRequestProvider(request)).future;
    const WorkbenchExportQuote quote = co_await quoting;
    co_return exportPricingSession(quote, request);
}

// A fresh session: the quote is fetched again first.
QCoro::Task<PricingOperationSession> freshExportSession(Scope* scope, PricingOperationRequest request) {
    // Dropping the quote is enough: the session watches it, so the read below waits for a new
    // quote.
    scope->invalidate(exportQuoteByRequestProvider(request));
    SharedFuture<PricingOperationSession> session = scope->read(exportPricingSessionProvider(request)).future;
    co_return co_await session;
}

} // namespace

const ProviderFamily<AsyncValue<WorkbenchExportQuote>, PricingOperationRequest> exportQuoteByRequestProvider =
    makeAsyncFamily<WorkbenchExportQuote, PricingOperationRequest>("exportQuoteByRequestProvider", &buildExportQuote);
const ProviderFamily<AsyncValue<PricingOperationSession>, PricingOperationRequest> exportPricingSessionProvider =
    makeAsyncFamily<PricingOperationSession, PricingOperationRequest>("exportPricingSessionProvider",
                                                                      &buildExportSession);

void addExportQuoteSources(WorkbenchQuoteSources& sources, Scope* scope) {
    sources.exportSession = [scope](PricingOperationRequest request) {
        return freshExportSession(scope, std::move(request));
    };
    // Unlike the session hook, this drops both entries and awaits nothing.
    sources.invalidateExportQuotes = [scope](const PricingOperationRequest& request) {
        scope->invalidate(exportQuoteByRequestProvider(request));
        scope->invalidate(exportPricingSessionProvider(request));
    };
}

} // namespace mz
