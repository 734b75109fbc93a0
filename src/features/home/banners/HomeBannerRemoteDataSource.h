#pragma once

#include "features/home/banners/HomeBanner.h"

#include "core/scope/Scope.h"

#include <qcoro/qcorotask.h>

#include <memory>

namespace mz {

class ApiClient;

// GET "/api/mobile/banners": the older envelope's list, every element read strictly (one bad element fails all).
class HomeBannerRemoteDataSource {
public:
    virtual ~HomeBannerRemoteDataSource();
    virtual QCoro::Task<HomeBanners> fetchBanners() = 0;
};

class ApiHomeBannerRemoteDataSource final : public HomeBannerRemoteDataSource {
public:
    explicit ApiHomeBannerRemoteDataSource(std::shared_ptr<ApiClient> api);
    QCoro::Task<HomeBanners> fetchBanners() override;

private:
    std::shared_ptr<ApiClient> m_api;
};

extern const Provider<std::shared_ptr<HomeBannerRemoteDataSource>> homeBannerRemoteDataSourceProvider;

} // namespace mz
