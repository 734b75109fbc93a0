/*
 * Wraps the data source's banner fetch in guardRepositoryCall, so that callers get a Result, and
 * provides the repository built on the watched data source.
 */
#include "features/home/banners/HomeBannerRepository.h"

#include "features/home/banners/HomeBannerRemoteDataSource.h"

#include "core/result/GuardedCall.h"

namespace mz {

HomeBannerRepository::HomeBannerRepository(std::shared_ptr<HomeBannerRemoteDataSource> source)
    : m_source(std::move(source)) {}

HomeBannerRepository::~HomeBannerRepository() = default;

QCoro::Task<Result<HomeBanners>> HomeBannerRepository::fetchBanners() {
    // A copied share keeps the source alive for the call, even if the repository is destroyed
    // meanwhile.
    auto source = m_source;
    auto action = [source]() { return source->fetchBanners(); };
    auto guarded = guardRepositoryCall(QStringLiteral("HomeBannerRepository.fetchBanners"), action);
    co_return co_await std::move(guarded);
}

const Provider<std::shared_ptr<HomeBannerRepository>> homeBannerRepositoryProvider{
    "homeBannerRepositoryProvider",
    [](Ref& ref) { return std::make_shared<HomeBannerRepository>(ref.watch(homeBannerRemoteDataSourceProvider)); }};

} // namespace mz
