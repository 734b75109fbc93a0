#pragma once

#include "HttpClient.h"
#include "RetryInterceptor.h"

#include <optional>

namespace mz {

// The API's HTTP client: `baseOptions` (usually apiHttpClientOptions) on `apiBaseUrl`, with its stages in this order:
// the concurrency limiter, the authentication stage when one is given, the retry stage and the log stage. The
// authentication and retry stages receive this same client for their re-sends; the authentication stage carries the
// session store, the token refresh client and the session-expiry callback. Waits run on the options' timers;
// `retryRandom` is the retry back-off's random source (the process's generator when empty).
std::shared_ptr<HttpClient> createHttpClient(const QString& apiBaseUrl, HttpClientOptions baseOptions,
                                             const HttpInterceptorFactory& authInterceptor = {},
                                             RetryInterceptor::RandomSource retryRandom = {});

// A client on the same base options with the log stage only: the token refresh call's own client, which is neither
// limited, authenticated nor retried.
std::shared_ptr<HttpClient> createLoggedHttpClient(const QString& apiBaseUrl, HttpClientOptions baseOptions);

} // namespace mz
