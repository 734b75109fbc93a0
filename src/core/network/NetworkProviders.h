#pragma once

#include "ApiClient.h"
#include "ConnectivityService.h"
#include "DownloadClient.h"
#include "ReachabilityReload.h"

#include "core/scope/PlatformProviders.h"
#include "core/scope/Scope.h"

#include <functional>
#include <memory>

namespace mz {

// The two below are defined by the account library, beside the authentication stage (this library cannot see the
// session store it needs): a program without it has no API client at all rather than one that sends requests
// without a session.

// The authentication stage of the API's client: by default the session stage over the scope's session store and
// token refresh client, with no session-expiry callback.
extern const Provider<HttpInterceptorFactory> apiAuthInterceptorProvider;

// The API client of the whole run over createHttpClient on the configured base URL, with all four stages (limiter,
// authentication, retry, log); an empty authentication stage fails the provider. Its HTTP client is closed (open
// transfers left to finish) when the provider is disposed.
extern const Provider<std::shared_ptr<ApiClient>> apiClientProvider;

// The download client of the whole run; open downloads are aborted when the provider is disposed.
extern const Provider<std::shared_ptr<DownloadClient>> downloadHttpClientProvider;

extern const Provider<std::shared_ptr<ConnectivityService>> connectivityProvider;

// A screen's load error: while `failed`, `reload` waits for the service's return through the scope's API client
// (armed once; a reload that fails again re-arms on the next call); otherwise nothing waits. Inline: the API client
// is provided above this library, by the account's session, so only its users link it.
inline void reloadWhenServiceReturns(ReachabilityReload& pending, Scope& scope, bool failed,
                                     std::function<void()> reload) {
    if (!failed) {
        pending.disarm();
        return;
    }
    if (pending.armed() || scope.isDisposed())
        return;
    pending.arm(scope.read(apiClientProvider)->reachability(), *scope.read(clockProvider),
                *scope.read(timerSourceProvider), std::move(reload));
}

} // namespace mz
