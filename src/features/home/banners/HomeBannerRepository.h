#pragma once

#include "features/home/banners/HomeBanner.h"

#include "core/result/Result.h"
#include "core/scope/Scope.h"

#include <qcoro/qcorotask.h>

#include <memory>

namespace mz {

class HomeBannerRemoteDataSource;

// The banners behind a guarded call: a failure comes back as the Result's, never thrown.
class HomeBannerRepository {
public:
    explicit HomeBannerRepository(std::shared_ptr<HomeBannerRemoteDataSource> source);
    virtual ~HomeBannerRepository();
    virtual QCoro::Task<Result<HomeBanners>> fetchBanners();

private:
    std::shared_ptr<HomeBannerRemoteDataSource> m_source;
};

extern const Provider<std::shared_ptr<HomeBannerRepository>> homeBannerRepositoryProvider;

} // namespace mz
