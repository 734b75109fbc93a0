#include "CreateHttpClient.h"

#include "ApiLogInterceptor.h"

namespace mz {

std::shared_ptr<HttpClient> createHttpClient(const QString& apiBaseUrl, std::optional<HttpClientOptions> baseOptions,
                                             const HttpInterceptorFactory& authInterceptor) {
    HttpClientOptions options = baseOptions ? std::move(*baseOptions) : apiHttpClientOptions(apiBaseUrl);
    options.baseUrl = apiBaseUrl;
    auto client = HttpClient::create(std::move(options));
    if (authInterceptor)
        client->addInterceptor(authInterceptor);
    client->addInterceptor(std::make_shared<ApiLogInterceptor>());
    return client;
}

} // namespace mz
