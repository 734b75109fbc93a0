/*
 * Fetches the banner list through the API client and converts it element by element, keeping the
 * delivered order. The request runs inside guardRequest, requireApiResultList unwraps the answer,
 * and readHomeBanner turns each element into a banner; an empty list gives an empty result.
 */
#include "features/home/banners/HomeBannerRemoteDataSource.h"

#include "core/network/ApiClient.h"
#include "core/network/ApiResult.h"
#include "core/network/NetworkProviders.h"
#include "core/result/GuardedCall.h"

#include <nlohmann/json.hpp>

namespace mz {

HomeBannerRemoteDataSource::~HomeBannerRemoteDataSource() = default;

ApiHomeBannerRemoteDataSource::ApiHomeBannerRemoteDataSource(std::shared_ptr<ApiClient> api) : m_api(std::move(api)) {}

QCoro::Task<HomeBanners> ApiHomeBannerRemoteDataSource::fetchBanners() {
    // The lambda holds its own share of the client, so the request does not depend on this object
    // staying alive.
    auto api = m_api;
    auto action = [api]() { return api->get(QStringLiteral("/api/mobile/banners")); };
    auto guarded = guardRequest(QStringLiteral("Failed to fetch banners"), std::move(action));
    HttpResponse response = co_await std::move(guarded);
    const Json list =
        requireApiResultList(std::move(response), QStringLiteral("HomeBannerRemoteDataSource.fetchBanners"));
    HomeBanners banners;
    for (const Json& element : list)
        banners.append(readHomeBanner(element));
    co_return banners;
}

const Provider<std::shared_ptr<HomeBannerRemoteDataSource>> homeBannerRemoteDataSourceProvider{
    "homeBannerRemoteDataSourceProvider", [](Ref& ref) -> std::shared_ptr<HomeBannerRemoteDataSource> {
        return std::make_shared<ApiHomeBannerRemoteDataSource>(ref.watch(apiClientProvider));
    }};

} // namespace mz
