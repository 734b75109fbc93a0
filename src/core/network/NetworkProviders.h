#pragma once

#include "ApiClient.h"
#include "ConnectivityService.h"
#include "DownloadClient.h"

#include "core/scope/Scope.h"

#include <memory>

namespace mz {

// The authentication stage of the API's client (none by default: requests go out without a session).
extern const Provider<HttpInterceptorFactory> apiAuthInterceptorProvider;

// The API client of the whole run over createHttpClient on the configured base URL; its HTTP client is closed
// (open transfers left to finish) when the provider is disposed.
extern const Provider<std::shared_ptr<ApiClient>> apiClientProvider;

// The download client of the whole run; open downloads are aborted when the provider is disposed.
extern const Provider<std::shared_ptr<DownloadClient>> downloadHttpClientProvider;

extern const Provider<std::shared_ptr<ConnectivityService>> connectivityProvider;

} // namespace mz
