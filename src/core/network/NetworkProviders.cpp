#include "NetworkProviders.h"

#include "CreateHttpClient.h"

#include "core/config/AppConfig.h"

namespace mz {

const Provider<HttpInterceptorFactory> apiAuthInterceptorProvider{"apiAuthInterceptorProvider",
                                                                  [](Ref&) { return HttpInterceptorFactory(); }};

const Provider<std::shared_ptr<ApiClient>> apiClientProvider{
    "apiClientProvider", [](Ref& ref) {
        const AppConfig config = ref.watch(appConfigProvider);
        auto http = createHttpClient(config.apiBaseUrl, std::nullopt, ref.watch(apiAuthInterceptorProvider));
        ref.onDispose([http]() { http->close(false); });
        return std::make_shared<ApiClient>(http);
    }};

const Provider<std::shared_ptr<DownloadClient>> downloadHttpClientProvider{
    "downloadHttpClientProvider", [](Ref& ref) {
        auto client = std::make_shared<DownloadClient>();
        auto http = client->http();
        ref.onDispose([http]() { http->close(true); });
        return client;
    }};

const Provider<std::shared_ptr<ConnectivityService>> connectivityProvider{
    "connectivityProvider", [](Ref&) { return std::make_shared<ConnectivityService>(); }};

} // namespace mz
