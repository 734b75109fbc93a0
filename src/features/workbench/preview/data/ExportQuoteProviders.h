#pragma once

#include "core/scope/Scope.h"
#include "features/workbench/operations/model/PricingOperationSession.h"
#include "features/workbench/operations/pricing/WorkbenchQuoteProviders.h"
#include "features/workbench/preview/data/WorkbenchExportQuote.h"

namespace mz {

// The quote of an export pricing request, fetched with a new client mutation id; fetched again when the pricing
// revision changes or the entry is invalidated.
extern const ProviderFamily<AsyncValue<WorkbenchExportQuote>, PricingOperationRequest> exportQuoteByRequestProvider;
// The pricing session of the request's chargeable quote (ValidationFailure for an all-reuse quote).
extern const ProviderFamily<AsyncValue<PricingOperationSession>, PricingOperationRequest> exportPricingSessionProvider;

// Puts the quote sources' export members in place, served by the two families above in `scope`.
void addExportQuoteSources(WorkbenchQuoteSources& sources, Scope* scope);

} // namespace mz
