#pragma once

#include "features/workbench/operations/model/WorkbenchV2Quote.h"
#include "features/workbench/operations/model/WorkbenchV2QuoteRequest.h"

#include "core/async/CancelToken.h"
#include "core/scope/Scope.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace mz {

class ApiClient;

// Reads the data object of a quote reply for `request`, check by check in the documented order; every defect is an
// InvalidResponseFailure.
WorkbenchV2Quote readWorkbenchV2Quote(const Json& data, const WorkbenchV2QuoteRequest& request);

// The body of a style reference quote request (posted without a project id).
Json styleReferenceQuoteRequestBody(const QString& idempotencyKey);
// Reads the unwrapped data of a style reference quote reply.
StyleReferenceQuote readStyleReferenceQuote(const Json& data);

// Posts quote requests to "/api/mobile/v2/pricing/quote".
class WorkbenchV2QuoteApi {
public:
    explicit WorkbenchV2QuoteApi(std::shared_ptr<ApiClient> api);
    virtual ~WorkbenchV2QuoteApi();

    // The quote, or throws: HTTP errors and cancellation unchanged, reply defects as InvalidResponseFailure.
    virtual QCoro::Task<WorkbenchV2Quote> fetchQuote(WorkbenchV2QuoteRequest request, CancelToken cancelToken = {});

private:
    std::shared_ptr<ApiClient> m_api;
};

extern const Provider<std::shared_ptr<WorkbenchV2QuoteApi>> workbenchV2QuoteApiProvider;
// Makes the fresh idempotency key of every quote fetch (the scope's id source).
extern const Provider<std::function<QString()>> idempotencyKeyFactoryProvider;

} // namespace mz
