/*
 * Assembles HTTP clients from base options, an address and a chain of interceptors. Both creators
 * start from baseClient and differ only in the stages they add; the order of the addInterceptor
 * calls fixes the order of the stages.
 */
#include "CreateHttpClient.h"

#include "ApiConcurrencyLimiter.h"
#include "ApiLogInterceptor.h"

namespace mz {

namespace {
std::shared_ptr<HttpClient> baseClient(const QString& apiBaseUrl, HttpClientOptions options) {
    // Replaces any base URL already in the options, so the address argument wins.
    options.baseUrl = apiBaseUrl;
    return HttpClient::create(std::move(options));
}
} // namespace

std::shared_ptr<HttpClient> createHttpClient(const QString& apiBaseUrl, HttpClientOptions baseOptions,
                                             const HttpInterceptorFactory& authInterceptor,
                                             RetryInterceptor::RandomSource retryRandom) {
    auto client = baseClient(apiBaseUrl, std::move(baseOptions));
    client->addInterceptor(std::make_shared<ApiConcurrencyLimiter>());
    if (authInterceptor)
        client->addInterceptor(authInterceptor);
    // The retry stage needs the client for its re-sends but belongs to that client, so it gets a
    // weak pointer; a shared one would make a cycle that keeps both alive.
    client->addInterceptor([retryRandom](std::weak_ptr<HttpClient> self) {
        return std::make_shared<RetryInterceptor>(std::move(self), nullptr, retryRandom);
    });
    client->addInterceptor(std::make_shared<ApiLogInterceptor>());
    return client;
}

std::shared_ptr<HttpClient> createLoggedHttpClient(const QString& apiBaseUrl, HttpClientOptions baseOptions) {
    auto client = baseClient(apiBaseUrl, std::move(baseOptions));
    client->addInterceptor(std::make_shared<ApiLogInterceptor>());
    return client;
}

} // namespace mz
