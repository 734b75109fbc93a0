/*
 * Builds the chain from API client to data source to repository, and on top of it two loaders that
 * fetch a work's detail. Each provider watches the one it is built from, so a change below reaches
 * the loaders as well.
 */
#include "features/home/data/InspirationProviders.h"

#include "features/home/data/InspirationRemoteDataSource.h"
#include "features/home/data/InspirationRepository.h"

#include "core/network/NetworkProviders.h"

namespace mz {

const Provider<std::shared_ptr<InspirationRemoteDataSource>> inspirationRemoteDataSourceProvider{
    "inspirationRemoteDataSourceProvider",
    [](Ref& ref) { return std::make_shared<InspirationRemoteDataSource>(ref.watch(apiClientProvider)); }};

const Provider<std::shared_ptr<InspirationRepository>> inspirationRepositoryProvider{
    "inspirationRepositoryProvider",
    [](Ref& ref) { return std::make_shared<InspirationRepository>(ref.watch(inspirationRemoteDataSourceProvider)); }};

const Provider<InspirationWorkDetailLoader> inspirationWorkDetailProvider{
    "inspirationWorkDetailProvider", [](Ref& ref) -> InspirationWorkDetailLoader {
        auto repository = ref.watch(inspirationRepositoryProvider);
        // The loader shares ownership of the repository, so one kept by a caller after a rebuild
        // still works, but on the repository it was made with.
        return [repository](InspirationWorkRef workRef) { return repository->getWorkDetail(workRef); };
    }};

const Provider<InspirationDetailByIdLoader> inspirationDetailByIdProvider{
    "inspirationDetailByIdProvider", [](Ref& ref) -> InspirationDetailByIdLoader {
        auto repository = ref.watch(inspirationRepositoryProvider);
        return [repository](QString key) { return repository->getDetail(std::move(key)); };
    }};

} // namespace mz
