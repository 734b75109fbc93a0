#pragma once

#include "HttpClient.h"

#include <optional>

namespace mz {

// The API's HTTP client: the base options (or `baseOptions`) on `apiBaseUrl`, with its stages in this order: the
// authentication stage when one is given, then the log stage. `authInterceptor` receives this same client for
// its re-sends; it carries the session store, the token refresh client and the session-expiry callback.
std::shared_ptr<HttpClient> createHttpClient(const QString& apiBaseUrl,
                                             std::optional<HttpClientOptions> baseOptions = std::nullopt,
                                             const HttpInterceptorFactory& authInterceptor = {});

} // namespace mz
