/*
 * Provides the run's shared download client, timed by the scope's timer source, and its
 * connectivity service.
 */
#include "NetworkProviders.h"

#include "core/scope/PlatformProviders.h"

namespace mz {

const Provider<std::shared_ptr<DownloadClient>> downloadHttpClientProvider{
    "downloadHttpClientProvider", [](Ref& ref) {
        auto client = std::make_shared<DownloadClient>(
            HttpClient::create(downloadHttpClientOptions(*ref.watch(timerSourceProvider))));
        // The dispose callback holds the HTTP client itself, so the forced close reaches it
        // whether or not the download client still exists.
        auto http = client->http();
        ref.onDispose([http]() { http->close(true); });
        return client;
    }};

const Provider<std::shared_ptr<ConnectivityService>> connectivityProvider{
    "connectivityProvider", [](Ref&) { return std::make_shared<ConnectivityService>(); }};

} // namespace mz
